#include "nds/standin/core/text_convert.h"

#include <unicode/ucnv_err.h>

#include <string>

namespace nds::standin {
namespace {

bool IsUtf8Name(std::string_view charset) {
  if (charset.empty()) return true;
  UErrorCode err = U_ZERO_ERROR;
  const std::string name(charset);
  const char* canonical = ucnv_getCanonicalName(name.c_str(), "", &err);
  if (U_FAILURE(err) || canonical == nullptr) {
    err = U_ZERO_ERROR;
    canonical = ucnv_getAlias(name.c_str(), 0, &err);
  }
  return canonical != nullptr && std::string_view(canonical) == "UTF-8";
}

UConverter* OpenStopping(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &err);
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) {
    ucnv_close(c);
    return nullptr;
  }
  return c;
}

}  // namespace

std::size_t Utf8Boundary(std::string_view text, std::size_t room) {
  if (room >= text.size()) return text.size();
  std::size_t cut = room;
  // Back off continuation bytes (10xxxxxx) so the cut falls before a
  // character's lead byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

bool TextConverter::Open(std::string_view charset) {
  charset_ = std::string(charset);
  client_.reset();
  utf8_.reset();
  if (IsUtf8Name(charset)) return true;
  client_.reset(OpenStopping(charset_.c_str()));
  utf8_.reset(OpenStopping("UTF-8"));
  return client_ != nullptr && utf8_ != nullptr;
}

bool TextConverter::Convert(UConverter* to, UConverter* from, std::span<const char> in,
                            std::string& out) {
  // Four bytes per input byte covers every charset a client names; a
  // stateful one that needs more gets a second pass with more room.
  std::size_t room = in.size() * 4 + 8;
  char* target = nullptr;
  for (;;) {
    out.resize(room);
    target = out.data();
    const char* source = in.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, in.data() + in.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &err);
    if (U_SUCCESS(err)) break;
    ucnv_reset(to);
    ucnv_reset(from);
    if (err != U_BUFFER_OVERFLOW_ERROR) {
      out.clear();
      return false;
    }
    room *= 2;
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return true;
}

bool TextConverter::ToUtf8(std::span<const char> in, std::string& out) {
  if (passes_through()) {
    out.assign(in.data(), in.size());
    return true;
  }
  return Convert(utf8_.get(), client_.get(), in, out);
}

bool TextConverter::FromUtf8(std::string_view in, std::string& out) {
  if (passes_through()) {
    out.assign(in);
    return true;
  }
  return Convert(client_.get(), utf8_.get(), in, out);
}

std::size_t TextConverter::FittingPrefix(std::string_view in, std::size_t room,
                                         std::size_t& converted) {
  if (passes_through()) {
    const std::size_t cut = Utf8Boundary(in, room);
    converted = cut;
    return cut;
  }
  // One character at a time: only a value that does not fit comes here.
  std::size_t taken = 0;
  converted = 0;
  while (taken < in.size()) {
    std::size_t next = taken + 1;
    while (next < in.size() && (static_cast<unsigned char>(in[next]) & 0xC0) == 0x80) ++next;
    if (!Convert(client_.get(), utf8_.get(), in.substr(taken, next - taken), scratch_)) break;
    if (converted + scratch_.size() > room) break;
    converted += scratch_.size();
    taken = next;
  }
  return taken;
}

TextConverter* TextConverters::For(std::string_view charset) {
  for (const auto& c : converters_) {
    if (c->charset() == charset) return c.get();
  }
  auto converter = std::make_unique<TextConverter>();
  if (!converter->Open(charset)) return nullptr;
  converters_.push_back(std::move(converter));
  return converters_.back().get();
}

}  // namespace nds::standin

/*
 * Validates and converts UTF-8 byte strings for Java. CharacterAt decides whether a well-formed
 * character, including modified UTF-8's extra forms, starts at a position. WholeCharacters uses it
 * to skip bytes byte by byte, and CutOnCharacter backs a cut off continuation bytes. ModifiedUtf8
 * expects whole characters and respells only four-byte ones. The functions are pure, with no
 * shared state.
 */
#include "jmr/shared/java_text.h"

#include <cstdint>

namespace jmr {
namespace {

// A continuation byte has the form 10xxxxxx, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the whole character at text[at], or 0 when no whole
// character starts there.
std::size_t CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead == 0xC0) return left >= 2 && byte(1) == 0x80 ? 2 : 0;  // modified UTF-8's NUL
  std::size_t length;
  // E0 allows only A0 to BF as its second byte, which rejects overlong three-byte forms. F0 needs
  // at least 90, and F4 at most 8F, which caps characters at U+10FFFF. C1 and C0 followed by
  // anything but 80 return 0.
  unsigned char low = 0x80;  // the second byte's range, against overlong and out-of-range forms
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;  // surrogates (ED A0 to ED BF) included: modified UTF-8 writes them so
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

void AppendSurrogate(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

}  // namespace

std::size_t CutOnCharacter(std::string_view text, std::size_t limit) {
  // The byte at index limit is the first one excluded. If it is a continuation byte, the prefix
  // would end mid-character.
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

std::string WholeCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = CharacterAt(text, at);
    if (n == 0) {
      ++at;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string ModifiedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A four-byte lead near the end without three bytes after it is copied as is, so input is
    // expected to have passed through WholeCharacters.
    if (lead < 0xF0 || at + 4 > text.size()) {
      out.push_back(text[at]);
      ++at;
      continue;
    }
    const auto b = [&](std::size_t i) {
      return static_cast<uint32_t>(static_cast<unsigned char>(text[at + i]) & 0x3F);
    };
    const uint32_t cp = (uint32_t{lead} & 0x07) << 18 | b(1) << 12 | b(2) << 6 | b(3);
    // U+1F600 gives v = 0xF600. The high unit is D800 | 0x3D = D83D, the low unit is DC00 | 0x200
    // = DE00, and they are written as ED A0 BD ED B8 80.
    const uint32_t v = cp - 0x10000;
    AppendSurrogate(out, 0xD800 | (v >> 10));
    AppendSurrogate(out, 0xDC00 | (v & 0x3FF));
    at += 4;
  }
  return out;
}

std::string JavaText(std::string_view text) { return ModifiedUtf8(WholeCharacters(text)); }

}  // namespace jmr

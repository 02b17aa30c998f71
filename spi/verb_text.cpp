/*
 * Builds statement text in one C-heap buffer: Init takes the first block, Reserve grows it before
 * each copy, and the Append methods write straight behind size_. Once a growth fails, failed_
 * stays set, so every later append is dropped and the text stops where it was. StoreText copies a
 * finished text into a zero-padded block of its own.
 */
#include "spi/verb_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "spi/crt_alloc.h"
#include "spi/quoted_name.h"

namespace spi {

VerbText::~VerbText() { std::free(data_); }

bool VerbText::Init() {
  data_ = static_cast<char*>(CrtAlloc(kInitialCapacity));
  if (data_ == nullptr) return false;
  capacity_ = kInitialCapacity;
  return true;
}

bool VerbText::Reserve(std::size_t more) {
  if (failed_) return false;
  if (capacity_ - size_ >= more) return true;
  // Doubling keeps regrowth rare, and a request beyond the doubled size gets exactly its need: a
  // full 262144-byte buffer asked for 512 more grows to 524288.
  const std::size_t wanted = std::max(capacity_ * 2, size_ + more);
  char* bigger = static_cast<char*>(CrtAlloc(wanted));
  if (bigger == nullptr) {
    failed_ = true;
    return false;
  }
  if (size_ > 0) std::memcpy(bigger, data_, size_);
  std::free(data_);
  data_ = bigger;
  capacity_ = wanted;
  return true;
}

void VerbText::Append(std::string_view text) {
  if (text.empty() || !Reserve(text.size())) return;
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void VerbText::AppendName(std::string_view name) {
  // At worst every character is a quote and doubles.
  if (!Reserve(2 * name.size() + 2)) return;
  size_ = static_cast<std::size_t>(WriteQuotedName(name, data_ + size_) - data_);
}

void VerbText::AppendMarker(char marker, char letter, uint16_t ordinal) {
  char digits[5];
  int n = 0;
  // Divides until the value is spent and at least four digits exist, lowest digit first: 3 gives
  // 3,0,0,0 and 65535 gives all five. The next loop reverses them.
  for (uint16_t v = ordinal; v != 0 || n < 4; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  char text[7];
  text[0] = marker;
  text[1] = letter;
  for (int i = 0; i < n; ++i) text[2 + i] = digits[n - 1 - i];
  Append(std::string_view(text, static_cast<std::size_t>(2 + n)));
}

char* StoreText(std::string_view text, std::size_t room) {
  const std::size_t size = StoredTextSize(text.size(), room);
  char* stored = static_cast<char*>(CrtAlloc(size));
  if (stored == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(stored, text.data(), text.size());
  std::memset(stored + text.size(), 0, size - text.size());
  return stored;
}

}  // namespace spi

// The heap layout the cached entries share: a fixed head followed by two
// NUL-terminated texts, the whole block's size rounded up to 4 bytes.
// Used by the container and table master entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "spi/crt_alloc.h"

namespace mds::directory {

template <typename Entry>
constexpr std::size_t EntryBytes(std::string_view first, std::string_view second) {
  return (sizeof(Entry) + first.size() + 1 + second.size() + 1 + 3) & ~std::size_t{3};
}

// A zeroed entry of `size` bytes with its size set; null when the heap has
// no room.
template <typename Entry>
Entry* AllocEntry(std::size_t size) {
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return nullptr;
  auto* entry = new (block) Entry{};
  entry->size = static_cast<uint32_t>(size);
  return entry;
}

// Writes both texts after the head; returns the second one's offset from
// the entry's start.
template <typename Entry>
uint16_t PutTexts(Entry* entry, std::string_view first, std::string_view second) {
  char* texts = reinterpret_cast<char*>(entry + 1);
  std::memcpy(texts, first.data(), first.size());
  texts[first.size()] = '\0';
  char* next = texts + first.size() + 1;
  std::memcpy(next, second.data(), second.size());
  next[second.size()] = '\0';
  return static_cast<uint16_t>(next - reinterpret_cast<char*>(entry));
}

}  // namespace mds::directory

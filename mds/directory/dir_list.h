// The directory's cache lists: a count and a doubly linked list of heap
// entries in insertion order (new entries at the tail), found by the
// SHA-256 digest of their key.
//
// Used by the container and table master caches (and the lists that hang
// under their entries). The functions neither lock nor allocate: callers
// hold the directory mutex around every change and search.
#pragma once

#include <cstdint>
#include <cstring>

namespace mds::directory {

constexpr std::size_t kDigestLength = 32;

// A list that hangs under a cache entry (a container's table sets, a
// master's definitions, a table set's parts): its count, first and last.
template <typename Entry>
struct DirList {
  uint32_t count;
  Entry* head;
  Entry* tail;
};

// List: a struct with `count`, `head` and `tail`; Entry: one with `next`
// and `prev`.
template <typename List, typename Entry>
void LinkTail(List& list, Entry* entry) {
  entry->next = nullptr;
  entry->prev = list.tail;
  if (list.tail != nullptr) {
    list.tail->next = entry;
  } else {
    list.head = entry;
  }
  list.tail = entry;
  ++list.count;
}

// Links `entry` right behind `after`, or at the head when `after` is null
// (an entry put back where it was taken from).
template <typename List, typename Entry>
void LinkAfter(List& list, Entry* after, Entry* entry) {
  entry->prev = after;
  entry->next = after != nullptr ? after->next : list.head;
  if (entry->next != nullptr) {
    entry->next->prev = entry;
  } else {
    list.tail = entry;
  }
  if (after != nullptr) {
    after->next = entry;
  } else {
    list.head = entry;
  }
  ++list.count;
}

template <typename List, typename Entry>
void Unlink(List& list, Entry* entry) {
  if (entry->prev != nullptr) {
    entry->prev->next = entry->next;
  } else {
    list.head = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->prev = entry->prev;
  } else {
    list.tail = entry->prev;
  }
  entry->next = nullptr;
  entry->prev = nullptr;
  --list.count;
}

// Whether `entry` is on `list` (entries off every list have null links).
template <typename List, typename Entry>
bool IsLinked(const List& list, const Entry* entry) {
  return entry->prev != nullptr || list.head == entry;
}

// The first entry whose `digest` equals `digest`, or null.
template <typename List>
auto FindByDigest(const List& list, const uint8_t* digest) -> decltype(list.head) {
  for (auto* entry = list.head; entry != nullptr; entry = entry->next) {
    if (std::memcmp(entry->digest, digest, kDigestLength) == 0) return entry;
  }
  return nullptr;
}

}  // namespace mds::directory

// Flag bits of the directory operations; each operation takes the ones it
// names.
#pragma once

#include <cstdint>

constexpr uint32_t DIR_FLAG_LOCK = 0x1;      // hold the directory mutex
constexpr uint32_t DIR_FLAG_CREATE = 0x2;    // writes: put without overwriting
constexpr uint32_t DIR_FLAG_ALLOCATE = 0x2;  // reads: allocate a new entry
constexpr uint32_t DIR_FLAG_UPDATE = 0x4;    // writes: plain put
constexpr uint32_t DIR_FLAG_CACHE = 0x2000;  // link into (or search) the cache
constexpr uint32_t DIR_FLAG_DEFINITION_ONLY = 0x100;  // definition reads: the record alone

// Key layout elements: the 12-byte steps that tell the key image builder
// how to turn one key column into key image bytes.
//
// The elements of a key are stored in its part record in the directory, so
// their bytes are a file format: written and read field by field,
// little-endian, bytes 6 to 11 always 0. When a session binds a key to a row
// image, each element is paired with the address of its input in an
// MDS_KEY_BOUND_ELEM; the address never enters the stored bytes. The
// directory's key and index records hold them, so they live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" {

constexpr std::size_t MDS_KEY_ELEM_LEN = 12;

// Element kinds.
enum MdsKeyElemKind : uint8_t {
  MDS_KEK_BYTES = 1,      // the input's bytes as they stand
  MDS_KEK_UTF16 = 2,      // converts UTF-16 to UTF-8 for the next element
  MDS_KEK_GROUPED = 3,    // grouped string
  MDS_KEK_INTEGER = 4,    // integer, high byte first
  MDS_KEK_IEEE = 5,       // sortable IEEE number
  MDS_KEK_T840 = 6,       // converts T840 floating point to IEEE
  MDS_KEK_PACKED = 7,     // converts packed decimal to the decimal work image
  MDS_KEK_ZONED = 8,      // converts decimal text to the decimal work image
  MDS_KEK_NUMBER = 9,     // number form
  MDS_KEK_STRUCT = 10,    // converts a decimal structure (by variant)
  MDS_KEK_MONEY = 11,     // money
  MDS_KEK_TIMESTAMP = 12, // the value's bytes (variant 8: with its zone bytes set)
  MDS_KEK_DATETIME = 13,  // date and time parts
};

// Bits of the flags byte; the others are the kind's variant.
constexpr uint8_t MDS_KEF_NULLABLE = 0x1;     // the column's first element only
constexpr uint8_t MDS_KEF_VARYING = 0x2;      // a 2-byte length before the bytes; integers: signed
constexpr uint8_t MDS_KEF_PREVIOUS = 0x4;     // input is the previous element's output
constexpr uint8_t MDS_KEF_TO_NUMBER = 0x20;   // kind 10: work image to number form

typedef struct MDS_KEY_ELEM {
  uint8_t kind;        // MdsKeyElemKind
  uint8_t flags;       // MDS_KEF_NULLABLE | variant
  uint16_t length;     // image bytes it adds, or its input length when it converts
  uint16_t colIndex;   // position of the column in the table, from 0
  uint16_t reserved1;  // 0
  uint32_t reserved2;  // 0: bound input addresses live beside, never here
} MDS_KEY_ELEM;

// An element bound to its input in a row image or the key work area.
typedef struct MDS_KEY_BOUND_ELEM {
  MDS_KEY_ELEM elem;
  const uint8_t* input;
} MDS_KEY_BOUND_ELEM;

}  // extern "C"

static_assert(sizeof(MDS_KEY_ELEM) == MDS_KEY_ELEM_LEN);
static_assert(offsetof(MDS_KEY_ELEM, flags) == 1);
static_assert(offsetof(MDS_KEY_ELEM, length) == 2);
static_assert(offsetof(MDS_KEY_ELEM, colIndex) == 4);
static_assert(offsetof(MDS_KEY_ELEM, reserved1) == 6);
static_assert(offsetof(MDS_KEY_ELEM, reserved2) == 8);

namespace mds::directory {

// Writes `elem` into the 12 bytes at `out`; the reserved bytes are written 0
// whatever the element holds.
void EncodeKeyElem(const MDS_KEY_ELEM& elem, std::span<uint8_t, MDS_KEY_ELEM_LEN> out);

// Reads the 12 bytes at `in`; false for a kind outside 1..13, which only a
// damaged record holds. The reserved bytes are not read.
bool DecodeKeyElem(std::span<const uint8_t, MDS_KEY_ELEM_LEN> in, MDS_KEY_ELEM* elem);

// The element's variant: its flags without the nullable bit.
constexpr uint8_t KeyElemVariant(const MDS_KEY_ELEM& elem) {
  return static_cast<uint8_t>(elem.flags & ~MDS_KEF_NULLABLE);
}

// Whether the element reads what the element before it converted (the key
// work area's scratch) instead of its column's value. Each kind marks it
// with its own bit: plain bytes with 0x2 (UTF-8 from the converter),
// kinds 2 to 5 and 9 with 0x4, the decimal structures with 0x20.
constexpr bool TakesPrevious(const MDS_KEY_ELEM& elem) {
  switch (elem.kind) {
    case MDS_KEK_BYTES: return (elem.flags & MDS_KEF_VARYING) != 0;
    case MDS_KEK_UTF16: case MDS_KEK_GROUPED: case MDS_KEK_INTEGER: case MDS_KEK_IEEE:
    case MDS_KEK_NUMBER:
      return (elem.flags & MDS_KEF_PREVIOUS) != 0;
    case MDS_KEK_STRUCT: return (elem.flags & MDS_KEF_TO_NUMBER) != 0;
    default: return false;
  }
}

}  // namespace mds::directory

// The ADT attribute table: for every ADT 0..255 its data-type category, its
// alignment class and the extra bytes its values carry behind the declared
// length in a row image.
//
// Read by the row layout of a new table (external offsets), by row tables
// and by the value conversions, so that all of them align a value the same
// way. Constant and built at compile time: any thread reads it without a
// lock.
#pragma once

#include <array>
#include <cstdint>

namespace mds {

// One word per ADT: category << 16 | extra bytes << 8 | alignment class.
using AdtAttr = uint32_t;

// Alignment classes: 0 none, 1 byte, 2 two bytes, 3 four bytes, 4 eight bytes.
enum AdtAlignClass : uint8_t {
  kAlignNone = 0,
  kAlign1 = 1,
  kAlign2 = 2,
  kAlign4 = 3,
  kAlign8 = 4,
};

// The category of every ADT the table does not assign.
constexpr uint8_t kAdtCatUnassigned = 30;

namespace adt_attr_detail {

constexpr AdtAttr Word(uint8_t category, uint8_t extra, AdtAlignClass align) {
  return AdtAttr{category} << 16 | AdtAttr{extra} << 8 | align;
}

struct Range {
  uint8_t first, last;
  uint8_t category;
  AdtAlignClass align;
  uint8_t extra;
};

// The assigned ADTs, in ADT order.
constexpr Range kRanges[] = {
    {1, 1, 1, kAlign1, 0},     {2, 2, 1, kAlign2, 0},     {3, 3, 1, kAlign4, 0},
    {4, 4, 1, kAlign8, 0},     {11, 11, 2, kAlign4, 0},   {12, 12, 2, kAlign8, 0},
    {13, 13, 2, kAlign4, 0},   {14, 14, 2, kAlign8, 0},   {21, 22, 3, kAlign1, 0},
    {23, 23, 3, kAlign2, 0},   {24, 26, 3, kAlign1, 0},   {27, 28, 3, kAlign4, 0},
    {29, 29, 3, kAlign1, 0},   {30, 31, 3, kAlign4, 0},   {32, 34, 3, kAlign2, 0},
    {35, 35, 3, kAlign1, 0},   {51, 51, 4, kAlign1, 0},   {56, 59, 5, kAlign1, 0},
    {60, 60, 5, kAlign4, 0},   {61, 61, 5, kAlign2, 0},   {62, 62, 5, kAlign4, 0},
    {63, 68, 5, kAlign2, 0},   {69, 70, 5, kAlign4, 0},   {86, 87, 6, kAlign1, 0},
    {88, 89, 6, kAlign2, 0},   {90, 91, 6, kAlign4, 0},   {106, 106, 7, kAlign1, 0},
    {111, 111, 8, kAlign1, 0}, {112, 112, 8, kAlign1, 1}, {116, 116, 9, kAlign1, 0},
    {117, 117, 9, kAlign1, 1}, {121, 121, 10, kAlign2, 0}, {122, 122, 10, kAlign2, 2},
    {126, 126, 11, kAlign2, 2}, {131, 131, 12, kAlign2, 2}, {132, 132, 12, kAlign2, 3},
    {136, 136, 13, kAlign2, 2}, {137, 137, 13, kAlign2, 3}, {141, 141, 14, kAlign2, 2},
    {142, 142, 14, kAlign2, 4}, {146, 153, 15, kAlign4, 0}, {161, 161, 16, kAlign1, 0},
    {166, 170, 16, kAlign4, 0}, {220, 224, 28, kAlign2, 0}, {225, 226, 28, kAlign4, 0},
    {227, 228, 28, kAlign2, 0},
};

constexpr std::array<AdtAttr, 256> Build() {
  std::array<AdtAttr, 256> t{};
  t.fill(Word(kAdtCatUnassigned, 0, kAlignNone));
  for (const Range& r : kRanges) {
    for (unsigned adt = r.first; adt <= r.last; ++adt) t[adt] = Word(r.category, r.extra, r.align);
  }
  return t;
}

}  // namespace adt_attr_detail

inline constexpr std::array<AdtAttr, 256> kAdtAttributes = adt_attr_detail::Build();

constexpr uint8_t AdtCategory(uint8_t adt) {
  return static_cast<uint8_t>(kAdtAttributes[adt] >> 16);
}
constexpr uint8_t AdtExtraBytes(uint8_t adt) {
  return static_cast<uint8_t>(kAdtAttributes[adt] >> 8);
}
constexpr AdtAlignClass AdtAlignment(uint8_t adt) {
  return static_cast<AdtAlignClass>(kAdtAttributes[adt] & 0xFF);
}

// `offset` moved up to the next multiple of the ADT's alignment; classes 0
// and 1 leave it where it is.
constexpr int32_t AlignForAdt(int32_t offset, uint8_t adt) {
  const AdtAlignClass align = AdtAlignment(adt);
  if (align <= kAlign1) return offset;
  const int32_t step = 1 << (align - 1);
  return (offset + step - 1) & -step;
}

}  // namespace mds

// T840 floating point to IEEE, for the key images of T840 FLOAT and
// DOUBLE columns: the converted number is then written in the sortable
// IEEE form, so that key order is value order.
//
// A T840 number is a sign bit, a 7-bit base-16 exponent biased by 64 and a
// 24-bit (4 bytes) or 56-bit (8 bytes) fraction, its value
// fraction / 2^24 (or 2^56) x 16^(exponent - 64). A fraction of zero is 0.0
// whatever the sign and exponent.
//
// The 8-byte conversion is exact up to the 3 fraction bits that do not fit
// IEEE's 52 (cut, never rounded); an unnormalized fraction (leading hex
// digits zero) is normalized first. The 4-byte range is wider than IEEE
// single precision's: a value above it becomes infinity of its sign, one
// below it a denormal or zero of its sign (cut). Such clamped values share
// one IEEE value, so two different T840 values can give one key image: a
// unique key or index refuses the second of them as a duplicate (451 or
// 452).
//
// Both take and give the value as an unsigned word in the machine's order.
// Pure functions.
#pragma once

#include <cstdint>

namespace mds::data {

uint32_t T840ToIeeeSingle(uint32_t t840);
uint64_t T840ToIeeeDouble(uint64_t t840);

}  // namespace mds::data

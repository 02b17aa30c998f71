// The pure arithmetic of a parameter row: whether a store definition may be
// built at all, the local-reference room its build asks for, an element's
// encDtg, and its longest element, which the owning row table's work areas
// must hold. Kept apart from the JNI work so that it can be tested
// on its own.
#pragma once

#include <cstdint>

#include "jmr/row_table_shape.h"
#include "spi/row_table.h"

namespace jmr {

// At most this many elements, as a row table has at most this many columns.
constexpr uint16_t kMaxParameterElements = 1024;

// Why a definition cannot be built, or null when it can: its id word, its
// element count, or an element array or buffer missing while the count or
// the length says there is one.
const char* DefinitionRefusal(const MDS_RRS_PARM* definition);

// Local references the build may hold at once: the smallest multiple of 16
// that is at least the element count + 19.
constexpr int32_t ParameterRowLocalRoom(int32_t elements) { return (elements + 19 + 15) & ~15; }

// The encDtg of an element: date-and-time (5) and interval (6) elements
// only; ADT 56 gets one element here, where a row-table column gets four.
EncDtg ElementEncDtgOf(uint8_t category, uint8_t adt, int16_t precision, int16_t scale);

// The value length of the definition's longest element, in bytes: what
// the owning row table's work areas must hold whole.
int32_t LongestElementBytes(const MDS_RRS_PARM& definition);

}  // namespace jmr

// Texts of a UTF-8 character set moved between a value and a Java String
// without calling into Java: the String's UTF-16 units decoded from the
// value's bytes, or the bytes encoded from the units, by ICU's UTF-8
// routines. For every well-formed text the result is the one the JVM's
// UTF-8 charset gives; the JVM's way is kept for the rest (ill-formed
// bytes, unpaired surrogates), whose replacements are its own.
//
// The string accessors use it on their JVM way when the row table's
// character set is UTF-8 (decided once, when the row table is built).
#pragma once

#include <cstdint>

namespace jmr {

// Whether the JVM takes `name` for its UTF-8 charset ("UTF-8", "UTF8",
// any case). False for null.
bool NamesUtf8(const char* name);

// Decodes `length` bytes into at most `room` units; *units the count.
// False, when the bytes are not well formed or take more room: the JVM's
// way decides.
bool Utf8ToUnits(const uint8_t* bytes, int32_t length, char16_t* out, int32_t room,
                 int32_t* units);
// Encodes `count` units into at most `room` bytes; *length the count.
// False, when a surrogate is unpaired or the bytes take more room: the
// JVM's way decides.
bool UnitsToUtf8(const char16_t* units, int32_t count, uint8_t* out, int32_t room,
                 int32_t* length);

}  // namespace jmr

// Mds_Utf16ToUtf8: UTF-16 code units to UTF-8 bytes, resumable.
//
// The key-image builder writes character values into index keys as UTF-8
// (so that byte order is code-point order) and national columns hold
// UTF-16; this is the store's only transcoder. It stops at a full target or
// at a surrogate pair split by the end of the source and tells the caller
// where: on return both positions point just past what was consumed and
// written, and the caller continues from there. No state between calls.
#pragma once

#include <cstdint>

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Flags.
constexpr uint32_t MDS_UTF_STRICT = 0;   // an unpaired surrogate stops with MDS_UTF_ILLEGAL
constexpr uint32_t MDS_UTF_LENIENT = 1;  // an unpaired surrogate becomes the 3 bytes of its value

// Results.
constexpr int32_t MDS_UTF_DONE = 0;             // every unit converted
constexpr int32_t MDS_UTF_SOURCE_EXHAUSTED = 1; // the source ends after a high surrogate
constexpr int32_t MDS_UTF_TARGET_FULL = 2;      // the next character does not fit
constexpr int32_t MDS_UTF_ILLEGAL = 3;          // unpaired surrogate, strict mode

// Converts the units from *source up to sourceEnd into bytes from *target
// up to targetEnd. A stop leaves *source at the first unit of the character
// not converted and *target after the last complete character written.
int32_t Mds_Utf16ToUtf8(MDS_CTL_HDL* hdl, const char16_t** source, const char16_t* sourceEnd,
                        uint8_t** target, uint8_t* targetEnd, uint32_t flags);

}  // extern "C"

// Steps that the builds of a row table and of a parameter row share: a
// block's token, a direct buffer over store memory, a failed step's text,
// and the catalogue record of a value's native type.
//
// One thread per call; no C++ exception leaves them.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/object_access.h"
#include "spi/mds_feedback.h"
#include "spi/token.h"

extern "C" {
struct MdsVector;
struct MDS_NDTDEF;
}

namespace jmr {

// A token of `tokClass` for `block` with `fb`; false when the pool refused
// (thrown: below 30 IllegalArgumentException, 800 OutOfMemoryError, both
// with the record's texts and no cause; any other code the MDSException).
bool AcquireBlockToken(ObjectAccess& a, int32_t tokClass, void* block, MDS_FEEDBACK* fb,
                       SPI_TOKEN* token);

// Releases a token that still resolves for `tokClass`; 0 is no token.
void ReleaseBlockToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass);

// A step that failed: its text, unless the JVM's exception is pending; 81.
int32_t StepFailed(ObjectAccess& a, const char* step);

// A direct buffer over `bytes`; null with an exception pending, or thrown
// as `step` followed by `noBufferText` when the JVM gave none.
jobject DirectBuffer(ObjectAccess& a, void* bytes, jlong length, const char* step,
                     const char* noBufferText);

// The catalogue record `recordNumber` (from 1) of the data source, or null.
const MDS_NDTDEF* NativeTypeRecord(const MdsVector* source, uint8_t recordNumber);

}  // namespace jmr

// Reading a connect text (connect string, user, password) from Java for
// the driver: its UTF-8 bytes, whatever the JVM's default charset, bounded
// by the length the build's back end holds, and free of NUL (a NUL would
// cut the text short in the back end). A null String reads as length 0.
#pragma once

#include <jni.h>

#include <cstdint>

#include "spi/spi_vector.h"

namespace jnr {

constexpr char kWrongLength[] = "JNR - Converted string incorrect length";
constexpr char kHoldsNul[] = "JNR - Converted string holds NUL";

// 0 when read; otherwise the service's code (82 too long, 81 an exception
// pending, others) or kTextHoldsNul. `buffer` has room for `limit` bytes
// and a NUL, and is zeroed again on a refusal.
constexpr int32_t kTextHoldsNul = -1;
int32_t ReadConnectText(MDS_SPI_DSC* dsc, JNIEnv* env, jstring text, char* buffer,
                        int32_t limit, uint16_t* length) noexcept;

}  // namespace jnr

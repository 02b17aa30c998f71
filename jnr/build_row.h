// The constants that make one build of the driver bridge: everything that
// differs between libkyor1103.so and libkyor1603.so. Each library defines
// kThisBuild in one generated source (jnr/build_row.cpp.in, written by the
// CMake function kyo_driver_bridge); nothing else in jnr/ depends on the
// build, and no operation branches on it.
#pragma once

#include <cstdint>

#include "spi/fmtid.h"
#include "spi/requester_id.h"

namespace jnr {

// The length of the Base64 form of `length` bytes.
constexpr int32_t H64(int32_t length) { return 4 * ((length + 2) / 3); }

// The connection block's length as its id word states it: the fixed part
// and the four text buffers (connect string, user and password at H64 + 2
// bytes each, the character-set name at 66).
constexpr int32_t kConnectionFixedLength = 416;
constexpr int32_t kCharsetNameBuffer = 66;
constexpr int32_t ConnectionBlockLength(int32_t h64ConStr, int32_t h64Usr, int32_t h64Pwd) {
  return kConnectionFixedLength + (h64ConStr + 2) + (h64Usr + 2) + (h64Pwd + 2) +
         kCharsetNameBuffer;
}

struct BuildRow {
  uint8_t kind;                   // the driver's relational type, 1 to 6
  SPI_REQUESTER_ID requester;     // spi::DriverBridgeRequester(kind)
  const char* library;            // "kyor1503"
  const char* adaptorClass;       // JNI name of the build's adaptor class
  int16_t lenConStr, h64ConStr;   // connect string
  int16_t lenConUsr, h64ConUsr;   // user
  int16_t lenConPwd, h64ConPwd;   // password
  FMTID conIdWord;                // JNR_CON_HDL's id word
};

// The row of the library this code is linked into.
extern const BuildRow kThisBuild;

}  // namespace jnr

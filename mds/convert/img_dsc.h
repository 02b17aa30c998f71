// IMG_DSC: the image descriptor, one per store instance, made by instance
// start (Mds_ImgOpen) and freed by its end (Mds_ImgClose).
//
// It points at the constant tables that the key images and the value
// conversions read (powers of ten, limits, digit and fill tables) and holds
// the multi-precision constants they compare and scale with. Everything in
// it is read-only once the instance has started, so any thread reads it
// without a lock; the storage mutex it carries is allocated and freed with
// it. Field order is fixed; pointer fields are natural 64-bit.
#pragma once

#include <cstdint>

#include "mds/convert/dsm_num.h"
#include "mds/convert/mag_len.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

struct CTL_DSC;

constexpr FMTID IMG_DSC_FMTID = 0x05100090;


extern "C" {

typedef struct IMG_DSC {
  uint32_t FMTID;                      // 0x05100090
  SPC_MUTEX mutex;                     // 0 when none was allocated

  const uint64_t* pow10;               // 10^0 .. 10^18
  const uint64_t* nines64;             // 10^n - 1, n = 0 .. 19
  const int64_t* limits64;             // (2^63 - 1) / 10^n, n = 0 .. 18
  const float* pow10f;                 // 1.0 .. 1.0e38
  const double* halves;                // 0.5 x 10^-n, n = 0 .. 38
  const int32_t* nines32;              // 10^n - 1, n = 0 .. 9, then 2^31 - 1
  const uint8_t* b100Int32Min;         // base-100 digits of 2^31, 8 bytes
  const uint8_t* b100Int32Max;         // of 2^31 - 1
  const uint8_t* b100Int64MinRight;    // of 2^63, aligned right, 12 bytes
  const uint8_t* b100Int64MaxRight;    // of 2^63 - 1
  const uint8_t* b100Int64MinLeft;     // of 2^63, aligned left, 12 bytes
  const uint8_t* b100Int64MaxLeft;     // of 2^63 - 1
  const int16_t* signedMagLen;         // magLen + 1 (the sign byte)
  const int16_t* magLen;               // bytes that hold 10^p - 1
  const uint8_t* identity;             // 0 .. 103
  const uint8_t* packedDigits;         // n as two decimal digits in a byte (45 -> 0x45)
  const uint8_t* cleanChars;           // identity but 0x00, 0x0C, 0x0D -> blank
  const uint8_t* zeros64;
  const uint8_t* zeros256;
  const char* blanks;                  // 256 blanks
  const char* atSigns;                 // 256 "@"
  const char* blanks2;                 // 256 blanks
  const char* zeroDigits;              // 256 "0"

  VUM_DSMNUM* ten;                     // 10
  VUM_DSMNUM* five;                    // 5
  VUM_DSMNUM* int32Limit;              // 2^31
  VUM_DSMNUM* uint32Max;               // 2^32 - 1
  VUM_DSMNUM* int64Limit;              // 2^63
  VUM_DSMNUM* uint64Max;               // 2^64 - 1
} IMG_DSC;

// Makes the instance's descriptor: the block (800 "IMG_DSC"), its mutex
// (the storage layer's code), the tables and the six numbers (800
// "VUM_DSMNUM"). On failure nothing stays attached to the instance. Writes
// into `fb` only on failure, so a warning of an earlier start step stays.
int32_t Mds_ImgOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Frees the descriptor when the instance has one: the mutex (whose free's
// code is the answer), the numbers and the block. 0 when there is none.
int32_t Mds_ImgClose(CTL_DSC* ctl, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::convert {

// Points the descriptor's 23 table pointers at the constant tables.
void SetImgTables(IMG_DSC* img);

}  // namespace mds::convert

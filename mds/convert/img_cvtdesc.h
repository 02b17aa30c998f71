// MDS_IMG_CVTDESC, the value-conversion request, and the host images that
// values cross to the store's Java bridge in.
//
// Shared layouts: the bridge builds the request on its stack and reads and
// writes the host images itself, so the request keeps its field order with
// natural 64-bit pointers (sizes from sizeof) and the host images, which hold
// no pointers, are byte-exact with every offset pinned. Numbers in the host
// images are in host byte order; the timestamp image's fraction sits
// unaligned at offset 7 and is read and written with spi::GetLE32/PutLE32.
//
// The conversion word packs a request's four type bytes for the converters:
// input category << 24 | input ADT << 16 | output category << 8 | output ADT.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"
#include "spi/row_table.h"

constexpr FMTID MDS_IMG_CVTDESC_FMTID = 0x05010024;

// Categories named by the conversion.
constexpr uint8_t MDS_CAT_INTEGER = 1;
constexpr uint8_t MDS_CAT_FLOAT = 2;
constexpr uint8_t MDS_CAT_DECIMAL = 3;
constexpr uint8_t MDS_CAT_BOOLEAN = 4;
constexpr uint8_t MDS_CAT_DATETIME = 5;
constexpr uint8_t MDS_CAT_INTERVAL = 6;
constexpr uint8_t MDS_CAT_BINARY = 7;
constexpr uint8_t MDS_CAT_CHAR = 8;
constexpr uint8_t MDS_CAT_NCHAR = 10;
constexpr uint8_t MDS_CAT_VARBINARY = 11;
constexpr uint8_t MDS_CAT_VARCHAR = 12;
constexpr uint8_t MDS_CAT_NVARCHAR = 14;
constexpr uint8_t MDS_CAT_LOB = 15;
constexpr uint8_t MDS_CAT_SPECIAL = 16;
constexpr uint8_t MDS_CAT_HOST = 28;

// Host image ADTs (category 28).
constexpr uint8_t MDS_ADT_HOST_DECIMAL = 220;
constexpr uint8_t MDS_ADT_HOST_DECTEXT = 221;
constexpr uint8_t MDS_ADT_HOST_TIMESTAMP = 222;
constexpr uint8_t MDS_ADT_HOST_DATE = 223;      // timestamp image, date fields
constexpr uint8_t MDS_ADT_HOST_TIME = 224;      // timestamp image, time fields
constexpr uint8_t MDS_ADT_HOST_YM_INTERVAL = 225;
constexpr uint8_t MDS_ADT_HOST_DT_INTERVAL = 226;
constexpr uint8_t MDS_ADT_HOST_UINT64 = 227;
constexpr uint8_t MDS_ADT_HOST_INTTEXT = 228;

extern "C" {

typedef struct MDS_IMG_CVTDESC {
  uint32_t FmtId;          // 0x05010024
  uint32_t Reserved1[2];   // not read
  uint8_t IModeId;         // 1 to 4
  uint8_t OModeId;
  uint8_t Reserved2[6];    // not read
  void* InpValue;          // modes 2, 3: the input value; 1, 4: row table or parameter row
  union {
    MDS_RRS_COL* InpColumn;  // modes 1, 4
    struct {                 // modes 2, 3
      uint16_t InpLen;       // not read
      uint8_t InpCat;
      uint8_t InpAdt;
    };
  };
  void* OutValue;          // modes 2, 3: the output area; 1, 4: row table or parameter row
  union {
    MDS_RRS_COL* OutColumn;
    struct {
      uint16_t OutLen;
      uint8_t OutCat;
      uint8_t OutAdt;
    };
  };
} MDS_IMG_CVTDESC;

static_assert(offsetof(MDS_IMG_CVTDESC, Reserved1) == 4);
static_assert(offsetof(MDS_IMG_CVTDESC, IModeId) == 12);
static_assert(offsetof(MDS_IMG_CVTDESC, OModeId) == 13);
static_assert(offsetof(MDS_IMG_CVTDESC, Reserved2) == 14);
static_assert(offsetof(MDS_IMG_CVTDESC, InpValue) == 24);
static_assert(offsetof(MDS_IMG_CVTDESC, InpColumn) == 32);
static_assert(offsetof(MDS_IMG_CVTDESC, InpLen) == 32);
static_assert(offsetof(MDS_IMG_CVTDESC, InpCat) == 34);
static_assert(offsetof(MDS_IMG_CVTDESC, InpAdt) == 35);
static_assert(offsetof(MDS_IMG_CVTDESC, OutValue) == 40);
static_assert(offsetof(MDS_IMG_CVTDESC, OutColumn) == 48);
static_assert(offsetof(MDS_IMG_CVTDESC, OutLen) == 48);
static_assert(offsetof(MDS_IMG_CVTDESC, OutCat) == 50);
static_assert(offsetof(MDS_IMG_CVTDESC, OutAdt) == 51);
static_assert(sizeof(MDS_IMG_CVTDESC) == 56);

// Host decimal image (ADT 220 and 227): sign x magnitude x 10^-scale. Its
// writers clear all 102 bytes; the magnitude is big-endian, right-aligned
// in magLen bytes (the magnitude length of the precision).
typedef struct MDS_HOST_DECIMAL {
  int16_t precision;
  int16_t scale;
  uint8_t magLen;
  uint8_t sign;            // 1 non-negative, 0 negative
  uint8_t magnitude[96];
} MDS_HOST_DECIMAL;

static_assert(offsetof(MDS_HOST_DECIMAL, scale) == 2);
static_assert(offsetof(MDS_HOST_DECIMAL, magLen) == 4);
static_assert(offsetof(MDS_HOST_DECIMAL, sign) == 5);
static_assert(offsetof(MDS_HOST_DECIMAL, magnitude) == 6);
static_assert(sizeof(MDS_HOST_DECIMAL) == 102);

// Host decimal text image (ADT 221 and 228), written by the bridge: a sign
// character, the digits (and for 221 the point), a NUL. The bridge's text
// area holds 242 bytes.
typedef struct MDS_HOST_DECTEXT {
  int16_t precision;       // 221: the column's; 228: the digit count
  int16_t scale;           // 228: 0
  uint8_t textLength;      // the sign character, the digits and the point
  uint8_t sign;            // 1 non-negative, 0 negative
  char text[242];
} MDS_HOST_DECTEXT;

static_assert(offsetof(MDS_HOST_DECTEXT, scale) == 2);
static_assert(offsetof(MDS_HOST_DECTEXT, textLength) == 4);
static_assert(offsetof(MDS_HOST_DECTEXT, sign) == 5);
static_assert(offsetof(MDS_HOST_DECTEXT, text) == 6);
static_assert(sizeof(MDS_HOST_DECTEXT) == 248);

// Host timestamp image (ADT 222, 223, 224). Column-to-host converters clear
// all 46 bytes; the date image fills the date fields only, the time image
// the time fields only.
typedef struct MDS_HOST_TIMESTAMP {
  int16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t fraction[4];     // i32 nanoseconds, unaligned
  uint8_t zero11;
  uint8_t tzHour;          // time-zone forms only, as the data source encodes it
  uint8_t tzMinute;
  uint8_t zero14[32];
} MDS_HOST_TIMESTAMP;

static_assert(offsetof(MDS_HOST_TIMESTAMP, month) == 2);
static_assert(offsetof(MDS_HOST_TIMESTAMP, day) == 3);
static_assert(offsetof(MDS_HOST_TIMESTAMP, hour) == 4);
static_assert(offsetof(MDS_HOST_TIMESTAMP, minute) == 5);
static_assert(offsetof(MDS_HOST_TIMESTAMP, second) == 6);
static_assert(offsetof(MDS_HOST_TIMESTAMP, fraction) == 7);
static_assert(offsetof(MDS_HOST_TIMESTAMP, zero11) == 11);
static_assert(offsetof(MDS_HOST_TIMESTAMP, tzHour) == 12);
static_assert(offsetof(MDS_HOST_TIMESTAMP, tzMinute) == 13);
static_assert(offsetof(MDS_HOST_TIMESTAMP, zero14) == 14);
static_assert(sizeof(MDS_HOST_TIMESTAMP) == 46);

// Host interval image (ADT 225: years and months; 226: days to
// nanoseconds). The numeric fields hold magnitudes; the sign is apart. The
// bridge hands over a zeroed 64-byte area and keeps its own bytes behind the
// sign, which the conversion never touches.
typedef struct MDS_HOST_INTERVAL {
  int32_t years;
  int32_t months;
  int32_t days;
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t nanos;
  uint8_t sign;            // 1 non-negative, 0 negative
  uint8_t bridgeArea[35];
} MDS_HOST_INTERVAL;

static_assert(offsetof(MDS_HOST_INTERVAL, months) == 4);
static_assert(offsetof(MDS_HOST_INTERVAL, days) == 8);
static_assert(offsetof(MDS_HOST_INTERVAL, hours) == 12);
static_assert(offsetof(MDS_HOST_INTERVAL, minutes) == 16);
static_assert(offsetof(MDS_HOST_INTERVAL, seconds) == 20);
static_assert(offsetof(MDS_HOST_INTERVAL, nanos) == 24);
static_assert(offsetof(MDS_HOST_INTERVAL, sign) == 28);
static_assert(offsetof(MDS_HOST_INTERVAL, bridgeArea) == 29);
static_assert(sizeof(MDS_HOST_INTERVAL) == 64);

}  // extern "C"

namespace mds::convert {

constexpr uint32_t CvtWord(uint8_t inpCat, uint8_t inpAdt, uint8_t outCat, uint8_t outAdt) {
  return uint32_t{inpCat} << 24 | uint32_t{inpAdt} << 16 | uint32_t{outCat} << 8 | outAdt;
}
constexpr uint8_t CvtInpCat(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint8_t CvtInpAdt(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
constexpr uint8_t CvtOutCat(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t CvtOutAdt(uint32_t word) { return static_cast<uint8_t>(word); }

// Modes 1 (a row table's column) and 4 (a parameter row's element) carry a
// column descriptor; modes 2 and 3 carry the value, category and ADT.
constexpr bool CvtModeHasColumn(uint8_t mode) { return mode == 1 || mode == 4; }

// Each side's column descriptor (null in modes 2 and 3) and value: the
// descriptor's value pointer in modes 1 and 4, the request's otherwise.
inline MDS_RRS_COL* CvtInpColumn(const MDS_IMG_CVTDESC& r) {
  return CvtModeHasColumn(r.IModeId) ? r.InpColumn : nullptr;
}
inline MDS_RRS_COL* CvtOutColumn(const MDS_IMG_CVTDESC& r) {
  return CvtModeHasColumn(r.OModeId) ? r.OutColumn : nullptr;
}
inline uint8_t* CvtInpValue(const MDS_IMG_CVTDESC& r) {
  if (!CvtModeHasColumn(r.IModeId)) return static_cast<uint8_t*>(r.InpValue);
  return r.InpColumn != nullptr ? r.InpColumn->value : nullptr;
}
inline uint8_t* CvtOutValue(const MDS_IMG_CVTDESC& r) {
  if (!CvtModeHasColumn(r.OModeId)) return static_cast<uint8_t*>(r.OutValue);
  return r.OutColumn != nullptr ? r.OutColumn->value : nullptr;
}

}  // namespace mds::convert

// The character-set record, the converter handle and the text conversion
// request: the three blocks through which other libraries use ICU.
//
// Shared layout: the drivers, the bridges and the managed store read the
// character-set record's fields (a driver also fills its two native fields),
// hold converter handles and build and reuse conversion requests of their
// own, so every library that converts text includes this header. Spi_Icu_OpenCharset and Spi_Icu_OpenConverter hand
// out the first two; the caller owns the request. Field order is fixed;
// sizes and offsets are the natural 64-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/block_ids.h"

extern "C" {

struct SPI_ICU_CSD;  // the table's descriptor of a character set
struct SPI_ICU_CVD;  // the descriptor of one open converter

// Opening flag of Spi_Icu_OpenCharset: ICU's default converter instead of
// one by name.
constexpr uint32_t SPI_ICU_OPEN_OS_DEFAULT = 0x800000;
// Closing flag of Spi_Icu_CloseConverter: an internal close, which leaves
// the feedback record alone.
constexpr uint32_t SPI_ICU_CLOSE_INTERNAL = 0x1000000;

// Family flags of a character-set record. The drivers test
// SPI_ICU_FAMILY_FIRST to recognise the first family; the bridges convert
// the character sets with SPI_ICU_FAMILY_BY_ICU through ICU instead of
// through the JVM. The low bits belong to the drivers: a driver sets
// SPI_ICU_NATIVE_FILLED once it has written the record's native fields.
constexpr uint32_t SPI_ICU_FAMILY_FIRST = 0x00010000;
constexpr uint32_t SPI_ICU_FAMILY_BY_ICU = 0x04000000;
constexpr uint32_t SPI_ICU_NATIVE_FILLED = 0x00000003;

constexpr std::size_t SPI_ICU_NAME_SIZE = 64;    // name, ICU and IANA names, NUL included
constexpr std::size_t SPI_ICU_NATIVE_SIZE = 100; // a driver's native name, NUL included
constexpr std::size_t SPI_ICU_SUBST_SIZE = 8;

// One named character set; lives for the life of the process and is shared
// by every library. The service layer writes the record once, when it opens
// the character set, and never touches NativeCsid and NativeName after
// that: they are zero until a driver stores its database client's number
// and name of the character set there.
typedef struct MDS_SPI_ICSR {
  uint32_t FMTID;                        // 0x065B0144
  SPI_ICU_CSD* pCsd;                     // the enclosing descriptor
  uint32_t FamilyFlags;                  // 0 for most character sets
  int32_t Ccsid;                         // ICU's CCSID, Windows code pages remapped
  int32_t NativeCsid;                    // a driver's number of the character set, or 0
  uint8_t Type;                          // ICU's UConverterType
  uint8_t MinCharSize;                   // bytes
  uint8_t MaxCharSize;                   // bytes
  uint8_t SubstLen;                      // 0 to 8
  uint8_t Subst[SPI_ICU_SUBST_SIZE];     // the converter's substitution character
  char Name[SPI_ICU_NAME_SIZE];          // as given at opening
  char IcuName[SPI_ICU_NAME_SIZE];       // ICU's canonical name, or empty
  char IanaName[SPI_ICU_NAME_SIZE];      // IANA standard name of Name, or empty
  char NativeName[SPI_ICU_NATIVE_SIZE];  // a driver's name of the character set, or empty
} MDS_SPI_ICSR;

// One open converter, used by one caller at a time.
typedef struct MDS_SPI_ICVT {
  uint32_t FMTID;          // 0x065C0010
  SPI_ICU_CVD* pCvd;       // the enclosing descriptor
  uint32_t Reserved;
  MDS_SPI_ICSR* pCharset;  // its character set
} MDS_SPI_ICVT;

// Request flags. SPI_ICPC_STREAMING is refused; the error bits are set after
// an ICU failure and cleared by every conversion before it starts.
constexpr uint32_t SPI_ICPC_STREAMING = 0x2;
constexpr uint32_t SPI_ICPC_ERR_INVALID_CHAR = 0x02000000;
constexpr uint32_t SPI_ICPC_ERR_TRUNCATED_CHAR = 0x04000000;
constexpr uint32_t SPI_ICPC_ERR_ILLEGAL_CHAR = 0x08000000;
constexpr uint32_t SPI_ICPC_ERR_ILLEGAL_ESCAPE = 0x10000000;
constexpr uint32_t SPI_ICPC_ERR_UNSUPPORTED_ESCAPE = 0x20000000;
constexpr uint32_t SPI_ICPC_ERR_ICU = 0x40000000;
constexpr uint32_t SPI_ICPC_ERR_BITS = 0x7E000000;

// Bounds of lengths and capacities: bytes for multi-byte and UTF-8 sides,
// 16-bit units for UTF-16 sides.
constexpr int32_t SPI_ICPC_MAX_BYTES = 1048576;
constexpr int32_t SPI_ICPC_MAX_UNITS = 524288;

constexpr std::size_t SPI_ICPC_INVALID_UNITS = 16;  // UTF-16 units kept
constexpr std::size_t SPI_ICPC_INVALID_BYTES = 32;  // bytes kept
constexpr std::size_t SPI_ICPC_PIVOT_UNITS = 1024;

// A whole-text conversion, owned and reused by its caller. UTF-16 sides
// point at char16_t buffers through the byte pointers. The cursor and pivot
// fields are work fields the conversions through a pivot set up themselves.
typedef struct MDS_SPI_ICPC {
  uint32_t FMTID;               // 0x065D0894
  uint32_t Flags;               // in: SPI_ICPC_STREAMING; out: SPI_ICPC_ERR_*
  MDS_SPI_ICVT* pFromCvtr;      // source character set (multi-byte sources)
  MDS_SPI_ICVT* pToCvtr;        // target character set (multi-byte targets)
  const char* pSource;          // first unit of the source
  const char** ppSource;        // work: &pSource
  char* pTarget;                // first unit of the target
  char** ppTarget;              // work: &pTarget
  const char* pSourceLimit;     // first address behind the source data
  const char* pTargetLimit;     // first address behind the target's room
  int32_t SourceLen;            // bytes, or units for UTF-16
  int32_t TargetCap;            // bytes, or units for UTF-16
  int32_t ResultLen;            // out: units written to the target
  int8_t InvalidUnitCount;      // out: entries of InvalidUnits
  int8_t InvalidByteCount;      // out: entries of InvalidBytes
  uint8_t Reserved[6];
  char16_t* pPivotStart;        // work fields of the pivot
  char16_t* pPivotSource;
  char16_t* pPivotTarget;
  char16_t** ppPivotSource;
  char16_t** ppPivotTarget;
  char16_t* pPivotLimit;
  char16_t InvalidUnits[SPI_ICPC_INVALID_UNITS];  // out: UTF-16 units ICU could not convert
  char InvalidBytes[SPI_ICPC_INVALID_BYTES];      // out: bytes ICU could not convert
  char16_t Pivot[SPI_ICPC_PIVOT_UNITS];           // work area
} MDS_SPI_ICPC;

}  // extern "C"

static_assert(offsetof(MDS_SPI_ICPC, FMTID) == 0 && offsetof(MDS_SPI_ICSR, FMTID) == 0 &&
              offsetof(MDS_SPI_ICVT, FMTID) == 0);
// From the family flags on, the record is as long as its id word counts
// behind the id word and a 4-byte pointer: the IANA name and the driver's
// native name share the 164 bytes behind the ICU name.
static_assert(offsetof(MDS_SPI_ICSR, NativeName) + SPI_ICU_NATIVE_SIZE -
                      offsetof(MDS_SPI_ICSR, FamilyFlags) ==
                  (MDS_SPI_ICSR_FMTID & 0xFFFF) - 8,
              "FMTID and a 32-bit pointer ahead of the family flags");

// The data-source registry's records: sixteen category records MDS_DSCAT
// with sixteen type entries MdsVector each, and the native type records
// MDS_NDTDEF that the entries' catalogues hold; and the entry lookup.
//
// Shared layout: the services vector hands every binder its own entry
// (pMdsVector), the verb generator reads an entry's SQL dialect, and the
// store, its Java bridge, the driver bridges and the drivers read the
// entries, the category records and the catalogues in place. Field order is
// fixed; sizes and offsets are the natural 64-bit ones. The layout stands
// here, below the store that holds the registry itself
// (mds/registry/ds_registry.h), so that the service layer reads it without
// reaching up.
//
// Everything here is constant. The owner pointer of every entry and the
// registry pointer of every category record are set in the tables
// themselves, so a lookup writes nothing and needs no lock.
//
// Callers of the lookup: MDS_Spi_Bind (the requester's category and type),
// the SQL parser, table creation and description, row-table binding. The
// store defines it beside its registry; both build into one library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/mds_feedback.h"

extern "C" {

struct MDS_DSCAT;
struct MDS_INP_TCOL;  // one column definition of a table-create input

// A length rule: the value length of one column from its declared precision
// and scale; some rules also rewrite decP and decS.
typedef int16_t (*PFN_MdsLenRule)(MDS_INP_TCOL* col);

// Bits of MDS_NDTDEF::properties.
enum MdsNdtProperty : uint32_t {
  MDS_NDT_SPECIAL = 0x1,        // the redirect rules of the type lookup apply
  MDS_NDT_MAXLEN = 0x2,         // a negative length (the caller's "maximum") is allowed
  MDS_NDT_SCALE_MARK = 0x4,     // the scale marker 1369 is recognised
  MDS_NDT_NEGLEN_ZERO = 0x1000, // a negative length becomes 0
  MDS_NDT_ALIAS = 0x2000,       // the record redirects to its alias record
  MDS_NDT_LENGTH = 0x10000,     // a length may be given
  MDS_NDT_PRECISION = 0x20000,  // a precision may be given
  MDS_NDT_SCALE = 0x40000,      // a scale may be given
};

// Kind flags of MDS_NDTDEF::options, ORed into a column's options.
enum MdsNdtKind : uint32_t {
  MDS_NDT_SIGNED = 0x2,
  MDS_NDT_SERIAL = 0x8,
  MDS_NDT_TIMEZONE = 0x20,
  MDS_NDT_LONG_LOB = 0x40,
  MDS_NDT_NATIONAL = 0x80,
  MDS_NDT_SPECIAL_KIND = 0x400,
  MDS_NDT_VARYING = 0x800,
  MDS_NDT_LOB = 0x1000,
  MDS_NDT_INTERVAL = 0x20000,
};

// The scale that asks for the alias of a record with MDS_NDT_SCALE_MARK.
constexpr int16_t MDS_NDT_SCALE_MARKER = 1369;
// The width of a native type name; names are blank-padded to it.
constexpr std::size_t MDS_NDT_NAME_LEN = 33;

// One native type of a database.
typedef struct MDS_NDTDEF {
  uint32_t refNum;            // number of the record, its position from 1
  uint32_t properties;        // MdsNdtProperty bits
  const char* name;           // 33 characters, blank-padded, then a NUL
  uint32_t options;           // MdsNdtKind bits
  PFN_MdsLenRule lengthRule;  // or null
  uint8_t adtCat;             // data-type category; 29 listed but unsupported
  uint8_t adtRel;             // ADT
  int16_t ntvAdt;             // the database's own type code
  uint32_t ntvMinSize;        // smallest value length in bytes
  uint32_t ntvMaxSize;        // largest value length; 0xFFFFFFFF no limit
  uint32_t javaAdt;           // Java-side type class bit
  uint32_t suppJavaAdt;       // 0
  int32_t jdbcType;           // java.sql.Types code
  uint32_t alias;             // record redirected to (MDS_NDT_ALIAS), else 0
} MDS_NDTDEF;

// A native type catalogue: the record count, then the first record.
typedef struct MDS_NDTCAT {
  uint32_t count;
  const MDS_NDTDEF* records;
} MDS_NDTCAT;

// One type of data source within its category.
typedef struct MdsVector {
  const MDS_DSCAT* owner;       // the category record
  uint32_t udi;                 // type number 0..15
  uint32_t vectorMask;          // 1 << udi
  const char* alias;            // three-letter code
  const char* udn;              // short name
  const char* displayName;      // long name
  const char* tavAlias;         // code in lower case
  const char* tavVendor;        // vendor name
  const char* tavDisplayName;   // vendor display name
  const MDS_NDTCAT* catalogue;  // native types, or null
  uint32_t edsProp;             // property bits of the source's SQL dialect
  char marker;                  // parameter marker: '?', ':' or '@'
  uint8_t reserved1;
  uint16_t lenReturning;        // lengths of the four fragments
  uint16_t lenEmptyClob;
  uint16_t lenEmptyBlob;
  uint16_t lenPositioned;
  uint16_t reserved2;
  const char* fragReturning;    // text before the returned-column list of an insert
  const char* fragEmptyClob;    // empty character LOB constructor
  const char* fragEmptyBlob;    // empty binary LOB constructor
  const char* fragPositioned;   // positioned update and delete clause
} MdsVector;

// One category of data sources.
typedef struct MDS_DSCAT {
  uint32_t udi;                      // category number 0..15
  const char* alias;                 // three-letter code
  const char* udn;                   // name
  const char* description;           // long name
  uint32_t mdsVector;                // bit n: type n is implemented
  uint32_t ndsVector;                // bit n: type n has a native driver
  uint32_t ndsOsVector;              // a further type mask, published as it stands
  uint32_t driverMasks[4];           // copies of the driver mask in category 1, else 0
  uint8_t reserved1[12];
  const MDS_DSCAT* const* registry;  // the registry: 16 category records
  uint32_t reserved2;
  const MdsVector* entries[16];      // types 0..15
} MDS_DSCAT;

// The entry of (category, type): 0 and the entry, or 201, 202, 206 or 207
// with the detail in MdsWrn (10 with "MdsVector" when `entry` is null).
// RCode is left to the caller; `fb` may be null when it wants no detail.
int32_t Mds_DsVectorGet(uint8_t category, uint8_t type, const MdsVector** entry,
                        MDS_FEEDBACK* fb);

}  // extern "C"

static_assert(sizeof(MDS_NDTDEF) == 64 && offsetof(MDS_NDTDEF, lengthRule) == 24 &&
                  offsetof(MDS_NDTDEF, adtCat) == 32 && offsetof(MDS_NDTDEF, alias) == 56,
              "natural 64-bit layout");
static_assert(sizeof(MdsVector) == 120 && offsetof(MdsVector, catalogue) == 64 &&
                  offsetof(MdsVector, marker) == 76 && offsetof(MdsVector, lenReturning) == 78 &&
                  offsetof(MdsVector, fragReturning) == 88,
              "natural 64-bit layout");
static_assert(sizeof(MDS_DSCAT) == 216 && offsetof(MDS_DSCAT, mdsVector) == 32 &&
                  offsetof(MDS_DSCAT, registry) == 72 && offsetof(MDS_DSCAT, entries) == 88,
              "natural 64-bit layout");

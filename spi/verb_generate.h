// The SQL verb generator: the statement texts that a driver runs for a row
// table prepared as one half of a channel whose other end is an external
// database.
//
// EdsVerb_Generate builds, from the row table's names, columns, keys and
// prepare settings and from its data source's dialect (marker character,
// edsProp bits and SQL fragments of its registry entry), the source SELECT
// with, on request, the positioned UPDATE and DELETE of its cursor, or the
// target INSERT, UPDATE, DELETE or update-then-insert, and the LOB selects
// some drivers need. Each text gets its own C-heap allocation, hung into its
// row-table slot; the row-table release frees them.
//
// Names are always written in double quotes with embedded quotes doubled.
// The selection texts and identity value texts are appended as they stand:
// they are the caller's own SQL, trusted by design, and the caller answers
// for what they say.
//
// Its caller is the row-table prepare. It keeps no state between calls and
// touches only the row table and feedback record it is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/row_table.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_SPI_DSC;
struct MDS_CTL_HDL;

// Kinds of a call; both bits build the source texts first.
constexpr int32_t EDS_VERB_SOURCE = 4;
constexpr int32_t EDS_VERB_TARGET = 8;

// Builds the texts of `kind` into `table`'s slots. Returns the code and
// stores it in RCode, with the failure's detail in MdsWrn; the caller builds
// the message lines. A failed builder stores nothing; texts stored by the
// builders before it stay.
int32_t EdsVerb_Generate(MDS_SPI_DSC* dsc, MDS_CTL_HDL* ctl, MDS_RRS_TBL* table,
                         MDS_FEEDBACK* fb, int32_t kind);

}  // extern "C"

namespace spi {

// What the generator reads of a data source's registry entry.
struct VerbDialect {
  uint32_t edsProp = 0;
  char marker = '?';
  std::string_view returning;   // fragment 1: before a returning list
  std::string_view emptyClob;   // fragment 2: empty character LOB constructor
  std::string_view emptyBlob;   // fragment 3: empty binary LOB constructor
  std::string_view positioned;  // fragment 4: the positioned clause
};

// EdsVerb_Generate behind its argument checks, for a dialect given directly.
int32_t GenerateVerbs(MDS_RRS_TBL& table, const VerbDialect& dialect, MDS_FEEDBACK* fb,
                      int32_t kind);

}  // namespace spi

// The Morvane back end's blocks of a prepared statement (in
// SES_PSM_DSC::EdlPsm) and of a query (in SES_QRY_DSC::EdlQry), their
// flags, and the fields of the names they prepare under.
//
// The descriptor holders sit at offset 8 of both blocks: the descriptor
// build and the per-row preparation find them there (sqlda.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nds/morvane/morvane_blocks.h"
#include "nds/morvane/sqlda.h"

namespace nds::morvane {

// A name is the connection name, a letter and the prepare's number
// unsigned with at least two digits: up to five digits and a terminator.
constexpr std::size_t kPreparedNameSize = kConnectionNameSize - 1 + 1 + 5 + 1;

struct EDL_PSM_DSC {
  uint32_t FMTID;  // kPsmId while prepared, 0 after the free
  uint32_t number;  // the prepare's number, held while the names are
  ZqfStatementDescriptors descriptors;
  char statementName[kPreparedNameSize];
  char alternateName[kPreparedNameSize];  // empty without an alternate
};
constexpr uint32_t kPsmId = 0x27610024;
static_assert(offsetof(EDL_PSM_DSC, descriptors) == 8);
static_assert(sizeof(EDL_PSM_DSC) <= EDL_PSM_ROOM);

struct EDL_QRY_DSC {
  uint32_t FMTID;  // kQryId while prepared, 0 after the free
  uint16_t number;
  uint16_t declared;  // the client knows the cursor's name (an open declared it)
  ZqfQueryDescriptors descriptors;
  char cursorName[kPreparedNameSize];
  char statementName[kPreparedNameSize];  // the prepared SELECT
  char updateName[kPreparedNameSize];     // empty when not prepared
  char deleteName[kPreparedNameSize];     // empty when not prepared
  char cursorNameCopy[kPreparedNameSize]; // what goes into the positioned texts
};
constexpr uint32_t kQryId = 0x29610054;
static_assert(offsetof(EDL_QRY_DSC, descriptors) == 8);
static_assert(sizeof(EDL_QRY_DSC) <= EDL_QRY_ROOM);

inline EDL_PSM_DSC* BlockOf(SES_PSM_DSC* psm) { return reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm); }
inline EDL_QRY_DSC* BlockOf(SES_QRY_DSC* qry) { return reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry); }

// Statement descriptor flags this back end sets.
constexpr uint32_t kPsmPrimaryReady = 0x200;
constexpr uint32_t kPsmTargetParams = 0x400;
constexpr uint32_t kPsmAlternateReady = 0x100000;

// Query descriptor flags.
constexpr uint32_t kQryHold = 0x1;  // the caller's prepare option 1
constexpr uint32_t kQryPrepared = 0x200;
constexpr uint32_t kQrySourceParams = 0x400;
constexpr uint32_t kQryKeyedParams = 0x800;
constexpr uint32_t kQryUpdatePrepared = 0x10000;
constexpr uint32_t kQryUpdateDescriptor = 0x20000;
constexpr uint32_t kQryDeletePrepared = 0x200000;

// Row-table prepare state: the bits the alternate descriptor's build must
// not see, and the one that asks for keyed query parameters.
constexpr uint32_t kAlternateHiddenState = 0x20000 | 0x80000;
constexpr uint32_t kKeyedQueryState = 0x100000;

}  // namespace nds::morvane

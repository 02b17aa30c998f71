// How the SQL Server back end uses what the row table leaves to a driver:
// the two 32-byte work areas of every column descriptor, the descriptor
// flag bits of its bindings, and the options of the binding routines.
//
// Indicators and buffer lengths are SQLLEN: the driver writes 8 bytes
// through every indicator address on a 64-bit driver manager.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nds/sqlserver/sqlserver_blocks.h"
#include "spi/row_table.h"

namespace nds::sqlserver {

// WorkArea1: what SQLBindParameter was handed. The value address itself
// is not kept: it is the column's value, its LOB list handle (which
// SQLParamData hands back) or `date`, and the driver holds it.
struct ParamArea {
  SQLLEN bufferLength;
  SQLLEN indicator;
  // A date sent in the reversed byte order: the refresh writes it here,
  // so the row keeps the store's order for the next execution.
  uint8_t date[8];
};
// WorkArea2: what SQLBindCol was handed; before it, in the 4 bytes up to
// the boundary, a LOB column's slot as it was before the fix-up wrote its
// list's token there.
struct FetchArea {
  SQLPOINTER value;
  SQLLEN bufferLength;
  SQLLEN indicator;
};

// The work areas sit 4 bytes past an 8-byte boundary in the descriptor;
// the areas start at the next one, since the driver writes 8-byte
// indicators through their addresses.
constexpr std::size_t AreaSkip(std::size_t offset) { return (8 - offset % 8) % 8; }
constexpr std::size_t kParamSkip = AreaSkip(offsetof(MDS_RRS_COL, WorkArea1));
constexpr std::size_t kFetchSkip = AreaSkip(offsetof(MDS_RRS_COL, WorkArea2));
static_assert(alignof(MDS_RRS_COL) == 8);
static_assert(kParamSkip + sizeof(ParamArea) <= sizeof(MDS_RRS_COL::WorkArea1));
static_assert(kFetchSkip + sizeof(FetchArea) <= sizeof(MDS_RRS_COL::WorkArea2));
static_assert(kFetchSkip >= MDS_LOB_SLOT_LEN);

inline ParamArea* ParamAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<ParamArea*>(col.WorkArea1 + kParamSkip);
}
inline FetchArea* FetchAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<FetchArea*>(col.WorkArea2 + kFetchSkip);
}
inline uint8_t* SavedSlotOf(MDS_RRS_COL& col) { return col.WorkArea2; }

// Descriptor flags of this back end.
constexpr uint32_t kDscParmsBound = 0x40;  // the refresh runs before each execution
constexpr uint32_t kDscFetchFixup = 0x80;  // the fix-up runs after each fetch

// Options of EdsCli_BindParms and EdsCli_ParmRefresh.
constexpr uint32_t kBindQryUpdate = 0x8;
constexpr uint32_t kBindAlternate = 0x10;  // the prepared statement's alternate insert
constexpr uint32_t kBindSkipNoText = 0x04000000;
constexpr uint32_t kBindSkipKey = 0x08000000;
constexpr uint32_t kBindKeepVirtual = 0x10000000;
constexpr uint32_t kBindKeepIdentity = 0x20000000;

// Whether a key table (a parameter definition, or none) has elements to
// bind: one without asks for no parameters.
inline bool HasKeyParameters(const MDS_RRS_PARM* key) {
  return key != nullptr && key->peleSet != nullptr && key->peleCnt > 0;
}

// The columns a binding leaves out. Columns in no statement text are
// always left out: binding one would shift every later parameter.
constexpr uint32_t ExclusionMask(uint32_t options) {
  uint32_t mask = MDS_COLOPT_NO_TEXT;
  if ((options & kBindSkipKey) != 0) mask |= MDS_COLOPT_KEY;
  if ((options & kBindKeepVirtual) == 0) mask |= MDS_COLOPT_VIRTUAL;
  if ((options & kBindKeepIdentity) == 0) mask |= MDS_COLOPT_IDENTITY;
  return mask;
}

// The statement a parameter binding is for and its bind record.
struct ParamTarget {
  SQLHSTMT statement;
  EDL_BIND_REC* record;
};
// A LOB column's list for parameters: the second under flag 0x200000.
inline MDS_STBL_LOBL* ParamLobList(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_LOB_SECOND) != 0 ? col.pLobUpd : col.pLobRead;
}

}  // namespace nds::sqlserver

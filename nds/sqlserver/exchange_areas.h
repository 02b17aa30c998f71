// How the SQL Server back end uses what the row table leaves to a driver:
// the two 32-byte work areas of every column descriptor, the descriptor
// flag bits of its bindings, and the options of the binding routines.
//
// Indicators and buffer lengths are SQLLEN: the driver writes 8 bytes
// through every indicator address on a 64-bit driver manager.
#pragma once

#include <sql.h>

#include <cstdint>
#include <cstring>

#include "mds/directory/row_table.h"
#include "nds/sqlserver/sqlserver_blocks.h"

namespace nds::sqlserver {

// WorkArea1: what SQLBindParameter was handed.
struct ParamArea {
  SQLPOINTER value;  // into the row, a LOB list handle, or `date` below
  SQLLEN bufferLength;
  SQLLEN indicator;
  // A date sent in the reversed byte order: the refresh writes it here,
  // so the row keeps the store's order for the next execution.
  uint8_t date[8];
};
// WorkArea2: what SQLBindCol was handed, and a LOB column's slot before
// the fix-up wrote its list's token there.
struct FetchArea {
  SQLPOINTER value;
  SQLLEN bufferLength;
  SQLLEN indicator;
  uint8_t savedSlot[4];
};
static_assert(sizeof(ParamArea) <= sizeof(MDS_RRS_COL::WorkArea1));
static_assert(sizeof(FetchArea) <= sizeof(MDS_RRS_COL::WorkArea2));

inline ParamArea* ParamAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<ParamArea*>(col.WorkArea1);
}
inline FetchArea* FetchAreaOf(MDS_RRS_COL& col) {
  return reinterpret_cast<FetchArea*>(col.WorkArea2);
}

// Descriptor flags of this back end.
constexpr uint32_t kDscParmsBound = 0x40;  // the refresh runs before each execution
constexpr uint32_t kDscFetchFixup = 0x80;  // the fix-up runs after each fetch

// Options of EdsCli_BindParms and EdsCli_ParmRefresh.
constexpr uint32_t kBindQryUpdate = 0x8;
constexpr uint32_t kBindSkipNoText = 0x04000000;
constexpr uint32_t kBindSkipKey = 0x08000000;
constexpr uint32_t kBindKeepVirtual = 0x10000000;
constexpr uint32_t kBindKeepIdentity = 0x20000000;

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

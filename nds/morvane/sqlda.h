// The Morvane back end's SQL descriptors: built once per prepared
// statement or query so that their entries point straight into the row
// table (values, the columns' work areas) and into per-LOB-column records
// kept in the descriptor's own block; prepared before each execution from
// the current row (EdsZqf_LobPut); fetched rows completed after each fetch
// (EdsZqf_LobGet); TEXT and BYTE values streamed through the locator
// callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/framework/eds_contract.h"
#include "nds/standin/mrv/mrvc.h"
#include "spi/row_table.h"

namespace nds::morvane {

// A column's driver work area (WorkArea2 for the row-table columns of an
// alternate statement, WorkArea1 otherwise): what the descriptors' entries
// point to besides the row buffer. The two sides are kept apart because a
// query's output and update descriptors share the columns.
struct ZqfWorkArea {
  int16_t paramIndicator;
  int16_t fetchIndicator;
  mrvc_int8 paramInt8;
  mrvc_int8 fetchInt8;
};
static_assert(sizeof(ZqfWorkArea) <= sizeof(MDS_RRS_COL::WorkArea1));
static_assert(offsetof(MDS_RRS_COL, WorkArea1) % alignof(ZqfWorkArea) == 0);
static_assert(offsetof(MDS_RRS_COL, WorkArea2) % alignof(ZqfWorkArea) == 0);

inline ZqfWorkArea* WorkAreaOf(MDS_RRS_COL* col, bool second) {
  return reinterpret_cast<ZqfWorkArea*>(second ? col->WorkArea2 : col->WorkArea1);
}

// One LOB column on one side (one descriptor entry), in the descriptor's
// block behind its entries. A TEXT or BYTE locator's user word names this
// record; the record names the column's LOB list handle.
struct ZqfLobRecord {
  NDS_FEEDBACK* feedback;  // the running operation's, stored before each client call
  MDS_STBL_LOBL* handle;
  MDS_RRS_COL* column;
  mrvc_sqlvar* entry;
  int32_t smartLob;  // an open smart LOB's descriptor, -1 when none
  int16_t entryNumber;
  union {
    mrvc_user_locator user;
    mrvc_smart_locator smart;
  } locator;
};

inline ZqfLobRecord* RecordOfLocator(void* locator) {
  return reinterpret_cast<ZqfLobRecord*>(static_cast<char*>(locator) -
                                         offsetof(ZqfLobRecord, locator));
}

// Build modes (the holder table).
constexpr uint32_t kSqldaStatement = 0;
constexpr uint32_t kSqldaAlternate = 0x1000000;
constexpr uint32_t kSqldaKeyedParams = 0x800;
constexpr uint32_t kSqldaQueryParams = 0x400;
constexpr uint32_t kSqldaQueryUpdate = 0x20000;
constexpr uint32_t kSqldaQueryOutput = 0x10000;

// The groups of entries a descriptor holds, in this order.
constexpr uint32_t kGroupColumns = 0x1;
constexpr uint32_t kGroupKeys = 0x2;
constexpr uint32_t kGroupTargetParams = 0x4;
constexpr uint32_t kGroupQueryParams = 0x10;
constexpr uint32_t kGroupUpdate = 0x20;
constexpr uint32_t kGroupOutput = 0x40;

// Framework-descriptor flags the build sets when rows need work.
constexpr uint32_t kDscRowWork = 0x40;         // EdsZqf_LobPut before each execution or open
constexpr uint32_t kDscFetchWork = 0x80;       // EdsZqf_LobGet after each fetch
constexpr uint32_t kDscUpdateWork = 0x40000;   // EdsZqf_LobPut before each positioned update

// How EdsZqf_LobPut walks the columns in step with the entries.
struct ZqfSelection {
  uint32_t skipMask;
  uint32_t groups;  // 0: the descriptor needs no per-row work
};

// The descriptors' holders and selection pairs in the back-end blocks of
// the prepared statement and the query. The statement and query
// operations add their own fields behind these.
struct ZqfStatementDescriptors {
  mrvc_sqlda* primary;
  mrvc_sqlda* alternate;
  ZqfSelection primaryPair;
  ZqfSelection alternatePair;
};
struct ZqfQueryDescriptors {
  mrvc_sqlda* output;
  mrvc_sqlda* params;
  mrvc_sqlda* update;
  ZqfSelection paramPair;
  ZqfSelection updatePair;
};

inline ZqfStatementDescriptors* DescriptorsOf(SES_PSM_DSC* psm) {
  return reinterpret_cast<ZqfStatementDescriptors*>(psm->EdlPsm + 8);
}
inline ZqfQueryDescriptors* DescriptorsOf(SES_QRY_DSC* qry) {
  return reinterpret_cast<ZqfQueryDescriptors*>(qry->EdlQry + 8);
}
static_assert(8 + sizeof(ZqfStatementDescriptors) <= EDL_PSM_ROOM);
static_assert(8 + sizeof(ZqfQueryDescriptors) <= EDL_QRY_ROOM);

// The LOB records of a descriptor, behind its entries.
ZqfLobRecord* LobRecords(mrvc_sqlda* da);
int LobRecordCount(const mrvc_sqlda* da);
// Stores the running operation's feedback record in every LOB record of
// `da`, as the operations do before each client call that may call back.
void SetLobFeedback(mrvc_sqlda* da, NDS_FEEDBACK* fb);
// Releases a descriptor (one block) and nulls its holder.
void FreeSqlda(mrvc_sqlda*& holder);

}  // namespace nds::morvane

extern "C" {

// Builds the descriptor of `mode` for a prepared statement or a query
// (`dsc` is its header). The code is also stored in RCode.
int32_t EdsZqf_SqldaBuild(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, NDS_FEEDBACK* fb, uint32_t mode);
// Prepares the entries of a descriptor from the current row: mode 0 and
// 0x1000000 a statement's primary and alternate, 0x400 and 0x20000 a
// query's parameters and positioned update.
int32_t EdsZqf_LobPut(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, NDS_FEEDBACK* fb, uint32_t mode);
// Completes a fetched row of a query whose descriptor has flag 0x80.
int32_t EdsZqf_LobGet(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);

// The locator callbacks the client calls inside Mrvc_Execute and Mrvc_Fetch.
int32_t EdsZqf_LocOpenCb(mrvc_user_locator* locator, int16_t flags, ...);
int32_t EdsZqf_LocCloseCb(mrvc_user_locator* locator);
int32_t EdsZqf_LocReadCb(mrvc_user_locator* locator, char* buffer, int32_t size);
int32_t EdsZqf_LocWriteCb(mrvc_user_locator* locator, char* buffer, int32_t size);

}  // extern "C"

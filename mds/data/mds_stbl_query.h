// Queries: a session reads the rows of one table set in the order of their
// row keys, one row per fetch, into the row buffer of the query's tied row
// table; an updatable query also rewrites or deletes the row it fetched
// last.
//
// MDS_STBL_QUERY is the handle a caller gets from the session handle's
// query acquire (slot 11); the store's Java bridge and the drivers' return
// row mover check its id word, read its fields and call its six operation
// slots, so its field order is fixed; pointers have their natural width and
// sizes come from sizeof. SES_SQRY_DSC, the query node around it, is
// private to the store.
//
// A read-only query walks the data file with a cursor outside any
// transaction. An updatable one walks it inside the session's unit of work
// (an implicit one of its own when the caller has none) and writes the
// current row back, or deletes it, together with its key entries and its
// LOB columns. Its close (or its release while open) ends an implicit
// unit of its own: committed, or aborted when a fetch, update or delete of
// the query failed since it opened, which the close or release then
// answers with 1018 ("query failed, its unit of work rolled back"), since
// the writes that had answered 0 in that unit are undone too.
//
// Threads: a query runs one operation at a time; its busy stamp refuses a
// second thread with 302. Every operation holds the session's call
// (mds/session/session_call.h), so queries and statements of one session
// take turns on the session's transactions. The session mutex guards the
// session's query list and count.
#pragma once

#include <cstdint>

#include "mds/data/data_node.h"
#include "mds/data/ses_row.h"
#include "mds/data/ses_tie.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/storage.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

struct SES_SQRY_DSC;

constexpr FMTID MDS_STBL_QUERY_FMTID = 0x02040068;
constexpr FMTID SES_SQRY_DSC_FMTID = 0x021300B8;

// Acquire options.
constexpr uint32_t MDS_QRY_OPT_HOLD = 0x1;       // kept across the end of a unit of work
constexpr uint32_t MDS_QRY_OPT_UPDATABLE = 0x2;

// The acquire word.
constexpr uint16_t SES_QRY_ACQ_UPDATABLE = 0x1;
constexpr uint16_t SES_QRY_ACQ_HOLD = 0x2;

// Query flags.
constexpr uint16_t SES_QRY_OPEN = 0x1;
constexpr uint16_t SES_QRY_FAILED = 0x2;         // since the query was opened
constexpr uint16_t SES_QRY_STORAGE_FAILED = 0x4; // a read-only fetch, with a library code
constexpr uint16_t SES_QRY_IN_UNIT = 0x8;        // the cursor runs in the session's unit of work
constexpr uint16_t SES_QRY_CURRENT = 0x10;       // a fetched row is current
constexpr uint16_t SES_QRY_REPOSITION = 0x20;    // closed by the end of a unit of work, held

// Release mode bits.
constexpr uint32_t MDS_QRY_RELEASE_FORCED = MDS_NODE_RELEASE_FORCED;  // session close: no checks
constexpr uint32_t MDS_QRY_RELEASE_TIMING = MDS_NODE_RELEASE_TIMING;

extern "C" {

typedef struct MDS_STBL_QUERY MDS_STBL_QUERY;

// Open, fetch, update, delete and close: (handle, feedback).
typedef int32_t (*PFN_MdsQryOp)(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
// Release: (handle, feedback, mode).
typedef int32_t (*PFN_MdsQryRelease)(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb, uint32_t mode);

struct MDS_STBL_QUERY {
  MDS_STBL_ROWHDL head;        // id word MDS_STBL_QUERY_FMTID, up to the last stored
                               // length; the figures count the rows fetched since open
  PFN_MdsQryRelease release;
  PFN_MdsQryOp open;
  PFN_MdsQryOp fetch;
  PFN_MdsQryOp update;
  PFN_MdsQryOp del;
  PFN_MdsQryOp close;
};

// Slot 11 of the session handle: acquires a query of the table `ref`
// (with the data-source version's low byte) into *out. 0; 10
// ("MDS_EXT_TBLREF", "MDS_STBL_QUERY"); 11; 12 ("MDS_SES_HDL",
// "MDS_CTL_HDL"); 301; 302 (another acquire of the session runs); 306 (32
// queries held); 800 "SES_SQRY_DSC"; the tie's, the row table's and the
// row record's codes.
int32_t Mds_QryAcquire(MDS_SES_HDL* ses, const MDS_EXT_TBLREF* ref, int32_t dsVersion,
                       MDS_STBL_QUERY** out, MDS_FEEDBACK* fb, uint32_t options);
int32_t Mds_QryRelease(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb, uint32_t mode);

// The read-only set.
int32_t Mds_QryOpenRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryFetchRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryUpdateRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryDeleteRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryCloseRO(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);

// The updatable set.
int32_t Mds_QryOpen(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryFetch(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryUpdate(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryDelete(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);
int32_t Mds_QryClose(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb);

}  // extern "C"

// The query node: one per query, on the session's query list.
struct SES_SQRY_DSC {
  SES_DATA_NODE head;          // id word SES_SQRY_DSC_FMTID, up to the row check value
                               // (unused: `fetched` tells an unchanged row by its bytes)
  uint16_t cursorState;        // 1 while the cursor is open
  uint16_t queryFlags;         // SES_QRY_*
  uint16_t acquireWord;        // SES_QRY_ACQ_*
  MDS_RRS_TBL* table;
  MDS_STBL_QUERY hdl;
  // The row image as the last fetch delivered it (or the last update wrote
  // it), in the node's block: an update whose row buffer still equals it
  // writes nothing, and a delete whose row buffer does not has the stored
  // row decoded again for its key images.
  uint8_t* fetched;
  // The row key of the current row, which its writes go to: the cursor may
  // have moved on when a later fetch failed (`cursorMoved`).
  uint8_t currentKey[8];
  bool cursorMoved;
  bool currentDeleted;         // the current row was deleted through the query
  // A held query (acquire option 0x1) of a transactional table set: the
  // SHA-256 of the current row's stored record as the fetch read it (or the
  // last update wrote it). Its reopen after the unit of work ended reads
  // the record again; when another writer changed it meanwhile, the row is
  // `currentChanged` and its writes are refused (qry_write.cpp).
  uint8_t currentDigest[32];
  bool currentChanged;
  mds::storage::Cursor cursor;
};

namespace mds::data {

// The session hooks of queries (mds/session/session_hooks.h).
// Close: releases every query of `ses` with the forced mode.
void ReleaseQueries(SES_DSC* ses, MDS_FEEDBACK* fb);
// End of a unit of work, before its transaction ends, and session close
// before it aborts a unit of work: every query whose cursor runs in it
// closes its cursor; a read-only query, and an updatable one acquired
// with the hold option, keeps its current row for a reopen.
void CloseQueryCursors(SES_DSC* ses);

}  // namespace mds::data

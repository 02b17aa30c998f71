// Statements: a session writes rows of one tied table through them, one row
// at a time, inserting the row of the row buffer, or updating or deleting
// the stored row with the row buffer's primary key, and keeping the row
// data file, the primary-key and index files and the LOB file in step.
//
// A caller acquires a statement through the session handle's slot 10,
// fills the row buffer of the statement's row table and calls the
// handle's insert, update or delete, then releases it. Each operation is
// one step of the session's unit of work (write_txn.h); a failure leaves
// the table set as it was before the call.
//
// Shared layout: the bridge and the drivers check the handle's id word,
// read its fields and call its four slots. The node and the handle are
// laid out as data_node.h describes.
//
// Threads: an operation on a statement that is busy on another thread is
// refused with 302; operations on two statements of one session take turns
// on the session's call.
#pragma once

#include <cstdint>

#include "mds/admin/tbl_ref.h"
#include "mds/data/data_node.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"

constexpr FMTID SES_STMT_DSC_FMTID = 0x021200A8;
constexpr FMTID MDS_STBL_STMT_FMTID = 0x02030060;

// Mds_StmRelease modes.
constexpr uint32_t MDS_STM_RELEASE_TIMING = MDS_NODE_RELEASE_TIMING;
constexpr uint32_t MDS_STM_RELEASE_FORCED = MDS_NODE_RELEASE_FORCED;

extern "C" {

typedef struct MDS_STBL_STMT MDS_STBL_STMT;
typedef int32_t (*PFN_MdsStmRelease)(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb, uint32_t mode);
typedef int32_t (*PFN_MdsStmExec)(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb);

struct MDS_STBL_STMT {
  MDS_STBL_ROWHDL head;         // id word MDS_STBL_STMT_FMTID, up to the last stored length
  PFN_MdsStmRelease release;    // Mds_StmRelease
  PFN_MdsStmExec insert;        // Mds_StmExecIns
  PFN_MdsStmExec update;        // Mds_StmExecUpd
  PFN_MdsStmExec remove;        // Mds_StmExecDel
};

typedef struct SES_STMT_DSC {
  SES_DATA_NODE head;           // id word SES_STMT_DSC_FMTID
  MDS_RRS_TBL* table;
  MDS_STBL_STMT hdl;
} SES_STMT_DSC;

// Session slot 10. Options go to the table tie; with bit 0x1 set exactly
// 0x1 does. 0; 10 ("MDS_EXT_TBLREF", "MDS_STBL_STMT"); 11; 12
// ("MDS_SES_HDL", "MDS_CTL_HDL"); 301; 302 (another acquire runs in the
// session); 305 (32 statements); 800 "SES_STMT_DSC"; the tie's, the row
// record's and the key layout's codes.
int32_t Mds_StmAcquire(MDS_SES_HDL* hdl, const MDS_EXT_TBLREF* ref, int32_t dsVersion,
                       MDS_STBL_STMT** out, MDS_FEEDBACK* fb, uint32_t options);

// 0; 11; 12 "MDS_STBL_STMT"; unless MDS_STM_RELEASE_FORCED, 301 and 302;
// 323 / 326 "zlib rc=%d".
int32_t Mds_StmRelease(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb, uint32_t mode);

// Inserts the row of the row buffer under a new row key: 0; 451 / 452 for
// a duplicate key (nothing written); 1065 (row put), 1065 / 1066 (entries)
// with WCode 480 kept on a lock conflict; the encoder's, key builder's,
// LOB journal's and transaction codes.
int32_t Mds_StmExecIns(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb);
// Replaces the stored row with the row buffer's primary key: 0 (also for
// an unchanged row, which is not written); 1 with WCode 1 when no row has
// the key; 21 in a secured session; 328 without primary key; 310; 451 /
// 452; 453 when the new row has another primary key; 1064 / 1065 / 1066
// with WCode 480 kept on a lock conflict.
int32_t Mds_StmExecUpd(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb);
// Deletes the stored row with the row buffer's primary key, leaving it in
// the row buffer: 0; 1 with WCode 1; 328; 1064 / 1066 with WCode 480 kept.
int32_t Mds_StmExecDel(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::data {

// Session close: every statement of `ses` released, forced, into `fb`.
void ReleaseAllStatements(SES_DSC* ses, MDS_FEEDBACK* fb);

// The source of row keys' timestamps (Eos_GetTimestamp); tests replace it
// for a scope to make keys collide.
using TimestampSource = int32_t (*)(uint8_t* timestamp, MDS_FEEDBACK* fb);
class TimestampSourceGuard {
 public:
  explicit TimestampSourceGuard(TimestampSource source);
  ~TimestampSourceGuard();
  TimestampSourceGuard(const TimestampSourceGuard&) = delete;
  TimestampSourceGuard& operator=(const TimestampSourceGuard&) = delete;

 private:
  TimestampSource previous_;
};

}  // namespace mds::data

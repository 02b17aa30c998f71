// Units of work of a session: the session handle's begin, commit and abort
// (slots 6, 7, 8) and the end they share.
//
// A caller's explicit unit of work spans any number of operations until it
// commits or aborts it. Without one, every operation that changes data
// runs in an implicit unit of work of its own (flag MDS_SES_TXN_IMPLICIT),
// and inside an explicit one a statement runs in a statement transaction,
// a child of the unit of work (MDS_SES_TXN_STATEMENT), so that a failed
// statement is undone alone. All are Berkeley DB transactions of the
// storage layer, nested where they are children; on an instance without
// transactions they are only marked.
//
// Calls with the implicit or statement flag are the store's own, made
// inside an operation that holds the session's call (session_call.h):
// they skip the checks of the feedback record and the handle and leave the
// message texts alone. Every other call enters the session's call itself.
#pragma once

#include <cstdint>

#include "mds/session/mds_ses_hdl.h"
#include "spi/mds_feedback.h"

struct SES_DSC;

// Caller flags.
constexpr uint32_t MDS_SES_TXN_READ_COMMITTED = 0x1;  // begin: the storage begin option 4
constexpr uint32_t MDS_SES_TXN_CHAIN = 0x2;           // commit: begin a new unit after it
// Abort: whatever the session has active, the unit of work of a single
// operation too, as the session's close aborts it (AbortSessionTransactions);
// 0 when nothing is. For an end that closes the session next and would
// not have its waiters wait for the close.
constexpr uint32_t MDS_SES_TXN_ANY = 0x4;
constexpr uint32_t MDS_SES_TXN_ABORT = 0x10000000;    // Mds_SesTxnEnd: abort, else commit
constexpr uint32_t MDS_SES_TXN_STATEMENT = 0x20000000;
constexpr uint32_t MDS_SES_TXN_IMPLICIT = 0x40000000;

// Unit-of-work ends between two checkpoints: the 101st explicit end takes one.
constexpr uint16_t MDS_SES_ENDS_PER_CHECKPOINT = 100;

extern "C" {

// 0; 11; 12 "MDS_SES_HDL"; 315 when an explicit unit of work is active and
// its commit fails; the storage layer's begin and commit codes. A caller's
// begin while a query's implicit unit of work runs makes that unit the
// caller's explicit one (0), the query's cursor going on in it.
int32_t Mds_SesBeginTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags);
// 0; 11; 12; 316 no such unit of work (abort with MDS_SES_TXN_ANY: 0); the
// storage layer's codes.
int32_t Mds_SesCommitTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags);
int32_t Mds_SesAbortTxn(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

// Ends the statement transaction (MDS_SES_TXN_STATEMENT) or the unit of
// work by commit, or by abort with MDS_SES_TXN_ABORT: an explicit unit's
// query cursors are closed first, the LOBs it made obsolete are settled
// after, and explicit ends are counted toward the next checkpoint. The
// caller holds the session's call. 316, or the storage commit's or abort's
// code.
int32_t Mds_SesTxnEnd(MDS_CTL_HDL* ctl, SES_DSC* ses, MDS_FEEDBACK* fb, uint32_t flags);

struct CTL_DSC;

namespace mds::session {

// The close's abort of what the session leaves active: the cursors of the
// queries that run in its unit of work close, the statement transaction and
// the unit of work (explicit or implicit) are aborted, and the LOBs the unit
// wrote are purged. Every step runs; 0, or the first failure, written into
// `fb`. The caller holds the session's call.
int32_t AbortSessionTransactions(CTL_DSC* ctl, SES_DSC* ses, MDS_FEEDBACK* fb);

}  // namespace mds::session

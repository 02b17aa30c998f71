// The row movers (slots 4 to 6 of the attachment handle): rows of a driver
// query into a managed-store statement (copy), of a managed-store query
// into a driver prepared statement (return), and of a driver query into a
// driver prepared statement of the same or another connection (transfer).
//
// Source and target share one row table: the source's fetch fills its row
// image and the target's write reads it, so a mover touches no row data
// and allocates nothing. It checks its arguments (bad input: its code and
// item, nothing called), drives the sides' units of work as its flags ask,
// forgives duplicate keys when asked, and reports the move's result with
// its duration (ObjDur, ticks), calls (OprCnt) and OprDur 0.
//
// Every connection handle must be this library's own, and the source's and
// the target's descriptors must hold the one row table (12 " MDS RTBL"):
// the mover runs this library's operations on both sides, and a target
// reading an image its source never fills would write garbage. A return
// or transfer refuses a statement whose row table's generated text updates
// or deletes with neither a key condition nor a selection (12 " EdsTar NO
// WHERE"): each row moved would change every row of the target table.
//
// Only end of data ends a move as good: a fetch, write or periodic commit
// answering 1 with another warning goes on, and the first such warning is
// the result (1) unless a failure or forgiven duplicates give another. A
// driver warning shows with its WCode and item in the reported record; a
// store warning stays in the managed-store record, the reported record
// showing 1 with WCode 0. Duplicates forgiven in a move that then failed
// report the failure.
//
// Progress bits (0x10000 to 0x200000) given by the caller are ignored.
//
// A return with flag 4 over an updatable store query: the store's chained
// commit closes the query's cursor unless it was acquired with the hold
// option, so without it the next fetch fails (319) and the move fails with
// 131; with it the store reopens at the current row. A read-only query
// reads outside the unit of work and is unaffected.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

// Mover flags the caller sets.
constexpr uint32_t NDS_MOVE_COMMIT_N = 0x1;     // the side of the n interval
constexpr uint32_t NDS_MOVE_COMMIT_TAR = 0x2;   // transfer: the target, every m rows
constexpr uint32_t NDS_MOVE_COMMIT_MDS = 0x4;   // copy, return: the store, every m rows
constexpr uint32_t NDS_MOVE_MDS_PKDUP = 0x10;   // copy: forgive 451
constexpr uint32_t NDS_MOVE_MDS_IXDUP = 0x20;   // copy: forgive 452
constexpr uint32_t NDS_MOVE_EDS_PKDUP = 0x40;   // return, transfer: forgive 1022
constexpr uint32_t NDS_MOVE_EDS_IXDUP = 0x80;   // return, transfer: forgive 1023
constexpr uint32_t NDS_MOVE_PROGRESS = 0x3F0000;  // the mover's own bits

extern "C" {

int32_t Nds_Copy(NDS_CONN_HDL* con, NDS_TOKEN qry, NDS_FEEDBACK* fb, int32_t n,
                 MDS_SES_HDL* ses, MDS_STBL_STMT* stm, int32_t m, MDS_FEEDBACK* mfb,
                 uint32_t flags);
int32_t Nds_Return(NDS_CONN_HDL* con, NDS_TOKEN stm, NDS_FEEDBACK* fb, int32_t n,
                   MDS_SES_HDL* ses, MDS_STBL_QUERY* qry, int32_t m, MDS_FEEDBACK* mfb,
                   uint32_t flags);
int32_t Nds_Transfer(NDS_CONN_HDL* src, NDS_TOKEN qry, NDS_FEEDBACK* srcFb, int32_t n,
                     NDS_CONN_HDL* tar, NDS_TOKEN stm, NDS_FEEDBACK* tarFb, int32_t m,
                     MDS_RRS_TBL* rtbl, uint32_t flags);

}  // extern "C"

// The key and index entries of one row: built from the row image and put,
// replaced or deleted in the primary-key and index files of a key work
// area, as the writes of statements and of updatable queries need them.
//
// Every step that can fail part way stops at the first failure. In a
// transaction the caller's abort takes back what was written; without one
// (KeyRow::undo) these functions take it back themselves, with a record of
// their own whose answers are not reported, so that the files hold the
// entries they held before the call.
//
// A lock conflict of an entry's put or delete is a failure that keeps its
// warning: 1065 (put) or 1066 (delete) with WCode 480, never a warning
// that callers would count as success.
//
// Runs inside the session's call; allocates nothing.
#pragma once

#include <cstdint>

#include "mds/data/key_work.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

struct MDS_CTL_HDL;

namespace mds::data {

// What the entry operations work on.
struct KeyRow {
  MDS_CTL_HDL* hdl;
  const MDS_RRS_TBL* table;  // its column descriptors point into the row image
  MDS_KEY_WORK* work;
  SPC_TXN* txn;              // null without transactions
  const uint8_t* rowKey;     // the row's 8-byte key, the entries' value
  bool undo;                 // no transaction: take back partial work here
};

// The image of every entry from the row image, primary key first, into
// each entry's image (stored: into its stored-row image): 0, or the first
// image builder's failure.
int32_t BuildKeyImages(const KeyRow& row, MDS_FEEDBACK* fb);
int32_t BuildStoredKeyImages(const KeyRow& row, MDS_FEEDBACK* fb);

// Puts every entry's image: 0; 451 / 452 for a duplicate; 1065 with WCode
// 480 on a lock conflict; the put's other failures. With undo, the entries
// put before a failure are deleted again.
int32_t PutKeyEntries(const KeyRow& row, MDS_FEEDBACK* fb);
// Deletes every entry's image again (the undo of a put whose row failed
// later, without transactions); answers are not reported.
void TakeBackKeyEntries(const KeyRow& row);

// Builds the new images (the row image holds the new row) and compares
// each with its stored image: 453 when the primary key's differ; an entry
// whose images are equal is marked unchanged (both lengths 0).
int32_t MarkChangedKeys(const KeyRow& row, MDS_FEEDBACK* fb);
// Deletes the stored-image entry of every changed key, then puts the
// new-image entry of each: 0 or the first failure (451, 452, 1065 / 1066
// with 480, the put's or delete's codes). With undo, what was done is
// taken back.
int32_t ReplaceChangedKeys(const KeyRow& row, MDS_FEEDBACK* fb);
// After a row write failed without transactions: the new-image entries of
// the changed keys deleted, their stored-image entries put back.
void RestoreChangedKeys(const KeyRow& row);

// Deletes the stored-image entry of every key: 0 or the first failure
// (1066 with 480 on a lock conflict). With undo, the entries deleted before
// the failure are put back.
int32_t DeleteStoredKeys(const KeyRow& row, MDS_FEEDBACK* fb);
// After the row's delete failed without transactions: every stored-image
// entry put back.
void RestoreStoredKeys(const KeyRow& row);

}  // namespace mds::data

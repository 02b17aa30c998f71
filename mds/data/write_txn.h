// The transaction a statement's or query's writes run in.
//
// On a transactional node the writes go into the session's unit of work:
// the caller's explicit one, or an implicit one that the operation begins
// and ends itself. Inside a unit of work that the operation did not begin
// it writes in a statement transaction, a child of the unit, so that a
// failure is undone without ending the unit: an explicit unit stays the
// caller's, and an implicit unit that another node of the session began
// (an open updatable query) stays that node's, whose cursor would not
// survive its commit. An operation therefore ends only the transactions it
// began. On a node that is not transactional there is no transaction and
// the operation undoes its own partial work.
//
// What the operation notes in the session's LOB journal goes with its
// transaction: when the statement transaction or the implicit unit of
// work it began aborts, or fails to commit, the journal is cut back to its
// length at the begin, so that the unit of work settles nothing of an
// undone write (a replaced LOB that its row still names is not purged at
// the unit's commit; a new LOB that its list still holds is not purged at
// the unit's abort).
//
// Runs inside the session's call (data_node.h: NodeCall).
#pragma once

#include <cstdint>

#include "mds/data/data_node.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

namespace mds::data {

class WriteTxn {
 public:
  WriteTxn() = default;
  ~WriteTxn();
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;

  // Begins what `node` writes in; `childInUnit` false lets a write that
  // nothing after it can fail go straight into an open unit of work. The
  // row record reads in the same transaction. 0, or the begin's failure.
  int32_t Begin(SES_DATA_NODE* node, bool childInUnit, MDS_FEEDBACK* fb);

  // Null on a node that is not transactional.
  SPC_TXN* txn() const { return txn_; }
  bool transactional() const { return transactional_; }

  // Ends what Begin began with the work's answer `rc`: a success (0 or a
  // warning) commits, the statement transaction first, and a commit's
  // failure is the answer; a failure aborts, and stays the answer.
  int32_t End(int32_t rc, MDS_FEEDBACK* fb);

 private:
  void Abort();

  SES_DATA_NODE* node_ = nullptr;
  SPC_TXN* txn_ = nullptr;
  bool transactional_ = false;
  bool statement_ = false;  // this operation began the statement transaction
  bool implicit_ = false;   // this operation began the implicit unit of work
  bool ended_ = true;
};

}  // namespace mds::data

// Test helper: a row table driven through a connection's slots as a
// caller of the driver drives it: a statement prepared on it and executed
// once for each row the test puts into the row buffer, and a query
// prepared on it, opened, and fetched one row at a time. Each keeps the
// feedback record of its last call and frees its descriptor when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_layouts.h"

namespace nds::testing {

class SlotStatement {
 public:
  SlotStatement(NDS_CONN_HDL* con, MDS_RRS_TBL* table, uint32_t flags = 0)
      : con_(con), fb(PrivateFeedback()) {
    prepared = con_->Slots.Nds_StmPrepare(con_, table, &token_, &fb, flags);
  }
  ~SlotStatement() {
    NDS_FEEDBACK end = PrivateFeedback();
    if (token_ != 0) con_->Slots.Nds_StmFree(con_, token_, &end, 0);
  }
  SlotStatement(const SlotStatement&) = delete;
  SlotStatement& operator=(const SlotStatement&) = delete;

  // The record goes on from the last call: PsmRowSum sums the executions.
  int32_t Execute() { return con_->Slots.Nds_StmExecute(con_, token_, &fb); }
  NDS_TOKEN token() const { return token_; }

 private:
  NDS_CONN_HDL* con_;
  NDS_TOKEN token_ = 0;

 public:
  NDS_FEEDBACK fb;
  int32_t prepared;  // the prepare's answer
};

class SlotQuery {
 public:
  // Prepared, and opened unless `open` is false (a mover opens it).
  SlotQuery(NDS_CONN_HDL* con, MDS_RRS_TBL* table, uint32_t flags = 0, bool open = true)
      : con_(con), fb(PrivateFeedback()) {
    prepared = con_->Slots.Nds_QryPrepare(con_, table, &token_, &fb, flags);
    if (prepared == NDS_RET_OK && open) {
      fb = PrivateFeedback();
      opened = con_->Slots.Nds_QryOpen(con_, token_, &fb, 0);
    }
  }
  ~SlotQuery() {
    NDS_FEEDBACK end = PrivateFeedback();
    if (token_ == 0) return;
    con_->Slots.Nds_QryClose(con_, token_, &end);
    con_->Slots.Nds_QryFree(con_, token_, &end, 0);
  }
  SlotQuery(const SlotQuery&) = delete;
  SlotQuery& operator=(const SlotQuery&) = delete;

  int32_t Fetch() {
    fb = PrivateFeedback();
    return con_->Slots.Nds_QryFetch(con_, token_, &fb);
  }
  bool AtEnd(int32_t rc) const { return rc == NDS_RET_WARN && fb.WCode == NDS_RET_WARN_EOD; }
  NDS_TOKEN token() const { return token_; }

 private:
  NDS_CONN_HDL* con_;
  NDS_TOKEN token_ = 0;

 public:
  NDS_FEEDBACK fb;
  int32_t prepared;        // the prepare's answer
  int32_t opened = -1;     // the open's, when the prepare worked
};

// A driver diagnostic as the caller reads it through the slot.
struct SlotDiag {
  std::string sqlState;
  int32_t native = 0;
  std::string api;
};

// The diagnostics the descriptor of `token` holds (0: the connection's),
// in order, read through Nds_GetDiag.
inline std::vector<SlotDiag> Diagnostics(NDS_CONN_HDL* con, NDS_TOKEN token) {
  std::vector<SlotDiag> out;
  NDS_DIAG_REF ref{};
  ref.Token = token;
  NDS_FEEDBACK fb = PrivateFeedback();
  while (out.size() < 100 && con->Slots.Nds_GetDiag(con, &ref, &fb) == NDS_RET_OK) {
    const EDS_DIAG_REC& rec = *ref.pCurrent;
    out.push_back({std::string(rec.SqlState, sizeof rec.SqlState), rec.NtvErr,
                   rec.pApiName != nullptr ? rec.pApiName : ""});
  }
  return out;
}

}  // namespace nds::testing

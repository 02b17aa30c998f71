// Test fixture of the row movers: a scripted connection (database "db")
// and a real store (mds::testing::DocStore: S.DOCS with ID, NAME and a
// BLOB), a driver query and statement prepared on the store statement's
// tied row table, and the row images the scripted fetches deliver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_query.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/connection_fixture.h"
#include "spi/feedback_testing.h"

namespace nds::testing {

// Writes the image of the DOCS row (id, name) into `rtbl`'s row buffer,
// its LOB null.
inline void FillDocImage(MDS_RRS_TBL* rtbl, int32_t id, const std::string& name) {
  std::memset(rtbl->pRowBuf, 0, rtbl->rowLen);
  const MDS_RRS_COL* cols = rtbl->vcolSet;
  std::memcpy(rtbl->pRowBuf + cols[0].valOff, &id, sizeof id);
  const auto n = static_cast<uint16_t>(name.size());
  std::memcpy(rtbl->pRowBuf + cols[1].valOff, &n, 2);
  std::memcpy(rtbl->pRowBuf + cols[1].valOff + 2, name.data(), n);
  const MDS_RRS_COL& doc = *rtbl->ppLobCols[0];
  *doc.nullByte |= doc.mapBit;
}

// The DOCS row (id, name) as a queued fetch delivers it: its LOB's bytes,
// or null.
inline ScriptRow DocRowImage(MDS_RRS_TBL* rtbl, int32_t id, const std::string& name,
                             std::optional<std::vector<uint8_t>> lob) {
  std::vector<uint8_t> keep(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
  FillDocImage(rtbl, id, name);
  ScriptRow row;
  row.image.assign(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
  std::memcpy(rtbl->pRowBuf, keep.data(), keep.size());
  if (lob.has_value()) {
    const MDS_RRS_COL& doc = *rtbl->ppLobCols[0];
    row.image[static_cast<std::size_t>(doc.nullByte - rtbl->pRowBuf)] &=
        static_cast<uint8_t>(~doc.mapBit);
    row.lobs.push_back(std::move(lob));
  }
  return row;
}

// A session handle that stands for the real one (same id word and fields)
// and whose begin fails: the store cannot be driven to that for real.
class FailingBeginSession {
 public:
  explicit FailingBeginSession(MDS_SES_HDL* real) : proxy_(*real) {
    proxy_.slots[MDS_SES_SLOT_BEGIN - 1] = reinterpret_cast<PFN_MdsSesSlot>(&Begin);
  }
  MDS_SES_HDL* get() { return &proxy_; }

 private:
  static int32_t Begin(MDS_SES_HDL*, MDS_FEEDBACK* fb, uint32_t) {
    fb->RCode = 1064;
    return 1064;
  }
  MDS_SES_HDL proxy_;
};

class MoverTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    ASSERT_EQ(mds::testing::DocStore::Create(location_.path()), "");
    ASSERT_EQ(store_.Open(location_.path()), "");
    tied_ = store_.statement()->head.table;
    ASSERT_EQ(slots().Nds_QryPrepare(con_, tied_, &qry_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
    mfb_ = spi::testing::NewFeedback();
    Script::Reset();
    ClearFeedback(&fb_);
  }
  void TearDown() override {
    for (MDS_STBL_QUERY* q : queries_) {
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      q->release(q, &fb, MDS_QRY_RELEASE_FORCED);
    }
    ConnectionTest::TearDown();
    EXPECT_EQ(store_.Close(), "");
  }

  // A fetch step that delivers the DOCS row `id` (LOB null), answering
  // `rc` with `wcode`.
  Step Delivers(int32_t id, int32_t rc = NDS_RET_OK, int32_t wcode = 0) {
    Step step = Answers(rc, wcode);
    MDS_RRS_TBL* rtbl = tied_;
    step.action = [rtbl, id] { FillDocImage(rtbl, id, "row " + std::to_string(id)); };
    return step;
  }
  // Fetch steps delivering rows first..last.
  void DeliverRows(int32_t first, int32_t last) {
    for (int32_t id = first; id <= last; ++id) Script::Push(EdsOp::QryFetch, Delivers(id));
  }

  int32_t Copy(int32_t n, int32_t m, uint32_t flags, MDS_STBL_STMT* stm = nullptr) {
    return hdl_->Slots.NDS_COPY(con_, qry_, &fb_, n, store_.session(),
                                stm != nullptr ? stm : store_.statement(), m, &mfb_, flags);
  }

  // A store query of DOCS acquired with `options` (MDS_QRY_OPT_*),
  // released at the end.
  MDS_STBL_QUERY* StoreQuery(uint32_t options) {
    const MDS_EXT_TBLREF ref = mds::testing::DocStore::TableReference();
    auto acquire = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                                MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
        MdsSesSlot(*store_.session(), MDS_SES_SLOT_QUERY));
    MDS_STBL_QUERY* q = nullptr;
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(acquire(store_.session(), &ref, 1, &q, &fb, options), 0) << fb.MdsTxt;
    if (q != nullptr) queries_.push_back(q);
    return q;
  }

  // The IDs the store holds.
  std::vector<int32_t> StoredIds() {
    std::string error;
    std::vector<int32_t> ids;
    for (const auto& [id, doc] : store_.ReadAll(&error)) ids.push_back(id);
    EXPECT_EQ(error, "");
    return ids;
  }
  static std::vector<int32_t> Ids(int32_t first, int32_t last) {
    std::vector<int32_t> ids;
    for (int32_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  }

  int Count(EdsOp op) const {
    int n = 0;
    for (const Call& call : Script::Calls()) n += call.op == op ? 1 : 0;
    return n;
  }

  mds::testing::ScratchLocation location_;
  mds::testing::DocStore store_;
  MDS_RRS_TBL* tied_ = nullptr;
  NDS_TOKEN qry_ = 0;
  MDS_FEEDBACK mfb_{};
  std::vector<MDS_STBL_QUERY*> queries_;
};

}  // namespace nds::testing

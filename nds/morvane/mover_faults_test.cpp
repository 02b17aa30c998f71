// Client faults in the middle of a move, through the import table: a copy
// whose Mrvc_Fetch or lo_read (mid-LOB) fails after k rows, a return whose
// Mrvc_Execute or lo_write (mid-LOB) fails, each with commit intervals
// above k. The move answers the failure and nothing of it remains on
// either side: the store and the stand-in's table are as before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/morvane/testing/morvane_fixture.h"
#include "nds/morvane/testing/morvane_table.h"
#include "spi/feedback_testing.h"

namespace nds::morvane::testing {
namespace {

// Passed as the options word of the query prepare in Copy.
constexpr uint32_t kHold = 0x1;

// A verb text the test owns in a row table's slot for one move.
class TextSlot {
 public:
  // Points the slot at text_'s own buffer, so the slot is valid only while this object lives;
  // copying is deleted so no second owner can empty or outlive it.
  TextSlot(MDS_RRS_TEXT* slot, const std::string& text) : slot_(slot), text_(text) {
    *slot_ = {static_cast<int32_t>(text_.size()), text_.data()};
  }
  // Empties the slot so the store's row table keeps no pointer into the freed string after the
  // move.
  ~TextSlot() { *slot_ = {}; }
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

 private:
  MDS_RRS_TEXT* slot_;
  std::string text_;
};

class MorvaneMoverFaults : public MorvaneTest {
 protected:
  // The log is cleared last so that FailAt counts only the client calls made by the test's own
  // move, not those of the connect.
  void SetUp() override {
    MorvaneTest::SetUp();
    con_ = Connect("ldb@s1");
    ASSERT_NE(con_, nullptr) << fb_.NdsTxt;
    ASSERT_EQ(store_.Create(location_.path()), "");
    ClientLog::Clear();
  }
  // The disconnect is skipped when SetUp's ASSERT stopped before a connection existed.
  void TearDown() override {
    ClientLog::Clear();
    if (con_ != nullptr) Disconnect(con_);
    EXPECT_EQ(store_.Close(), "");
    MorvaneTest::TearDown();
  }
  std::string File() const { return scratch_.PathOf("ldb.sqlite"); }
  std::vector<MRow> Stored() {
    std::string error;
    std::vector<MRow> rows = store_.ReadAll(&error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<MRow> Standin(const std::string& table) {
    std::string error;
    std::vector<MRow> rows = ReadStandinTable(File(), table, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  // Prepares the ordered SELECT, copies with a fetch size of n and a commit interval of m
  // (committing on both sides), then frees the query. The free uses its own feedback so fb_ still
  // holds the move's texts for the test's messages.
  int32_t Copy(const std::string& table, int32_t n, int32_t m) {
    MDS_RRS_TBL* rtbl = store_.statementTable();
    TextSlot select(&rtbl->EdsSrc,
                    "SELECT " + std::string(kMColumns) + " FROM " + table + " ORDER BY ID");
    fb_ = PrivateFeedback();
    NDS_TOKEN qry = 0;
    EXPECT_EQ(con_->Slots.Nds_QryPrepare(con_, rtbl, &qry, &fb_, kHold), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_COPY(con_, qry, &fb_, n, store_.session(),
                                            store_.statement(), m, &mfb,
                                            NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_QryFree(con_, qry, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }
  int32_t Return(const std::string& table, int32_t n) {
    MDS_STBL_QUERY* q = store_.Query();
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot insert(&rtbl->EdsTar, "INSERT INTO " + table + " (" + kMColumns +
                                       ") VALUES (" + kMMarkers + ")");
    fb_ = PrivateFeedback();
    NDS_TOKEN stm = 0;
    EXPECT_EQ(con_->Slots.Nds_StmPrepare(con_, rtbl, &stm, &fb_, 0), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_RETURN(con_, stm, &fb_, n, store_.session(), q, n, &mfb,
                                              NDS_MOVE_COMMIT_N);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(con_->Slots.Nds_StmFree(con_, stm, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }

  NDS_CONN_HDL* con_ = nullptr;
  mds::testing::ScratchLocation location_;
  MorvaneStore store_;
};

// kCases runs in order: the copy cases leave the store empty, so the first return case fills it
// with one successful copy. Each return case then writes to its own empty target table.
TEST_F(MorvaneMoverFaults, AFailedClientCallMidMoveLeavesNothingOfTheMove) {
  const std::vector<MRow> rows = MRows(8);
  ASSERT_EQ(MakeStandinTable(File(), "m_src", rows), "");
  struct Case {
    const char* call;
    int nth;
    bool copy;
    int32_t code;
  };
  // lo_read and lo_write: the 5th piece lies inside row 4's 32,705 bytes.
  const Case kCases[] = {
      {"Fetch", 4, true, NDS_RET_EDS_CSRFETCH},
      {"lo_read", 5, true, NDS_RET_EDS_DTYPE},
      {"Execute", 4, false, NDS_RET_EDS_STMEXEC},
      {"lo_write", 5, false, NDS_RET_EDS_STMEXEC},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
    if (c.copy) {
      // Fails the nth call of that name. With a commit interval of 100 over 8 rows, no commit is
      // reached before the failure.
      ClientLog::FailAt(c.call, c.nth);
      const int32_t rc = Copy("m_src", 100, 100);
      // Cleared before the checks, so the injected failure applies only to the move.
      ClientLog::Clear();
      EXPECT_EQ(rc, c.code) << fb_.NdsTxt << " " << fb_.NdsWrn;
      // A failed copy must leave the store empty and the source table unchanged.
      EXPECT_EQ(DescribeDifference({}, Stored()), "");
      EXPECT_EQ(DescribeDifference(rows, Standin("m_src")), "");
    } else {
      if (Stored().empty()) ASSERT_EQ(Copy("m_src", 100, 100), 0) << fb_.NdsTxt;
      const std::string target = std::string("m_ret_") + c.call;
      ASSERT_EQ(MakeStandinTable(File(), target, {}), "");
      ClientLog::FailAt(c.call, c.nth);
      const int32_t rc = Return(target, 100);
      ClientLog::Clear();
      EXPECT_EQ(rc, c.code) << fb_.NdsTxt << " " << fb_.NdsWrn;
      // A failed return must leave its target empty and the store still holding all 8 rows.
      EXPECT_EQ(DescribeDifference({}, Standin(target)), "");
      EXPECT_EQ(DescribeDifference(rows, Stored()), "");
    }
  }
}

}  // namespace
}  // namespace nds::morvane::testing

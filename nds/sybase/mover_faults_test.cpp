// A client fault in the middle of a row move, with the commit interval
// above it, rolls the whole move back: a failing fetch or ct_get_data
// mid-LOB in a copy from a stand-in database into the real store, a
// failing ct_send_data mid-LOB in a return from the store. Afterwards
// neither side holds a row of the move and the back end holds no more
// client commands than before.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/sybase/sybase_fixture.h"
#include "nds/sybase/testing/sybase_store.h"
#include "spi/feedback_testing.h"

namespace nds::sybase::testing {
namespace {

constexpr int kRows = 12;

enum class Move { kCopy, kReturn };

struct Fault {
  const char* name;
  Move move;
  CtFault fault;
  int32_t rc;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// Rows 3 and 4 read their TEXT and IMAGE in one and two pieces each (6
// reads in all); row 5's 1 MiB values take 33 pieces each.
const Fault kFaults[] = {
    {"copy, the 7th fetch", Move::kCopy, {"ct_fetch", 0, 6}, NDS_RET_EDS_CSRFETCH},
    {"copy, ct_get_data mid-LOB", Move::kCopy, {"ct_get_data", 0, 10}, NDS_RET_EDS_STMSET},
    {"return, ct_send_data mid-LOB", Move::kReturn, {"ct_send_data", 0, 10},
     NDS_RET_EDS_STMSET},
};

class SybaseMoverFaults : public SybaseTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(TwinDirectory(), CTS_DIRECTORY_VARIABLE);
    scratch_.MakeDatabase("db2.sqlite", "");
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    one_ = Connect("srv1@db1");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    two_ = Connect("srv1@db2");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    // The tables as the client makes and fills them.
    for (const auto& [con, sql] : {std::pair{one_, TwinTable()}, std::pair{one_, TwinRows(kRows)},
                                   std::pair{two_, TwinTable()}}) {
      NDS_TOKEN tok{};
      fb_ = PrivateFeedback();
      ASSERT_EQ(Nds_CmdExecute(con, static_cast<int32_t>(sql.size()), sql.c_str(), &tok, &fb_, 0),
                NDS_RET_OK)
          << fb_.NdsTxt;
      Nds_CmdFree(con, tok, &fb_, 0);
      ASSERT_EQ(Eds_TxnCommit(con->pSes, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
    }
    ASSERT_EQ(store_.Create(location_.path()), "");
  }
  void TearDown() override {
    for (NDS_CONN_HDL* con : {one_, two_}) {
      if (con != nullptr) Disconnect(con);
    }
    SybaseTest::TearDown();
    EXPECT_EQ(store_.Close(), "");
    seam_.reset();
  }
  struct TextSlot {
    TextSlot(MDS_RRS_TEXT* slot, const std::string& text) : slot(slot), buffer(text) {
      buffer.resize(text.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0');
      *slot = {static_cast<int32_t>(text.size()), buffer.data()};
    }
    ~TextSlot() { *slot = {}; }
    MDS_RRS_TEXT* slot;
    std::string buffer;
  };
  int32_t Copy(uint32_t flags) {
    MDS_RRS_TBL* rtbl = store_.statementTable();
    TextSlot select(&rtbl->EdsSrc,
                    std::string("select ") + kStoreColumns + " from dbo.T order by ID");
    fb_ = PrivateFeedback();
    NDS_TOKEN qry = 0;
    EXPECT_EQ(one_->Slots.Nds_QryPrepare(one_, rtbl, &qry, &fb_, 0), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = hdl_->Slots.NDS_COPY(one_, qry, &fb_, 0, store_.session(),
                                            store_.statement(), 100, &mfb, flags);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(one_->Slots.Nds_QryFree(one_, qry, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }
  int32_t Return() {
    MDS_STBL_QUERY* q = store_.Query();
    EXPECT_NE(q, nullptr);
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot insert(&rtbl->EdsTar,
                    std::string("insert into dbo.T (") + kStoreColumns +
                        ") values (@H0001, @H0002, @H0003, @H0004, @H0005, @H0006, @H0007,"
                        " @H0008, @H0009, @H0010, @H0011, @H0012, @H0013, @H0014)");
    fb_ = PrivateFeedback();
    NDS_TOKEN stm = 0;
    EXPECT_EQ(two_->Slots.Nds_StmPrepare(two_, rtbl, &stm, &fb_, 0), 0) << fb_.NdsTxt;
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc =
        hdl_->Slots.NDS_RETURN(two_, stm, &fb_, 100, store_.session(), q, 100, &mfb, 0x1);
    NDS_FEEDBACK fb = PrivateFeedback();
    EXPECT_EQ(two_->Slots.Nds_StmFree(two_, stm, &fb, 0), 0) << fb.NdsTxt;
    return rc;
  }
  std::vector<std::string> File(const char* file) {
    std::string error;
    std::vector<std::string> rows = FileRows(scratch_.PathOf(file), "dbo.T", &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<std::string> Stored() {
    std::string error;
    std::vector<std::string> rows = store_.Rows(&error);
    EXPECT_EQ(error, "");
    return rows;
  }
  CtSeam& seam() { return *seam_; }

  mds::testing::ScratchLocation location_;
  SybaseStore store_;
  NDS_CONN_HDL* one_ = nullptr;
  NDS_CONN_HDL* two_ = nullptr;
};

TEST_P(SybaseMoverFaults, AFaultMidMoveLeavesNothingOfTheMove) {
  const Fault& f = GetParam();
  if (f.move == Move::kReturn) {
    ASSERT_EQ(Copy(NDS_MOVE_COMMIT_MDS), 0) << fb_.NdsTxt;
    ASSERT_EQ(Stored().size(), static_cast<std::size_t>(kRows));
  }
  const int commands = seam().commands();
  seam().fault() = f.fault;
  const int32_t rc = f.move == Move::kCopy ? Copy(NDS_MOVE_COMMIT_MDS) : Return();
  seam().fault() = {};
  EXPECT_EQ(rc, f.rc) << fb_.NdsTxt << " " << ItemOf(fb_);
  EXPECT_EQ(seam().commands(), commands);
  if (f.move == Move::kCopy) {
    EXPECT_EQ(Stored(), std::vector<std::string>{});
  } else {
    EXPECT_EQ(File("db2.sqlite"), std::vector<std::string>{});
    EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kRows));
  }
  EXPECT_EQ(File("db1.sqlite").size(), static_cast<std::size_t>(kRows));
}

INSTANTIATE_TEST_SUITE_P(Faults, SybaseMoverFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace nds::sybase::testing

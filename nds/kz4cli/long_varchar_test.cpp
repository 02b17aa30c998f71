// libkyoc1103.so and libkyoc1203.so loaded as a bridge loads them, moving
// a LONG VARCHAR as long as its store table declares it into the store and
// back into a twin table: the value crosses whole with no warning, and the
// twin holds it cell for cell as the source does, read with SQLite's own
// API. The store keeps the declared length: one its rows cannot hold is
// refused when the table is made, never shrunk to the type's minimum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "nds/testing/store_tables.h"

namespace nds::kz4cli::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

// The longest a store row holds beside an INTEGER key (its stored row at
// 32,704 bytes); the type's own longest, 32,700, is past it.
constexpr int32_t kTypeLongest = 32700;
constexpr int32_t kLongest = 32688;

struct Edition {
  const char* library;
  uint8_t ds;  // the store's data source of the edition
};

void PrintTo(const Edition& edition, std::ostream* out) { *out << edition.library; }

class Kz4LongVarchar : public ::testing::TestWithParam<Edition>,
                       protected nds::testing::EndToEndSteps {
 protected:
  void SetUp() override {
    unsetenv(KZS_CODEPAGE_VARIABLE);
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), KZS_DIRECTORY_VARIABLE);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/" + GetParam().library));
    con_ = Connect("srv1", "UTF-8", "alice", kAlicePassword);
    ASSERT_NE(con_, nullptr);
  }
  void TearDown() override {
    Detach({con_});
    EXPECT_EQ(store_.Close(), "");
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  nds::testing::StoreTables store_;
  NDS_CONN_HDL* con_ = nullptr;
};

TEST_P(Kz4LongVarchar, ALongVarcharAsLongAsItsTableDeclaresCrossesWhole) {
  for (const char* table : {"K.LV", "K.LV2"}) {
    Exec(con_, std::string("CREATE TABLE ") + table +
                   " (ID INTEGER NOT NULL PRIMARY KEY, LV LONG VARCHAR)");
  }
  Exec(con_, "INSERT INTO K.LV VALUES (1, '" + nds::testing::Pattern(kLongest, 1, true) +
                 "'), (2, 'short'), (3, NULL)");
  mds::testing::TableSketch sketch = mds::testing::Table(
      "K", "LV", {{"ID", "INTEGER"}, {"LV", "LONG VARCHAR", kTypeLongest, 0x1}});
  sketch.ds = GetParam().ds;
  sketch.key = mds::testing::KeySketch{"PK_LV", {1}};
  {
    mds::testing::ScratchLocation refused;
    EXPECT_NE(store_.Create(refused.path(), {"KLV", {sketch}}).find("Maximum row size exceeded"),
              std::string::npos);
    EXPECT_EQ(store_.Close(), "");
  }
  sketch.columns[1].length = kLongest;
  ASSERT_EQ(store_.Create(location_.path(), {"KLV", {sketch}}), "");

  EXPECT_EQ(CopyStep(con_, store_, 0, "SELECT ID, LV FROM K.LV ORDER BY ID", 0, 0,
                     NDS_MOVE_COMMIT_MDS, 0),
            0)
      << fb_.NdsTxt << " " << fb_.NdsWrn << " " << mfb_.MdsTxt;
  EXPECT_EQ(ReturnStep(con_, store_, 0, "INSERT INTO K.LV2 (ID, LV) VALUES (?, ?)", 0,
                       NDS_MOVE_COMMIT_N),
            0)
      << fb_.NdsTxt << " " << fb_.NdsWrn << " " << mfb_.MdsTxt;
  std::string error;
  const std::vector<std::string> source = nds::testing::SqliteCells(
      scratch_.PathOf("db1.sqlite"), "SELECT ID, LV, length(LV) FROM \"K.LV\" ORDER BY ID",
      &error);
  ASSERT_EQ(source.size(), 3u) << error;
  EXPECT_NE(source[0].find("integer:" + std::to_string(kLongest)), std::string::npos)
      << source[0];
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db1.sqlite"),
                                      "SELECT ID, LV, length(LV) FROM \"K.LV2\" ORDER BY ID",
                                      &error),
            source);
  EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Editions, Kz4LongVarchar,
                         ::testing::Values(Edition{"libkyoc1103.so", 0x11},
                                           Edition{"libkyoc1203.so", 0x12}),
                         [](const auto& info) {
                           return std::string(info.param.ds == 0x11 ? "Hvm" : "Mainframe");
                         });

}  // namespace
}  // namespace nds::kz4cli::testing

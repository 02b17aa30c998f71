// libkyoc1103.so and libkyoc1203.so loaded as a bridge loads them, moving
// a LONG VARCHAR as long as its store table declares it into the store and
// back into a twin table: the value crosses whole with no warning, and the
// twin holds it cell for cell as the source does, read with SQLite's own
// API. The store keeps the declared length: one its rows cannot hold is
// refused when the table is made, never shrunk to the type's minimum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/literal_table.h"
#include "nds/testing/row_values.h"
#include "nds/testing/store_tables.h"

namespace nds::kz4cli::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

// A LONG VARCHAR's longest, 32,700 bytes, fills a stored row (its 4-byte
// slot and the value) of 32,704 bytes by itself: only a table of that one
// column, NOT NULL (no null vector before it) and without a key, holds it.
// Beside an INTEGER key a nullable one holds 32,688 bytes at most.
constexpr int32_t kTypeLongest = 32700;
constexpr int32_t kBesideAKey = 32688;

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

// The store tables a LONG VARCHAR can be declared in, and the ones its row
// cannot hold: those are refused at the create, the refusal naming the
// column that passed the row's 32,704 bytes and the row's length.
TEST_P(Kz4LongVarchar, ATableIsMadeOnlyWhenItsRowHoldsTheDeclaredLength) {
  struct Case {
    const char* name;
    bool key;       // an INTEGER key column first
    bool nullable;  // the LONG VARCHAR
    int32_t length;
    const char* refusal;  // "" when the table is made
  };
  const Case cases[] = {
      {"alone, NOT NULL, at the type's longest", false, false, kTypeLongest, ""},
      {"alone and nullable", false, true, kTypeLongest, "(tcol[1] Erow=32710)"},
      {"beside a key", true, false, kTypeLongest, "(tcol[2] Erow=32706)"},
      {"beside a key, nullable, as long as the row holds", true, true, kBesideAKey, ""},
      {"beside a key, nullable, a byte longer", true, true, kBesideAKey + 1,
       "(tcol[2] Irow=32705)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<mds::testing::ColumnSketch> columns;
    if (c.key) columns.push_back({"ID", "INTEGER"});
    columns.push_back({"LV", "LONG VARCHAR", c.length, c.nullable ? 0x1u : 0u});
    mds::testing::TableSketch sketch = mds::testing::Table("K", "LV", columns);
    sketch.ds = GetParam().ds;
    if (c.key) sketch.key = mds::testing::KeySketch{"PK_LV", {1}};
    mds::testing::ScratchLocation location;
    const std::string answer = store_.Create(location.path(), {"KLV", {sketch}});
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(answer, "");
    } else {
      EXPECT_NE(answer.find("Maximum row size exceeded"), std::string::npos) << answer;
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
    }
    EXPECT_EQ(store_.Close(), "");
  }
}

// Each declarable table at its longest, its values as long as declared,
// copied into the store and returned into a twin: the values cross whole
// with no warning, cell for cell as the source holds them.
TEST_P(Kz4LongVarchar, ALongVarcharAsLongAsItsTableDeclaresCrossesWhole) {
  using nds::testing::LiteralColumn;
  constexpr LiteralColumn kAlone[] = {{"LV", "LONG VARCHAR NOT NULL", "LONG VARCHAR", kTypeLongest}};
  constexpr LiteralColumn kKeyed[] = {{"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
                                      {"LV", "LONG VARCHAR", "LONG VARCHAR", kBesideAKey}};
  const auto quoted = [](int32_t length, int seed) {
    return "'" + nds::testing::Pattern(static_cast<std::size_t>(length), seed, true) + "'";
  };
  struct Case {
    const char* name;
    std::span<const LiteralColumn> columns;
    bool key;
    std::vector<nds::testing::LiteralRow> rows;
  };
  const Case cases[] = {
      {"LVALONE", kAlone, false, {{quoted(kTypeLongest, 1)}, {"'short'"}}},
      {"LVKEYED", kKeyed, true, {{"1", quoted(kBesideAKey, 2)}, {"2", "'short'"}, {"3", "NULL"}}},
  };
  std::vector<mds::testing::TableSketch> sketches;
  for (const Case& c : cases) {
    mds::testing::TableSketch sketch =
        nds::testing::LiteralTableSketch(GetParam().ds, "K", c.name, c.columns);
    if (!c.key) {
      sketch.key.reset();
      sketch.columns[0].options = 0;  // NOT NULL
    }
    sketches.push_back(std::move(sketch));
  }
  ASSERT_EQ(store_.Create(location_.path(), {"KLV", sketches}), "");
  for (std::size_t t = 0; t < std::size(cases); ++t) {
    const Case& c = cases[t];
    SCOPED_TRACE(c.name);
    const std::string source = std::string(c.name) + "_SRC";
    const std::string twin = std::string(c.name) + "_RET";
    for (const std::string& name : {source, twin}) {
      Exec(con_, nds::testing::LiteralTableDdl(name, c.columns));
    }
    for (const nds::testing::LiteralRow& row : c.rows) {
      Exec(con_, nds::testing::LiteralInsert(source, c.columns, row));
    }
    const std::string list = nds::testing::ColumnList(c.columns);
    EXPECT_EQ(CopyStep(con_, store_, t, "SELECT " + list + " FROM " + source, 0, 0,
                       NDS_MOVE_COMMIT_MDS, 0),
              0)
        << StepTexts();
    EXPECT_EQ(ReturnStep(con_, store_, t,
                         "INSERT INTO " + twin + " (" + list + ") VALUES (" +
                             (c.key ? "?, ?" : "?") + ")",
                         0, NDS_MOVE_COMMIT_N),
              0)
        << StepTexts();
    std::string error;
    const std::string file = scratch_.PathOf("db1.sqlite");
    const nds::testing::Cells cells = nds::testing::ReadCells(file, source, c.columns, &error);
    ASSERT_EQ(cells.size(), c.rows.size()) << error;
    EXPECT_EQ(nds::testing::DescribeCellDifference(
                  c.columns, cells, nds::testing::ReadCells(file, twin, c.columns, &error)),
              "");
    EXPECT_EQ(error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, Kz4LongVarchar,
                         ::testing::Values(Edition{"libkyoc1103.so", 0x11},
                                           Edition{"libkyoc1203.so", 0x12}),
                         [](const auto& info) {
                           return std::string(info.param.ds == 0x11 ? "Hvm" : "Mainframe");
                         });

}  // namespace
}  // namespace nds::kz4cli::testing

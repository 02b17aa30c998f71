// Test helper of the back ends' end-to-end runs: the steps every back
// end's run takes the same way. A driver library loaded as a bridge loads
// it; sessions opened on it; the framework's row movers (copy into the
// store, return out of it, transfer between two sessions) with the verb
// texts a test owns put into the row table for one step; the store's
// generator writing a half's texts; a cursor walked to a row. What differs
// between back ends (the texts, the tables, the databases and what a row
// looks like) stays in each back end's own test, which passes it in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "mds/rowtable/rrs_ops.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/literal_table.h"
#include "nds/testing/store_tables.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

namespace nds::testing {

NDS_FEEDBACK DriverFeedback();

// A verb text the test owns, put into a row table's slot for one step and
// taken out again, so the store never frees what it did not allocate;
// with `cursor`, the place the back end writes its cursor name at.
class TextSlot {
 public:
  TextSlot(MDS_RRS_TEXT* slot, const std::string& text, char** cursor = nullptr);
  ~TextSlot();
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

 private:
  MDS_RRS_TEXT* slot_;
  char** cursor_;
  std::vector<char> buffer_;
};

// What the copy walk needs of a back end's run, in its own row form.
template <typename Row>
struct CopyWalkSide {
  // Makes the source table named after `stem` ("early", "src") holding
  // `rows`: its name.
  std::function<std::string(const std::string& stem, const std::vector<Row>& rows)> make;
  // NDS_COPY of the table into the store.
  std::function<int32_t(const std::string& name, int32_t n, int32_t m, uint32_t flags)> copy;
  // The store's rows, and the source table's, read each by a reader of its own.
  std::function<std::vector<Row>()> stored;
  std::function<std::vector<Row>(const std::string& name)> read;
  // What differs between two row lists ("" when equal).
  std::function<std::string(const std::vector<Row>&, const std::vector<Row>&)> differ;
};

// What the generated-texts walk needs of a back end's run.
template <typename Row>
struct GeneratedTextsSide {
  // The rows 1 to `count`, each with its `id`.
  std::function<std::vector<Row>(int32_t count)> rows;
  // Copies `rows` into the store: the copy's answer.
  std::function<int32_t(const std::vector<Row>& rows)> copyIn;
  // The table the generator names, made again holding `rows`, and its rows.
  std::function<void(const std::vector<Row>& rows)> remake;
  std::function<std::vector<Row>()> read;
  // NDS_RETURN through the generator's target text for `operWord`.
  std::function<std::string(uint32_t operWord, int32_t* rc)> returnThrough;
  std::function<std::string(const std::vector<Row>&, const std::vector<Row>&)> differ;
};

// Where a limits run (literal_table.h) makes its tables and how it writes
// the texts of its moves.
struct LiteralRun {
  NDS_CONN_HDL* source = nullptr;  // holds each table as its name says
  NDS_CONN_HDL* target = nullptr;  // holds the table the moves write
  std::string sourceFile, targetFile;  // their database files
  // The names statements give the source of the table `name` and the
  // table the moves write, the name a CREATE TABLE gives the table
  // statements name `name`, and the name its database file keeps it
  // under; each `name` itself when not set (the moves then write a table
  // of the source's name in the target's database).
  std::function<std::string(const std::string& name)> sourceName;
  std::function<std::string(const std::string& name)> targetName;
  std::function<std::string(const std::string& name)> ddlName;
  std::function<std::string(const std::string& name)> fileName;
  // The INSERT of a return or a transfer into `name`, with the client's
  // markers.
  std::function<std::string(const std::string& name, std::span<const LiteralColumn> columns)>
      insert;
  int32_t commitEvery = 0;  // the moves commit both sides every so many rows (0: at the end)
  uint32_t prepareFlags = 0;
  // What the run writes into the filled source table `name` beside its
  // literals (values an application binds): "" or what failed. None: nothing.
  std::function<std::string(const std::string& name)> bindRest;
};

// The steps, on the driver attached by Attach; each step's feedback
// records stay for the test to check: fb_ (the source's, or the only
// side's), tarFb_ (a transfer's target) and mfb_ (the store's).
class EndToEndSteps {
 protected:
  // Loads the driver library at `path` (kept mapped to the end, as in a
  // JVM that never unloads it) and attaches: fatal failures on error.
  // `queryVr` gets what NDS_QueryVR answers, when given.
  void Attach(const std::string& path, uint32_t* queryVr = nullptr);
  // Ends the sessions in `cons` (nulls skipped) and the attachment.
  void Detach(std::initializer_list<NDS_CONN_HDL*> cons);
  NDS_CONN_HDL* Connect(const std::string& target, const std::string& charset,
                        const std::string& user, std::string_view password,
                        uint32_t flags = NDS_SES_PLAINTEXT);
  // The command run and committed on `con`.
  void Exec(NDS_CONN_HDL* con, const std::string& sql);

  // NDS_COPY of what `select` reads on `con` into the store's table
  // `table` through its statement's row table.
  int32_t CopyStep(NDS_CONN_HDL* con, StoreTables& store, std::size_t table,
                   const std::string& select, int32_t n, int32_t m, uint32_t flags,
                   uint32_t prepareFlags);
  // NDS_RETURN of the store's rows of `table` through `insert` on `con`.
  int32_t ReturnStep(NDS_CONN_HDL* con, StoreTables& store, std::size_t table,
                     const std::string& insert, int32_t n, uint32_t flags);
  // NDS_TRANSFER from `select` on `src` to `insert` on `tar` over `rtbl`.
  int32_t TransferStep(NDS_CONN_HDL* src, const std::string& select, NDS_CONN_HDL* tar,
                       const std::string& insert, MDS_RRS_TBL* rtbl, int32_t n, int32_t m,
                       uint32_t flags, uint32_t prepareFlags);

  // Prepares `rtbl`'s external half (`options`: source or target) for
  // `operWord` as the store does it, the generator writing the texts: ""
  // or what failed.
  std::string PrepareHalf(MDS_CTL_HDL* ctl, MDS_RRS_TBL* rtbl, uint32_t options,
                          uint32_t operWord);
  // NDS_RETURN of the store's rows into `con` through the generator's
  // target text for `operWord` (kept in text_), committing every 100 rows;
  // "" or what failed before the move.
  std::string ReturnThrough(NDS_CONN_HDL* con, StoreTables& store, uint32_t operWord,
                            int32_t* rc);
  // `table` made with the client's DDL in `run.source` and, empty, in
  // `run.target`, the source filled with its literals, copied into the
  // store's table `at` (its sketch the table's) and returned into the
  // target, and, the target emptied, transferred into it: after each move
  // the target holds the source's cells, each of the same storage class
  // and bytes.
  void CrossesEveryMoveCellForCell(const LiteralTable& table, StoreTables& store,
                                   std::size_t at, const LiteralRun& run);
  // The texts the last step's records hold (the source's, a transfer
  // target's, the store's), for a failed expectation's message.
  std::string StepTexts() const;
  // Fetches on `qry` until the row table's first column (an INTEGER key)
  // holds `wanted`: fatal failure when a fetch fails first.
  void FetchTo(NDS_CONN_HDL* con, NDS_TOKEN qry, MDS_RRS_TBL* rtbl, int32_t wanted);

  // The copy every back end runs alike: rows 3 and 7 are in the store
  // already; the copy of all `rows` forgives and counts them, commits the
  // source every 4 rows and the store every 5, and leaves every row in the
  // store as the source holds it, the source unchanged.
  template <typename Row>
  void CopyForgivingDuplicates(const std::vector<Row>& rows, const CopyWalkSide<Row>& side) {
    const std::string early = side.make("early", {rows[2], rows[6]});
    const std::string source = side.make("src", rows);
    ASSERT_EQ(side.copy(early, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0)
        << fb_.NdsTxt << " " << fb_.NdsWrn << " " << fb_.ICode << " " << fb_.IntTxt << " "
        << mfb_.MdsTxt;
    EXPECT_EQ(side.differ({rows[2], rows[6]}, side.stored()), "");
    EXPECT_EQ(side.copy(source, 4, 5, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS | NDS_MOVE_MDS_PKDUP),
              NDS_RET_WARN)
        << fb_.NdsTxt << " " << mfb_.MdsTxt;
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP);
    EXPECT_NE(std::string(fb_.NdsTxt).find("MDS Duplicates PK=2 IX=0"), std::string::npos)
        << fb_.NdsTxt;
    EXPECT_EQ(side.differ(rows, side.stored()), "");
    EXPECT_EQ(side.differ(rows, side.read(source)), "");
  }

  // Insert, update by key and delete by key with the generator's texts,
  // every value read back from the database: the update over rows changed
  // in every column but the key, the delete of the store's `count` rows
  // from a table holding two more.
  template <typename Row>
  void GeneratedTextsByKey(int32_t count, const GeneratedTextsSide<Row>& side) {
    const std::vector<Row> rows = side.rows(count);
    ASSERT_EQ(side.copyIn(rows), 0) << fb_.NdsTxt << " " << mfb_.MdsTxt;
    int32_t rc = -1;

    ASSERT_NO_FATAL_FAILURE(side.remake({}));
    ASSERT_EQ(side.returnThrough(MDS_RRS_OPER_INSERT, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
    EXPECT_EQ(side.differ(rows, side.read()), "") << text_;

    std::vector<Row> changed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Row other = rows[(i + 1) % rows.size()];
      other.id = rows[i].id;
      changed.push_back(other);
    }
    ASSERT_NO_FATAL_FAILURE(side.remake(changed));
    ASSERT_EQ(side.returnThrough(MDS_RRS_OPER_UPDATE | MDS_RRS_MOD_PKD, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
    EXPECT_EQ(side.differ(rows, side.read()), "") << text_;

    const std::vector<Row> more = side.rows(count + 2);
    ASSERT_NO_FATAL_FAILURE(side.remake(more));
    ASSERT_EQ(side.returnThrough(MDS_RRS_OPER_DELETE | MDS_RRS_MOD_PKD, &rc), "");
    EXPECT_EQ(rc, 0) << text_ << ": " << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
    EXPECT_EQ(side.differ({more.end() - 2, more.end()}, side.read()), "") << text_;
  }

  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_FEEDBACK fb_{}, tarFb_{};
  MDS_FEEDBACK mfb_{};
  std::string text_;
};

}  // namespace nds::testing

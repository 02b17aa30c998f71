// Test helper: a store written and read through the exports and the
// handles' slots, as the store's callers use it. The instance at a
// location holds the container "DOCS" (its files in that location, or in
// the folder Create is given) with the table S.DOCS: ID INTEGER (primary
// key "PK_DOCS"), NAME VARCHAR(40) (index "IX_NAME", not unique) and DOC
// BLOB (nullable), and its table set.
// A DocStore opens the instance with one session on the container and one
// statement of the table, and ends them at the end.
//
//   ASSERT_EQ(DocStore::Create(location), "");
//   DocStore store;
//   ASSERT_EQ(store.Open(location), "");
//   store.Begin();
//   store.Insert({.id = 1, .name = "a", .lobLength = 70000, .lobSeed = 3});
//   store.Commit();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mds/admin/tbl_ref.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/testing/store_check.h"
#include "spi/mds_feedback.h"

namespace mds::testing {

struct DocRow {
  int32_t id = 0;
  std::string name;
  bool lobNull = true;
  uint32_t lobLength = 0;  // with lobNull false
  uint8_t lobSeed = 0;     // the LOB's bytes: DocLob(lobLength, lobSeed)
};

// A row as a query read it back.
struct StoredDoc {
  std::string name;
  bool lobNull = true;
  std::vector<uint8_t> lob;
};

// The bytes of a LOB of `length` bytes made from `seed`.
std::vector<uint8_t> DocLob(uint32_t length, uint8_t seed);

class DocStore {
 public:
  // Makes the instance (opt=dsk besides `how`'s entries) with its
  // container, table and table set, and ends it: "" or what failed. The
  // container's location, where its table sets' files go, is `folder`
  // when given, else the instance's.
  static std::string Create(const std::string& location, const CheckOpen& how = {},
                            const std::string& folder = {});

  DocStore() = default;
  ~DocStore();
  DocStore(const DocStore&) = delete;
  DocStore& operator=(const DocStore&) = delete;

  // Opens the instance, the session and the statement: "" or what failed.
  std::string Open(const std::string& location, const CheckOpen& how = {});
  // Releases the statement, closes the session and ends the instance; the
  // first failure's text, else "".
  std::string Close();

  // The statement alone: released (the table's tie, and its lock, go with
  // it while the session and the instance stay) and acquired again. ""
  // or what failed.
  std::string ReleaseStatement();
  std::string AcquireStatement();

  // The container's name and the table's reference.
  static const char* ContainerName();
  static MDS_EXT_TBLREF TableReference();

  // The units of work of the session, through its slots.
  int32_t Begin();
  int32_t Commit();
  int32_t Abort();
  // One row through the statement (update and delete find it by its ID).
  int32_t Insert(const DocRow& row);
  int32_t Update(const DocRow& row);
  int32_t Delete(int32_t id);
  // An insert in two steps: the row into the statement's row buffer, its
  // LOB written (the segments stand in the LOB file, named by no row),
  // then the row inserted as it stands.
  int32_t Stage(const DocRow& row) { return SetRow(row); }
  int32_t InsertStaged();
  // After a request that failed inside a LOB write: the column's write
  // list is left writing, where a reset is refused, so its half-written
  // segments are purged and the next row's LOB starts over. 0, or what
  // the purge answered.
  int32_t SettleLob();

  // Every row, read by a read-only query; on a failure `*error` says what
  // failed first. A LOB that fails to read is kept as far as it read, and
  // the rows after it are still read.
  std::map<int32_t, StoredDoc> ReadAll(std::string* error);
  // "" when the rows ReadAll reads are `expected` (ids, names and LOBs),
  // else what read differently first.
  std::string Differs(const std::vector<DocRow>& expected);

  MDS_CTL_HDL* instance() const { return hdl_; }
  MDS_SES_HDL* session() const { return ses_; }
  MDS_STBL_STMT* statement() const { return stmt_; }
  // The record of the last call.
  const MDS_FEEDBACK& feedback() const { return fb_; }

 private:
  int32_t SetRow(const DocRow& row);

  MDS_CTL_HDL* hdl_ = nullptr;
  MDS_SES_HDL* ses_ = nullptr;
  MDS_STBL_STMT* stmt_ = nullptr;
  MDS_FEEDBACK fb_{};
};

}  // namespace mds::testing

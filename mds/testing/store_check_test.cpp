// The store checker against a store written through the handles, and
// against copies of it damaged one way at a time through the storage
// layer: each damage must be found, with a fault line that names it.
#include "mds/testing/store_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mds/data/data_node.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/cts_entry.h"
#include "mds/storage/storage.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"

namespace mds::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;
using mds::storage::CursorMove;
using mds::storage::PutMode;

// Rows 1 to 4 in one unit of work: LOBs of three data segments, of a few
// bytes, none, and of two data segments; rows 1 and 3 share their name.
const DocRow kRows[] = {
    {.id = 1, .name = "alpha", .lobNull = false, .lobLength = 70000, .lobSeed = 1},
    {.id = 2, .name = "beta", .lobNull = false, .lobLength = 100, .lobSeed = 2},
    {.id = 3, .name = "alpha"},
    {.id = 4, .name = "gamma", .lobNull = false, .lobLength = 40000, .lobSeed = 4},
};

// The n-th record (from 0) of a file, key and value.
std::pair<Bytes, Bytes> Record(SPC_DBF* file, int n) {
  mds::storage::Cursor cursor;
  EXPECT_TRUE(cursor.Open(file, nullptr).ok());
  Bytes key(4096), value(1 << 17);
  uint32_t keyLength = 0, valueLength = 0;
  for (int i = 0; i <= n; ++i) {
    EXPECT_TRUE(cursor.Get(CursorMove::kNext, key, &keyLength, value, &valueLength).ok()) << i;
  }
  key.resize(keyLength);
  value.resize(valueLength);
  return {key, value};
}

void Put(SPC_DBF* file, const Bytes& key, const Bytes& value, PutMode mode = PutMode::kOverwrite) {
  ASSERT_TRUE(mds::storage::RecordPut(file, nullptr, key, value, mode).ok());
}
void Remove(SPC_DBF* file, const Bytes& key) {
  ASSERT_TRUE(mds::storage::RecordDelete(file, nullptr, key).ok());
}

// The files of the table set, as the open statement's tie holds them.
struct Files {
  SPC_DBF* rows;
  SPC_DBF* primaryKey;
  SPC_DBF* index;
  SPC_DBF* lobs;
};

class StoreCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DocStore::Create(location_.path()), "");
    DocStore store;
    ASSERT_EQ(store.Open(location_.path()), "");
    ASSERT_EQ(store.Begin(), 0);
    for (const DocRow& row : kRows) ASSERT_EQ(store.Insert(row), 0) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Commit(), 0) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Close(), "");
  }

  // Runs `damage` over the files of the store, open, then closes it.
  void Damage(const std::function<void(const Files&)>& damage) {
    DocStore store;
    ASSERT_EQ(store.Open(location_.path()), "");
    damage(FilesOf(store));
    ASSERT_EQ(store.Close(), "");
  }

  static Files FilesOf(const DocStore& store) {
    auto* node = static_cast<SES_DATA_NODE*>(store.statement()->head.owner);
    SES_STBL_DSC* dsc = node->tie;
    return {&dsc->tableSet->file, &dsc->keys[0].part->file, &dsc->keys[1].part->file,
            &dsc->lobPart->file};
  }

  ScratchLocation location_;
};

TEST_F(StoreCheckTest, AStoreWrittenThroughTheHandlesIsConsistent) {
  StoreCheck check = CheckStore(location_.path());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.tables, 1u);
  EXPECT_EQ(check.rows, 4u);
  EXPECT_EQ(check.keyEntries, 4u);
  EXPECT_EQ(check.indexEntries, 4u);
  EXPECT_EQ(check.lobRefs, 3u);
  EXPECT_EQ(check.lobSegments, 4u + 2u + 3u);  // data segments and one directory each
  EXPECT_EQ(check.orphanSegments, 0u);

  // Updates and deletes keep it so: a LOB replaced, a name changed, a row
  // and its LOB gone.
  DocStore store;
  ASSERT_EQ(store.Open(location_.path()), "");
  ASSERT_EQ(store.Begin(), 0);
  ASSERT_EQ(store.Update({.id = 2, .name = "delta", .lobNull = false, .lobLength = 33000,
                          .lobSeed = 9}),
            0)
      << store.feedback().MdsTxt;
  ASSERT_EQ(store.Delete(1), 0) << store.feedback().MdsTxt;
  ASSERT_EQ(store.Commit(), 0);
  ASSERT_EQ(store.Close(), "");
  check = CheckStore(location_.path());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.rows, 3u);
  EXPECT_EQ(check.lobSegments, 3u + 3u);
  EXPECT_EQ(check.orphanSegments, 0u);
}

// Checked in the instance that made it: the store's next open would purge
// it.
TEST_F(StoreCheckTest, ASegmentNoRowReferencesIsCountedNotAFault) {
  DocStore store;
  ASSERT_EQ(store.Open(location_.path()), "");
  Bytes id(4, 0);
  id[0] = 200;  // an id past every segment written
  Put(FilesOf(store).lobs, id, Bytes(10, 0x55));
  const StoreCheck check = CheckInstance(store.instance());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.lobSegments, 4u + 2u + 3u + 1u);
  EXPECT_EQ(check.orphanSegments, 1u);
  ASSERT_EQ(store.Close(), "");
}

struct DamageCase {
  const char* name;
  std::function<void(const Files&)> damage;
  std::vector<std::string> found;  // what the fault lines must say
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class StoreCheckDamage : public StoreCheckTest,
                         public ::testing::WithParamInterface<DamageCase> {};

TEST_P(StoreCheckDamage, IsFoundAndNamed) {
  Damage(GetParam().damage);
  const StoreCheck check = CheckStore(location_.path());
  ASSERT_FALSE(check.ok()) << check.Summary();
  std::string lines;
  for (const std::string& f : check.faults) lines += f + "\n";
  for (const std::string& text : GetParam().found) EXPECT_THAT(lines, HasSubstr(text));
  EXPECT_THAT(lines, HasSubstr("DOCS S.DOCS: "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreCheckDamage,
    ::testing::Values(
        DamageCase{"PrimaryKeyEntryDeleted",
                   [](const Files& f) { Remove(f.primaryKey, Record(f.primaryKey, 0).first); },
                   {"no entry", "in primary key"}},
        DamageCase{"IndexEntryDeleted",
                   // Names sort alpha, alpha, beta, gamma: beta's entry.
                   [](const Files& f) { Remove(f.index, Record(f.index, 2).first); },
                   {"no entry", "in index"}},
        DamageCase{"DanglingEntry",
                   [](const Files& f) {
                     auto [image, row] = Record(f.primaryKey, 0);
                     image.back() ^= 0x01;
                     Put(f.primaryKey, image, Bytes(8, 0x7F), PutMode::kNoOverwrite);
                   },
                   {"primary key", "no such row"}},
        DamageCase{"EntryWithAnotherRowsImage",
                   [](const Files& f) {
                     const Bytes image = Record(f.index, 0).first;
                     const Bytes otherRow = Record(f.rows, 1).first;  // row 2, "beta"
                     Put(f.index, image, otherRow, PutMode::kNoDupData);
                   },
                   {"index", "not the row's key image"}},
        DamageCase{"RowGoneUnderItsEntries",
                   [](const Files& f) { Remove(f.rows, Record(f.rows, 0).first); },
                   {"primary key", "index", "no such row"}},
        DamageCase{"RowThatDoesNotDecode",
                   [](const Files& f) { Put(f.rows, Record(f.rows, 0).first, Bytes(5, 0xA5)); },
                   {"does not decode"}},
        DamageCase{"LobSegmentDeleted",
                   [](const Files& f) { Remove(f.lobs, Record(f.lobs, 0).first); },
                   {"LOB 0", "segment 1 missing"}},
        DamageCase{"SegmentReferencedTwice",
                   [](const Files& f) {
                     // Row 2 stored with row 1's bytes, LOB reference and all.
                     Put(f.rows, Record(f.rows, 1).first, Record(f.rows, 0).second);
                   },
                   {"referenced twice"}},
        DamageCase{"LobShorterThanItsReference",
                   [](const Files& f) {
                     // Row 2's LOB of 100 bytes is data segment 5 and its
                     // directory: segment 5 stored again with half of them.
                     const Bytes half(50, 0x33);
                     Bytes packed(compressBound(half.size()));
                     uLongf length = packed.size();
                     ASSERT_EQ(compress(packed.data(), &length, half.data(), half.size()), Z_OK);
                     packed.resize(length);
                     const Bytes id = Record(f.lobs, 4).first;
                     ASSERT_EQ(id, (Bytes{5, 0, 0, 0}));
                     Put(f.lobs, id, packed);
                   },
                   {"row ", "LOB 0: segments hold 50 bytes, the reference 100"}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mds::testing

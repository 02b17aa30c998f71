/*
 * Checks that an entry keeps every field of a record, including its NUL-terminated names and
 * rounded size, and returns them unchanged through MasterRecordOf. Also checks that a failed
 * allocation yields no entry.
 */
#include "mds/directory/mst_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "spi/crt_alloc.h"

namespace mds::directory {
namespace {

TEST(MasterEntry, HoldsTheRecordAndGivesItBack) {
  const std::string schema(128, 'S');
  const std::string table = "T1";
  uint8_t digest[kDigestLength] = {};
  digest[31] = 0x5A;
  MasterRecord r;
  r.versionCount = 2;
  r.dsCode = 0x21;
  r.createTime = -3;
  r.digest = digest;
  r.tableNumbers[1] = 7;
  r.tableNumbers[255] = 32600;
  r.schema = schema;
  r.table = table;

  DIR_TBLMST* e = NewMasterEntry(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Schema(), schema);
  EXPECT_EQ(e->Table(), "T1");
  EXPECT_EQ(e->Schema().data()[128], '\0');
  EXPECT_EQ(e->Table().data()[2], '\0');
  // The size is the head plus 129 bytes (128-byte schema and NUL) plus 3 bytes ("T1" and NUL),
  // rounded up to a multiple of four.
  EXPECT_EQ(e->size, (sizeof(DIR_TBLMST) + 129 + 3 + 3) / 4 * 4);
  EXPECT_EQ(e->tableNumbers[1], 7);
  EXPECT_EQ(e->tableNumbers[255], 32600);
  EXPECT_EQ(e->digest[31], 0x5A);
  EXPECT_EQ(e->definitions.count, 0u);
  EXPECT_EQ(e->definitions.head, nullptr);

  const MasterRecord back = MasterRecordOf(*e);
  EXPECT_EQ(back.versionCount, 2);
  EXPECT_EQ(back.dsCode, 0x21);
  EXPECT_EQ(back.createTime, -3);
  // The record's digest points at the entry's own array, not at the caller's.
  EXPECT_EQ(back.digest, e->digest);
  EXPECT_EQ(back.tableNumbers, r.tableNumbers);
  EXPECT_EQ(back.schema, schema);
  EXPECT_EQ(back.table, "T1");
  FreeMasterEntry(e);
}

TEST(MasterEntry, NoHeapNoEntry) {
  // For the guard's life every allocation answers null.
  spi::CrtAllocHookGuard noHeap([](std::size_t) -> void* { return nullptr; });
  MasterRecord r;
  r.schema = "s";
  r.table = "t";
  EXPECT_EQ(NewMasterEntry(r), nullptr);
}

}  // namespace
}  // namespace mds::directory

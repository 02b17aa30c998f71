/*
 * Tests how file names and sequence keys come out of table-set row keys. The first test checks
 * names against expected strings for each kind, for index numbers at both ends of the letter
 * range, and for a key with every byte above 9. The second test builds table sets that differ from
 * one another in a single field and requires every row and LOB sequence key among them to differ,
 * then pins one key's byte order.
 */
#include "mds/admin/cts_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mds::admin {
namespace {

using mds::directory::MakeTableSetKey;
using mds::directory::TableSetKey;

// Builds the name of a file of the given kind into a local buffer and returns it as a string.
std::string NameOf(const TableSetKey& rowKey, uint8_t kind, uint8_t index = 0) {
  char name[SPC_DBF_NAME_LEN];
  TableSetFileName(rowKey, FileLetter(kind, index), name);
  return name;
}

TEST(TableSetFiles, NamesFollowTheRowKeyAndTheFilesLetter) {
  // Container 1, data-source code 0x16, version 1, table 5.
  const TableSetKey row = MakeTableSetKey(1, 0x16, 1, 5, mds::directory::kTableSetRow);
  // Every byte here is above 9, so the case checks lower-case digits and that two-byte fields come
  // most significant byte first.
  const TableSetKey wide =
      MakeTableSetKey(0xABCD, 0xF3, 0xFE, 0x7E5A, mds::directory::kTableSetRow);
  struct Case {
    const TableSetKey& key;
    uint8_t kind;
    uint8_t index;
    const char* name;
  } cases[] = {
      {row, mds::directory::kTableSetRow, 0, "c00011601000500r00.mds"},
      {row, mds::directory::kTableSetLob, 0, "c00011601000500l00.mds"},
      {row, mds::directory::kTableSetPrimaryKey, 0, "c00011601000500k00.mds"},
      {row, mds::directory::kTableSetIndex, 3, "c00011601000500200.mds"},
      {row, mds::directory::kTableSetIndex, 1, "c00011601000500000.mds"},
      {row, mds::directory::kTableSetIndex, 16, "c00011601000500f00.mds"},
      {wide, mds::directory::kTableSetRow, 0, "cabcdf3fe7e5a00r00.mds"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameOf(c.key, c.kind, c.index), c.name);
  }
  // The expected length of 22 covers "c", 14 digits, the letter and "00.mds".
  EXPECT_EQ(std::string(cases[0].name).size(), 22u);
}

// Two table sets never share a sequence: the key holds the table, the
// kind, the container and the data-source version.
TEST(TableSetFiles, EveryTableSetHasSequenceKeysOfItsOwn) {
  struct Set {
    uint16_t container;
    uint8_t version;
    uint16_t table;
  } sets[] = {{1, 1, 5}, {2, 1, 5}, {1, 2, 5}, {1, 1, 6}, {0x0100, 1, 5}, {1, 1, 0x0105}};
  std::set<std::array<uint8_t, SPC_SEQ_KEY_LEN>> keys;
  for (const Set& s : sets) {
    const TableSetKey row =
        MakeTableSetKey(s.container, 0x16, s.version, s.table, mds::directory::kTableSetRow);
    for (uint8_t kind : {mds::directory::kTableSetRow, mds::directory::kTableSetLob}) {
      // insert answers false on a key already seen; the message then names the set and kind that
      // repeated it.
      EXPECT_TRUE(keys.insert(TableSetSequenceKey(row, kind)).second)
          << s.container << " " << int{s.version} << " " << s.table << " " << int{kind};
    }
  }
  const TableSetKey row = MakeTableSetKey(0x0102, 0x16, 0x07, 0x0304, mds::directory::kTableSetRow);
  // The expected bytes are the table number high byte first, the LOB kind 31, the container high
  // byte first, and the version.
  EXPECT_EQ(TableSetSequenceKey(row, mds::directory::kTableSetLob),
            (std::array<uint8_t, SPC_SEQ_KEY_LEN>{0x03, 0x04, 31, 0x01, 0x02, 0x07}));
}

}  // namespace
}  // namespace mds::admin

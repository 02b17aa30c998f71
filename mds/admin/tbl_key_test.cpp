/*
 * Tests the table key built by EncodeTableKey: its byte layout, the order its byte comparison
 * gives, the order of the reference checks, and the registry entry it hands out. The Ref helper
 * fills a reference, and Built encodes it and checks the digest record against a freshly computed
 * SHA-256 of the key bytes.
 */
#include "mds/admin/tbl_key.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

namespace {

using mds::admin::EncodeTableKey;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

constexpr uint8_t kMds = 0x01;     // category 0, type 1
constexpr uint8_t kOracle = 0x13;  // category 1, type 3

MDS_EXT_TBLREF Ref(uint8_t ds, std::string schema, std::string table, uint8_t version = 1) {
  MDS_EXT_TBLREF ref{};
  ref.dsCode = ds;
  ref.version = version;
  ref.schemaLen = static_cast<uint8_t>(schema.size());
  // Copying at most 129 bytes lets a 129-byte name fill its whole area while its stated length
  // still reaches the length check.
  std::memcpy(ref.schema, schema.data(), std::min<std::size_t>(schema.size(), 129));
  ref.tableLen = static_cast<uint8_t>(table.size());
  std::memcpy(ref.table, table.data(), std::min<std::size_t>(table.size(), 129));
  return ref;
}

// Returns the key as a byte vector, so its operator< compares keys byte by byte, as the directory
// orders them.
std::vector<uint8_t> Built(const MDS_EXT_TBLREF& ref) {
  MDS_TBL_KEY key{};
  SPC_LOCKNAME digest{};
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(EncodeTableKey(ref, &key, &digest, nullptr, &fb), MDS_RET_OK) << fb.MdsTxt;
  std::array<uint8_t, 32> want{};
  Spi_Sha256Calc(key.length, want.data(), key.bytes);
  EXPECT_EQ(digest.length, 32u);
  EXPECT_EQ(std::memcmp(digest.bytes, want.data(), 32), 0);
  return {key.bytes, key.bytes + key.length};
}

TEST(TableKey, GroupEncodedNamesBehindTheDataSource) {
  // "ABCD": the four bytes and the count 4; "SALES": four bytes, 0xFF, the
  // fifth, three zeros and the count 1.
  const std::vector<uint8_t> want = {kOracle, 0,   'A', 'B', 'C', 'D', 4,   'S', 'A', 'L',
                                     'E',     0xFF, 'S', 0,   0,   0,   1};
  EXPECT_EQ(Built(Ref(kOracle, "ABCD", "SALES")), want);
  // The version is no part of the key.
  EXPECT_EQ(Built(Ref(kOracle, "ABCD", "SALES", 7)), want);
  // The longest: two names of 128 bytes, 322 key bytes.
  EXPECT_EQ(Built(Ref(kMds, std::string(128, 's'), std::string(128, 't'))).size(), 322u);
}

TEST(TableKey, KeysOrderByDataSourceSchemaAndTable) {
  // Each reference must sort below the next. The source code 0x01 comes before 0x13 even with name
  // "Z", and "A" < "AB" < "ABCDE" < "B" shows a name sorting before every longer name it begins.
  const MDS_EXT_TBLREF ordered[] = {
      Ref(kMds, "Z", "Z"),        Ref(kOracle, "A", "A"),    Ref(kOracle, "A", "AB"),
      Ref(kOracle, "A", "ABCDE"), Ref(kOracle, "A", "B"),    Ref(kOracle, "AB", "A"),
      Ref(kOracle, "ABCD", "A"),  Ref(kOracle, "ABCDA", "A"),
  };
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(Built(ordered[i - 1]), Built(ordered[i])) << i;
  }
}

TEST(TableKey, RefusesAReferenceInCheckOrder) {
  struct Case {
    MDS_EXT_TBLREF ref;
    int32_t code;
    const char* detail;
  };
  // The length stays 1 and only the first byte is zeroed, so the length check passes and the
  // first-byte check fails.
  MDS_EXT_TBLREF zeroSchema = Ref(kOracle, "S", "T");
  zeroSchema.schema[0] = '\0';
  MDS_EXT_TBLREF zeroTable = Ref(kOracle, "S", "T");
  zeroTable.table[0] = '\0';
  const Case cases[] = {
      {Ref(kOracle, "", "T"), MDS_RET_ADMTBLILLCID, ""},
      {Ref(kOracle, std::string(129, 's'), "T"), MDS_RET_ADMTBLILLCID, ""},
      {Ref(kOracle, "", ""), MDS_RET_ADMTBLILLCID, ""},  // the schema first
      {zeroSchema, MDS_RET_ADMTBLICID, ""},
      {Ref(kOracle, "S", ""), MDS_RET_ADMTBLILLTBL, ""},
      {Ref(kOracle, "S", std::string(129, 't')), MDS_RET_ADMTBLILLTBL, ""},
      {zeroTable, MDS_RET_ADMTBLINAME, ""},
      {Ref(kOracle, "S", "T", 0), MDS_RET_ADMTBLIVER, ""},
      {Ref(0x10, "S", "T", 0), MDS_RET_ADMTBLIVER, ""},  // the version before the source
      {Ref(0x10, "S", "T"), MDS_RET_ADMDSTYPENI, "No MdsVector 00000100"},
      {Ref(0x1A, "S", "T"), MDS_RET_ADMDSTYPENI, "No MdsVector 0000010A"},
      {Ref(0xB1, "S", "T"), MDS_RET_ADMDSTYPENI, "No MdsVector 00000B01"},
  };
  for (const Case& c : cases) {
    MDS_TBL_KEY key{};
    // A length no build would leave, so that finding 77 afterwards shows the key was not touched.
    key.length = 77;
    SPC_LOCKNAME digest{};
    const MdsVector* entry = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(EncodeTableKey(c.ref, &key, &digest, &entry, &fb), c.code) << c.ref.schemaLen;
    // The checks fail with no detail, while the three source failures carry the registry's detail
    // in the feedback text.
    EXPECT_EQ(std::string(fb.MdsTxt), FailureLine(c.code, c.detail));
    EXPECT_EQ(key.length, 77);  // nothing written
    EXPECT_EQ(digest.length, 0u);
    EXPECT_EQ(entry, nullptr);
  }
}

TEST(TableKey, HandsOutTheRegistryEntry) {
  MDS_TBL_KEY key{};
  SPC_LOCKNAME digest{};
  const MdsVector* entry = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(EncodeTableKey(Ref(kOracle, "S", "T"), &key, &digest, &entry, &fb), MDS_RET_OK);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->alias, "ORA");
  EXPECT_NE(entry->catalogue, nullptr);
}

}  // namespace

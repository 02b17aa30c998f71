// The six build rows: the rows the CMake calls pass (KYO_JNR_ROWS) against
// the table of the bridge's builds, and the libraries they make.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "jnr/build_row.h"
#include "jnr_rows_generated.h"

namespace {

// The field order must match each row in KYO_JNR_ROWS, because kPassed is built from the macro by
// aggregate initialization.
struct Row {
  const char* bridge;
  const char* driver;
  int kind;
  const char* code;
  int lenConStr, lenUsr, lenPwd;
  uint32_t idWord;
};

// The table of the builds, kept here as written down, with each H64 and
// the connection block's length spelled out.
struct Expected {
  Row row;
  int h64ConStr, h64Usr, h64Pwd;
  int blockLength;
  uint32_t requester;
};
// Worked row kyor1603: H64(48)=4*(50/3)=64, H64(128)=4*(130/3)=172, H64(18)=4*(20/3)=24; the block
// is 416+66+174+26+66=748, which is 0x02EC, the low half of 0x100202EC.
constexpr Expected kTable[] = {
    {{"kyor1603", "kyoc1603", 6, "RELZQF", 48, 128, 18, 0x100202EC}, 64, 172, 24, 748, 0x01060500},
    {{"kyor1503", "kyoc1503", 5, "RELMSS", 32, 30, 30, 0x10020264}, 44, 40, 40, 612, 0x01050500},
    {{"kyor1403", "kyoc1403", 4, "RELSYB", 32, 30, 30, 0x10020264}, 44, 40, 40, 612, 0x01040500},
    {{"kyor1103", "kyoc1103", 1, "RELHVM", 8, 30, 30, 0x10020244}, 12, 40, 40, 580, 0x01010500},
    {{"kyor1203", "kyoc1203", 2, "RELKZ4", 8, 8, 30, 0x10020228}, 12, 12, 40, 552, 0x01020500},
    {{"kyor1303", "kyoc1303", 3, "RELORA", 127, 30, 30, 0x100202E4}, 172, 40, 40, 740, 0x01030500},
};

// Expands the generated macro into Rows in the same order as kTable, so the test at 202 compares
// the rows by position.
constexpr Row kPassed[] = {KYO_JNR_ROWS};

TEST(BuildRows, TheCMakeCallsPassTheTableOfBuilds) {
  // ASSERT rather than EXPECT: a count mismatch stops the test before the loop indexes past the
  // end of kPassed.
  ASSERT_EQ(std::size(kPassed), std::size(kTable));
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const Row& want = kTable[i].row;
    const Row& got = kPassed[i];
    // Each failure inside the loop is tagged with the bridge's library name.
    SCOPED_TRACE(want.bridge);
    EXPECT_STREQ(got.bridge, want.bridge);
    EXPECT_STREQ(got.driver, want.driver);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_STREQ(got.code, want.code);
    EXPECT_EQ(got.lenConStr, want.lenConStr);
    EXPECT_EQ(got.lenUsr, want.lenUsr);
    EXPECT_EQ(got.lenPwd, want.lenPwd);
    EXPECT_EQ(got.idWord, want.idWord);
  }
}

TEST(BuildRows, LengthsH64AndIdWordsFollowFromEachRow) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(e.row.bridge);
    EXPECT_EQ(jnr::H64(e.row.lenConStr), e.h64ConStr);
    EXPECT_EQ(jnr::H64(e.row.lenUsr), e.h64Usr);
    EXPECT_EQ(jnr::H64(e.row.lenPwd), e.h64Pwd);
    EXPECT_EQ(jnr::ConnectionBlockLength(e.h64ConStr, e.h64Usr, e.h64Pwd), e.blockLength);
    // The id word's low 16 bits carry the block length; for example, 0x10020264 & 0xFFFF is 0x264,
    // which is 612.
    EXPECT_EQ(e.row.idWord & 0xFFFF, static_cast<uint32_t>(e.blockLength));
    // In the table, each requester carries the row's kind in its second-highest byte, for example
    // 0x01050500 for kind 5.
    EXPECT_EQ(spi::DriverBridgeRequester(static_cast<uint8_t>(e.row.kind)), e.requester);
  }
}

// The test binary is linked with the kind-5 row, so its H64 of 44 is H64(32)=4*(34/3).
TEST(BuildRows, TheTestsBuildIsTheSqlServerRow) {
  EXPECT_EQ(jnr::kThisBuild.kind, 5);
  EXPECT_EQ(jnr::kThisBuild.requester, 0x01050500u);
  EXPECT_STREQ(jnr::kThisBuild.adaptorClass, "com/quenby/vum/kyoref/jnr/RELMSS/NDSAdaptorRELMSS");
  EXPECT_EQ(jnr::kThisBuild.h64ConStr, 44);
  EXPECT_EQ(jnr::kThisBuild.conIdWord, 0x10020264u);
}

}  // namespace

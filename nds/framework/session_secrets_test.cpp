// No copy of a password outlives its use: every block the framework (or the
// scripted back end, through the framework's heap) frees is scanned for the
// password, plain and Base64, on every path a session ends.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string_view>

#include "nds/testing/framework_fixture.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::Script;

constexpr std::string_view kPlain = "Sesame-Pwd-42";
constexpr std::string_view kBase64 = "U2VzYW1lLVB3ZC00Mg==";

int g_leaks = 0;
int g_scanned = 0;

bool Holds(const void* block, std::size_t size, std::string_view secret) {
  return memmem(block, size, secret.data(), secret.size()) != nullptr;
}

void ScanFreedBlock(void* block) {
  ++g_scanned;
  const std::size_t size = malloc_usable_size(block);
  if (Holds(block, size, kPlain) || Holds(block, size, kBase64)) ++g_leaks;
}

bool RecordHolds(const NDS_FEEDBACK& fb) {
  return Holds(&fb, sizeof fb, kPlain) || Holds(&fb, sizeof fb, kBase64);
}

class NdsSecretsTest : public nds::testing::AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    g_leaks = 0;
    g_scanned = 0;
    previous_ = nds::SetFreeInspectHook(&ScanFreedBlock);
    Script::ExpectPassword(kPlain);
  }
  void TearDown() override {
    AttachmentTest::TearDown();  // terminate frees what is left, scanned too
    nds::SetFreeInspectHook(previous_);
    EXPECT_EQ(g_leaks, 0) << "a freed block still held the password";
    EXPECT_GT(g_scanned, 0);
  }
  nds::FreeInspectFn previous_ = nullptr;
};

TEST_F(NdsSecretsTest, Base64TextsAreWipedFromTheSessionAndTheDecodedCopies) {
  NDS_CONN_HDL* con = Connect("ZGI9bWFpbg==", "UTF-8", "c2NvdHQ=", std::string(kBase64), 0);
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Script::Connects().size(), 1u);
  EXPECT_EQ(Script::Connects()[0].cstr, "db=main");
  EXPECT_EQ(Script::Connects()[0].user, "scott");
  EXPECT_EQ(Script::Connects()[0].pwdLen, static_cast<int32_t>(kPlain.size()));
  EXPECT_TRUE(Script::Connects()[0].pwdMatched);
  EXPECT_FALSE(RecordHolds(fb_));
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  EXPECT_FALSE(RecordHolds(fb_));
}

TEST_F(NdsSecretsTest, PlainTextsAreWipedWhenTheConnectFailed) {
  Script::Push(EdsOp::Connect, Answers(NDS_RET_EDS_CONCON, 0, "Connect"));
  NDS_CONN_HDL* con = Connect("db", "UTF-8", "scott", std::string(kPlain));
  EXPECT_EQ(rc_, NDS_RET_EDS_CONCON);
  EXPECT_FALSE(RecordHolds(fb_));
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(NdsSecretsTest, TextsAreWipedWhenTheCharacterSetWasRefused) {
  NDS_CONN_HDL* con = Connect("db", "no-such-charset", "scott", std::string(kPlain));
  EXPECT_EQ(rc_, NDS_RET_SPI);
  EXPECT_FALSE(RecordHolds(fb_));
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

TEST_F(NdsSecretsTest, TextsAreWipedWhenTheAttachmentEndsWithTheSessionOpen) {
  ASSERT_NE(Connect("db", "UTF-8", "scott", std::string(kPlain)), nullptr);
  ASSERT_NE(Connect("ZGI9bWFpbg==", "UTF-8", "c2NvdHQ=", std::string(kBase64), 0), nullptr);
}

TEST_F(NdsSecretsTest, APasswordThatDoesNotDecodeIsRefusedAndWiped) {
  NDS_CONN_HDL* con = Connect("ZGI9bWFpbg==", "UTF-8", "c2NvdHQ=", "!!" + std::string(kBase64), 0);
  EXPECT_EQ(rc_, NDS_RET_IVL_CTLTXT);
  EXPECT_STREQ(fb_.NdsTxt, "NDS_RET_IVL_CTLTXT(17)  Control Text decode error (pCPwd)");
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
}

}  // namespace

// No password byte outlives a connect through the back end: once a
// session that connected, or failed its login, is disconnected, no
// writable memory of the process (freed blocks included, so every copy
// the connect made and freed) holds it, plain or Base64-decoded. The
// session itself keeps its copy until then. Each
// case runs in a child of its own with a password it makes itself, which
// the test keeps only masked.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <new>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"
#include "nds/sybase/connect_texts.h"
#include "spi/text_codecs.h"

namespace nds::sybase {
namespace {

using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;
using nds::standin::testing::StandinScratch;

enum : int {
  kClean = 0,
  kNotSeenBeforeWipe = 1,
  kAttach = 2,
  kConnectAnswer = 3,
  kInMemoryAfterConnect = 4,
  kInMemoryAfterDisconnect = 5,
};

int ConnectAndScan(bool right_password, bool base64) {
  StandinScratch scratch;
  scratch.MakeDatabase("d.sqlite", "create table t (id integer);");
  char password[24] = {};
  constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  if (getrandom(password, 20, 0) != 20) memset(password, 7, 20);
  for (int i = 0; i < 20; ++i) {
    password[i] = kAlphabet[static_cast<unsigned char>(password[i]) % (sizeof kAlphabet - 1)];
  }
  // The last 12 bytes: the sanitizer's allocator writes its own words over
  // the first bytes of a freed block.
  const std::vector<uint8_t> masked = Masked({reinterpret_cast<const uint8_t*>(password) + 8, 12});
  char directory[256];
  const int length = snprintf(directory, sizeof directory,
                              "server s\ndatabase s d d.sqlite logged\nuser u %s s d internal\n"
                              "setting version 15.0\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, CTS_DIRECTORY_VARIABLE);
  explicit_bzero(directory, sizeof directory);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != 0) return kAttach;
  char given[40] = {};
  int32_t given_length = 20;
  uint32_t flags = NDS_SES_PLAINTEXT;
  if (base64) {
    given_length = Spi_B64EncodeText(password, 20, given, sizeof given, 0);
    flags = 0;
  } else {
    memcpy(given, password, 20);
  }
  explicit_bzero(password, sizeof password);
  const char* server = base64 ? "cw==" : "s";  // "s"
  const char* user = base64 ? "dQ==" : "u";    // "u"
  NDS_CONN_HDL* con = nullptr;
  const int32_t rc =
      Nds_Connect(hdl, static_cast<int32_t>(strlen(server)), server, 5, "UTF-8",
                  static_cast<int32_t>(strlen(user)), user, given_length, given, &con, &fb, flags);
  explicit_bzero(given, sizeof given);
  if ((rc == 0) != right_password) {
    fprintf(stderr, "connect: %d %s\n", rc, fb.NdsTxt);
    return kConnectAnswer;
  }
  // The session keeps its copy until the disconnect; with it wiped here,
  // any copy left is one the connect made.
  if (con != nullptr && con->pSes->pCPwd != nullptr) {
    explicit_bzero(con->pSes->pCPwd, static_cast<std::size_t>(con->pSes->LCPwd));
  }
  if (MemoryHolds(masked)) return kInMemoryAfterConnect;
  NDS_FEEDBACK done = nds::PrivateFeedback();
  if (con != nullptr) Nds_Disconnect(con, &done, 0);
  Nds_Terminate(hdl, &done, 0);
  return MemoryHolds(masked) ? kInMemoryAfterDisconnect : kClean;
}

TEST(SybaseSecrets, NoPasswordIsLeftAfterAConnectAndDisconnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true, false); }), kClean);
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true, true); }), kClean);
}

TEST(SybaseSecrets, NoPasswordIsLeftAfterAFailedLogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false, false); }), kClean);
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false, true); }), kClean);
}

}  // namespace
}  // namespace nds::sybase

namespace nds::sybase {
namespace {

// The connect's own copies live on its stack, which later calls write
// over before a scan can see them: their wipe is checked where they live.
TEST(SybaseSecrets, TheConnectTextsWipeTheirCopies) {
  alignas(ConnectTexts) unsigned char room[sizeof(ConnectTexts)];
  auto* texts = new (room) ConnectTexts;
  memset(texts->cstr, 'c', sizeof texts->cstr);
  memset(texts->uid, 'u', sizeof texts->uid);
  memset(texts->pwd, 'p', sizeof texts->pwd);
  texts->WipeLogin();
  for (const char c : texts->uid) EXPECT_EQ(c, 0);
  for (const char c : texts->pwd) EXPECT_EQ(c, 0);
  EXPECT_EQ(texts->cstr[0], 'c');
  memset(texts->pwd, 'p', sizeof texts->pwd);
  texts->~ConnectTexts();
  for (const unsigned char b : room) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace nds::sybase

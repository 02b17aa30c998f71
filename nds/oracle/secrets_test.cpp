// No password outlives a connect through the Oracle back end: after a
// login and after a refused one, in a session character set that is not
// UTF-8 (so the password is converted), no writable memory of the process
// (freed blocks included) holds it. Each case runs in a child of its own
// with a password it makes itself, kept by the test only masked.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle::testing {
namespace {

using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;
using nds::standin::testing::StandinScratch;

enum : int { kClean = 0, kNotSeenBeforeWipe = 1, kConnectAnswer = 2, kStillInMemory = 3 };

int ConnectAndScan(bool right_password) {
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
                              "server s\ndatabase s d d.sqlite logged\nuser u %s s d internal\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, OCS_DIRECTORY_VARIABLE);
  explicit_bzero(directory, sizeof directory);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != NDS_RET_OK) return kConnectAnswer;
  NDS_CONN_HDL* con = nullptr;
  constexpr char kCharset[] = "ISO-8859-1";
  const int32_t rc = Nds_Connect(hdl, 1, "s", sizeof kCharset - 1, kCharset, 1, "u", 20, password,
                                 &con, &fb, NDS_SES_PLAINTEXT);
  explicit_bzero(password, sizeof password);
  if ((rc == NDS_RET_OK) != right_password) return kConnectAnswer;
  if (con != nullptr) Nds_Disconnect(con, &fb, 0);
  Nds_Terminate(hdl, &fb, 0);
  return MemoryHolds(masked) ? kStillInMemory : kClean;
}

TEST(OracleSecrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(OracleSecrets, NoPasswordIsLeftInMemoryAfterAFailedConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::oracle::testing

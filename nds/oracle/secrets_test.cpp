// No password outlives a connect through the Oracle back end: after a
// login and after a refused one, in a session character set that is not
// UTF-8 (so the password is converted), no writable memory of the process
// (freed blocks included) holds it. Each case runs in a child of its own;
// another child draws the password, writes it into the directory and
// hands it over with its masked form (mds/testing/memory_scan.h), so the
// test's own steps leave no copy but the one it passes and wipes. A first
// round, not scanned, binds every function the connect calls: the
// loader's first call through a lazy binding stub saves all vector
// registers on the stack, a copy no code of the driver or its client made.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle::testing {
namespace {

using mds::testing::DrawSecretInChild;
using mds::testing::HandedSecret;
using mds::testing::MemoryHolds;
using mds::testing::MemoryHoldsOnceRead;
using mds::testing::RunInChild;
using nds::standin::testing::StandinScratch;

enum : int {
  kClean = 0,
  kNotSeenBeforeWipe = 1,
  kConnectAnswer = 2,
  kStillInMemory = 3,
  kNoSecret = 4,
};

constexpr std::size_t kLength = 20;

int ConnectOnce(bool right_password, bool scan) {
  StandinScratch scratch;
  scratch.MakeDatabase("d.sqlite", "create table t (id integer);");
  const auto place = [&](std::string_view password) {
    const std::string directory = "server s\ndatabase s d d.sqlite logged\nuser u " +
                                  std::string(password) + " s d internal\n";
    scratch.WriteDirectory(directory, OCS_DIRECTORY_VARIABLE);
    return true;
  };
  const auto given = [&](std::string_view password, std::span<char> out) -> std::size_t {
    if (password.size() > out.size()) return 0;
    memcpy(out.data(), password.data(), password.size());
    if (!right_password) out[0] = out[0] == 'A' ? 'B' : 'A';
    return password.size();
  };
  HandedSecret secret;
  if (!DrawSecretInChild(kLength, place, given, secret)) return kNoSecret;
  setenv(OCS_DIRECTORY_VARIABLE, scratch.DirectoryPath().c_str(), 1);
  // The last 12 bytes: the sanitizer's allocator writes its own words over
  // the first bytes of a freed block.
  const auto tail = std::span(secret.masked).last(12);
  if (scan && !MemoryHoldsOnceRead(scratch.DirectoryPath(), tail)) return kNotSeenBeforeWipe;

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != NDS_RET_OK) return kConnectAnswer;
  NDS_CONN_HDL* con = nullptr;
  constexpr char kCharset[] = "ISO-8859-1";
  const int32_t rc = Nds_Connect(hdl, 1, "s", sizeof kCharset - 1, kCharset, 1, "u",
                                 static_cast<int32_t>(secret.handed_length), secret.handed.data(),
                                 &con, &fb, NDS_SES_PLAINTEXT);
  explicit_bzero(secret.handed.data(), secret.handed.size());
  if ((rc == NDS_RET_OK) != right_password) return kConnectAnswer;
  if (con != nullptr) Nds_Disconnect(con, &fb, 0);
  Nds_Terminate(hdl, &fb, 0);
  return scan && MemoryHolds(tail) ? kStillInMemory : kClean;
}

int ConnectAndScan(bool right_password) {
  const int first = ConnectOnce(right_password, false);
  return first != kClean ? first : ConnectOnce(right_password, true);
}

TEST(OracleSecrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(OracleSecrets, NoPasswordIsLeftInMemoryAfterAFailedConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::oracle::testing

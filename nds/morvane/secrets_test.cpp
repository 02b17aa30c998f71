// No password outlives a connect of the Morvane back end: after a session
// connected and disconnected (the password decoded from Base64 and
// converted into another character set), and after a refused login, no
// writable memory of the process, freed blocks and old stack frames
// included, holds it. Each case runs in a child of its own; another child
// draws the password, writes it into the directory and hands over only
// its Base64 text and its masked form (mds/testing/memory_scan.h), so the
// test's own steps leave no copy to find. A first round, not scanned,
// binds every function the connect calls: the loader's first call through
// a lazy binding stub saves all vector registers on the stack, a copy of
// whatever they last held that no code of the driver or its client wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"
#include "spi/text_codecs.h"

namespace nds::morvane::testing {
namespace {

using mds::testing::DrawSecretInChild;
using mds::testing::HandedSecret;
using mds::testing::MemoryHolds;
using mds::testing::MemoryHoldsOnceRead;
using mds::testing::RunInChild;
using nds::standin::mrv::testing::MakeMrvDatabases;
using nds::standin::mrv::testing::StandinScratch;

enum : int {
  kClean = 0,
  kNotSeenBeforeWipe = 1,
  kConnectAnswer = 2,
  kStillInMemory = 3,
  kNoSecret = 4,
};

constexpr std::size_t kLength = 16;  // the password buffer holds 18

int ConnectOnce(bool right_password, bool scan) {
  StandinScratch scratch;
  MakeMrvDatabases(scratch);
  const auto place = [&](std::string_view password) {
    const std::string directory =
        "server s1\ndatabase s1 sysmaster sysmaster.sqlite none\n"
        "database s1 ldb ldb.sqlite logged\nuser u " + std::string(password) +
        " s1 ldb internal\n";
    scratch.WriteDirectory(directory, MRVC_DIRECTORY_VARIABLE);
    return true;
  };
  const auto base64 = [&](std::string_view password, std::span<char> out) -> std::size_t {
    std::string given(password);
    if (!right_password) given[0] = given[0] == 'A' ? 'B' : 'A';
    const int32_t n = Spi_B64EncodeText(given.data(), static_cast<int32_t>(given.size()),
                                        out.data(), static_cast<int32_t>(out.size()), 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  HandedSecret secret;
  if (!DrawSecretInChild(kLength, place, base64, secret)) return kNoSecret;
  setenv(MRVC_DIRECTORY_VARIABLE, scratch.DirectoryPath().c_str(), 1);
  // The last 12 bytes: the sanitizer's allocator writes its own words over
  // the first bytes of a freed block.
  const auto tail = std::span(secret.masked).last(12);
  if (scan && !MemoryHoldsOnceRead(scratch.DirectoryPath(), tail)) return kNotSeenBeforeWipe;

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != 0) return kConnectAnswer;
  char cstr[16] = {}, user[8] = {};
  const int32_t cstr_length = Spi_B64EncodeText("ldb@s1", 6, cstr, sizeof cstr, 0);
  const int32_t user_length = Spi_B64EncodeText("u", 1, user, sizeof user, 0);
  NDS_CONN_HDL* con = nullptr;
  const int32_t rc = Nds_Connect(hdl, cstr_length, cstr, 10, "ISO-8859-1", user_length, user,
                                 static_cast<int32_t>(secret.handed_length),
                                 secret.handed.data(), &con, &fb, 0);
  if ((rc == 0) != right_password) return kConnectAnswer;
  if (con != nullptr) Nds_Disconnect(con, &fb, 0);
  Nds_Terminate(hdl, &fb, 0);
  return scan && MemoryHolds(tail) ? kStillInMemory : kClean;
}

int ConnectAndScan(bool right_password) {
  const int first = ConnectOnce(right_password, false);
  return first != kClean ? first : ConnectOnce(right_password, true);
}

TEST(MorvaneSecrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(MorvaneSecrets, NoPasswordIsLeftInMemoryAfterARefusedLogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::morvane::testing

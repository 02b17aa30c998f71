// No password outlives a connect of the KZ4 CLI back end: after a session
// connected and disconnected (the password decoded from Base64 and
// converted into Shift_JIS), and after a refused login, no writable memory
// of the process, freed blocks and old stack frames included, holds it.
// Each case runs in a child of its own; another child draws the password,
// writes it into the directory and hands over only its Base64 text and
// its masked form (mds/testing/memory_scan.h), so the test's own steps
// leave no copy to find. A first round, not scanned, binds every function
// the connect calls: the loader's first call through a lazy binding stub
// saves all vector registers on the stack, a copy no code of the driver or
// its client made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "spi/text_codecs.h"

namespace nds::kz4cli::testing {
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

constexpr std::size_t kLength = 24;  // the buffers hold 30

int ConnectOnce(bool right_password, bool scan) {
  StandinScratch scratch;
  scratch.MakeStandardDatabases();
  const auto place = [&](std::string_view password) {
    const std::string directory = "server srv1\ndatabase srv1 db1 db1.sqlite logged\nuser u " +
                                  std::string(password) +
                                  " srv1 db1 internal\nsetting version 09.07.0003\n"
                                  "setting database_codepage 943\n";
    scratch.WriteDirectory(directory, KZS_DIRECTORY_VARIABLE);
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
  setenv(KZS_DIRECTORY_VARIABLE, scratch.DirectoryPath().c_str(), 1);
  // The last 12 bytes: the sanitizer's allocator writes its own words over
  // the first bytes of a freed block.
  const auto tail = std::span(secret.masked).last(12);
  if (scan && !MemoryHoldsOnceRead(scratch.DirectoryPath(), tail)) return kNotSeenBeforeWipe;

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != 0) return kConnectAnswer;
  char cstr[16] = {}, user[8] = {};
  const int32_t cstr_length = Spi_B64EncodeText("srv1", 4, cstr, sizeof cstr, 0);
  const int32_t user_length = Spi_B64EncodeText("u", 1, user, sizeof user, 0);
  NDS_CONN_HDL* con = nullptr;
  const int32_t rc = Nds_Connect(hdl, cstr_length, cstr, 9, "Shift_JIS", user_length, user,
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

TEST(Kz4Secrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(Kz4Secrets, NoPasswordIsLeftInMemoryAfterARefusedLogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::kz4cli::testing

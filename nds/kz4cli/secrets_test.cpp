// No password outlives a connect of the KZ4 CLI back end: after a session
// connected and disconnected (the password decoded from Base64 and
// converted into Shift_JIS), and after a refused login, no writable memory
// of the process, freed blocks and old stack frames included, holds it.
// Each case runs in a child of its own with a password it makes itself,
// which the test keeps only masked (mds/testing/memory_scan.h).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <string>
#include <vector>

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

using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;
using nds::standin::testing::StandinScratch;

enum : int { kClean = 0, kNotSeenBeforeWipe = 1, kConnectAnswer = 2, kStillInMemory = 3 };

int ConnectAndScan(bool right_password) {
  StandinScratch scratch;
  scratch.MakeStandardDatabases();
  constexpr int kLength = 24;  // the buffers hold 30
  char password[32] = {};
  constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  if (getrandom(password, kLength, 0) != kLength) memset(password, 7, kLength);
  for (int i = 0; i < kLength; ++i) {
    password[i] = kAlphabet[static_cast<unsigned char>(password[i]) % (sizeof kAlphabet - 1)];
  }
  // The last 12 bytes: the sanitizer's allocator writes its own words over
  // the first bytes of a freed block.
  const std::vector<uint8_t> masked =
      Masked({reinterpret_cast<const uint8_t*>(password) + kLength - 12, 12});
  char directory[512];
  const int length = snprintf(directory, sizeof directory,
                              "server srv1\ndatabase srv1 db1 db1.sqlite logged\n"
                              "user u %s srv1 db1 internal\nsetting version 09.07.0003\n"
                              "setting database_codepage 943\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, KZS_DIRECTORY_VARIABLE);
  explicit_bzero(directory, sizeof directory);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';
  char encoded[64] = {};
  const int32_t encoded_length = Spi_B64EncodeText(password, kLength, encoded, sizeof encoded, 0);
  explicit_bzero(password, sizeof password);

  NDS_ATT_HDL* hdl = nullptr;
  NDS_FEEDBACK fb = PrivateFeedback();
  if (NDS_Initialize(&hdl, &fb, 0) != 0) return kConnectAnswer;
  char cstr[16] = {}, user[8] = {};
  const int32_t cstr_length = Spi_B64EncodeText("srv1", 4, cstr, sizeof cstr, 0);
  const int32_t user_length = Spi_B64EncodeText("u", 1, user, sizeof user, 0);
  NDS_CONN_HDL* con = nullptr;
  const int32_t rc = Nds_Connect(hdl, cstr_length, cstr, 9, "Shift_JIS", user_length, user,
                                 encoded_length, encoded, &con, &fb, 0);
  explicit_bzero(encoded, sizeof encoded);
  if ((rc == 0) != right_password) return kConnectAnswer;
  if (con != nullptr) Nds_Disconnect(con, &fb, 0);
  Nds_Terminate(hdl, &fb, 0);
  return MemoryHolds(masked) ? kStillInMemory : kClean;
}

TEST(Kz4Secrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(Kz4Secrets, NoPasswordIsLeftInMemoryAfterARefusedLogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::kz4cli::testing

// No password outlives a connect through the stand-in: after a login, and
// after a failed one, no writable memory of the process (freed blocks
// included) holds it, in the client code page's conversion copies too.
// Each case runs in a child of its own with a password it makes itself,
// which the test keeps only masked (mds/testing/memory_scan.h).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {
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
                              "server s\ndatabase s d d.sqlite logged\nuser u %s s d internal\n"
                              "setting version 09.07.0003\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, KZS_DIRECTORY_VARIABLE);
  explicit_bzero(directory, sizeof directory);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';
  KZSHANDLE env = nullptr, dbc = nullptr;
  kzs_SQLAllocHandle(KZS_HANDLE_ENV, nullptr, &env);
  kzs_SQLAllocHandle(KZS_HANDLE_DBC, env, &dbc);
  // A code page that is not UTF-8, so that the password is converted.
  kzs_SQLSetConnectAttr(dbc, KZS_ATTR_CLIENT_CODEPAGE, reinterpret_cast<KZSPOINTER>(943), 0);
  const KZSRETURN rc =
      kzs_SQLConnect(dbc, reinterpret_cast<KZSCHAR*>(const_cast<char*>("s")), KZS_NTS,
                     reinterpret_cast<KZSCHAR*>(const_cast<char*>("u")), KZS_NTS,
                     reinterpret_cast<KZSCHAR*>(password), 20);
  explicit_bzero(password, sizeof password);
  if ((rc == KZS_SUCCESS) != right_password) return kConnectAnswer;
  if (rc == KZS_SUCCESS) kzs_SQLDisconnect(dbc);
  kzs_SQLFreeHandle(KZS_HANDLE_ENV, env);
  return MemoryHolds(masked) ? kStillInMemory : kClean;
}

TEST(KzsSecrets, NoPasswordIsLeftInMemoryAfterAConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(KzsSecrets, NoPasswordIsLeftInMemoryAfterAFailedConnect) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::standin::kz4

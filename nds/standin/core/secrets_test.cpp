// No password outlives its use: after a login, and after a failed one, no
// writable memory of the process (freed blocks in the sanitizer's
// quarantine included) holds the directory's password.
// Each case runs in a child of its own with a password it makes itself,
// which the test keeps only masked (mds/testing/memory_scan.h).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/standin/core/connection.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/core/testing/test_profile.h"

namespace nds::standin::testing {
namespace {

using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;

// The child's answers.
enum : int { kClean = 0, kNotSeenBeforeWipe = 1, kLoginAnswer = 2, kStillInMemory = 3 };

// A fresh password of `size` letters in `plain`.
void MakePassword(char* plain, std::size_t size) {
  constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  if (getrandom(plain, size, 0) != static_cast<ssize_t>(size)) memset(plain, 7, size);
  for (std::size_t i = 0; i < size; ++i) {
    plain[i] = kAlphabet[static_cast<unsigned char>(plain[i]) % (sizeof kAlphabet - 1)];
  }
}

// Logs in with the right password (or a wrong one) and closes; answers
// kClean when no byte sequence of the password is left in memory.
int LoginAndScan(bool right_password) {
  StandinScratch scratch;
  scratch.MakeDatabase("d.sqlite", "create table t (id integer);");
  char password[24] = {};
  MakePassword(password, 20);
  // The password's last 12 bytes: the sanitizer's allocator writes its
  // own words over the first bytes of a freed block, which would hide an
  // unwiped short password from a scan for the whole of it.
  const std::vector<uint8_t> masked =
      Masked({reinterpret_cast<const uint8_t*>(password) + 8, 12});
  char directory[256];
  const int length = snprintf(directory, sizeof directory,
                              "server s\ndatabase s d d.sqlite logged\nuser u %s s d internal\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, kTestDirectoryVariable);
  explicit_bzero(directory, sizeof directory);
  // The scan sees what is there: the caller's own copy, not yet wiped.
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';
  {
    Connection connection(TestProfile());
    DiagList out;
    ConnectionCall call(connection, out);
    const Outcome outcome = connection.Open({"", "u", std::string_view(password, 20)}, out);
    explicit_bzero(password, sizeof password);
    if ((outcome == Outcome::kFailure) == right_password) return kLoginAnswer;
    connection.Close();
  }
  return MemoryHolds(masked) ? kStillInMemory : kClean;
}

TEST(StandinSecrets, NoPasswordIsLeftInMemoryAfterALogin) {
  EXPECT_EQ(RunInChild([] { return LoginAndScan(true); }), kClean);
}

TEST(StandinSecrets, NoPasswordIsLeftInMemoryAfterAFailedLogin) {
  EXPECT_EQ(RunInChild([] { return LoginAndScan(false); }), kClean);
}

}  // namespace
}  // namespace nds::standin::testing

// No password outlives a login through the stand-in: after a connect, a
// failed one and a drop, no writable memory of the process (freed blocks
// included) holds it. Each case runs in a child of its own with a
// password it makes itself, which the test keeps only masked.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/memory_scan.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {
namespace {

using mds::testing::Masked;
using mds::testing::MemoryHolds;
using mds::testing::RunInChild;
using nds::standin::testing::StandinScratch;

enum : int {
  kClean = 0,
  kNotSeenBeforeWipe = 1,
  kConnectAnswer = 2,
  kInMemoryAfterLogin = 3,
  kInMemoryAfterDrop = 4
};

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
                              "setting version 15.0\n",
                              password);
  scratch.WriteDirectory({directory, static_cast<std::size_t>(length)}, CTS_DIRECTORY_VARIABLE);
  explicit_bzero(directory, sizeof directory);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  if (!right_password) password[0] = password[0] == 'A' ? 'B' : 'A';
  CS_CONTEXT* context = nullptr;
  CS_CONNECTION* connection = nullptr;
  cts_cs_ctx_alloc(CS_VERSION_150, &context);
  cts_ct_init(context, CS_VERSION_150);
  cts_ct_con_alloc(context, &connection);
  char user[] = "u", server[] = "s";
  cts_ct_con_props(connection, CS_SET, CS_USERNAME, user, CS_NULLTERM, nullptr);
  cts_ct_con_props(connection, CS_SET, CS_PASSWORD, password, 20, nullptr);
  explicit_bzero(password, sizeof password);
  const CS_RETCODE rc = cts_ct_connect(connection, server, CS_NULLTERM);
  if ((rc == CS_SUCCEED) != right_password) return kConnectAnswer;
  if (MemoryHolds(masked)) return kInMemoryAfterLogin;
  cts_ct_close(connection, CS_UNUSED);
  cts_ct_con_drop(connection);
  cts_ct_exit(context, CS_FORCE_EXIT);
  cts_cs_ctx_drop(context);
  return MemoryHolds(masked) ? kInMemoryAfterDrop : kClean;
}

// A password set and never used goes with the drop.
int DropAndScan() {
  char password[] = "Qz7-unused-secret-9Kp";
  const std::vector<uint8_t> masked =
      Masked({reinterpret_cast<const uint8_t*>(password) + 8, 12});
  CS_CONTEXT* context = nullptr;
  CS_CONNECTION* connection = nullptr;
  cts_cs_ctx_alloc(CS_VERSION_150, &context);
  cts_ct_init(context, CS_VERSION_150);
  cts_ct_con_alloc(context, &connection);
  cts_ct_con_props(connection, CS_SET, CS_PASSWORD, password, CS_NULLTERM, nullptr);
  explicit_bzero(password, sizeof password);
  if (!MemoryHolds(masked)) return kNotSeenBeforeWipe;
  cts_ct_con_drop(connection);
  cts_ct_exit(context, CS_FORCE_EXIT);
  cts_cs_ctx_drop(context);
  return MemoryHolds(masked) ? kInMemoryAfterDrop : kClean;
}

TEST(CtsSecrets, NoPasswordIsLeftInMemoryAfterALogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(true); }), kClean);
}

TEST(CtsSecrets, NoPasswordIsLeftInMemoryAfterAFailedLogin) {
  EXPECT_EQ(RunInChild([] { return ConnectAndScan(false); }), kClean);
}

TEST(CtsSecrets, AnUnusedPasswordGoesWithTheDrop) {
  EXPECT_EQ(RunInChild([] { return DropAndScan(); }), kClean);
}

}  // namespace
}  // namespace nds::standin::ct

// Two stand-ins, each with its own copy of the core, load into one process
// beside libpq (and unixODBC, where it is installed) and find no clash:
// each library answers only to its own prefix, each keeps its own handles,
// and both work on the same files at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/core/testing/test_profile.h"
#include "nds/standin/core/testing/test_standin.h"

namespace nds::standin::testing {
namespace {

// One stand-in's functions, found by its prefix.
struct Standin {
#define KYO_MEMBER(name, result, arguments) result(*name) arguments = nullptr;
  KYO_TEST_STANDIN_FUNCTIONS(KYO_MEMBER)
#undef KYO_MEMBER
  void* library = nullptr;

  bool Load(const std::string& file, const std::string& prefix) {
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) return false;
#define KYO_RESOLVE(name, result, arguments)                                        \
  name = reinterpret_cast<result(*) arguments>(dlsym(library, (prefix + "_" #name).c_str())); \
  if (name == nullptr) return false;
    KYO_TEST_STANDIN_FUNCTIONS(KYO_RESOLVE)
#undef KYO_RESOLVE
    return true;
  }
};

constexpr int32_t kNts = KYO_TEST_STANDIN_NTS;

TEST(StandinLoad, TwoStandinsAndLibpqShareAProcessWithoutAClash) {
  StandinScratch scratch;
  scratch.MakeStandardDatabases();
  scratch.WriteDirectory(StandinScratch::StandardDirectory(), kTestDirectoryVariable);

  Standin a, b;
  ASSERT_TRUE(a.Load(KYO_STANDIN_TEST_DIR "/libkyosta.so", "sta")) << dlerror();
  ASSERT_TRUE(b.Load(KYO_STANDIN_TEST_DIR "/libkyostb.so", "stb")) << dlerror();
  void* pq = dlopen("libpq.so.5", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(pq, nullptr) << dlerror();
  auto pq_version = reinterpret_cast<int (*)()>(dlsym(pq, "PQlibVersion"));
  ASSERT_NE(pq_version, nullptr);
  EXPECT_GE(pq_version(), 150000);

  // Each library answers to its own prefix only, and the core's names
  // stay inside each.
  EXPECT_EQ(dlsym(a.library, "stb_connect"), nullptr);
  EXPECT_EQ(dlsym(b.library, "sta_connect"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "sta_connect"), reinterpret_cast<void*>(a.connect));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "stb_connect"), reinterpret_cast<void*>(b.connect));

  void* env_a = nullptr;
  void* env_b = nullptr;
  void* con_a = nullptr;
  void* con_b = nullptr;
  ASSERT_EQ(a.alloc_env(&env_a), 0);
  ASSERT_EQ(b.alloc_env(&env_b), 0);
  ASSERT_EQ(a.alloc_connection(env_a, &con_a), 0);
  ASSERT_EQ(b.alloc_connection(env_b, &con_b), 0);
  // Each core keeps its own registry: a handle of one is foreign to the other.
  EXPECT_EQ(b.alloc_connection(env_a, &con_b), KYO_TEST_STANDIN_INVALID_HANDLE);
  EXPECT_EQ(b.run(con_a, "select 1", kNts), KYO_TEST_STANDIN_INVALID_HANDLE);

  // Null, wrong-typed and bad arguments at the C surface.
  EXPECT_EQ(a.run(nullptr, "select 1", kNts), KYO_TEST_STANDIN_INVALID_HANDLE);
  EXPECT_EQ(a.run(env_a, "select 1", kNts), KYO_TEST_STANDIN_INVALID_HANDLE);
  EXPECT_EQ(a.free(con_a, KYO_TEST_STANDIN_ENV), KYO_TEST_STANDIN_INVALID_HANDLE);
  EXPECT_EQ(a.connect(con_a, nullptr, 5, "alice", kNts, "x", kNts), KYO_TEST_STANDIN_ERROR);
  EXPECT_EQ(a.native(con_a, KYO_TEST_STANDIN_CONNECTION, 1), kBadArgument);
  EXPECT_EQ(a.connect(con_a, "db1@srv1", -7, "alice", kNts, "x", kNts), KYO_TEST_STANDIN_ERROR);
  EXPECT_EQ(a.native(con_a, KYO_TEST_STANDIN_CONNECTION, 1), kBadArgument);
  EXPECT_EQ(a.run(con_a, "select 1", kNts), KYO_TEST_STANDIN_ERROR);  // not connected
  EXPECT_EQ(a.native(con_a, KYO_TEST_STANDIN_CONNECTION, 1), kBadArgument);

  const std::string password(kAlicePassword);
  EXPECT_EQ(a.connect(con_a, "db1@srv1", kNts, "alice", kNts, password.c_str(), kNts),
            KYO_TEST_STANDIN_INFO);
  EXPECT_EQ(b.connect(con_b, "db1@srv1", kNts, "alice", kNts, password.c_str(), kNts),
            KYO_TEST_STANDIN_INFO);
  EXPECT_EQ(a.run(con_a, "insert into only_db1 values (1, 'a')", kNts), 0);
  EXPECT_EQ(b.run(con_b, "insert into only_db1 values (2, 'b')", kNts), 0);
  EXPECT_EQ(scratch.ReadOne("db1.sqlite", "select count(*) from only_db1"), "2");

  EXPECT_EQ(a.free(env_a, KYO_TEST_STANDIN_ENV), 0);
  EXPECT_EQ(a.run(con_a, "select 1", kNts), KYO_TEST_STANDIN_INVALID_HANDLE);  // freed with its parent
  EXPECT_EQ(b.free(env_b, KYO_TEST_STANDIN_ENV), 0);
  dlclose(pq);
  dlclose(b.library);
  dlclose(a.library);
}

TEST(StandinLoad, UnixOdbcLoadsBesideTheStandins) {
  void* odbc = dlopen("libodbc.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (odbc == nullptr) GTEST_SKIP() << "unixODBC is not installed on this machine";
  Standin a;
  ASSERT_TRUE(a.Load(KYO_STANDIN_TEST_DIR "/libkyosta.so", "sta")) << dlerror();
  EXPECT_NE(dlsym(odbc, "SQLAllocHandle"), nullptr);
  EXPECT_EQ(dlsym(a.library, "SQLAllocHandle"), nullptr);
  void* env = nullptr;
  EXPECT_EQ(a.alloc_env(&env), 0);
  EXPECT_EQ(a.free(env, KYO_TEST_STANDIN_ENV), 0);
  dlclose(a.library);
  dlclose(odbc);
}

}  // namespace
}  // namespace nds::standin::testing

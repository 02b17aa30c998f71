#include <db.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "mds/storage/env_attach.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/env_settings.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

bool HasRegionFiles(const std::string& location) {
  for (const auto& entry : std::filesystem::directory_iterator(location)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("__db.0")) return true;
  }
  return false;
}

bool Contains(const char* text, std::string_view what) {
  return std::string_view(text).find(what) != std::string_view::npos;
}

struct KindCase {
  const char* what;
  ScratchOptions options;
  bool regionFiles;  // a shared environment keeps its regions in the location
};

TEST(EnvOpen, EachKindOfEnvironmentOpensAndCloses) {
  const KindCase cases[] = {
      {"private", {.kind = ScratchKind::kPrivate}, false},
      {"private, 60 MB cache", {.kind = ScratchKind::kPrivate, .smallDisk = false}, false},
      {"private without transactions",
       {.kind = ScratchKind::kPrivate, .transactional = false},
       false},
      {"private encrypted", {.kind = ScratchKind::kPrivate, .encrypted = true}, false},
      {"shared", {.kind = ScratchKind::kShared}, true},
      {"shared encrypted", {.kind = ScratchKind::kShared, .encrypted = true}, true},
      {"shared without transactions",
       {.kind = ScratchKind::kShared, .transactional = false},
       false},
      {"virtual", {.kind = ScratchKind::kVirtual}, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchInstance inst(c.options);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    SPC_DSC* spc = inst.ctl()->storage;
    ASSERT_NE(spc, nullptr);
    EXPECT_EQ(spc->FMTID, SPC_DSC_FMTID);
    EXPECT_EQ(spc->state, SPC_STATE_OPEN);
    EXPECT_NE(spc->mutex, 0u);
    const EnvSettings want = ChooseEnvSettings(inst.ctl()->flags);
    EXPECT_EQ(spc->openFlags, want.openFlags);
    EXPECT_EQ(spc->cacheSize, want.cacheSize);
    EXPECT_EQ(spc->logRegionSize, want.logRegionSize);

    // What the library was told.
    u_int32_t flags = 0, gbytes = 0, bytes = 0, detect = 0, encrypt = 0;
    int ncache = 0;
    ASSERT_EQ(spc->env->get_open_flags(spc->env, &flags), 0);
    EXPECT_EQ(flags & want.openFlags, want.openFlags);
    ASSERT_EQ(spc->env->get_cachesize(spc->env, &gbytes, &bytes, &ncache), 0);
    EXPECT_GE(bytes, want.cacheSize);
    ASSERT_EQ(spc->env->get_lk_detect(spc->env, &detect), 0);
    EXPECT_EQ(detect, static_cast<u_int32_t>(DB_LOCK_DEFAULT));
    ASSERT_EQ(spc->env->get_flags(spc->env, &flags), 0);
    EXPECT_NE(flags & DB_TIME_NOTGRANTED, 0u);
    ASSERT_EQ(spc->env->get_encrypt_flags(spc->env, &encrypt), 0);
    EXPECT_EQ(encrypt, c.options.encrypted ? static_cast<u_int32_t>(DB_ENCRYPT_AES) : 0u);
    EXPECT_EQ(HasRegionFiles(inst.location()), c.regionFiles);

    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    EXPECT_EQ(inst.ctl()->storage, nullptr);
  }
}

TEST(EnvOpen, VirtualEnvironmentWritesNothingToItsLocation) {
  ScratchInstance inst({.kind = ScratchKind::kVirtual});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  SPC_DBF file = ScratchFile("dc00.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb,
                       SSM_OPEN_CREATE | SSM_OPEN_BTREE),
            MDS_RET_OK);
  EXPECT_NE(file.flags & SPC_DBF_IN_MEMORY, 0u);
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  EXPECT_TRUE(std::filesystem::is_empty(inst.location()));
}

TEST(EnvOpen, PasswordTextIsWipedOnceTheOpenHasRun) {
  auto wiped = [](const CTL_DSC* ctl) {
    const CtlText<50> zero{};
    return ctl->epw.length == 0 && std::memcmp(ctl->epw.text, zero.text, sizeof zero.text) == 0;
  };
  ScratchInstance inst({.kind = ScratchKind::kPrivate, .encrypted = true});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  EXPECT_TRUE(wiped(inst.ctl()));
  ASSERT_EQ(inst.Close(&fb), MDS_RET_OK);

  // An open that fails wipes it too.
  inst.SetPassword(kScratchPassword);
  std::strcpy(inst.ctl()->loc.text, "/nonexistent/kyo/");
  EXPECT_EQ(RunInChild([&] {
              MDS_FEEDBACK cfb = NewFeedback();
              if (Ssm_EnvOpen(inst.ctl(), &cfb) != MDS_RET_SSM_ENVOPN) return 1;
              return wiped(inst.ctl()) ? 0 : 2;
            }),
            0);
}

// Berkeley DB used on its own in the store's process, before the store
// opens anything, frees as the library does by itself; the store's first
// environment puts the wiping free in. Checked in a process of its own,
// since any earlier test of this one has opened a store.
int BareUseThenStoreOpen() {
  ScratchLocation bare;
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) return 1;
  if (env->open(env, bare.path().c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0) != 0) {
    return 2;
  }
  env->close(env, 0);
  if (BlocksWipedByLibraryFree() != 0) return 3;
  {
    ScratchInstance inst;
    MDS_FEEDBACK fb = NewFeedback();
    if (inst.Open(&fb) != MDS_RET_OK || inst.Close(&fb) != MDS_RET_OK) return 4;
  }
  return BlocksWipedByLibraryFree() != 0 ? 0 : 5;
}

TEST(EnvOpen, TheWipingFreeServesTheProcessFromTheStoresFirstOpenOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(BareUseThenStoreOpen()), ::testing::ExitedWithCode(0), "");
}

TEST(EnvOpen, WrongPasswordIsRefusedWithoutShowingIt) {
  ScratchInstance first({.kind = ScratchKind::kPrivate, .encrypted = true});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(first.Open(&fb), MDS_RET_OK);
  ASSERT_EQ(first.Close(&fb), MDS_RET_OK);

  // Its encrypted log cannot be read back under another password. The open
  // runs in a child: Berkeley DB leaves a private environment's memory
  // behind when a wrong password makes its recovery panic.
  const std::string wrong = "not-the-password";
  ScratchInstance second(first.sharedLocation(),
                         {.kind = ScratchKind::kPrivate, .encrypted = true, .create = false});
  second.SetPassword(wrong);
  const std::string base64 = second.ctl()->epw.text;
  // The answer says what is wrong (not a recovery to run), and the
  // library's own messages reach the store's diagnostics, not the caller's
  // standard error.
  EXPECT_EQ(
      RunInChild([&] {
        FILE* err = std::tmpfile();
        if (err == nullptr || dup2(fileno(err), STDERR_FILENO) < 0) return 9;
        MDS_FEEDBACK cfb = NewFeedback();
        if (second.Open(&cfb) != MDS_RET_SSM_ENVOPN) return 1;
        if (cfb.ICode == 0 || second.ctl()->storage != nullptr) return 2;
        for (const char* text : {cfb.MdsTxt, cfb.MdsWrn, cfb.IntTxt}) {
          if (Contains(text, wrong) || Contains(text, base64) || Contains(text, kScratchPassword)) {
            return 3;
          }
        }
        if (!Contains(cfb.IntTxt, "the password does not open the store")) return 4;
        if (Contains(cfb.IntTxt, "recovery")) return 5;
        std::fflush(stderr);
        if (std::ftell(err) != 0 || lseek(STDERR_FILENO, 0, SEEK_END) != 0) return 6;
        return 0;
      }),
      0);
}

TEST(EnvOpen, PasswordThatIsNoBase64IsRefusedWithNoStorageLeft) {
  for (const char* text : {"", "=", "pass word!"}) {
    SCOPED_TRACE(text);
    ScratchInstance inst({.kind = ScratchKind::kPrivate, .encrypted = true});
    inst.ctl()->epw.length = static_cast<uint16_t>(std::strlen(text));
    std::strcpy(inst.ctl()->epw.text, text);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Ssm_EnvOpen(inst.ctl(), &fb), MDS_RET_IVL_URIFMT);
    EXPECT_TRUE(Contains(fb.MdsTxt, "H64_EPW")) << fb.MdsTxt;
    EXPECT_EQ(inst.ctl()->storage, nullptr);
    EXPECT_EQ(inst.ctl()->state, 10u);
  }
}

TEST(EnvOpen, SharedOpenersOfOneProcessShareOneEnvironment) {
  ScratchInstance a({.kind = ScratchKind::kShared});
  ScratchInstance b(a.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(a.Open(&fb), MDS_RET_OK);
  ASSERT_EQ(b.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  EXPECT_EQ(a.ctl()->storage->env, b.ctl()->storage->env);
  EXPECT_NE(a.ctl()->storage, b.ctl()->storage);
  EXPECT_EQ(SharedEnvReferences(a.location().c_str()), 2u);

  // Each instance has a locker of its own.
  uint32_t la = 0, lb = 0;
  ASSERT_EQ(Ssm_LockerIdGet(a.ctl(), &la, &fb), MDS_RET_OK);
  ASSERT_EQ(Ssm_LockerIdGet(b.ctl(), &lb, &fb), MDS_RET_OK);
  EXPECT_NE(la, lb);
  EXPECT_EQ(Ssm_LockerIdFree(a.ctl(), la, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockerIdFree(b.ctl(), lb, &fb), MDS_RET_OK);

  // The first closer leaves the environment to the other.
  ASSERT_EQ(a.Close(&fb), MDS_RET_OK);
  EXPECT_EQ(SharedEnvReferences(a.location().c_str()), 1u);
  SPC_DBF file = ScratchFile("dm00.mds");
  ASSERT_EQ(Ssm_DbOpen(b.ctl(), &file, nullptr, 4096, b.location().c_str(), &fb,
                       SSM_OPEN_CREATE | SSM_OPEN_AUTOCOMMIT),
            MDS_RET_OK);
  ASSERT_EQ(Ssm_DbClose(b.ctl(), &file, &fb), MDS_RET_OK);
  ASSERT_EQ(b.Close(&fb), MDS_RET_OK);
  EXPECT_EQ(SharedEnvReferences(a.location().c_str()), 0u);
}

// An open that is alone on the location and asks to stay so keeps every
// other opener out until it lets them in: another process (its attach
// mark is refused; a probe of this process meets the same lock) and
// another instance of this process (it waits in its open).
TEST(EnvOpen, AnOpenHeldAloneKeepsOthersOutUntilItLetsThemIn) {
  ScratchInstance a({.kind = ScratchKind::kShared});
  ScratchInstance b(a.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(a.Open(&fb, SSM_ENV_OPEN_HOLD_ALONE), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_TRUE(Ssm_EnvHeldAlone(a.ctl()));
  {
    EnvAttach otherProcess;
    EXPECT_EQ(otherProcess.Take(a.location().c_str(), 0), EAGAIN);
  }

  std::atomic<bool> joined{false};
  int32_t joinedAnswer = -1;
  std::thread joiner([&] {
    MDS_FEEDBACK own = NewFeedback();
    joinedAnswer = b.Open(&own, SSM_ENV_OPEN_HOLD_ALONE);
    joined = true;
  });
  // Whatever the load, the instance cannot have joined while the first
  // holds the location alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(joined.load());
  Ssm_EnvLetOthersIn(a.ctl());
  joiner.join();
  EXPECT_EQ(joinedAnswer, MDS_RET_OK);
  EXPECT_FALSE(Ssm_EnvHeldAlone(a.ctl()));
  EXPECT_FALSE(Ssm_EnvHeldAlone(b.ctl()));  // it joined: not alone
  {
    EnvAttach otherProcess;
    EXPECT_EQ(otherProcess.Take(a.location().c_str(), 0), 0);
  }
  ASSERT_EQ(b.Close(&fb), MDS_RET_OK);
  ASSERT_EQ(a.Close(&fb), MDS_RET_OK);
}

// Which opens hold the location alone: only those that ask, and only on a
// location they hold alone.
TEST(EnvOpen, OnlyAnOpenThatAsksAndIsAloneHoldsTheLocationAlone) {
  struct Case {
    const char* name;
    ScratchKind kind;
    uint32_t options;
    bool heldAlone;
  };
  const Case cases[] = {
      {"private, asked", ScratchKind::kPrivate, SSM_ENV_OPEN_HOLD_ALONE, true},
      {"private, not asked", ScratchKind::kPrivate, 0, false},
      {"shared, asked", ScratchKind::kShared, SSM_ENV_OPEN_HOLD_ALONE, true},
      {"shared, not asked", ScratchKind::kShared, 0, false},
      {"virtual, asked", ScratchKind::kVirtual, SSM_ENV_OPEN_HOLD_ALONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchInstance inst({.kind = c.kind});
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb, c.options), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Ssm_EnvHeldAlone(inst.ctl()), c.heldAlone);
    EnvAttach other;
    if (c.kind == ScratchKind::kShared) {
      // Others join at once unless it holds the location alone.
      EXPECT_EQ(other.Take(inst.location().c_str(), 0), c.heldAlone ? EAGAIN : 0);
    }
    other.Release();
    Ssm_EnvLetOthersIn(inst.ctl());
    EXPECT_FALSE(Ssm_EnvHeldAlone(inst.ctl()));
    ASSERT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

TEST(EnvOpen, SecondSharedOpenerMustBringTheFirstOnesPassword) {
  ScratchInstance first({.kind = ScratchKind::kShared, .encrypted = true});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(first.Open(&fb), MDS_RET_OK);

  struct Joiner {
    const char* what;
    bool encrypted;
    const char* password;
    int32_t rc;
  };
  const Joiner joiners[] = {
      {"another password", true, "another-secret", MDS_RET_SSM_ENCEPW},
      {"no password", false, nullptr, MDS_RET_SSM_ENCEPW},
      {"the same password", true, nullptr, MDS_RET_OK},
  };
  for (const Joiner& j : joiners) {
    SCOPED_TRACE(j.what);
    ScratchInstance other(
        first.sharedLocation(),
        {.kind = ScratchKind::kShared, .encrypted = j.encrypted, .create = false});
    if (j.password != nullptr) other.SetPassword(j.password);
    MDS_FEEDBACK ofb = NewFeedback();
    EXPECT_EQ(other.Open(&ofb), j.rc) << ofb.MdsTxt;
    EXPECT_EQ(other.ctl()->storage != nullptr, j.rc == MDS_RET_OK);
    EXPECT_EQ(other.ctl()->epw.length, 0);
    if (j.password != nullptr) {
      EXPECT_FALSE(Contains(ofb.MdsTxt, j.password));
    }
    EXPECT_EQ(SharedEnvReferences(first.location().c_str()), j.rc == MDS_RET_OK ? 2u : 1u);
  }
  EXPECT_EQ(SharedEnvReferences(first.location().c_str()), 1u);
  EXPECT_EQ(first.Close(&fb), MDS_RET_OK);
}

// The child reports what failed by its exit status; 0 is success.
int ChildJoinsSharedEnvironment(const std::shared_ptr<ScratchLocation>& location,
                                SPC_LOCKNAME* heldName) {
  if (SharedEnvReferences(location->path().c_str()) != 0) return 2;  // the parent's entry shows
  ScratchInstance child(location, {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  if (child.Open(&fb) != MDS_RET_OK) return 3;
  SPC_DBF file = ScratchFile("dc00.mds");
  if (Ssm_DbOpen(child.ctl(), &file, nullptr, 4096, child.location().c_str(), &fb,
                 SSM_OPEN_AUTOCOMMIT) != MDS_RET_OK) {
    return 4;
  }
  const uint8_t key[] = {'p'};
  uint8_t value[8];
  uint32_t length = 0;
  if (!RecordGet(&file, nullptr, key, value, &length).ok() || length != 6) return 5;
  const uint8_t childKey[] = {'c'};
  const uint8_t childValue[] = {'c', 'h', 'i', 'l', 'd'};
  if (!RecordPut(&file, nullptr, childKey, childValue, PutMode::kOverwrite).ok()) return 6;
  if (Ssm_DbClose(child.ctl(), &file, &fb) != MDS_RET_OK) return 7;

  // The parent's lock meets this process's request in the one lock table.
  uint32_t locker = 0;
  if (Ssm_LockerIdGet(child.ctl(), &locker, &fb) != MDS_RET_OK) return 8;
  SPC_LOCKREQ req{};
  req.name = heldName;
  req.locker = locker;
  req.mode = SPC_LOCK_WRITE;
  if (Ssm_LockGet(child.ctl(), &req, &fb, SSM_LOCK_NOWAIT) != MDS_RET_WARN ||
      fb.WCode != MDS_RET_WARN_SSM_RESP) {
    return 9;
  }
  Ssm_LockerIdFree(child.ctl(), locker, &fb);
  if (child.Close(&fb) != MDS_RET_OK) return 10;
  return 0;
}

TEST(EnvOpen, ForkedChildOpensTheSharedEnvironmentBesideTwoOpenersOfTheParent) {
  ScratchInstance a({.kind = ScratchKind::kShared});
  ScratchInstance b(a.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(a.Open(&fb), MDS_RET_OK);
  ASSERT_EQ(b.Open(&fb), MDS_RET_OK);

  SPC_DBF file = ScratchFile("dc00.mds");
  ASSERT_EQ(Ssm_DbOpen(a.ctl(), &file, nullptr, 4096, a.location().c_str(), &fb,
                       SSM_OPEN_CREATE | SSM_OPEN_AUTOCOMMIT),
            MDS_RET_OK);
  const uint8_t key[] = {'p'};
  const uint8_t value[] = {'p', 'a', 'r', 'e', 'n', 't'};
  ASSERT_TRUE(RecordPut(&file, nullptr, key, value, PutMode::kOverwrite).ok());
  ASSERT_EQ(Ssm_DbClose(a.ctl(), &file, &fb), MDS_RET_OK);

  SPC_LOCKNAME name{.length = 4, .bytes = {'h', 'e', 'l', 'd'}};
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(b.ctl(), &locker, &fb), MDS_RET_OK);
  SPC_LOCKREQ held{};
  held.name = &name;
  held.locker = locker;
  held.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockGet(b.ctl(), &held, &fb, SSM_LOCK_NOWAIT), MDS_RET_OK);

  EXPECT_EQ(RunInChild([&] { return ChildJoinsSharedEnvironment(a.sharedLocation(), &name); }), 0);

  // What the child wrote is there for the parent.
  ASSERT_EQ(
      Ssm_DbOpen(b.ctl(), &file, nullptr, 4096, b.location().c_str(), &fb, SSM_OPEN_AUTOCOMMIT),
      MDS_RET_OK);
  const uint8_t childKey[] = {'c'};
  uint8_t got[8];
  uint32_t length = 0;
  EXPECT_TRUE(RecordGet(&file, nullptr, childKey, got, &length).ok());
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(got), length), "child");
  EXPECT_EQ(Ssm_DbClose(b.ctl(), &file, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(b.ctl(), &held, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockerIdFree(b.ctl(), locker, &fb), MDS_RET_OK);
  EXPECT_EQ(b.Close(&fb), MDS_RET_OK);
  EXPECT_EQ(a.Close(&fb), MDS_RET_OK);
}

TEST(EnvClose, DiscardWhileAnotherInstanceHoldsTheLocationRemovesNothing) {
  ScratchInstance a({.kind = ScratchKind::kShared});
  ScratchInstance b(a.sharedLocation(), {.kind = ScratchKind::kShared, .create = false});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(a.Open(&fb), MDS_RET_OK);
  ASSERT_EQ(b.Open(&fb), MDS_RET_OK);
  ASSERT_TRUE(HasRegionFiles(a.location()));
  EXPECT_EQ(a.Close(&fb, MDS_MODE_DISCARD), MDS_RET_IVL_SHRVIOL);
  EXPECT_TRUE(HasRegionFiles(a.location()));  // b still works in it
  EXPECT_EQ(b.Close(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  // b's normal close keeps the store; the last to leave takes the regions.
  EXPECT_TRUE(Exists(a.location() + "log.0000000001"));
  EXPECT_FALSE(HasRegionFiles(a.location()));
}

TEST(EnvClose, DiscardOfTheLastHolderRemovesTheEnvironmentsFiles) {
  for (const ScratchKind kind : {ScratchKind::kShared, ScratchKind::kPrivate}) {
    ScratchInstance inst({.kind = kind});
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK);
    ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
    ASSERT_TRUE(Exists(inst.location() + "log.0000000001"));
    EXPECT_EQ(inst.Close(&fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
    // The database files are their owners' to remove; the environment's
    // regions, registry, logs and the lock file go here.
    EXPECT_TRUE(Exists(inst.location() + "dd00.mds"));
    EXPECT_FALSE(Exists(inst.location() + "log.0000000001"));
    EXPECT_FALSE(HasRegionFiles(inst.location()));
    EXPECT_FALSE(Exists(inst.location() + "__db.register"));
    EXPECT_FALSE(Exists(inst.location() + "ebds.lck"));
  }
}

// Bytes of the file at `path` that take space on its file system.
long long AllocatedBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

// A log file is made at its full size, sparse past its records. A copy of
// a store can write that tail out as zeros; an open that recovers, as every
// open of a private store does, cuts the log at its last record and must
// not write a log file's worth of zeros over the tail again: it gives the
// space back, and the tail still reads as zeros.
TEST(EnvOpen, AnOpenThatRecoversGivesALogsWrittenTailBack) {
  auto location = std::make_shared<ScratchLocation>();
  const std::string log = location->path() + "log.0000000001";
  {
    // Where the file system cannot punch holes, zeros are written.
    const std::string trial = location->path() + "punch-trial";
    const int fd = open(trial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool punches = ftruncate(fd, 8192) == 0 &&
                         fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    close(fd);
    std::filesystem::remove(trial);
    if (!punches) GTEST_SKIP() << "the scratch file system punches no holes";
  }
  MDS_FEEDBACK fb = NewFeedback();
  for (const bool create : {true, false}) {
    ScratchInstance inst(location, {.kind = ScratchKind::kPrivate, .create = create});
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    ASSERT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    if (!create) break;
    // Copied as a plain copy writes it: every byte, the zeros too.
    std::string bytes(std::filesystem::file_size(log), '\0');
    std::ifstream(log, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_GT(bytes.size(), std::size_t{32} << 20) << "the log file is made at its full size";
    std::ofstream(log, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_GE(AllocatedBytes(log), static_cast<long long>(bytes.size()));
  }
  const auto size = static_cast<long long>(std::filesystem::file_size(log));
  EXPECT_LT(AllocatedBytes(log), size / 8) << "of " << size << " bytes";
  std::ifstream in(log, std::ios::binary);
  in.seekg(size - 4096);
  std::string tail(4096, '\1');
  in.read(tail.data(), tail.size());
  EXPECT_EQ(tail, std::string(4096, '\0'));
}

// The clean-up of a failed start takes away the environment files it made,
// but the regions and the log files go together or not at all: regions
// that were there before (here: of an environment that kept no log) name
// the log the failed start wrote, and the next opener of the location
// would find them naming a log that is gone.
TEST(EnvClose, ACleanUpKeepsTheLogsTheRegionsBeforeItName) {
  auto location = std::make_shared<ScratchLocation>();
  DB_ENV* bare = nullptr;
  ASSERT_EQ(db_env_create(&bare, 0), 0);
  ASSERT_EQ(bare->open(bare, location->path().c_str(), DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOCK,
                       0600),
            0);
  ASSERT_EQ(bare->close(bare, 0), 0);
  ASSERT_TRUE(HasRegionFiles(location->path()));
  ASSERT_FALSE(Exists(location->path() + "log.0000000001"));

  MDS_FEEDBACK fb = NewFeedback();
  {
    ScratchInstance failed(location, {.kind = ScratchKind::kShared, .create = false});
    ASSERT_EQ(failed.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
    EXPECT_EQ(failed.Close(&fb, MDS_MODE_CLEANUP), MDS_RET_OK) << fb.MdsTxt;
  }
  EXPECT_EQ(HasRegionFiles(location->path()), Exists(location->path() + "log.0000000001"));

  ScratchInstance next(location, {.kind = ScratchKind::kShared});
  ASSERT_EQ(next.Open(&fb), MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  SPC_DBF file = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  EXPECT_EQ(Ssm_DbOpen(next.ctl(), &file, nullptr, 4096, next.location().c_str(), &fb,
                       SSM_OPEN_CREATE | SSM_OPEN_AUTOCOMMIT),
            MDS_RET_OK)
      << fb.MdsTxt << " / " << fb.IntTxt;
  Ssm_DbClose(next.ctl(), &file, &fb);
  EXPECT_EQ(next.Close(&fb), MDS_RET_OK);
}

TEST(EnvClose, ClosingWithoutAnEnvironmentDoesNothing) {
  ScratchInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_Checkpoint(inst.ctl(), &fb), MDS_RET_OK);
}

TEST(Checkpoint, RunsOnATransactionalInstanceOnly) {
  for (const ScratchKind kind : {ScratchKind::kPrivate, ScratchKind::kVirtual}) {
    ScratchInstance inst({.kind = kind});
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    EXPECT_EQ(Ssm_Checkpoint(inst.ctl(), &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK);
  }
}

}  // namespace
}  // namespace mds::storage

#include <db.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/crt_alloc_testing.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

constexpr uint32_t kDirectoryFile = SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT | SSM_OPEN_OWN_MUTEX;

std::string Get(SPC_DBF* file, std::string_view key) {
  uint8_t buffer[64];
  uint32_t length = 0;
  const DbAnswer a = RecordGet(file, nullptr, Bytes(key), buffer, &length);
  if (!a.ok()) return "<outcome " + std::to_string(static_cast<int>(a.outcome)) + ">";
  return std::string(reinterpret_cast<char*>(buffer), length);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An instance with its environment open, closed at the end.
class OpenInstance {
 public:
  explicit OpenInstance(const ScratchOptions& options) : inst_(options) {
    MDS_FEEDBACK fb = NewFeedback();
    rc_ = inst_.Open(&fb);
  }
  CTL_DSC* ctl() const { return inst_.ctl(); }
  SPC_DSC* spc() const { return inst_.ctl()->storage; }
  const char* dir() const { return inst_.location().c_str(); }
  const std::string& location() const { return inst_.location(); }
  int32_t rc() const { return rc_; }

 private:
  ScratchInstance inst_;
  int32_t rc_;
};

struct KindCase {
  const char* what;
  ScratchOptions options;
};

TEST(DbFile, FilesAreCreatedOpenedClosedAndRemovedInEachKind) {
  const KindCase cases[] = {
      {"private", {.kind = ScratchKind::kPrivate}},
      {"private without transactions", {.kind = ScratchKind::kPrivate, .transactional = false}},
      {"shared", {.kind = ScratchKind::kShared}},
      {"shared without transactions", {.kind = ScratchKind::kShared, .transactional = false}},
      {"encrypted", {.kind = ScratchKind::kPrivate, .encrypted = true}},
      {"virtual", {.kind = ScratchKind::kVirtual}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenInstance inst(c.options);
    ASSERT_EQ(inst.rc(), MDS_RET_OK);
    const bool virt = c.options.kind == ScratchKind::kVirtual;
    const bool txn = c.options.transactional && !virt;
    MDS_FEEDBACK fb = NewFeedback();
    int owner = 0;
    SPC_DBF file = ScratchFile("dc00.mds");

    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 4096, inst.dir(), &fb,
                         SSM_OPEN_CREATE | kDirectoryFile | SSM_OPEN_ENCRYPT),
              MDS_RET_OK)
        << fb.MdsTxt << " / " << fb.IntTxt;
    ASSERT_NE(file.db, nullptr);
    EXPECT_EQ(file.db->app_private, &owner);
    EXPECT_NE(file.mutex, 0u);
    EXPECT_EQ(file.pageSize, 4096u);
    uint32_t want = SPC_DBF_OPEN | SPC_DBF_BTREE | SPC_DBF_OWN_MUTEX;
    if (txn) want |= SPC_DBF_AUTOCOMMIT;
    if (virt) want |= SPC_DBF_IN_MEMORY;
    EXPECT_EQ(file.flags, want);
    // Files on disk carry page checksums.
    EXPECT_EQ(file.dbFlags, c.options.encrypted ? uint32_t{DB_ENCRYPT | DB_CHKSUM}
                            : virt              ? 0u
                                                : uint32_t{DB_CHKSUM});
    EXPECT_EQ(std::filesystem::exists(inst.location() + "dc00.mds"), !virt);
    ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("key"), Bytes("kept"), PutMode::kOverwrite).ok());
    ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
    EXPECT_EQ(file.db, nullptr);
    EXPECT_EQ(file.flags, 0u);
    EXPECT_EQ(file.mutex, 0u);

    // Opened again, it keeps its records (a virtual file too); made again
    // it is refused, as every file is made exclusively.
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 4096, inst.dir(), &fb,
                         kDirectoryFile | SSM_OPEN_ENCRYPT),
              MDS_RET_OK);
    EXPECT_EQ(Get(&file, "key"), "kept");
    ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
    EXPECT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 4096, inst.dir(), &fb,
                         SSM_OPEN_CREATE | kDirectoryFile),
              MDS_RET_SSM_DBFOPN);
    EXPECT_EQ(fb.ICode, EEXIST);
    EXPECT_EQ(file.db, nullptr);
    EXPECT_EQ(file.flags, 0u);

    // Removed, it is gone; removing it again finds nothing to do.
    fb = NewFeedback();
    EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &file, inst.dir(), &fb), MDS_RET_OK) << fb.IntTxt;
    EXPECT_FALSE(std::filesystem::exists(inst.location() + "dc00.mds"));
    EXPECT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 4096, inst.dir(), &fb, kDirectoryFile),
              MDS_RET_SSM_DBFOPN);
    EXPECT_EQ(fb.ICode, ENOENT);
    fb = NewFeedback();
    EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &file, inst.dir(), &fb), MDS_RET_OK);
    EXPECT_EQ(fb.ICode, 0);
    EXPECT_EQ(inst.spc()->openFiles, 0u);
  }
}

// A create refused for want of memory for the file's own mutex leaves no
// file behind: the next create of the same name succeeds.
TEST(DbFile, ACreateRefusedForItsMutexLeavesNoFile) {
  OpenInstance inst({});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF file = ScratchFile("dc01.mds");
  {
    spi::testing::FailingCHeap noRoom(1);
    EXPECT_NE(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb,
                         SSM_OPEN_CREATE | kDirectoryFile),
              MDS_RET_OK);
  }
  EXPECT_EQ(file.db, nullptr);
  EXPECT_FALSE(std::filesystem::exists(inst.location() + "dc01.mds"));
  fb = NewFeedback();
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb,
                       SSM_OPEN_CREATE | kDirectoryFile),
            MDS_RET_OK)
      << fb.MdsTxt;
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
}

// Another process extending a file writes a page that the kernel makes
// visible a memory page at a time, so an open at that moment reads a size
// that is not a whole number of pages. Such an open is tried again; a file
// that stays so is refused.
TEST(DbFile, AnOpenDuringAnotherProcesssPageWriteIsTriedAgain) {
  OpenInstance inst({.kind = ScratchKind::kShared});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  int owner = 0;
  SPC_DBF file = ScratchFile("dc07.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 16384, inst.dir(), &fb,
                       SSM_OPEN_CREATE | kDirectoryFile),
            MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("key"), Bytes("kept"), PutMode::kOverwrite).ok());
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
  ASSERT_EQ(Ssm_Checkpoint(inst.ctl(), &fb), MDS_RET_OK);
  const std::string path = inst.location() + "dc07.mds";
  const auto whole = std::filesystem::file_size(path);
  auto tear = [&] { std::filesystem::resize_file(path, whole + 4096); };

  // Torn for a moment: the open waits it out.
  tear();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::resize_file(path, whole);
  });
  fb = NewFeedback();
  const int32_t rc = Ssm_DbOpen(inst.ctl(), &file, &owner, 16384, inst.dir(), &fb, kDirectoryFile);
  writer.join();
  ASSERT_EQ(rc, MDS_RET_OK) << fb.MdsTxt << " / " << fb.IntTxt;
  EXPECT_EQ(Get(&file, "key"), "kept");
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);

  // Torn for good: refused with the library's answer, after a bounded wait.
  tear();
  fb = NewFeedback();
  EXPECT_EQ(Ssm_DbOpen(inst.ctl(), &file, &owner, 16384, inst.dir(), &fb, kDirectoryFile),
            MDS_RET_SSM_DBFOPN);
  EXPECT_EQ(fb.ICode, EINVAL);
  EXPECT_EQ(file.db, nullptr);
  std::filesystem::resize_file(path, whole);
}

TEST(DbFile, StorageStateAndCountsFollowTheOpenFiles) {
  OpenInstance inst({.kind = ScratchKind::kVirtual});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF header = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
  SPC_DBF other = ScratchFile("dm00.mds", SPC_DBF_KIND_DIRECTORY, 2);
  EXPECT_EQ(inst.spc()->state, SPC_STATE_OPEN);
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &header, nullptr, 4096, inst.dir(), &fb, SSM_OPEN_CREATE), 0);
  EXPECT_EQ(inst.spc()->state, SPC_STATE_FILES);
  EXPECT_EQ(inst.spc()->sequenceFile, &header);
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &other, nullptr, 4096, inst.dir(), &fb, SSM_OPEN_CREATE), 0);
  EXPECT_EQ(inst.spc()->openFiles, 2u);
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &header, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.spc()->sequenceFile, nullptr);
  EXPECT_EQ(inst.spc()->state, SPC_STATE_FILES);
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &other, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.spc()->openFiles, 0u);
  EXPECT_EQ(inst.spc()->state, SPC_STATE_IDLE);
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &other, nullptr, 4096, inst.dir(), &fb, 0), 0);
  EXPECT_EQ(inst.spc()->state, SPC_STATE_FILES);
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &other, &fb), MDS_RET_OK);
  // Closing what is not open does nothing.
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &other, &fb), MDS_RET_OK);
  EXPECT_EQ(inst.spc()->openFiles, 0u);
}

TEST(DbFile, CallerFlagsChooseTheAccessMethodAndDuplicates) {
  struct Case {
    const char* what;
    uint32_t caller;
    uint32_t fileFlags;
    uint32_t dbFlags;
    DBTYPE type;
  };
  const Case cases[] = {
      {"default", 0, SPC_DBF_BTREE, 0, DB_BTREE},
      {"hash", SSM_OPEN_HASH, SPC_DBF_HASH, 0, DB_HASH},
      {"record number", SSM_OPEN_RECNO, SPC_DBF_RECNO, 0, DB_RECNO},
      {"queue", SSM_OPEN_QUEUE, SPC_DBF_QUEUE, 0, DB_QUEUE},
      {"B-tree wins", SSM_OPEN_BTREE | SSM_OPEN_HASH, SPC_DBF_BTREE, 0, DB_BTREE},
      {"duplicates", SSM_OPEN_BTREE | SSM_OPEN_DUP, SPC_DBF_BTREE | SPC_DBF_DUP, DB_DUP, DB_BTREE},
      {"sorted duplicates", SSM_OPEN_BTREE | SSM_OPEN_DUP | SSM_OPEN_DUPSORT,
       SPC_DBF_BTREE | SPC_DBF_DUP | SPC_DBF_DUPSORT, DB_DUP | DB_DUPSORT, DB_BTREE},
      {"sorted without duplicates", SSM_OPEN_BTREE | SSM_OPEN_DUPSORT, SPC_DBF_BTREE, 0, DB_BTREE},
      {"duplicates need a B-tree", SSM_OPEN_HASH | SSM_OPEN_DUP, SPC_DBF_HASH, 0, DB_HASH},
      {"no encryption without an encrypted instance", SSM_OPEN_ENCRYPT, SPC_DBF_BTREE, 0, DB_BTREE},
      {"no auto-commit without transactions", SSM_OPEN_AUTOCOMMIT, SPC_DBF_BTREE, 0, DB_BTREE},
  };
  OpenInstance inst({.kind = ScratchKind::kVirtual});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDS_FEEDBACK fb = NewFeedback();
    SPC_DBF file = ScratchFile("method.mds");
    ASSERT_EQ(
        Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb, c.caller | SSM_OPEN_CREATE),
        MDS_RET_OK)
        << fb.MdsTxt << " / " << fb.IntTxt;
    EXPECT_EQ(file.flags, c.fileFlags | SPC_DBF_OPEN | SPC_DBF_IN_MEMORY);
    EXPECT_EQ(file.dbFlags, c.dbFlags);
    DBTYPE type;
    ASSERT_EQ(file.db->get_type(file.db, &type), 0);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
    ASSERT_EQ(Ssm_DbRemove(inst.ctl(), &file, inst.dir(), &fb), MDS_RET_OK);
  }
}

TEST(DbFile, EncryptedFileCannotBeReadWithoutThePassword) {
  OpenInstance inst({.kind = ScratchKind::kPrivate, .encrypted = true});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  const std::string_view secret = "a-value-only-the-password-shows";
  // The instance and directory files are stored in clear by format.
  for (const auto& [name, flags] :
       {std::pair{"rows.mds", SSM_OPEN_ENCRYPT}, std::pair{"dd00.mds", 0u}}) {
    SPC_DBF file = ScratchFile(name);
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb,
                         SSM_OPEN_CREATE | kDirectoryFile | flags),
              MDS_RET_OK);
    ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes(secret), PutMode::kOverwrite).ok());
    ASSERT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);
  }
  EXPECT_EQ(ReadWhole(inst.location() + "rows.mds").find(secret), std::string::npos);
  EXPECT_NE(ReadWhole(inst.location() + "dd00.mds").find(secret), std::string::npos);

  // An environment without the password cannot open the encrypted file.
  ScratchLocation elsewhere;
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  env->set_errfile(env, nullptr);
  ASSERT_EQ(env->open(env, elsewhere.path().c_str(), DB_CREATE | DB_PRIVATE | DB_INIT_MPOOL, 0), 0);
  for (const auto& [name, opens] : {std::pair{"rows.mds", false}, std::pair{"dd00.mds", true}}) {
    DB* db = nullptr;
    ASSERT_EQ(db_create(&db, env, 0), 0);
    const std::string path = inst.location() + name;
    EXPECT_EQ(db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0) == 0, opens)
        << name;
    db->close(db, 0);
  }
  env->close(env, 0);
}

TEST(DbFile, AnonymousWorkFileLivesInMemoryOnly) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF work{};
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &work, nullptr, 4096, nullptr, &fb,
                       SSM_OPEN_IN_MEMORY | SSM_OPEN_RECNO),
            MDS_RET_OK);
  EXPECT_EQ(work.flags, SPC_DBF_OPEN | SPC_DBF_RECNO | SPC_DBF_IN_MEMORY);
  const uint32_t recno = 1;
  const std::span<const uint8_t> key(reinterpret_cast<const uint8_t*>(&recno), sizeof recno);
  ASSERT_TRUE(RecordPut(&work, nullptr, key, Bytes("first"), PutMode::kOverwrite).ok());
  uint8_t value[16];
  uint32_t length = 0;
  EXPECT_TRUE(RecordGet(&work, nullptr, key, value, &length).ok());
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &work, nullptr, &fb), MDS_RET_OK);  // nothing to remove
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &work, &fb), MDS_RET_OK);
}

TEST(DbFile, VirtualFileIsMadeOnlyWhenTheCallerAsks) {
  OpenInstance inst({.kind = ScratchKind::kVirtual});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF file = ScratchFile("ds00.mds");
  EXPECT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb, SSM_OPEN_BTREE),
            MDS_RET_SSM_DBFOPN);
  EXPECT_EQ(fb.ICode, ENOENT);
  EXPECT_EQ(inst.spc()->openFiles, 0u);
}

TEST(DbFile, FailedRemovalAnswersItsCodeNamingTheFile) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  std::filesystem::create_directory(inst.location() + "dv00.mds");  // not a database file
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF file = ScratchFile("dv00.mds");
  EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &file, inst.dir(), &fb), MDS_RET_SSM_ENVREM);
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_ENVREM);
  EXPECT_NE(fb.ICode, 0);
  EXPECT_NE(std::string_view(fb.MdsTxt).find("dv00.mds"), std::string_view::npos) << fb.MdsTxt;
  EXPECT_TRUE(std::string_view(fb.IntTxt).starts_with("SRet=")) << fb.IntTxt;
}

TEST(DbFile, RemovalOfAFileStillOpenElsewhereAnswersAtOnce) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF open = ScratchFile("dc00.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &open, nullptr, 4096, inst.dir(), &fb,
                       SSM_OPEN_CREATE | kDirectoryFile),
            MDS_RET_OK);
  EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &open, inst.dir(), &fb), MDS_RET_FAIL);
  SPC_DBF other = ScratchFile("dc00.mds");
  EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &other, inst.dir(), &fb), MDS_RET_SSM_ENVREM);
  EXPECT_EQ(fb.ICode, DB_LOCK_NOTGRANTED);
  EXPECT_TRUE(std::filesystem::exists(inst.location() + "dc00.mds"));
  ASSERT_EQ(Ssm_DbClose(inst.ctl(), &open, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_DbRemove(inst.ctl(), &other, inst.dir(), &fb), MDS_RET_OK);
}

// A file closed in ordinary use whose writes all run in transactions
// leaves its pages to the checkpoint (the log holds them); one written
// outside transactions, and any file closed by Ssm_DbClose, is written by
// its close.
TEST(DbFile, AnUnflushedCloseLeavesALoggedFilesPagesToTheCheckpoint) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  struct Case {
    const char* name;
    uint32_t flags;
    bool unflushed;
    bool writtenByClose;
  };
  for (const Case& c : {Case{"dp00.mds", kDirectoryFile, true, false},
                        Case{"dq00.mds", kDirectoryFile & ~SSM_OPEN_AUTOCOMMIT, true, true},
                        Case{"dr00.mds", kDirectoryFile, false, true}}) {
    SCOPED_TRACE(c.name);
    SPC_DBF file = ScratchFile(c.name);
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb,
                         SSM_OPEN_CREATE | c.flags),
              MDS_RET_OK);
    const std::string_view marker = "a-page-not-yet-on-disk";
    ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes(marker), PutMode::kOverwrite).ok());
    ASSERT_EQ(c.unflushed ? Ssm_DbCloseUnflushed(inst.ctl(), &file, &fb)
                          : Ssm_DbClose(inst.ctl(), &file, &fb),
              MDS_RET_OK);
    EXPECT_EQ(file.db, nullptr);
    EXPECT_EQ(ReadWhole(inst.location() + c.name).find(marker) != std::string::npos,
              c.writtenByClose);
    ASSERT_EQ(Ssm_Checkpoint(inst.ctl(), &fb), MDS_RET_OK);
    EXPECT_NE(ReadWhole(inst.location() + c.name).find(marker), std::string::npos);
  }
}

TEST(DbFile, ClosedHandleIsDroppedEvenWhenTheCloseFails) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  SPC_DBF file = ScratchFile("dm00.mds");
  ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.dir(), &fb,
                       SSM_OPEN_CREATE | kDirectoryFile),
            MDS_RET_OK);
  ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k"), Bytes("dirty page"), PutMode::kOverwrite).ok());
  {
    // The close writes the file's dirty page back, and that write fails.
    FaultGuard fault(Fault::kWrite, 1, /*sticky=*/true);
    EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_SSM_DBFCLS);
    EXPECT_GT(fault.fired(), 0u);
  }
  EXPECT_EQ(fb.ICode, ENOSPC);
  EXPECT_EQ(file.db, nullptr);
  EXPECT_EQ(file.flags, SPC_DBF_CLOSE_FAILED);
  EXPECT_EQ(inst.spc()->openFiles, 0u);
  EXPECT_EQ(Ssm_DbClose(inst.ctl(), &file, &fb), MDS_RET_OK);  // nothing left to close
}

TEST(DbFile, PathTooLongIsRefused) {
  OpenInstance inst({.kind = ScratchKind::kPrivate});
  ASSERT_EQ(inst.rc(), MDS_RET_OK);
  MDS_FEEDBACK fb = NewFeedback();
  const std::string dir = inst.location() + std::string(280 - inst.location().size(), 'd') + "/";
  SPC_DBF file = ScratchFile("dd00.mds");
  EXPECT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, dir.c_str(), &fb, SSM_OPEN_CREATE),
            MDS_RET_SSM_DBFOPN);
  EXPECT_EQ(file.db, nullptr);
  EXPECT_EQ(inst.spc()->openFiles, 0u);
}

}  // namespace
}  // namespace mds::storage

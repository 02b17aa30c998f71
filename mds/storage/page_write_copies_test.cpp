// The restore of unfinished page copies. A child on a bare environment
// whose page writes are copied dies between a page's copy and its write in
// place; the copy it leaves is written back into a page that a write cut
// short left with the copy's head, or that the file ends before, and its
// copy file removed. A whole page, older or newer, stays as it is, as does
// a copy that does not match its checksum or whose file a living process
// holds. A copy whose write in place ended is never written back.
#include "mds/storage/page_write_copies.h"

#include <db.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mds/storage/fault_seams.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"

namespace mds::storage {
namespace {

constexpr uint32_t kPageSize = 16384;
constexpr int kRecords = 40;
constexpr char kFile[] = "t.mds";

// Opens a private environment with a cache alone in `location` and its
// B-tree file; page writes are copied when `copied`.
struct BareStore {
  DB_ENV* env = nullptr;
  DB* db = nullptr;
  BareStore(const std::string& location, bool copied) {
    if (db_env_create(&env, 0) != 0) return;
    if (copied) CopyPageWrites(env, location.c_str());
    // Logged, as a store is: each page write carries its changes' LSN.
    env->set_flags(env, DB_AUTO_COMMIT, 1);
    if (env->open(env, location.c_str(),
                  DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_LOCK | DB_INIT_TXN |
                      DB_PRIVATE,
                  0600) != 0 ||
        db_create(&db, env, 0) != 0) {
      return;
    }
    db->set_pagesize(db, kPageSize);
    if (db->open(db, nullptr, kFile, nullptr, DB_BTREE, DB_CREATE, 0600) != 0) {
      db->close(db, 0);
      db = nullptr;
    }
  }
  ~BareStore() {
    if (db != nullptr) db->close(db, 0);
    if (env != nullptr) CloseCopiedEnvironment(env);
  }
  // Every record's value made of `fill`; 0 or the library's code.
  int Fill(char fill) {
    for (int k = 0; k < kRecords; ++k) {
      char key[8];
      std::snprintf(key, sizeof key, "k%03d", k);
      std::string value(200, fill);
      DBT dk{};
      dk.data = key;
      dk.size = 4;
      DBT dv{};
      dv.data = value.data();
      dv.size = static_cast<uint32_t>(value.size());
      if (const int rc = db->put(db, nullptr, &dk, &dv, 0); rc != 0) return rc;
    }
    return 0;
  }
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> CopyFilesIn(const std::string& location) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(location)) {
    if (entry.path().filename().string().starts_with(kPageCopyFilePrefix)) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Where the one page the child changed lies in the file: the first page
// that differs between `a` and `b`.

class PageWriteCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      BareStore store(location_.path(), false);
      ASSERT_NE(store.db, nullptr);
      ASSERT_EQ(store.Fill('a'), 0);
    }
    before_ = Bytes(target());
    // A child changes every record and dies after the copy of the page's
    // write, before the write in place.
    const int child = mds::testing::RunInChild([&] {
      BareStore store(location_.path(), true);
      if (store.db == nullptr || store.Fill('b') != 0) return 1;
      ArmDeathInPageWrite(kPageSize, PageWriteStep::kBeforeWrite);
      store.db->sync(store.db, 0);
      return 2;
    });
    ASSERT_EQ(child, -1) << "the child did not die in its page write";
    ASSERT_EQ(Bytes(target()), before_) << "the page was written in place";
    const std::vector<std::string> copies = CopyFilesIn(location_.path());
    ASSERT_EQ(copies.size(), 1u);
    copy_ = copies[0];
  }
  void TearDown() override { mds::testing::RemoveEnvironmentsUnder(location_.path()); }

  std::string target() const { return location_.path() + kFile; }

  mds::testing::ScratchLocation location_;
  std::string before_;
  std::string copy_;
};

// What is done to the copy file or to the page before the restore, and
// whether the page then gets the copy and the copy file goes.
struct RestoreCase {
  const char* name;
  void (*prepare)(const std::string& copy, const std::string& target, int* held);
  bool written;
  bool copyRemoved;
};

void Nothing(const std::string&, const std::string&, int*) {}

// The page on the disk carries a later LSN than the copy (0: not logged).
void NewerPage(const std::string&, const std::string& target, int*) {
  const int fd = open(target.c_str(), O_RDWR);
  const uint32_t lsn[2] = {7, 100};
  const off_t size = lseek(fd, 0, SEEK_END);
  for (off_t at = kPageSize; at < size; at += kPageSize) (void)!pwrite(fd, lsn, sizeof lsn, at);
  close(fd);
}

// The page number the copy file's first slot names.
off_t CopiedPageAt(const std::string& copy) {
  const int fd = open(copy.c_str(), O_RDONLY);
  uint32_t pgno = 0;
  (void)!pread(fd, &pgno, sizeof pgno, 16);
  close(fd);
  return off_t{pgno} * kPageSize;
}

// The write in place cut short after its first 4 KB: the page's head is
// the copy's, its tail the older page's.
void TornPage(const std::string& copy, const std::string& target, int*) {
  std::string head(4096, '\0');
  const int from = open(copy.c_str(), O_RDONLY);
  (void)!pread(from, head.data(), head.size(), 4096);
  close(from);
  const int fd = open(target.c_str(), O_RDWR);
  (void)!pwrite(fd, head.data(), head.size(), CopiedPageAt(copy));
  close(fd);
}

// The file ends before the page (a write that would have grown it).
void FileEndsBeforePage(const std::string& copy, const std::string& target, int*) {
  (void)!truncate(target.c_str(), CopiedPageAt(copy));
}

// One byte of the copy's image flipped.
void DamagedCopy(const std::string& copy, const std::string&, int*) {
  const int fd = open(copy.c_str(), O_RDWR);
  char byte = 0;
  (void)!pread(fd, &byte, 1, 4096 + 5000);
  byte = static_cast<char>(~byte);
  (void)!pwrite(fd, &byte, 1, 4096 + 5000);
  close(fd);
}

// The copy file held as its writer holds it while it lives.
void HeldCopy(const std::string& copy, const std::string&, int* held) {
  *held = open(copy.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(*held, F_OFD_SETLK, &lock), 0);
}

// A copy of a torn page that is itself damaged.
void TornPageAndDamagedCopy(const std::string& copy, const std::string& target, int* held) {
  TornPage(copy, target, held);
  DamagedCopy(copy, target, held);
}

// A torn page whose copy file a living writer holds.
void TornPageHeldCopy(const std::string& copy, const std::string& target, int* held) {
  TornPage(copy, target, held);
  HeldCopy(copy, target, held);
}

const RestoreCase kCases[] = {
    {"TornPage", &TornPage, true, true},
    {"FileEndsBeforePage", &FileEndsBeforePage, true, true},
    // The write never began: the older page is whole, the recovery's.
    {"OlderWholePage", &Nothing, false, true},
    {"PageNewerThanCopy", &NewerPage, false, true},
    {"ChecksumFails", &TornPageAndDamagedCopy, false, true},
    {"HeldByALivingWriter", &TornPageHeldCopy, false, false},
};

TEST_F(PageWriteCopies, RestoreCompletesOnlyAPageAWriteCutShort) {
  // The case table runs on one child's copy each: the copy file is put
  // back as the child left it between cases.
  const std::string copyBytes = Bytes(copy_);
  for (const RestoreCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(copy_, std::ios::binary | std::ios::trunc) << copyBytes;
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << before_;
    int held = -1;
    c.prepare(copy_, target(), &held);
    const std::string prepared = Bytes(target());
    const off_t page = CopiedPageAt(copy_);

    EXPECT_EQ(RestoreUnfinishedPageWrites(location_.path().c_str()), 0);
    const std::string after = Bytes(target());
    if (c.written) {
      ASSERT_GE(after.size(), static_cast<size_t>(page + kPageSize)) << "no page written back";
      // The image the child was writing: its records' new values.
      EXPECT_NE(after.find(std::string(200, 'b')), std::string::npos);
      EXPECT_EQ(after.compare(page, kPageSize, copyBytes, 4096, kPageSize), 0);
    } else {
      EXPECT_EQ(after, prepared);
    }
    EXPECT_EQ(std::filesystem::exists(copy_), !c.copyRemoved);
    if (held >= 0) close(held);
  }
  // A restore that finds nothing to do leaves the location as it is.
  EXPECT_EQ(RestoreUnfinishedPageWrites(location_.path().c_str()), 0);
}

// A copy whose write in place is over stays out of the restore, even where
// the page on the disk is then older than the copy: an aborted change sets
// its page's LSN back, so the LSN alone cannot keep a stale copy out.
TEST(PageWriteCopiesOfEndedWrites, AreNeverWrittenBack) {
  mds::testing::ScratchLocation location;
  const std::string target = location.path() + kFile;
  {
    BareStore store(location.path(), false);
    ASSERT_NE(store.db, nullptr);
    ASSERT_EQ(store.Fill('a'), 0);
  }
  const std::string before = Bytes(target);
  // A child writes its changed pages out whole and dies after: its copy
  // file stays, every copy in it finished.
  const int child = mds::testing::RunInChild([&] {
    BareStore store(location.path(), true);
    if (store.db == nullptr || store.Fill('b') != 0 || store.db->sync(store.db, 0) != 0) return 1;
    raise(SIGKILL);
    return 2;
  });
  ASSERT_EQ(child, -1) << "the child was not killed";
  ASSERT_FALSE(Bytes(target) == before) << "the child's page writes did not reach the file";
  ASSERT_EQ(CopyFilesIn(location.path()).size(), 1u);

  std::ofstream(target, std::ios::binary | std::ios::trunc) << before;
  EXPECT_EQ(RestoreUnfinishedPageWrites(location.path().c_str()), 0);
  EXPECT_TRUE(Bytes(target) == before) << "a finished copy was written back";
  EXPECT_EQ(CopyFilesIn(location.path()), std::vector<std::string>{});
  mds::testing::RemoveEnvironmentsUnder(location.path());
}

// A write in place that fails partway (a full disk inside a sparse file)
// may leave the page new at its head: its copy stays unfinished, so that a
// process that dies before the page is written again leaves it to the
// restore to complete.
TEST(PageWriteCopiesOfFailedWrites, CompleteThePageTheFailureLeftPartWritten) {
  mds::testing::ScratchLocation location;
  const std::string target = location.path() + kFile;
  {
    BareStore store(location.path(), false);
    ASSERT_NE(store.db, nullptr);
    ASSERT_EQ(store.Fill('a'), 0);
  }
  const int child = mds::testing::RunInChild([&] {
    BareStore store(location.path(), true);
    if (store.db == nullptr || store.Fill('b') != 0) return 1;
    ArmDeathInPageWrite(kPageSize, PageWriteStep::kFailsInWrite);
    if (store.db->sync(store.db, 0) == 0) return 2;  // the write must fail
    raise(SIGKILL);
    return 3;
  });
  ASSERT_EQ(child, -1) << "the child's page write did not fail, or it was not killed";
  const std::vector<std::string> copies = CopyFilesIn(location.path());
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = Bytes(copies[0]);
  std::string image;
  off_t page = -1;
  // The unfinished copy among the slots: its page is the one the failure cut.
  for (size_t slot = 0; slot + 4096 + kPageSize <= copy.size(); slot += 4096 + 65536) {
    uint64_t magic = 0;
    std::memcpy(&magic, copy.data() + slot, sizeof magic);
    if (magic == 0) continue;
    uint32_t pgno = 0;
    std::memcpy(&pgno, copy.data() + slot + 16, sizeof pgno);
    page = off_t{pgno} * kPageSize;
    image = copy.substr(slot + 4096, kPageSize);
  }
  ASSERT_GE(page, 0) << "no copy was left unfinished";
  ASSERT_NE(Bytes(target).compare(page, kPageSize, image), 0);

  EXPECT_EQ(RestoreUnfinishedPageWrites(location.path().c_str()), 0);
  EXPECT_EQ(Bytes(target).compare(page, kPageSize, image), 0) << "the part-written page stays";
  EXPECT_EQ(CopyFilesIn(location.path()), std::vector<std::string>{});
  mds::testing::RemoveEnvironmentsUnder(location.path());
}

}  // namespace
}  // namespace mds::storage

// The restore of unfinished page copies. A child on a bare environment
// whose page writes are copied dies between a page's copy and its write in
// place; the copy it leaves is then written back into the page, and its
// copy file removed, unless the page on the disk is newer than the copy,
// the copy does not match its checksum, or a living process holds the
// copy file. A copy whose write in place ended is never written back.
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
    if (env->open(env, location.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0600) != 0 ||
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
size_t FirstChangedPage(const std::string& a, const std::string& b) {
  for (size_t page = 0; (page + 1) * kPageSize <= std::min(a.size(), b.size()); ++page) {
    if (a.compare(page * kPageSize, kPageSize, b, page * kPageSize, kPageSize) != 0) return page;
  }
  return SIZE_MAX;
}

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

const RestoreCase kCases[] = {
    {"Unfinished", &Nothing, true, true},
    {"PageNewerThanCopy", &NewerPage, false, true},
    {"ChecksumFails", &DamagedCopy, false, true},
    {"HeldByALivingWriter", &HeldCopy, false, false},
};

TEST_F(PageWriteCopies, RestoreWritesBackOnlyAWholeUnfinishedCopyOfAnOlderPage) {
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

    EXPECT_EQ(RestoreUnfinishedPageWrites(location_.path().c_str()), 0);
    const std::string after = Bytes(target());
    if (c.written) {
      const size_t page = FirstChangedPage(prepared, after);
      ASSERT_NE(page, SIZE_MAX) << "no page written back";
      // The image the child was writing: its records' new values.
      EXPECT_NE(after.find(std::string(200, 'b')), std::string::npos);
      EXPECT_EQ(after.compare(page * kPageSize, kPageSize, copyBytes, 4096, kPageSize), 0);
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

}  // namespace
}  // namespace mds::storage

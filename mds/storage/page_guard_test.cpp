// A damaged page of a store file is refused as it is read: the record or
// cursor call answers kDamagedPage and names the page and the file, the
// environment stays whole (other files and later calls work), and the
// page is refused again each time. Files made before page checksums keep
// what they were made with and are still guarded against pages of zeros.
#include "mds/storage/page_guard.h"

#include <db.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"
#include "spi/byte_order.h"

namespace mds::storage {
namespace {

using mds::testing::Bytes;
using mds::testing::NewFeedback;
using mds::testing::ScratchFile;
using mds::testing::ScratchInstance;

constexpr uint32_t kPageSize = 4096;
constexpr int kRecords = 600;  // some twenty leaf pages

std::string Key(int i) { return "key" + std::to_string(100000 + i); }
std::string Value(int i) { return std::string(40, static_cast<char>('a' + i % 26)); }

std::vector<uint8_t> ReadPage(const std::string& path, uint32_t page) {
  std::vector<uint8_t> bytes(kPageSize);
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), off_t{page} * kPageSize), kPageSize);
  close(fd);
  return bytes;
}

void WritePage(const std::string& path, uint32_t page, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t{page} * kPageSize), kPageSize);
  close(fd);
}

uint32_t PagesOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const off_t size = lseek(fd, 0, SEEK_END);
  close(fd);
  return static_cast<uint32_t>(size / kPageSize);
}

// A private instance with one B-tree file of kRecords records, made with
// or without page checksums (the latter as a file made before them, through
// a handle of its own).
class GuardedFile : public ::testing::Test {
 protected:
  void Make(bool checksums) {
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst_.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    path_ = inst_.location() + "rows.mds";
    if (checksums) {
      SPC_DBF made = ScratchFile("rows.mds");
      ASSERT_EQ(Open(&made, SSM_OPEN_CREATE), MDS_RET_OK);
      Fill(&made);
      ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &made, &fb), MDS_RET_OK);
    } else {
      DB_ENV* env = EnvOfInstance(inst_.ctl());
      DB* db = nullptr;
      ASSERT_EQ(db_create(&db, env, 0), 0);
      ASSERT_EQ(db->set_pagesize(db, kPageSize), 0);
      ASSERT_EQ(db->open(db, nullptr, "rows.mds", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT, 0), 0);
      for (int i = 0; i < kRecords; ++i) {
        const std::string k = Key(i), v = Value(i);
        DBT key{const_cast<char*>(k.data()), static_cast<u_int32_t>(k.size())};
        DBT value{const_cast<char*>(v.data()), static_cast<u_int32_t>(v.size())};
        ASSERT_EQ(db->put(db, nullptr, &key, &value, 0), 0);
      }
      ASSERT_EQ(db->close(db, 0), 0);
    }
    Reopen();
  }

  // A new environment, whose cache holds none of the file's pages.
  void Reopen() {
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK) << fb.MdsTxt;
    ASSERT_EQ(inst_.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
  }

  int32_t Open(SPC_DBF* file, uint32_t flags = 0) {
    MDS_FEEDBACK fb = NewFeedback();
    return Ssm_DbOpen(inst_.ctl(), file, nullptr, kPageSize, inst_.location().c_str(), &fb,
                      SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT | flags);
  }

  void Fill(SPC_DBF* file) {
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_TRUE(RecordPut(file, nullptr, Bytes(Key(i)), Bytes(Value(i)), PutMode::kOverwrite).ok());
    }
  }

  // Reads every record by a cursor walk: kOk when all came back, else the
  // answer that stopped the walk (a walk that ends early is kNotFound).
  DbAnswer Walk(SPC_DBF* file) {
    Cursor cursor;
    DbAnswer a = cursor.Open(file, nullptr);
    int read = 0;
    uint8_t key[64];
    uint8_t value[64];
    while (a.ok()) {
      a = cursor.Get(read == 0 ? CursorMove::kFirst : CursorMove::kNext, key, nullptr, value,
                     nullptr);
      if (a.ok()) ++read;
    }
    if (a.outcome == Outcome::kNotFound && read == kRecords) return AnswerOf(0);
    return a;
  }

  static DbAnswer AnswerOf(int code) { return {code == 0 ? Outcome::kOk : Outcome::kFailed, code}; }

  ScratchInstance inst_{{.kind = mds::testing::ScratchKind::kPrivate}};
  std::string path_;
};

// A leaf page in the middle of the file: its first record's key is looked
// up to reach it by key as well.
uint32_t MiddlePage(const std::string& path) { return PagesOf(path) / 2; }

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
  bool withoutChecksums;  // also refused by the layout check of a file without them
};

const Damage kDamages[] = {
    {"zeroed", [](std::vector<uint8_t>& p) { std::fill(p.begin(), p.end(), 0); }, true},
    {"another page's number", [](std::vector<uint8_t>& p) { spi::PutLE32(p.data() + 8, 1); }, true},
    {"no page type of the file", [](std::vector<uint8_t>& p) { p[25] = 13; }, true},
    {"an item past the page's end",
     [](std::vector<uint8_t>& p) { spi::PutLE16(p.data() + 26, kPageSize - 1); }, true},
    {"items overlapping the index", [](std::vector<uint8_t>& p) { spi::PutLE16(p.data() + 22, 27); },
     true},
    // An empty item of its own, whole in itself, in the free space between
    // the index and the items.
    {"an item in the free space",
     [](std::vector<uint8_t>& p) {
       const uint16_t itemsStart = spi::GetLE16(p.data() + 22);
       spi::PutLE16(p.data() + itemsStart - 3, 0);
       p[itemsStart - 1] = 1;
       spi::PutLE16(p.data() + 26, itemsStart - 3);
     },
     true},
    {"bytes of a record changed",
     [](std::vector<uint8_t>& p) {
       for (std::size_t i = kPageSize - 1024; i < kPageSize; ++i) p[i] ^= 0x5A;
     },
     false},
    {"one bit", [](std::vector<uint8_t>& p) { p[kPageSize / 2] ^= 0x01; }, false},
};

TEST_F(GuardedFile, EachDamageOfAPageIsRefusedAndTheEnvironmentStaysWhole) {
  Make(/*checksums=*/true);
  const uint32_t page = MiddlePage(path_);
  const std::vector<uint8_t> sound = ReadPage(path_, page);
  EXPECT_TRUE(PageIsSound(sound, page, PageCheck::kChecksum));
  EXPECT_TRUE(PageIsSound(ReadPage(path_, 0), 0, PageCheck::kChecksum));
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> damaged = sound;
    d.apply(damaged);
    EXPECT_FALSE(PageIsSound(damaged, page, PageCheck::kChecksum));
    WritePage(path_, page, damaged);
    Reopen();

    SPC_DBF file = ScratchFile("rows.mds");
    ASSERT_EQ(Open(&file), MDS_RET_OK);
    for (int pass = 0; pass < 2; ++pass) {  // refused again, never taken in
      const DbAnswer walked = Walk(&file);
      EXPECT_EQ(walked.outcome, Outcome::kFailed);
      EXPECT_EQ(walked.code, kDamagedPage);
    }
    MDS_FEEDBACK fb = NewFeedback();
    Ssm_SetDbError(kDamagedPage, &fb);
    EXPECT_EQ(std::string(fb.IntTxt),
              "SRet=" + std::to_string(kDamagedPage) + " page " + std::to_string(page) +
                  " of rows.mds is damaged");
    // The environment is whole: the other pages are read, and a write works.
    uint8_t value[64];
    uint32_t length = 0;
    EXPECT_TRUE(RecordGet(&file, nullptr, Bytes(Key(0)), value, &length).ok());
    EXPECT_TRUE(RecordPut(&file, nullptr, Bytes("zz"), Bytes("v"), PutMode::kOverwrite).ok());
    EXPECT_TRUE(RecordDelete(&file, nullptr, Bytes("zz")).ok());
    ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);
    Reopen();
    WritePage(path_, page, sound);
  }
  Reopen();
  SPC_DBF file = ScratchFile("rows.mds");
  ASSERT_EQ(Open(&file), MDS_RET_OK);
  EXPECT_TRUE(Walk(&file).ok());
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);
}

TEST_F(GuardedFile, AFileMadeWithoutChecksumsOpensAndIsGuardedAgainstItsLayout) {
  Make(/*checksums=*/false);
  SPC_DBF file = ScratchFile("rows.mds");
  ASSERT_EQ(Open(&file), MDS_RET_OK);
  uint32_t flags = 0;
  ASSERT_EQ(file.db->get_flags(file.db, &flags), 0);
  EXPECT_EQ(flags & DB_CHKSUM, 0u) << "the file keeps what it was made with";
  EXPECT_TRUE(Walk(&file).ok());
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);

  const uint32_t page = MiddlePage(path_);
  const std::vector<uint8_t> sound = ReadPage(path_, page);
  EXPECT_TRUE(PageIsSound(sound, page, PageCheck::kLayout));
  for (const Damage& d : kDamages) {
    if (!d.withoutChecksums) continue;
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> damaged = sound;
    d.apply(damaged);
    EXPECT_FALSE(PageIsSound(damaged, page, PageCheck::kLayout));
    WritePage(path_, page, damaged);
    Reopen();
    ASSERT_EQ(Open(&file), MDS_RET_OK);
    EXPECT_EQ(Walk(&file).code, kDamagedPage);
    ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);
  }
  WritePage(path_, page, sound);
}

// Each page the check read and found whole is taken by the library without
// a second pass over its checksum. A read that spoils the checksum of every
// page of the file right after the check passed it shows it: a second pass
// would refuse the page and end the environment. The walk runs in a child,
// which takes the read hook and such an environment with it.
int spoiledFd = -1;
ssize_t ReadThenSpoilTheChecksum(int fd, void* buffer, size_t size, off_t offset) {
  const ssize_t got = GuardedPread(fd, buffer, size, offset);
  if (fd == spoiledFd && offset != 0 && got == static_cast<ssize_t>(size)) {
    static_cast<uint8_t*>(buffer)[28] ^= 0xff;  // the checksum's first byte
  }
  return got;
}

TEST_F(GuardedFile, TheLibraryTakesEachPageTheCheckFoundWholeWithoutCheckingItAgain) {
  Make(/*checksums=*/true);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK);
  enum : int { kTakenOnce = 10, kCheckedAgain, kNoStart };
  const int answer = mds::testing::RunInChild([&] {
    ScratchInstance reader(inst_.sharedLocation(), {.kind = mds::testing::ScratchKind::kPrivate});
    MDS_FEEDBACK childFb = NewFeedback();
    SPC_DBF file = ScratchFile("rows.mds");
    if (reader.Open(&childFb) != MDS_RET_OK ||
        Ssm_DbOpen(reader.ctl(), &file, nullptr, kPageSize, reader.location().c_str(), &childFb,
                   SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT) != MDS_RET_OK ||
        file.db->fd(file.db, &spoiledFd) != 0 ||
        db_env_set_func_pread(&ReadThenSpoilTheChecksum) != 0) {
      return kNoStart;
    }
    return Walk(&file).ok() ? kTakenOnce : kCheckedAgain;
  });
  EXPECT_EQ(answer, kTakenOnce);
}

// A cursor walk over rows.mds through a handle of the library's own, which
// the store did not open, in `reader`'s environment: how it ended.
// `beforeTheWalk` is handed the open handle and may call the walk off.
enum WalkEnd : int { kWalked = 10, kEnvironmentEnded, kPageRefused, kOtherFailure, kNoStart };
int WalkThroughAHandleOfTheLibrarys(ScratchInstance& reader,
                                    const std::function<bool(DB*)>& beforeTheWalk = {}) {
  DB* db = nullptr;
  DBC* cursor = nullptr;
  if (db_create(&db, EnvOfInstance(reader.ctl()), 0) != 0 ||
      db->open(db, nullptr, "rows.mds", nullptr, DB_BTREE, DB_AUTO_COMMIT, 0) != 0 ||
      (beforeTheWalk && !beforeTheWalk(db)) || db->cursor(db, nullptr, &cursor, 0) != 0) {
    return kNoStart;
  }
  DBT key{};
  DBT value{};
  int rc = 0;
  while ((rc = cursor->get(cursor, &key, &value, DB_NEXT)) == 0) {
  }
  return rc == DB_NOTFOUND      ? kWalked
         : rc == DB_RUNRECOVERY ? kEnvironmentEnded
         : rc == kDamagedPage   ? kPageRefused
                                : kOtherFailure;
}

// Flips one bit of the middle page of the file at `path`: its number.
uint32_t DamageTheMiddlePage(const std::string& path) {
  const uint32_t page = MiddlePage(path);
  std::vector<uint8_t> damaged = ReadPage(path, page);
  damaged[kPageSize / 2] ^= 0x01;
  WritePage(path, page, damaged);
  return page;
}

// The check goes by descriptor, which a later handle on a file of the same
// environment shares. A page of a file the store does not have open, read
// through a handle of another's (recovery's, or any other), is not looked
// at by the check, and the library still checks its checksum: a damaged
// one ends the environment, as the library does. The walk runs in a child,
// which takes the ended environment with it.
TEST_F(GuardedFile, PagesReadOutsideTheCheckKeepTheLibrarysOwnCheck) {
  Make(/*checksums=*/true);
  DamageTheMiddlePage(path_);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK);
  const int answer = mds::testing::RunInChild([&]() -> int {
    ScratchInstance reader(inst_.sharedLocation(), {.kind = mds::testing::ScratchKind::kPrivate});
    MDS_FEEDBACK childFb = NewFeedback();
    if (reader.Open(&childFb) != MDS_RET_OK) return kNoStart;
    return WalkThroughAHandleOfTheLibrarys(reader);
  });
  EXPECT_EQ(answer, kEnvironmentEnded);
}

// A handle of another's on a file the store has open reads through the
// store's descriptor: the check refuses a damaged page before the library
// takes it, and the environment stays whole.
TEST_F(GuardedFile, AHandleOfAnothersOnAFileTheStoreHasOpenIsChecked) {
  Make(/*checksums=*/true);
  DamageTheMiddlePage(path_);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK);
  const int answer = mds::testing::RunInChild([&]() -> int {
    ScratchInstance reader(inst_.sharedLocation(), {.kind = mds::testing::ScratchKind::kPrivate});
    MDS_FEEDBACK childFb = NewFeedback();
    SPC_DBF file = ScratchFile("rows.mds");
    if (reader.Open(&childFb) != MDS_RET_OK ||
        Ssm_DbOpen(reader.ctl(), &file, nullptr, kPageSize, reader.location().c_str(), &childFb,
                   SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT) != MDS_RET_OK) {
      return kNoStart;
    }
    return WalkThroughAHandleOfTheLibrarys(reader);
  });
  EXPECT_EQ(answer, kPageRefused);
}

// The mark that spares the library its own pass belongs to this thread's
// last read, and only to a read that compared the page's checksum. A
// wrapper of the read hook may read twice into one buffer: a page of a
// guarded file first, then the damaged page of a file the store does not
// have open, through the hook or past it. The library must check that
// page itself and end the environment, whatever the first read left.
struct TwoReads {
  const char* what;
  uint32_t (*guardedPage)(const std::string& path);  // the first read's
  void (*spoil)(std::vector<uint8_t>& page);  // done to it on disk once the file is open
  bool secondThroughTheHook;
};

const TwoReads kTwoReads[] = {
    {"ASoundPageThenThroughTheHook", [](const std::string&) { return 1u; },
     [](std::vector<uint8_t>&) {}, true},
    {"ARefusedPageThenPastTheHook", MiddlePage,
     [](std::vector<uint8_t>& p) { p[kPageSize / 2] ^= 0x01; }, false},
    {"AMetaPageThatCarriesNoChecksumThenPastTheHook", [](const std::string&) { return 0u; },
     [](std::vector<uint8_t>& p) { p[26] ^= 0x01; }, false},  // its checksum flag off
    {"AMetaPageThatNamesAnEncryptionAlgorithmThenPastTheHook",
     [](const std::string&) { return 0u; }, [](std::vector<uint8_t>& p) { p[24] = 1; }, false},
};

void PrintTo(const TwoReads& reads, std::ostream* out) { *out << reads.what; }

// What the read wrapper of a child works with.
struct TwoReadsAtHand {
  const TwoReads* reads = nullptr;
  int guardedFd = -1;
  uint32_t guardedPage = 0;
  int plainFd = -1;
  uint32_t damagedPage = 0;
};
TwoReadsAtHand twoReads;

ssize_t ReadTwiceIntoOneBuffer(int fd, void* buffer, size_t size, off_t offset) {
  if (fd != twoReads.plainFd || offset != off_t{twoReads.damagedPage} * kPageSize) {
    return GuardedPread(fd, buffer, size, offset);
  }
  (void)GuardedPread(twoReads.guardedFd, buffer, size, off_t{twoReads.guardedPage} * kPageSize);
  return twoReads.reads->secondThroughTheHook ? GuardedPread(fd, buffer, size, offset)
                                              : pread(fd, buffer, size, offset);
}

// One environment a case: a checksum failure the library met is logged,
// and stops the next recovery.
class MarkOfAnotherRead : public GuardedFile, public ::testing::WithParamInterface<TwoReads> {};

TEST_P(MarkOfAnotherRead, NeverSparesADamagedPageTheLibrarysCheck) {
  Make(/*checksums=*/true);
  SPC_DBF other = ScratchFile("other.mds");
  ASSERT_EQ(Open(&other, SSM_OPEN_CREATE), MDS_RET_OK);
  Fill(&other);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &other, &fb), MDS_RET_OK);
  ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK);
  const std::string otherPath = inst_.location() + "other.mds";
  twoReads = {.reads = &GetParam(),
              .guardedPage = GetParam().guardedPage(otherPath),
              .damagedPage = DamageTheMiddlePage(path_)};
  std::vector<uint8_t> spoiled = ReadPage(otherPath, twoReads.guardedPage);
  GetParam().spoil(spoiled);
  const int answer = mds::testing::RunInChild([&]() -> int {
    ScratchInstance reader(inst_.sharedLocation(), {.kind = mds::testing::ScratchKind::kPrivate});
    MDS_FEEDBACK childFb = NewFeedback();
    SPC_DBF guarded = ScratchFile("other.mds");
    if (reader.Open(&childFb) != MDS_RET_OK ||
        Ssm_DbOpen(reader.ctl(), &guarded, nullptr, kPageSize, reader.location().c_str(),
                   &childFb, SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT) != MDS_RET_OK ||
        guarded.db->fd(guarded.db, &twoReads.guardedFd) != 0) {
      return kNoStart;
    }
    WritePage(otherPath, twoReads.guardedPage, spoiled);
    return WalkThroughAHandleOfTheLibrarys(reader, [](DB* db) {
      return db->fd(db, &twoReads.plainFd) == 0 && twoReads.plainFd != twoReads.guardedFd &&
             db_env_set_func_pread(&ReadTwiceIntoOneBuffer) == 0;
    });
  });
  // Either check may meet the damaged page: the library's, or the store's
  // own where the walk's descriptor is a number the store's check already
  // watches (descriptor numbers are reused, and the store's threads open
  // and close files of their own meanwhile). What must never happen is a
  // walk that gets past it.
  EXPECT_TRUE(answer == kEnvironmentEnded || answer == kPageRefused) << "walk ended with " << answer;
}

INSTANTIATE_TEST_SUITE_P(EachFirstRead, MarkOfAnotherRead, ::testing::ValuesIn(kTwoReads),
                         [](const ::testing::TestParamInfo<TwoReads>& info) {
                           return std::string(info.param.what);
                         });

// A page taken without the second pass lies in the cache as the library's
// own check leaves a page: the checksum's place cleared.
TEST_F(GuardedFile, APageTakenWithoutASecondPassLiesInTheCacheAsTheLibrarysCheckLeavesIt) {
  Make(/*checksums=*/true);
  SPC_DBF file = ScratchFile("rows.mds");
  ASSERT_EQ(Open(&file), MDS_RET_OK);
  ASSERT_TRUE(Walk(&file).ok());
  DB_MPOOLFILE* pool = file.db->get_mpf(file.db);
  int cached = 0;
  for (db_pgno_t pageNumber = 1; pageNumber < PagesOf(path_); ++pageNumber) {
    void* page = nullptr;
    ASSERT_EQ(pool->get(pool, &pageNumber, nullptr, 0, &page), 0);
    const auto* bytes = static_cast<const uint8_t*>(page);
    if (bytes[25] != 0) {  // a page in use: its type
      ++cached;
      EXPECT_EQ(spi::GetLE32(bytes + 28), 0u) << "page " << pageNumber;
    }
    ASSERT_EQ(pool->put(pool, page, DB_PRIORITY_UNCHANGED, 0), 0);
  }
  EXPECT_GT(cached, 10);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);
}

// A unit of work that deletes its way into a damaged page fails there, and
// is undone. Emptied pages are unlinked from their neighbours, and the
// library ends the environment when a neighbour cannot be read: the answer
// names the page all the same, and the store recovers at its next open. The
// unit runs in a child, which takes what the library leaves of an
// environment it ended.
TEST_F(GuardedFile, DeletesThatMeetADamagedPageAreUndone) {
  Make(/*checksums=*/true);
  const uint32_t page = MiddlePage(path_);
  std::vector<uint8_t> damaged = ReadPage(path_, page);
  std::fill(damaged.begin(), damaged.end(), 0);
  WritePage(path_, page, damaged);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst_.Close(&fb), MDS_RET_OK);
  const std::string named = " page " + std::to_string(page) + " of rows.mds is damaged";
  enum : int { kNamed = 10, kUnnamed, kNoFailure, kNoStart };
  const int answer = mds::testing::RunInChild([&] {
    ScratchInstance writer(inst_.sharedLocation(), {.kind = mds::testing::ScratchKind::kPrivate});
    MDS_FEEDBACK childFb = NewFeedback();
    SPC_DBF file = ScratchFile("rows.mds");
    SPC_TXN txn{};
    if (writer.Open(&childFb) != MDS_RET_OK ||
        Ssm_DbOpen(writer.ctl(), &file, nullptr, kPageSize, writer.location().c_str(), &childFb,
                   SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT) != MDS_RET_OK ||
        Ssm_TxnBegin(writer.ctl(), &txn, &childFb, 0) != MDS_RET_OK) {
      return kNoStart;
    }
    DbAnswer a{Outcome::kOk, 0};
    for (int i = 0; i < kRecords && a.ok(); ++i) a = RecordDelete(&file, &txn, Bytes(Key(i)));
    if (a.ok()) return kNoFailure;
    Ssm_SetDbError(a.code, &childFb);
    const bool isNamed = std::string(childFb.IntTxt).ends_with(named) &&
                         (a.code == kDamagedPage || a.code == DB_RUNRECOVERY);
    std::fprintf(stderr, "the deletes answered: %s\n", childFb.IntTxt);
    Ssm_TxnEnd(writer.ctl(), &txn, &childFb, SSM_TXN_ABORT);
    return isNamed ? kNamed : kUnnamed;
  });
  EXPECT_EQ(answer, kNamed);

  ASSERT_EQ(inst_.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
  SPC_DBF file = ScratchFile("rows.mds");
  ASSERT_EQ(Open(&file), MDS_RET_OK);
  uint8_t value[64];
  uint32_t length = 0;
  EXPECT_TRUE(RecordGet(&file, nullptr, Bytes(Key(0)), value, &length).ok())
      << "the unit of work was not undone";
  EXPECT_EQ(Walk(&file).code, kDamagedPage);
  ASSERT_EQ(Ssm_DbClose(inst_.ctl(), &file, &fb), MDS_RET_OK);
}

}  // namespace
}  // namespace mds::storage

// A store whose log or whose files' first pages were damaged or lost, after
// a crash or after a clean end. An open that would drop committed work (a
// whole record past damage in the log, or a page whose change no log file
// holds any more) is refused with a code that names the log file; a torn
// last write, as a crash leaves one, is dropped and the store opens with
// every unit committed before it. A recovery that fails over a damaged first page names
// the file, and one that meets a full disk says so.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/env_settings.h"
#include "mds/storage/recovery_checks.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_files.h"

namespace mds::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kUnits = 10;
constexpr int32_t kRowsPerUnit = 50;
const std::string kLog = "log.0000000001";

DocRow Row(int32_t id) {
  const bool lob = id % 10 == 0;
  return {.id = id, .name = "g" + std::to_string(id), .lobNull = !lob,
          .lobLength = lob ? 3000u : 0u, .lobSeed = static_cast<uint8_t>(id)};
}

std::vector<DocRow> FirstUnits(int32_t units) {
  std::vector<DocRow> rows;
  for (int32_t id = 1; id <= units * kRowsPerUnit; ++id) rows.push_back(Row(id));
  return rows;
}

enum class End : uint8_t { kCrash, kClean };

// A store with kUnits committed units, ended cleanly or killed with a
// unit open; made once per process for each end.
const std::string& BaseStore(End end) {
  static ScratchLocation* root = new ScratchLocation;  // removed at exit below
  static bool removeAtExit = (std::atexit([] { delete root; }), true);
  (void)removeAtExit;
  auto make = [](const std::string& at, End how) {
    fs::create_directory(at);
    if (!DocStore::Create(at).empty()) return std::string();
    const int status = RunInChild([&] {
      DocStore store;
      if (!store.Open(at).empty()) return 1;
      for (int32_t unit = 0; unit < kUnits; ++unit) {
        if (store.Begin() >= 2) return 2;
        for (int32_t i = 1; i <= kRowsPerUnit; ++i) {
          if (store.Insert(Row(unit * kRowsPerUnit + i)) >= 2) return 3;
        }
        if (store.Commit() >= 2) return 4;
      }
      if (how == End::kClean) return store.Close().empty() ? 0 : 5;
      store.Begin();
      store.Insert(Row(kUnits * kRowsPerUnit + 1));
      raise(SIGKILL);
      return 6;
    });
    return status == (how == End::kClean ? 0 : -1) ? at : std::string();
  };
  static const std::string crashed = make(root->path() + "crashed/", End::kCrash);
  static const std::string clean = make(root->path() + "clean/", End::kClean);
  return end == End::kCrash ? crashed : clean;
}

// A copy of the base store of `end` in `scratch`: its location, or empty
// when the base store could not be made.
std::string CopyOfBase(End end, const ScratchLocation& scratch) {
  const std::string& base = BaseStore(end);
  if (base.empty()) return "";
  const std::string location = scratch.path() + "store/";
  CopyStore(base, location);
  return location;
}

// Where the written part of a log file ends (its unwritten tail is a hole).
off_t WrittenEnd(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  close(fd);
  return hole;
}

void Overwrite(const std::string& path, off_t at, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::vector<uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 rng(97);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// The log's records, as the library links them: each header holds the
// offset of the record before it and its own length. The offset after the
// last one.
off_t EndOfRecords(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  uint32_t header[2] = {};
  off_t at = 0;
  for (;;) {
    if (pread(fd, header, sizeof header, at) != sizeof header || header[1] <= 12) break;
    uint32_t next[2] = {};
    const off_t after = at + header[1];
    if (pread(fd, next, sizeof next, after) != sizeof next || next[0] != at || next[1] <= 12) {
      at = after;
      break;
    }
    at = after;
  }
  close(fd);
  return at;
}

struct Damage {
  const char* name;
  void (*apply)(const std::string& location);
};

const Damage kDamagesToTheLog[] = {
    {"RandomBytesInTheMiddle",
     [](const std::string& location) {
       const std::string log = location + kLog;
       Overwrite(log, WrittenEnd(log) / 2, RandomBytes(1024));
     }},
    {"ZeroedStart",
     [](const std::string& location) {
       Overwrite(location + kLog, 0, std::vector<uint8_t>(4096, 0));
     }},
    {"Missing", [](const std::string& location) { fs::remove(location + kLog); }},
};

// A write the crash cut short: part of a record after the last whole one.
void TearLastWrite(const std::string& location) {
  const std::string log = location + kLog;
  const off_t end = EndOfRecords(log);
  std::vector<uint8_t> part = RandomBytes(300);
  const uint32_t header[2] = {0, 2000};  // longer than what stands
  std::memcpy(part.data(), header, sizeof header);
  Overwrite(log, end, part);
}

// The open's answer, and the rows when it opened.
struct Opened {
  std::string answer;
  std::size_t rows = 0;
  std::string differs;
};

Opened OpenAndRead(const std::string& location, int32_t units) {
  Opened opened;
  DocStore store;
  opened.answer = store.Open(location);
  if (!opened.answer.empty()) return opened;
  std::string error;
  opened.rows = store.ReadAll(&error).size();
  opened.differs = error.empty() ? store.Differs(FirstUnits(units)) : error;
  store.Close();
  return opened;
}

struct LogCase {
  End end;
  Damage damage;
};

void PrintTo(const LogCase& c, std::ostream* os) {
  *os << (c.end == End::kCrash ? "AfterACrash_" : "AfterACleanEnd_") << c.damage.name;
}

class DamagedLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(DamagedLog, IsRefusedWithACodeNamingTheLog) {
  ScratchLocation scratch;
  const std::string location = CopyOfBase(GetParam().end, scratch);
  ASSERT_FALSE(location.empty()) << "the base store could not be made";
  GetParam().damage.apply(location);
  const Opened opened = OpenAndRead(location, kUnits);
  EXPECT_NE(opened.answer.find("rc 1012"), std::string::npos) << opened.answer;
  EXPECT_NE(opened.answer.find(kLog), std::string::npos) << opened.answer;
  // Refused again, not recovered into a shorter store by the first try.
  EXPECT_EQ(OpenAndRead(location, kUnits).answer, opened.answer);
}

std::vector<LogCase> LogCases() {
  std::vector<LogCase> cases;
  for (End end : {End::kCrash, End::kClean}) {
    for (const Damage& damage : kDamagesToTheLog) cases.push_back({end, damage});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedLog, ::testing::ValuesIn(LogCases()),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

TEST(Recovery, DropsATornLastWriteAndKeepsEveryCommittedUnit) {
  ScratchLocation scratch;
  const std::string location = CopyOfBase(End::kCrash, scratch);
  ASSERT_FALSE(location.empty()) << "the base store could not be made";
  TearLastWrite(location);
  const Opened opened = OpenAndRead(location, kUnits);
  EXPECT_EQ(opened.answer, "");
  EXPECT_EQ(opened.differs, "") << opened.rows << " rows";
}

// The offsets of the log's first and last whole records, as the library
// links them, and the offset after the last one (where the library writes
// next: the log's end).
struct LogRecords {
  off_t last = 0;
  off_t end = 0;
};

LogRecords RecordsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  uint32_t header[2] = {};
  LogRecords records;
  for (off_t at = 0;;) {
    if (pread(fd, header, sizeof header, at) != sizeof header || header[1] <= 12) break;
    records.last = at;
    records.end = at + header[1];
    uint32_t next[2] = {};
    if (pread(fd, next, sizeof next, records.end) != sizeof next || next[0] != at) break;
    at = records.end;
  }
  close(fd);
  return records;
}

// The log position of the first page of a store file's last change set
// to `file`/`offset`.
void SetFirstPageChange(const std::string& path, uint32_t file, uint32_t offset) {
  const uint32_t lsn[2] = {file, offset};
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, lsn, sizeof lsn, 0), static_cast<ssize_t>(sizeof lsn));
  close(fd);
}

// What the look before a recovery finds in a store ended cleanly whose log
// or first pages were changed: a page may name the log's last record, but
// no position from the log's end on (the library writes its next record
// there, and its own flush refuses a page past its last record); whole
// records past the end tell of damage, bytes that are no linked records
// of a torn write, and a log whose end cannot be read stops the recovery.
TEST(Recovery, TheLookBeforeItTellsLostLogFromATornWrite) {
  using Kind = mds::storage::LostLog::Kind;
  struct Case {
    const char* name;
    void (*apply)(const std::string& location, const LogRecords& log);
    Kind kind;
    bool logUnopenable = false;  // the library's open of the log fails (EACCES)
  };
  const Case cases[] = {
      {"nothing changed", [](const std::string&, const LogRecords&) {}, Kind::kNone},
      {"a page at the last record",
       [](const std::string& location, const LogRecords& log) {
         SetFirstPageChange(location + "ebds.mds", 1, static_cast<uint32_t>(log.last));
       },
       Kind::kNone},
      {"a page at the log's end",
       [](const std::string& location, const LogRecords& log) {
         SetFirstPageChange(location + "ebds.mds", 1, static_cast<uint32_t>(log.end));
       },
       Kind::kDamaged},
      {"a page past the log's end",
       [](const std::string& location, const LogRecords& log) {
         SetFirstPageChange(location + "c00010101000100r00.mds", 1,
                            static_cast<uint32_t>(log.end) + 4096);
       },
       Kind::kDamaged},
      {"a page of a log file that is gone",
       [](const std::string& location, const LogRecords&) {
         SetFirstPageChange(location + "ds00.mds", 2, 28);
       },
       Kind::kMissing},
      {"headers that name no record before them after the end",
       [](const std::string& location, const LogRecords& log) {
         // Each of plausible length, none linked to the one before it.
         std::vector<uint8_t> bytes(64 * 64, 0xAB);
         for (std::size_t at = 0; at < bytes.size(); at += 64) {
           const uint32_t header[2] = {0xFFFFFFFFu, 64};
           std::memcpy(bytes.data() + at, header, sizeof header);
         }
         Overwrite(location + kLog, log.end, bytes);
       },
       Kind::kNone},
      {"linked records past a stretch of zeros after the end",
       [](const std::string& location, const LogRecords& log) {
         // The first record's only byte that is not zero is its length's
         // second: a look that passes over zeros must still stop in time.
         constexpr uint32_t kLength = 256;
         const std::size_t start = 3 * 4096 + 5;
         std::vector<uint8_t> bytes(start + 3 * kLength, 0);
         const auto first = static_cast<uint32_t>(log.end + start);
         const uint32_t headers[2][2] = {{0, kLength}, {first, kLength}};
         std::memcpy(bytes.data() + start, headers[0], sizeof headers[0]);
         std::memcpy(bytes.data() + start + kLength, headers[1], sizeof headers[1]);
         Overwrite(location + kLog, log.end, bytes);
       },
       Kind::kDamaged},
      {"a record of 16 MB past a stretch of zeros after the end",
       [](const std::string& location, const LogRecords& log) {
         // Its length's only byte that is not zero is the last of the four,
         // so the record starts seven bytes before the first byte that is
         // not zero. The log file is made long enough to hold it.
         constexpr uint32_t kLength = uint32_t{1} << 24;
         const off_t first = log.end + 3 * 4096 + 5;
         std::vector<uint8_t> header(8, 0), next(64, 0);
         const uint32_t words[2][2] = {{0, kLength}, {static_cast<uint32_t>(first), 64}};
         std::memcpy(header.data(), words[0], sizeof words[0]);
         std::memcpy(next.data(), words[1], sizeof words[1]);
         Overwrite(location + kLog, first, header);
         Overwrite(location + kLog, first + kLength, next);
       },
       Kind::kDamaged},
      {"a log the library cannot open", [](const std::string&, const LogRecords&) {},
       Kind::kUnread, true},
  };
  const mds::storage::EnvSettings settings =
      mds::storage::ChooseEnvSettings(CTL_TRANSACTIONAL | CTL_SMALL_DISK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchLocation scratch;
    const std::string location = CopyOfBase(End::kClean, scratch);
    ASSERT_FALSE(location.empty()) << "the base store could not be made";
    const LogRecords log = RecordsOf(location + kLog);
    ASSERT_GT(log.last, 0);
    c.apply(location, log);
    // In a child: a failed open of the library leaves its memory behind.
    const int found = RunInChild([&] {
      std::optional<FaultGuard> unopenable;
      if (c.logUnopenable) unopenable.emplace(Fault::kOpen, 1, /*sticky=*/true);
      const mds::storage::LostLog lost =
          mds::storage::FindLostLog(settings, location.c_str(), nullptr, nullptr);
      return static_cast<int>(lost.kind) * 10 + static_cast<int>(lost.logFile);
    });
    const int logFile = c.kind == Kind::kNone ? 0 : c.kind == Kind::kMissing ? 2 : 1;
    EXPECT_EQ(found, static_cast<int>(c.kind) * 10 + logFile) << "kind * 10 + log file";
  }
}

// 0 when the answer of an open of `location`, run in a child (a failed
// recovery leaves the library's memory behind, which the child takes
// with it), holds every one of `texts`; else 1, with the answer on
// standard error. With `noSpace` every write of the child fails as on a
// full disk.
int OpenAnswersInChild(const std::string& location, const std::vector<std::string>& texts,
                       bool noSpace = false) {
  return RunInChild([&] {
    std::optional<FaultGuard> full;
    if (noSpace) full.emplace(Fault::kWrite, 1, /*sticky=*/true);
    DocStore store;
    const std::string answer = store.Open(location);
    for (const std::string& text : texts) {
      if (answer.find(text) == std::string::npos) {
        std::fprintf(stderr, "answered: %s\n", answer.c_str());
        return 1;
      }
    }
    return 0;
  });
}

// The first page of a store file zeroed after a crash: the recovery that
// needs it fails, naming the file.
TEST(Recovery, NamesADamagedFirstPageItNeeds) {
  for (const char* file : {"ebds.mds", "ds00.mds", "c00010101000100k00.mds"}) {
    SCOPED_TRACE(file);
    ScratchLocation scratch;
    const std::string location = CopyOfBase(End::kCrash, scratch);
    ASSERT_FALSE(location.empty()) << "the base store could not be made";
    ASSERT_TRUE(fs::exists(location + file));
    Overwrite(location + file, 0, std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(OpenAnswersInChild(location, {"rc 1012", std::string("(") + file + ")"}), 0);
  }
}

// A recovery whose writes find no space: the answer says so, not only
// that the store needs recovery.
TEST(Recovery, ThatMeetsAFullDiskSaysSo) {
  ScratchLocation scratch;
  const std::string location = CopyOfBase(End::kCrash, scratch);
  ASSERT_FALSE(location.empty()) << "the base store could not be made";
  EXPECT_EQ(OpenAnswersInChild(location, {"rc 1012", std::strerror(ENOSPC)}, /*noSpace=*/true),
            0);
  // Once space is back, it opens whole.
  const Opened opened = OpenAndRead(location, kUnits);
  EXPECT_EQ(opened.answer, "");
  EXPECT_EQ(opened.differs, "");
}

}  // namespace
}  // namespace mds::testing

#include "mds/storage/recovery_checks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mds/storage/cipher_memory.h"
#include "mds/storage/env_handle.h"
#include "mds/storage/first_page.h"
#include "mds/storage/library_messages.h"
#include "mds/storage/log_tail.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

// A log record's header opens with the offset of the record before it in
// its file and its own length, header included; the smallest header (no
// encryption) is 12 bytes, and a record is longer than its header.
constexpr uint32_t kSmallestHeader = 12;

std::string LogFileName(uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "log.%010u", number);
  return name;
}

std::string LogFilePath(const char* location, uint32_t number) {
  std::string path = location;
  if (!path.ends_with('/')) path += '/';
  return path + LogFileName(number);
}

struct LogPosition {
  uint32_t file = 0;
  uint32_t offset = 0;
};

// Where the library's recovery would take the log to end: after the last
// record it can read, as a handle that opens only the log (no recovery,
// nothing written) finds it. 0, or the library's code when that handle
// could not be made or opened.
int LogEnd(const EnvSettings& s, const char* location, const EnvPassword* password,
           DB_ENV* passwordFrom, LogPosition* end) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  DB_ENV* env = nullptr;
  if (MakeHandle(s, location, password, passwordFrom, &fb, &env) != MDS_RET_OK) {
    return fb.ICode != 0 ? fb.ICode : ENOMEM;
  }
  int rc = env->open(env, location, DB_CREATE | DB_PRIVATE | DB_INIT_LOG, 0);
  if (rc == 0) KeepCipherOutOfCoreDumps(env);  // its close wipes the keys
  DB_LOG_STAT* stat = nullptr;
  if (rc == 0) rc = env->log_stat(env, &stat, 0);
  if (rc == 0) {
    *end = {stat->st_cur_file, stat->st_cur_offset};
    std::free(stat);
  }
  ReturnCipherForClose(env);
  env->close(env, 0);
  return rc;
}

uint32_t WordAt(const uint8_t* bytes, uint64_t at) {
  uint32_t w;
  std::memcpy(&w, bytes + at, sizeof w);
  return w;
}

// True when a record of plausible length starts at `at` and the record
// after it names `at` as the one before it.
bool LinkedRecordsAt(const uint8_t* bytes, uint64_t size, uint64_t at) {
  if (at + 8 > size) return false;
  const uint32_t length = WordAt(bytes, at + 4);
  if (length <= kSmallestHeader || length > size - at) return false;
  const uint64_t next = at + length;
  if (next + 8 > size) return false;
  const uint32_t nextLength = WordAt(bytes, next + 4);
  return WordAt(bytes, next) == at && nextLength > kSmallestHeader && nextLength <= size - next;
}

// The offset of the first byte of [from, to) that is not zero, or `to`.
// Whole blocks are compared at once: past a log's end lie zeros, written
// out where a plain copy or a file system that punches no holes left them
// (the holes themselves are passed over before this look).
uint64_t FirstNonZeroByte(const uint8_t* bytes, uint64_t from, uint64_t to) {
  static constexpr uint8_t kZeros[4096] = {};
  while (from < to && bytes[from] == 0 && to - from >= sizeof kZeros &&
         std::memcmp(bytes + from, kZeros, sizeof kZeros) == 0) {
    from += sizeof kZeros;
  }
  while (from < to && bytes[from] == 0) ++from;
  return from;
}

// True when a record linked as LinkedRecordsAt asks starts in [data, end)
// of the mapped file of `size` bytes. A record's length word, 4 bytes
// after its start, is never zero, so a start whose length word lies in a
// run of zeros is passed over without a look.
bool LinkedRecordsIn(const uint8_t* bytes, uint64_t size, uint64_t data, uint64_t end) {
  const uint64_t lengthWordsEnd = std::min(size, end + 7);
  for (uint64_t at = data; at < end; ++at) {
    const uint64_t nonZero = FirstNonZeroByte(bytes, at + 4, lengthWordsEnd);
    if (nonZero >= lengthWordsEnd) return false;
    // The first start whose length word takes in that byte.
    if (nonZero > at + 7) at = nonZero - 7;
    if (at >= end) return false;
    if (LinkedRecordsAt(bytes, size, at)) return true;
  }
  return false;
}

// True when whole records, linked as the library writes them, lie in the
// log file `path` from `from` on (the holes of a sparse file skipped).
bool RecordsFrom(const std::string& path, uint32_t from) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool found = false;
  if (fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(from)) {
    const auto size = static_cast<uint64_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const auto* bytes = static_cast<const uint8_t*>(map);
      for (off_t at = from; !found && at < st.st_size;) {
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0) break;
        found = LinkedRecordsIn(bytes, size, static_cast<uint64_t>(data),
                                static_cast<uint64_t>(hole));
        at = hole;
      }
      munmap(map, size);
    }
  }
  close(fd);
  return found;
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The greatest log file that a page of the open file `fd`, of pages of
// `pageSize` bytes, names as that of its last change (0 for none: a store
// that logs nothing). Each page opens with its change's log position.
uint32_t NewestLogOfPages(int fd, uint32_t pageSize) {
  uint32_t newest = 0;
  uint32_t lsnFile = 0;
  for (off_t at = 0; pread(fd, &lsnFile, sizeof lsnFile, at) == sizeof lsnFile; at += pageSize) {
    newest = std::max(newest, lsnFile);
  }
  return newest;
}

}  // namespace

LostLog FindLostLog(const EnvSettings& settings, const char* location,
                    const EnvPassword* password, DB_ENV* passwordFrom) {
  LostLog lost;
  const std::string newestName = NewestLogFile(location);
  constexpr std::size_t kDigitsAt = 4;  // after "log."
  const uint32_t newest =
      newestName.empty()
          ? 0
          : static_cast<uint32_t>(std::strtoul(newestName.c_str() + kDigitsAt, nullptr, 10));
  // The last change of every store file's first page, as its log records it.
  struct Change {
    LogPosition at;
    std::string file;
  };
  std::vector<Change> changes;
  for (const std::string& path : StoreFilesIn(location)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const FirstPage first = ReadFirstPage(fd);
    // With no log file at all, any page that a logged change wrote tells
    // of a log that was there: every page is looked at (the first pages
    // of files that did not grow keep the log position of their making).
    const uint32_t logOfPages =
        newest == 0 && first.known ? NewestLogOfPages(fd, first.pageSize) : 0;
    close(fd);
    if (logOfPages != 0) changes.push_back({{logOfPages, 0}, FileName(path)});
    if (first.known && first.lsnFile != 0) {
      changes.push_back({{first.lsnFile, first.lsnOffset}, FileName(path)});
    }
  }
  for (const Change& c : changes) {
    if (c.at.file > newest) return {LostLog::Kind::kMissing, c.at.file, 0, c.file};
  }
  if (newest == 0) return lost;
  LogPosition end;
  const int unread = LogEnd(settings, location, password, passwordFrom, &end);
  // A password that does not open the log is the recovery's to answer.
  const bool wrongKey = LibraryReportedWrongKey();
  ForgetLibraryMessages();
  if (unread != 0) {
    return wrongKey ? lost : LostLog{LostLog::Kind::kUnread, newest, 0, {}, unread};
  }
  // A page changed at or past the end: the log held that change once. The
  // end is where the library writes its next record, so no record that
  // stands starts there; a page names the start of its change's record.
  for (const Change& c : changes) {
    if (c.at.file > end.file || (c.at.file == end.file && c.at.offset >= end.offset)) {
      return {LostLog::Kind::kDamaged, end.file, end.offset, {}};
    }
  }
  for (uint32_t file = end.file; file <= newest; ++file) {
    const uint32_t from = file == end.file ? end.offset : 0;
    if (RecordsFrom(LogFilePath(location, file), from)) {
      return {LostLog::Kind::kDamaged, file, from, {}};
    }
  }
  return lost;
}

int32_t RefuseLostLog(const LostLog& lost, MDS_FEEDBACK* fb) {
  const std::string name = LogFileName(lost.logFile);
  if (lost.kind == LostLog::Kind::kUnread) {
    Ssm_SetDbError(lost.error, fb);
  } else if (lost.kind == LostLog::Kind::kMissing) {
    fb->ICode = ENOENT;
    spi::SetIntTextF(fb, "SRet=%d %s is missing (%s needs it)", ENOENT, name.c_str(),
                     lost.neededBy.c_str());
  } else {
    fb->ICode = kDamagedPage;
    spi::SetIntTextF(fb, "SRet=%d %s is damaged at %u: committed work lies past it",
                     kDamagedPage, name.c_str(), lost.offset);
  }
  return spi::Fail(fb, MDS_RET_SSM_ENVOPN, name);
}

void ExplainFailedRecovery(const char* location, MDS_FEEDBACK* fb) {
  if (LibraryReportedNoSpace()) {
    fb->ICode = ENOSPC;
    spi::SetIntTextF(fb, "SRet=%d %s", ENOSPC, std::strerror(ENOSPC));
    return;
  }
  for (const std::string& path : StoreFilesIn(location)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const bool damaged = fstat(fd, &st) == 0 && st.st_size > 0 && !ReadFirstPage(fd).known;
    close(fd);
    if (!damaged) continue;
    const std::string name = FileName(path);
    fb->ICode = kDamagedPage;
    spi::SetIntTextF(fb, "SRet=%d page 0 of %s is damaged", kDamagedPage, name.c_str());
    spi::Fail(fb, MDS_RET_SSM_ENVOPN, name);
    return;
  }
}

}  // namespace mds::storage

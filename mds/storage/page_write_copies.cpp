#include "mds/storage/page_write_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mds/storage/fault_seams.h"
#include "spi/crc32.h"

namespace mds::storage {
namespace {

// A slot: the header block, then room for the largest page the library
// makes.
constexpr uint32_t kHeaderBytes = 4096;
constexpr uint32_t kMaxPageBytes = 65536;
constexpr off_t kSlotBytes = kHeaderBytes + kMaxPageBytes;
// Opens the header of a copy whose write in place has not ended; the
// finish mark overwrites it with zeros.
constexpr uint64_t kUnfinished = 0x5950'4F43'4547'4150;  // "PAGECOPY"

struct Header {
  uint64_t magic;
  uint32_t checksum;  // CRC of the rest of the header block and the image
  uint32_t unused;
  uint32_t pgno;
  uint32_t pageSize;
  uint32_t lsnFile;  // the image's LSN, its first 8 bytes
  uint32_t lsnOffset;
  uint32_t pathLength;
  char path[kHeaderBytes - 36];  // the target's, relative to the location unless absolute
};
static_assert(sizeof(Header) == kHeaderBytes);
constexpr size_t kSummedFrom = offsetof(Header, pgno);

uint32_t ChecksumOf(const Header& header, const void* image) {
  const uint32_t head = spi::Crc32Update(
      0, {reinterpret_cast<const uint8_t*>(&header) + kSummedFrom, kHeaderBytes - kSummedFrom});
  return spi::Crc32Update(head, {static_cast<const uint8_t*>(image), header.pageSize});
}

int LockExclusive(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool FullWrite(int fd, const void* data, size_t bytes, off_t offset) {
  return pwrite(fd, data, bytes, offset) == static_cast<ssize_t>(bytes);
}

class CopyFile;

// One page write's place in a copy file; the file stays while a write
// holds one of its slots.
struct Slot {
  off_t offset = 0;
  std::shared_ptr<CopyFile> file;  // set while a write holds the slot
  std::unique_ptr<Header> header = std::make_unique<Header>();
};

// Guards the registry, every copy file's slots and its making.
std::mutex g_mutex;

class CopyFile {
 public:
  explicit CopyFile(std::string location) : location_(std::move(location)) {
    if (!location_.ends_with('/')) location_ += '/';
  }
  ~CopyFile() {
    if (fd_ < 0) return;
    // Every write that copied into it is over: nothing in it is needed,
    // unless a write failed (its copy is left for the next restore).
    if (owned_ && retired_ == 0) unlink(path_.c_str());
    close(fd_);
  }
  CopyFile(const CopyFile&) = delete;
  CopyFile& operator=(const CopyFile&) = delete;

  const std::string& location() const { return location_; }

  // A free slot, made (the file too) when none is; errno when it cannot be.
  // Under g_mutex.
  int Take(Slot** out) {
    if (!free_.empty()) {
      *out = free_.back();
      free_.pop_back();
      return 0;
    }
    if (fd_ < 0) {
      if (const int error = Make(); error != 0) return error;
    }
    const off_t offset = static_cast<off_t>(slots_.size()) * kSlotBytes;
    // The whole slot's room now, so that no copy ever meets a full disk.
    if (const int error = posix_fallocate(fd_, offset, kSlotBytes); error != 0) return error;
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->offset = offset;
    *out = slots_.back().get();
    return 0;
  }
  // Under g_mutex.
  void Give(Slot* slot) { free_.push_back(slot); }
  // A slot whose copy stays unfinished for good. Under g_mutex.
  void Retire(Slot*) { ++retired_; }

  int fd() const { return fd_; }

  // In a forked child: the file is the parent's. Its descriptor is closed
  // at once, even where a write of the parent's was inside a slot at the
  // fork (that slot's hold would keep the file open for ever): a child
  // that outlives its parent must not hold the parent's lock, or the
  // restore would pass the parent's unfinished copies over.
  void Disown() {
    owned_ = false;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int Make() {
    static std::atomic<uint32_t> made{0};
    for (;;) {
      path_ = location_ + std::string(kPageCopyFilePrefix) + std::to_string(getpid()) + "." +
              std::to_string(made.fetch_add(1));
      const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return errno;
      if (const int error = LockExclusive(fd); error != 0) {
        unlink(path_.c_str());
        close(fd);
        return error;
      }
      fd_ = fd;
      return 0;
    }
  }

  std::string location_;
  std::string path_;
  int fd_ = -1;
  bool owned_ = true;
  uint32_t retired_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> free_;
};

struct Entry {
  DB_ENV* env;
  std::shared_ptr<CopyFile> file;
};

std::vector<Entry>& Registry() {
  static auto* registry = new std::vector<Entry>;  // used until the process ends
  return *registry;
}

// The registry's entry for `env`, or its end. Under g_mutex.
std::vector<Entry>::iterator EntryOf(DB_ENV* env) {
  auto& registry = Registry();
  return std::find_if(registry.begin(), registry.end(),
                      [env](const Entry& e) { return e.env == env; });
}

// The target's name as the copy keeps it: relative to the location when it
// lies there.
int TargetName(const std::string& location, const char* name, Header* header) {
  std::string_view path = name;
  char absolute[sizeof header->path];
  if (path.starts_with(location)) {
    path.remove_prefix(location.size());
  } else if (!path.starts_with('/')) {
    if (getcwd(absolute, sizeof absolute) == nullptr) return errno;
    const size_t cwd = std::strlen(absolute);
    if (cwd + 1 + path.size() >= sizeof absolute) return ENAMETOOLONG;
    absolute[cwd] = '/';
    std::memcpy(absolute + cwd + 1, path.data(), path.size());
    path = std::string_view(absolute, cwd + 1 + path.size());
  }
  if (path.size() >= sizeof header->path) return ENAMETOOLONG;
  std::memset(header->path, 0, sizeof header->path);
  std::memcpy(header->path, path.data(), path.size());
  header->pathLength = static_cast<uint32_t>(path.size());
  return 0;
}

[[noreturn]] void Die() {
  raise(SIGKILL);
  std::abort();
}

int BeforePageWrite(DB_ENV* env, const char* name, uint32_t pgno, uint32_t pageSize,
                    const void* image, void** cookie) {
  *cookie = nullptr;
  Slot* slot = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto entry = EntryOf(env);
    if (entry == Registry().end()) return 0;
    if (pageSize > kMaxPageBytes || name == nullptr) return EINVAL;
    if (const int error = entry->file->Take(&slot); error != 0) return error;
    slot->file = entry->file;
  }
  const bool seams = detail::pageWriteDeathArmed.load(std::memory_order_relaxed);
  if (seams) detail::ChoosePageWrite(name, pgno, pageSize, image);
  Header& header = *slot->header;
  CopyFile& file = *slot->file;
  int error = TargetName(file.location(), name, &header);
  if (error == 0) {
    header.magic = kUnfinished;
    header.pgno = pgno;
    header.pageSize = pageSize;
    std::memcpy(&header.lsnFile, image, sizeof header.lsnFile);
    std::memcpy(&header.lsnOffset, static_cast<const char*>(image) + 4, sizeof header.lsnOffset);
    header.checksum = ChecksumOf(header, image);
    if (seams && detail::PageWriteDiesAt(PageWriteStep::kInCopy)) {
      (void)!pwrite(file.fd(), image, pageSize / 2, slot->offset + kHeaderBytes);
      Die();
    }
    // The image first: a header that names it is only ever written over a
    // whole image.
    if (!FullWrite(file.fd(), image, pageSize, slot->offset + kHeaderBytes) ||
        !FullWrite(file.fd(), &header, kHeaderBytes, slot->offset)) {
      error = errno != 0 ? errno : EIO;
    }
  }
  if (error != 0) {
    std::shared_ptr<CopyFile> owner = std::move(slot->file);
    std::lock_guard<std::mutex> lock(g_mutex);
    owner->Give(slot);
    return error;
  }
  if (seams && detail::PageWriteDiesAt(PageWriteStep::kBeforeWrite)) Die();
  *cookie = slot;
  return 0;
}

void AfterPageWrite(DB_ENV*, void* cookie, int written) {
  if (cookie == nullptr) return;
  auto* slot = static_cast<Slot*>(cookie);
  if (detail::pageWriteDeathArmed.load(std::memory_order_relaxed) &&
      detail::PageWriteDiesAt(PageWriteStep::kBeforeFinish)) {
    Die();
  }
  std::shared_ptr<CopyFile> owner = std::move(slot->file);
  if (written != 0) {
    // A write that failed may have left part of the page (a full disk
    // inside a sparse file): the copy stays unfinished, and its slot out
    // of use, so a restore can still complete the page. The page stays
    // dirty and is copied again, into another slot, before its next write.
    std::lock_guard<std::mutex> lock(g_mutex);
    owner->Retire(slot);
    return;
  }
  const uint64_t finished = 0;
  (void)!pwrite(owner->fd(), &finished, sizeof finished, slot->offset);
  std::lock_guard<std::mutex> lock(g_mutex);
  owner->Give(slot);
  // `owner` may be the file's last holder: it goes after the lock.
}

void InstallHooks() {
  static const bool installed = db_env_set_func_page_write(&BeforePageWrite, &AfterPageWrite) == 0;
  (void)installed;
}

// Takes the registry's entry for `env` out (only while it holds `held`,
// when given); what it held goes once the lock is let go.
std::shared_ptr<CopyFile> TakeEntry(DB_ENV* env, const CopyFile* held = nullptr) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto entry = EntryOf(env);
  if (entry == Registry().end() || (held != nullptr && entry->file.get() != held)) return nullptr;
  std::shared_ptr<CopyFile> file = std::move(entry->file);
  Registry().erase(entry);
  return file;
}

const CopyFile* FileOf(DB_ENV* env) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto entry = EntryOf(env);
  return entry == Registry().end() ? nullptr : entry->file.get();
}

// ---- Restore ----

struct Lsn {
  uint32_t file;
  uint32_t offset;
  bool operator==(const Lsn&) const = default;
};

struct Target {
  std::string path;
  int fd;
};

// Writes the unfinished copies of one copy file back; 0 or errno.
int RestoreFile(const std::string& location, int fd, std::vector<Target>& targets) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  auto header = std::make_unique<Header>();
  std::vector<char> image(kMaxPageBytes);
  char lsn[8];
  for (off_t offset = 0; offset + kSlotBytes <= st.st_size; offset += kSlotBytes) {
    if (pread(fd, header.get(), kHeaderBytes, offset) != static_cast<ssize_t>(kHeaderBytes)) return errno != 0 ? errno : EIO;
    if (header->magic != kUnfinished || header->pageSize > kMaxPageBytes ||
        header->pageSize < sizeof lsn || header->pathLength >= sizeof header->path) {
      continue;
    }
    if (pread(fd, image.data(), header->pageSize, offset + kHeaderBytes) !=
        static_cast<ssize_t>(header->pageSize)) {
      return errno != 0 ? errno : EIO;
    }
    if (header->checksum != ChecksumOf(*header, image.data())) continue;
    header->path[header->pathLength] = '\0';
    const std::string path =
        header->path[0] == '/' ? std::string(header->path) : location + header->path;
    auto target = std::find_if(targets.begin(), targets.end(),
                               [&](const Target& t) { return t.path == path; });
    if (target == targets.end()) {
      const int tfd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (tfd < 0) {
        if (errno == ENOENT) continue;  // the file went since: nothing to complete
        return errno;
      }
      target = targets.insert(targets.end(), Target{path, tfd});
    }
    const off_t at = off_t{header->pgno} * header->pageSize;
    // Only a page whose head carries the copy's LSN is completed, or one
    // the file ends before: a write cut short wrote the head first (the
    // system copies a write into its cache from its start). Any other page
    // is whole, older or newer than the copy, and stays for the recovery:
    // a page's LSN does not only grow (undoing an aborted change sets it
    // back), so an older LSN on the disk does not make a copy the newer
    // page (a copy a power loss left unmarked).
    const ssize_t got = pread(target->fd, lsn, sizeof lsn, at);
    if (got < 0) return errno;
    if (got == static_cast<ssize_t>(sizeof lsn)) {
      Lsn onDisk{};
      std::memcpy(&onDisk.file, lsn, 4);
      std::memcpy(&onDisk.offset, lsn + 4, 4);
      if (!(onDisk == Lsn{header->lsnFile, header->lsnOffset})) continue;
    }
    if (!FullWrite(target->fd, image.data(), header->pageSize, at)) return errno != 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

void CopyPageWrites(DB_ENV* env, const char* location) {
  InstallHooks();
  auto file = std::make_shared<CopyFile>(location);
  std::shared_ptr<CopyFile> replaced;
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto entry = EntryOf(env);
  if (entry != Registry().end()) {
    replaced = std::move(entry->file);
    entry->file = std::move(file);
  } else {
    Registry().push_back(Entry{env, std::move(file)});
  }
  // `replaced` goes after the lock (declared before it).
}

int CloseCopiedEnvironment(DB_ENV* env) {
  const CopyFile* held = FileOf(env);
  const int rc = env->close(env, 0);
  // The handle's memory may be another handle's from here on, registered
  // since under the same address: only the entry that still holds the
  // closed handle's file goes.
  if (held != nullptr) TakeEntry(env, held);
  return rc;
}

void StopCopyingPageWrites(DB_ENV* env) { TakeEntry(env); }

int RestoreUnfinishedPageWrites(const char* location) {
  std::string folder = location;
  if (!folder.ends_with('/')) folder += '/';
  DIR* dir = opendir(location);
  if (dir == nullptr) return errno;
  std::vector<std::string> copies;
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(kPageCopyFilePrefix)) {
      copies.push_back(folder + entry->d_name);
    }
  }
  closedir(dir);
  int first = 0;
  for (const std::string& copy : copies) {
    const int fd = open(copy.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno != ENOENT && first == 0) first = errno;
      continue;
    }
    // A living process's file: its writes are its own to end.
    if (LockExclusive(fd) != 0) {
      close(fd);
      continue;
    }
    std::vector<Target> targets;
    int error = RestoreFile(folder, fd, targets);
    for (const Target& target : targets) {
      if (fdatasync(target.fd) != 0 && error == 0) error = errno;
      close(target.fd);
    }
    // Only once every page it completed is on the disk.
    if (error == 0 && unlink(copy.c_str()) != 0 && errno != ENOENT) error = errno;
    close(fd);
    if (first == 0) first = error;
  }
  return first;
}

void LockPageWriteCopiesForFork() { g_mutex.lock(); }

void UnlockPageWriteCopiesInParent() { g_mutex.unlock(); }

void DropPageWriteCopiesInChild() {
  // The child's memory holds the parent's copy files, the lock of each
  // held through the description the parent shares: they stay the
  // parent's, closed here, and nothing the child does names them.
  auto& registry = Registry();
  for (Entry& entry : registry) entry.file->Disown();
  std::vector<Entry> dropped;
  dropped.swap(registry);
  g_mutex.unlock();
}

}  // namespace mds::storage

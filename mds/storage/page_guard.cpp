#include "mds/storage/page_guard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "spi/byte_order.h"

namespace mds::storage {
namespace {

// Page layout of the library's files (db_page.h of Berkeley DB 5.3; the
// meta page's checksum follows its 16-byte IV, at 492).
constexpr std::size_t kPageNumberAt = 8;
constexpr std::size_t kEntriesAt = 20;
constexpr std::size_t kHighOffsetAt = 22;  // the items' start; an overflow page's length
constexpr std::size_t kPageHeaderSize = 26;
constexpr std::size_t kEncryptAlgorithmAt = 24;  // meta pages
constexpr std::size_t kPageTypeAt = 25;
constexpr std::size_t kMetaFlagsAt = 26;  // meta pages
constexpr std::size_t kPageChecksumAt = 28;
constexpr std::size_t kMetaChecksumAt = 492;
constexpr std::size_t kMetaSize = 512;
constexpr std::size_t kChecksumSize = 4;
constexpr uint8_t kMetaChecksummed = 0x01;  // DBMETA_CHKSUM
// The page types of a B-tree or record-number file: free, internal and
// leaf pages of both, overflow, meta data, off-page duplicates.
constexpr uint8_t kInvalidPage = 0;
constexpr uint8_t kBtreeInternal = 3;
constexpr uint8_t kRecnoInternal = 4;
constexpr uint8_t kOverflow = 7;
constexpr uint8_t kBtreeMeta = 9;
constexpr uint8_t kBtreePageTypes[] = {kInvalidPage, kBtreeInternal, kRecnoInternal, 5, 6,
                                       kOverflow, kBtreeMeta, 12};
// Items: a key or data item (its 2-byte length and type, then the bytes),
// or a reference to overflow pages or duplicates (12 bytes); an internal
// B-tree item holds 12 bytes before its key, an internal record-number
// item is 8 bytes. The type byte's high bit marks a deleted item.
constexpr uint8_t kKeyData = 1;
constexpr uint8_t kDuplicate = 2;
constexpr uint8_t kOverflowItem = 3;
constexpr uint8_t kItemTypeMask = 0x7f;
constexpr std::size_t kItemHeaderSize = 3;
constexpr std::size_t kReferenceItemSize = 12;
constexpr std::size_t kInternalItemHeaderSize = 12;
constexpr std::size_t kRecnoInternalItemSize = 8;

// The library's page checksum: h = h * 33 + byte over the bytes (its
// "hash4"), eight bytes a step so that the multiplications of one step do
// not wait for each other.
constexpr uint32_t Power33(int n) { return n == 0 ? 1u : 33u * Power33(n - 1); }

uint32_t Hash33(uint32_t h, const uint8_t* p, std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    h = h * Power33(8) + p[0] * Power33(7) + p[1] * Power33(6) + p[2] * Power33(5) +
        p[3] * Power33(4) + p[4] * Power33(3) + p[5] * Power33(2) + p[6] * Power33(1) + p[7];
  }
  for (; n > 0; ++p, --n) h = h * 33 + *p;
  return h;
}

// True when the item at `at` lies inside a page of `size` bytes of `type`.
bool ItemFits(std::span<const uint8_t> page, uint8_t type, std::size_t at) {
  const std::size_t size = page.size();
  if (type == kRecnoInternal) return at + kRecnoInternalItemSize <= size;
  const std::size_t header = type == kBtreeInternal ? kInternalItemHeaderSize : kItemHeaderSize;
  if (at + header > size) return false;
  const std::size_t length = spi::GetLE16(page.data() + at);
  const uint8_t itemType = page[at + 2] & kItemTypeMask;
  if (type == kBtreeInternal) {
    return (itemType == kKeyData || itemType == kOverflowItem) && at + header + length <= size;
  }
  if (itemType == kKeyData) return at + header + length <= size;
  return (itemType == kOverflowItem || itemType == kDuplicate) && at + kReferenceItemSize <= size;
}

// The layout of a page without a checksum: the index of its items and
// every item inside the page, an overflow page's length inside it, so
// that no read the library makes of it leaves the page.
bool LayoutIsSound(std::span<const uint8_t> page, uint8_t type) {
  const std::size_t size = page.size();
  std::size_t high = spi::GetLE16(page.data() + kHighOffsetAt);
  if (type == kOverflow) return high <= size - kPageHeaderSize;
  // The field has 16 bits: an empty 64 KB page keeps its end as 0.
  if (high == 0) high = size;
  if (type == kInvalidPage) return true;  // free: its items are not read
  const std::size_t entries = spi::GetLE16(page.data() + kEntriesAt);
  if (kPageHeaderSize + 2 * entries > high || high > size) return false;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = spi::GetLE16(page.data() + kPageHeaderSize + 2 * i);
    if (at < high || !ItemFits(page, type, at)) return false;
  }
  return true;
}

// The checksum of `bytes` with the checksum's own place read as zeros,
// against the one stored there.
bool ChecksumMatches(std::span<const uint8_t> bytes, std::size_t at) {
  uint32_t h = Hash33(0, bytes.data(), at);
  h *= Power33(kChecksumSize);
  h = Hash33(h, bytes.data() + at + kChecksumSize, bytes.size() - at - kChecksumSize);
  return h == spi::GetLE32(bytes.data() + at);
}

// What the check made of a page: refused, or handed over, with its
// checksum compared or without (a meta page that carries none or a keyed
// digest, a page of a file without checksums or of an encrypted one).
enum class Verdict : uint8_t { kRefused, kSound, kChecksumMatched };

Verdict ByChecksum(std::span<const uint8_t> bytes, std::size_t at) {
  return ChecksumMatches(bytes, at) ? Verdict::kChecksumMatched : Verdict::kRefused;
}

Verdict Examine(std::span<const uint8_t> page, uint32_t pageNumber, PageCheck check) {
  // A page of zeros fails here too: page 0 is the meta page, every other
  // page carries its own number.
  if (page.size() < kMetaSize) return Verdict::kSound;
  if (spi::GetLE32(page.data() + kPageNumberAt) != pageNumber) return Verdict::kRefused;
  const uint8_t type = page[kPageTypeAt];
  if (std::find(std::begin(kBtreePageTypes), std::end(kBtreePageTypes), type) ==
      std::end(kBtreePageTypes)) {
    return Verdict::kRefused;
  }
  if ((type == kBtreeMeta) != (pageNumber == 0)) return Verdict::kRefused;
  if (type == kBtreeMeta) {
    const bool summed = (page[kMetaFlagsAt] & kMetaChecksummed) != 0;
    if (!summed || page[kEncryptAlgorithmAt] != 0) return Verdict::kSound;
    return ByChecksum(page.first(kMetaSize), kMetaChecksumAt);
  }
  switch (check) {
    case PageCheck::kHeader: return Verdict::kSound;
    case PageCheck::kLayout: return LayoutIsSound(page, type) ? Verdict::kSound : Verdict::kRefused;
    case PageCheck::kChecksum: return ByChecksum(page, kPageChecksumAt);
  }
  return Verdict::kRefused;
}

// The guarded files, by descriptor: page size, checksums and the number of
// handles that share the descriptor, in one word read by the read hook
// without a lock; written, and the names kept, under `mutex`.
constexpr int kSlots = 1 << 16;
constexpr int kCheckShift = 32;  // the PageCheck
constexpr int kReferenceShift = 48;
std::atomic<uint64_t> slots[kSlots];

struct Names {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> byFd;  // guarded by mutex
};
Names& TheNames() {
  static Names* names = new Names;  // used until the process ends
  return *names;
}

thread_local RefusedPage lastRefused{};
thread_local RefusedPage lastCutShort{};
// What this thread's current record call met and has not reported yet: a
// write that meets the page where the library cannot stop half way ends
// the environment instead, and its answer names the page all the same.
thread_local const RefusedPage* unreported = nullptr;
// The descriptor whose read this thread just refused: the library tries a
// refused read again by seek and read, and the seek answers for it.
thread_local int refusing = -1;
// The buffer of this thread's last read whose checksum was checked here,
// until the library asks about it: it then takes the page without working
// the same checksum out again.
thread_local const void* checkedPage = nullptr;

void Note(RefusedPage& page, int fd, uint32_t pageNumber) {
  page.pageNumber = pageNumber;
  page.fileName[0] = '\0';
  Names& names = TheNames();
  std::lock_guard<std::mutex> lock(names.mutex);
  for (const auto& [guarded, name] : names.byFd) {
    if (guarded != fd) continue;
    std::snprintf(page.fileName, sizeof page.fileName, "%s", name.c_str());
    break;
  }
}

}  // namespace

ssize_t GuardedPread(int fd, void* buffer, size_t size, off_t offset) {
  checkedPage = nullptr;
  const ssize_t got = pread(fd, buffer, size, offset);
  if (got < 0 || fd < 0 || fd >= kSlots) return got;
  const uint64_t slot = slots[fd].load(std::memory_order_acquire);
  const auto pageSize = static_cast<uint32_t>(slot);
  if (slot == 0 || size != pageSize || offset % pageSize != 0) return got;
  const auto pageNumber = static_cast<uint32_t>(offset / pageSize);
  // A page past the end: the library answers that it is not there, or
  // makes it when it is extending the file.
  if (got != static_cast<ssize_t>(size)) {
    Note(lastCutShort, fd, pageNumber);
    unreported = &lastCutShort;
    return got;
  }
  const auto check = static_cast<PageCheck>((slot >> kCheckShift) & 0xff);
  const Verdict verdict = Examine({static_cast<const uint8_t*>(buffer), size}, pageNumber, check);
  if (verdict != Verdict::kRefused) {
    if (verdict == Verdict::kChecksumMatched) checkedPage = buffer;
    return got;
  }
  Note(lastRefused, fd, pageNumber);
  unreported = &lastRefused;
  refusing = fd;
  errno = EIO;
  return -1;
}

namespace {

// Asked by the library as it takes in a page whose checksum it would
// check: whether this thread's last read checked that very buffer. Yes at
// most once.
int CheckedOnRead(const void* page) {
  const bool checked = page != nullptr && page == checkedPage;
  checkedPage = nullptr;
  return checked ? 1 : 0;
}

// The library takes the hook's answer as its error code.
int GuardedSeek(int fd, off_t offset, int whence) {
  if (refusing == fd) {
    refusing = -1;
    return kDamagedPage;
  }
  return lseek(fd, offset, whence) == -1 ? errno : 0;
}

const bool hooksInstalled = db_env_set_func_pread(&GuardedPread) == 0 &&
                            db_env_set_func_seek(&GuardedSeek) == 0 &&
                            db_env_set_func_page_checked(&CheckedOnRead) == 0;

// The descriptor of an open file on disk of a guarded kind, with its slot
// word; false for anything else.
bool SlotOf(DB* db, int* fd, uint64_t* word) {
  DBTYPE type;
  if (db->get_type(db, &type) != 0 || (type != DB_BTREE && type != DB_RECNO)) return false;
  if (db->fd(db, fd) != 0 || *fd < 0 || *fd >= kSlots) return false;
  uint32_t pageSize = 0;
  uint32_t flags = 0;
  if (db->get_pagesize(db, &pageSize) != 0 || pageSize < kMetaSize) return false;
  if (db->get_flags(db, &flags) != 0) return false;
  // An encrypted page carries a keyed digest the library checks itself,
  // and its items are ciphertext until then.
  const PageCheck check = (flags & DB_ENCRYPT) != 0  ? PageCheck::kHeader
                          : (flags & DB_CHKSUM) != 0 ? PageCheck::kChecksum
                                                     : PageCheck::kLayout;
  *word = pageSize | uint64_t{static_cast<uint8_t>(check)} << kCheckShift;
  return true;
}

}  // namespace

bool PageIsSound(std::span<const uint8_t> page, uint32_t pageNumber, PageCheck check) {
  return Examine(page, pageNumber, check) != Verdict::kRefused;
}

void GuardPages(DB* db, const char* fileName) {
  int fd = -1;
  uint64_t word = 0;
  if (!hooksInstalled || !SlotOf(db, &fd, &word)) return;
  Names& names = TheNames();
  std::lock_guard<std::mutex> lock(names.mutex);
  const uint64_t held = slots[fd].load(std::memory_order_relaxed);
  const uint64_t references = (held >> kReferenceShift) + 1;
  slots[fd].store(word | references << kReferenceShift, std::memory_order_release);
  if (references == 1) names.byFd.emplace_back(fd, fileName);
}

void UnguardPages(DB* db) {
  int fd = -1;
  uint64_t word = 0;
  if (!SlotOf(db, &fd, &word)) return;
  Names& names = TheNames();
  std::lock_guard<std::mutex> lock(names.mutex);
  const uint64_t held = slots[fd].load(std::memory_order_relaxed);
  const uint64_t references = held >> kReferenceShift;
  if (references > 1) {
    slots[fd].store(held - (uint64_t{1} << kReferenceShift), std::memory_order_release);
    return;
  }
  slots[fd].store(0, std::memory_order_release);
  std::erase_if(names.byFd, [fd](const auto& entry) { return entry.first == fd; });
}

const RefusedPage& LastRefusedPage() { return lastRefused; }

PageTrouble TakePageTrouble() {
  const RefusedPage* page = unreported;
  unreported = nullptr;
  if (page == nullptr) return {};
  return {page, page == &lastRefused};
}

void ForgetPageTrouble() { unreported = nullptr; }


void LockPageGuardsForFork() { TheNames().mutex.lock(); }

void UnlockPageGuardsAfterFork() { TheNames().mutex.unlock(); }

}  // namespace mds::storage

#include "mds/storage/life_marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace mds::storage {
namespace {

constexpr char kAttached = 'A';
constexpr char kClear = 0;

bool LockSlot(int fd, int slot, short type) {
  struct flock byte {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = kLifeSlotFirstByte + slot;
  byte.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &byte) == 0;
}

char MarkOf(int fd, int slot) {
  char mark = kClear;
  return pread(fd, &mark, 1, kLifeSlotFirstByte + slot) == 1 ? mark : kClear;
}

bool SetMark(int fd, int slot, char mark) {
  return pwrite(fd, &mark, 1, kLifeSlotFirstByte + slot) == 1;
}

}  // namespace

int TakeLifeSlot(int fd, bool alone) {
  // An opener that is alone recovers the regions: the marks of the dead
  // go first, else they would break the recovered regions.
  if (alone) ClearSlotsOfTheDead(fd);
  for (int slot = 0; slot < kLifeSlots; ++slot) {
    if (!LockSlot(fd, slot, F_WRLCK)) continue;
    // A dead process's mark, left for the living to act on.
    const bool free = MarkOf(fd, slot) != kAttached;
    if (free && SetMark(fd, slot, kAttached)) return slot;
    LockSlot(fd, slot, F_UNLCK);
    if (free) return -1;  // the mark cannot be written
  }
  return -1;
}

void ClearLifeSlot(int fd, int slot) {
  if (slot >= 0) SetMark(fd, slot, kClear);
}

int ClearSlotsOfTheDead(int fd) {
  std::array<char, kLifeSlots> marks{};
  const ssize_t n = pread(fd, marks.data(), marks.size(), kLifeSlotFirstByte);
  int dead = 0;
  for (int slot = 0; slot < n; ++slot) {
    if (marks[slot] != kAttached || !LockSlot(fd, slot, F_WRLCK)) continue;
    // Free and still marked: its holder died (one that ends clears the
    // mark before its lock goes).
    if (MarkOf(fd, slot) == kAttached) {
      SetMark(fd, slot, kClear);
      ++dead;
    }
    LockSlot(fd, slot, F_UNLCK);
  }
  return dead;
}

}  // namespace mds::storage

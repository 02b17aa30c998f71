// The life slots of a shared store's lock file tell a process that died
// attached from one that ended in order, once each.
#include "mds/storage/life_marks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"

namespace mds::storage {
namespace {

// A lock file of its own in a scratch folder; each open is an open file
// description of its own, as each process's is.
class LifeFile {
 public:
  LifeFile() : path_(folder_.path() + "ebds.lck") {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    close(fd);
  }
  int Open() const { return open(path_.c_str(), O_RDWR | O_CLOEXEC); }

 private:
  mds::testing::ScratchLocation folder_;
  std::string path_;
};

enum class End : uint8_t { kInOrder, kDies };

// A child that takes a slot and ends as `end` says; the slot it took.
int SlotOfAChildThatEnds(const LifeFile& file, End end, bool alone = false) {
  int report[2];
  if (pipe(report) != 0) return -2;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = file.Open();
    const int slot = TakeLifeSlot(fd, alone);
    if (end == End::kInOrder) ClearLifeSlot(fd, slot);
    (void)!write(report[1], &slot, sizeof slot);
    _exit(0);  // the lock goes with the process, whichever way it ends
  }
  close(report[1]);
  int slot = -3;
  if (read(report[0], &slot, sizeof slot) != sizeof slot) slot = -4;
  close(report[0]);
  waitpid(child, nullptr, 0);
  return slot;
}

TEST(LifeMarks, ADeathIsFoundOnceAndAnEndInOrderNever) {
  const struct {
    const char* what;
    End end;
    int dead;
  } cases[] = {
      {"ended in order", End::kInOrder, 0},
      {"died attached", End::kDies, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LifeFile file;
    ASSERT_GE(SlotOfAChildThatEnds(file, c.end), 0);
    const int fd = file.Open();
    EXPECT_EQ(ClearSlotsOfTheDead(fd), c.dead);
    EXPECT_EQ(ClearSlotsOfTheDead(fd), 0) << "each death is acted on once";
    close(fd);
  }
}

TEST(LifeMarks, ALivingHolderIsNotTakenForDead) {
  LifeFile file;
  const int holder = file.Open();
  const int slot = TakeLifeSlot(holder, false);
  ASSERT_GE(slot, 0);
  const int other = file.Open();
  EXPECT_EQ(ClearSlotsOfTheDead(other), 0);
  EXPECT_NE(TakeLifeSlot(other, false), slot);
  close(other);
  close(holder);
}

// A joiner leaves a dead process's mark for the living to act on; an
// opener that is alone (it recovers the regions) clears every one first.
TEST(LifeMarks, OnlyAnOpenerThatIsAloneClearsTheMarksOfTheDead) {
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone" : "joining");
    LifeFile file;
    const int dead = SlotOfAChildThatEnds(file, End::kDies);
    ASSERT_GE(dead, 0);
    const int opener = file.Open();
    const int taken = TakeLifeSlot(opener, alone);
    EXPECT_GE(taken, 0);
    if (!alone) {
      EXPECT_NE(taken, dead);
    }
    const int watcher = file.Open();
    EXPECT_EQ(ClearSlotsOfTheDead(watcher), alone ? 0 : 1);
    close(watcher);
    close(opener);
  }
}

TEST(LifeMarks, NoSlotIsTakenWhenAllAreHeld) {
  LifeFile file;
  std::vector<int> holders;
  for (int i = 0; i < kLifeSlots; ++i) {
    holders.push_back(file.Open());
    ASSERT_EQ(TakeLifeSlot(holders.back(), false), i);
  }
  const int late = file.Open();
  EXPECT_EQ(TakeLifeSlot(late, false), -1);
  close(late);
  for (const int fd : holders) close(fd);
}

}  // namespace
}  // namespace mds::storage

// The newest log file loses its unwritten tail (a hole and the zeros of
// its last byte's block) before a recovery; any other file, and any tail
// that holds data, stays as it was.
#include "mds/storage/log_tail.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mds/testing/scratch_instance.h"

namespace mds::storage {
namespace {

constexpr off_t kFullSize = 8 << 20;  // as the library makes a log file
constexpr off_t kWritten = 10000;     // bytes of records at its start

// A log file as the library leaves it: `written` bytes of records, then a
// hole up to its full size, whose last byte it wrote (`last`).
void MakeLog(const std::string& path, off_t written, char last = '\0', off_t size = kFullSize) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string records(static_cast<std::size_t>(written), 'r');
  ASSERT_EQ(pwrite(fd, records.data(), records.size(), 0), written);
  ASSERT_EQ(pwrite(fd, &last, 1, size - 1), 1);
  close(fd);
}

off_t SizeOf(const std::string& path) {
  return static_cast<off_t>(std::filesystem::file_size(path));
}

bool FilesystemTellsHoles(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  close(fd);
  return hole >= 0 && hole < SizeOf(path);
}

TEST(LogTail, TheNewestLogLosesItsUnwrittenTailAndNothingElse) {
  mds::testing::ScratchLocation location;
  const std::string older = location.path() + "log.0000000001";
  const std::string newest = location.path() + "log.0000000002";
  const std::string other = location.path() + "log.9";  // no log name
  MakeLog(older, kWritten);
  MakeLog(newest, kWritten);
  MakeLog(other, kWritten);
  if (!FilesystemTellsHoles(newest)) GTEST_SKIP() << "the filesystem of TMPDIR tells no holes";

  ASSERT_EQ(TrimUnwrittenLogTail(location.path().c_str()), 0);
  EXPECT_GE(SizeOf(newest), kWritten);
  EXPECT_LT(SizeOf(newest), kWritten + 65536) << "the hole stayed";
  const std::string records = [&] {
    std::string bytes(static_cast<std::size_t>(kWritten), '\0');
    const int fd = open(newest.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), kWritten);
    close(fd);
    return bytes;
  }();
  EXPECT_EQ(records, std::string(static_cast<std::size_t>(kWritten), 'r'));
  EXPECT_EQ(SizeOf(older), kFullSize);
  EXPECT_EQ(SizeOf(other), kFullSize);
}

TEST(LogTail, ATailThatHoldsDataOrNoHoleStays) {
  struct Case {
    const char* what;
    off_t written;
    char last;
  };
  const Case cases[] = {
      {"a last byte that is not zero", kWritten, 'x'},
      {"records up to the end", kFullSize - 1, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mds::testing::ScratchLocation location;
    const std::string newest = location.path() + "log.0000000007";
    MakeLog(newest, c.written, c.last);
    ASSERT_EQ(TrimUnwrittenLogTail(location.path().c_str()), 0);
    EXPECT_EQ(SizeOf(newest), kFullSize);
  }
  mds::testing::ScratchLocation empty;
  EXPECT_EQ(TrimUnwrittenLogTail(empty.path().c_str()), 0);
}

}  // namespace
}  // namespace mds::storage

#include "mds/instance/create_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "mds/directory/dir_files.h"
#include "mds/instance/ctl_text.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

constexpr char kRecordsFile[] = "ebds.mds";

// The marks this process's instances hold: instance block -> open file.
struct Marks {
  std::mutex mutex;
  std::map<const CTL_DSC*, int> fds;  // guarded by mutex
};

Marks& TheMarks() {
  static Marks* marks = new Marks;  // used until the process ends
  return *marks;
}

std::string MarkPath(const CTL_DSC& ctl) { return std::string(ctl.loc.text) + kCreateMarkerFile; }

bool StillNamed(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool LockExclusive(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// What a dead create wrote into its mark: the directory path.
std::string ReadMark(int fd) {
  char text[sizeof(CTL_DSC::ddr.text)] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool WriteMark(int fd, std::string_view directory) {
  if (ftruncate(fd, 0) != 0) return false;
  const ssize_t n = pwrite(fd, directory.data(), directory.size(), 0);
  return n == static_cast<ssize_t>(directory.size()) && fdatasync(fd) == 0;
}

// Removes one file of a dead create through the environment; one that
// is not there counts as removed.
int32_t RemoveLeftOver(CTL_DSC* ctl, std::string_view name, const char* directory,
                       MDS_FEEDBACK* fb) {
  SPC_DBF file{};
  std::memcpy(file.fileName, name.data(), name.size());
  return Ssm_DbRemove(ctl, &file, directory, fb);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Removes what the create that left `directory` in its mark made. A store
// that is whole (its records file and all ten directory files there: the
// create died after its last step, before it took the mark away) is left
// as it is, and so are directory files outside the location, which may be
// another store's.
int32_t StartOver(CTL_DSC* ctl, const std::string& directory, MDS_FEEDBACK* fb) {
  const std::string location = ctl->loc.text;
  const bool inside = !directory.empty() && directory.starts_with(location);
  bool whole = Exists(location + kRecordsFile);
  for (const auto& dirFile : mds::directory::kDirFiles) {
    whole = whole && Exists(directory + std::string(dirFile.name));
  }
  if (whole) return MDS_RET_OK;
  if (int32_t rc = RemoveLeftOver(ctl, kRecordsFile, ctl->loc.text, fb); rc != MDS_RET_OK) {
    return rc;
  }
  if (!inside) return MDS_RET_OK;
  for (const auto& dirFile : mds::directory::kDirFiles) {
    if (int32_t rc = RemoveLeftOver(ctl, dirFile.name, directory.c_str(), fb); rc != MDS_RET_OK) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t BeginCreate(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  if ((ctl->flags & CTL_CREATE) == 0 || (ctl->flags & CTL_VIRTUAL) != 0) return MDS_RET_OK;
  const std::string path = MarkPath(*ctl);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    Ssm_SetDbError(errno, fb);
    return spi::Fail(fb, MDS_RET_SSM_ENVOPN, kCreateMarkerFile);
  }
  // Another create is under way: its files are its own, and this create
  // meets them as any create meets an existing store. A mark removed
  // between the open and the lock belonged to a create that has ended.
  if (!LockExclusive(fd) || !StillNamed(fd, path)) {
    close(fd);
    return MDS_RET_OK;
  }
  const std::string deadCreate = ReadMark(fd);
  if (!deadCreate.empty()) {
    if (int32_t rc = StartOver(ctl, deadCreate, fb); rc != MDS_RET_OK) {
      close(fd);
      return rc;
    }
  }
  // The directory path this create writes to: given, or the location.
  const std::string_view directory = ctl->ddr.length != 0 ? TextOf(ctl->ddr) : TextOf(ctl->loc);
  if (!WriteMark(fd, directory)) {
    Ssm_SetDbError(errno, fb);
    close(fd);
    return spi::Fail(fb, MDS_RET_SSM_ENVOPN, kCreateMarkerFile);
  }
  Marks& marks = TheMarks();
  std::lock_guard<std::mutex> lock(marks.mutex);
  marks.fds[ctl] = fd;
  return MDS_RET_OK;
}

void EndCreate(CTL_DSC* ctl) {
  Marks& marks = TheMarks();
  std::lock_guard<std::mutex> lock(marks.mutex);
  auto it = marks.fds.find(ctl);
  if (it == marks.fds.end()) return;
  // Emptied and removed while still locked, so no other create takes it
  // for a dead one's.
  (void)ftruncate(it->second, 0);
  unlink(MarkPath(*ctl).c_str());
  const std::string location = ctl->loc.text;
  if (const int dir = open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  close(it->second);
  marks.fds.erase(it);
}

}  // namespace mds::instance

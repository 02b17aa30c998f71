#include "mds/testing/small_filesystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mds/testing/child_process.h"
#include "mds/testing/scratch_instance.h"

namespace mds::testing {
namespace {

std::string SizeOption(uint64_t bytes) { return "size=" + std::to_string(bytes); }

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// A mount namespace of the child's own: with the privilege to make one,
// else inside a user namespace of its own that maps it to root there.
bool OwnMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteFile("/proc/self/setgroups", "deny");
  return WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Nothing mounted here reaches the namespace the child came from.
bool MountTmpfs(const std::string& folder, uint64_t bytes) {
  if (!OwnMountNamespace()) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
               SizeOption(bytes).c_str()) == 0;
}

}  // namespace

bool SmallFilesystem::Resize(uint64_t bytes) {
  return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
               SizeOption(bytes).c_str()) == 0;
}

int RunOnSmallFilesystem(const std::string& folder, uint64_t bytes,
                         const std::function<int(SmallFilesystem&)>& body) {
  return RunInChild([&] {
    if (!MountTmpfs(folder, bytes)) {
      std::perror("small filesystem: no tmpfs in a mount namespace of the test's own");
      return kNoSmallFilesystem;
    }
    SmallFilesystem fs(folder);
    const int answer = body(fs);
    RemoveEnvironmentsUnder(folder);
    return answer;
  });
}

}  // namespace mds::testing

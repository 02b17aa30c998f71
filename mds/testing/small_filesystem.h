// Test helper: a small filesystem for the tests of a full disk. A child
// process gets a mount namespace of its own with a tmpfs of the given size
// on a folder, runs the test's body there and exits; the mount is the
// child's alone and goes with it, so nothing stays mounted whatever the
// body does. Before the child exits, the environments of the stores under
// the folder are removed (a shared one keeps regions in system memory).
//
// Where the process may not make a mount namespace and mount a tmpfs (no
// privilege, no user namespaces), the run answers kNoSmallFilesystem and
// the test skips with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mds::testing {

// The answer of a run whose child could not mount the filesystem.
constexpr int kNoSmallFilesystem = 99;

class SmallFilesystem {
 public:
  explicit SmallFilesystem(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }  // ends in '/'
  // Gives the mounted filesystem a new size (in the child): true when done.
  bool Resize(uint64_t bytes);

 private:
  std::string folder_;
};

// Mounts a tmpfs of `bytes` on `folder` (an existing folder, ending in '/')
// in a child and runs `body` there: its exit status (0 to 255, the body's
// answer unless the mount failed), or -1 when the child did not exit.
int RunOnSmallFilesystem(const std::string& folder, uint64_t bytes,
                         const std::function<int(SmallFilesystem&)>& body);

}  // namespace mds::testing

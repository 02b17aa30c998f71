#include "mds/testing/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace mds::testing {

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == -1) return -1;
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace mds::testing

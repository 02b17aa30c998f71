#include "mds/testing/child_process.h"

#include <signal.h>
#include <sys/socket.h>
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

KilledChild RunInChildKilledAfter(const std::function<int()>& body,
                                  std::chrono::microseconds delay) {
  const pid_t pid = fork();
  if (pid == -1) return {false, -1};
  if (pid == 0) _exit(body());
  const auto end = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    usleep(1000);
  }
  kill(pid, SIGKILL);
  if (waitpid(pid, &status, 0) != pid) return {false, -1};
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return {true, -1};
  return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

ChildHold::ChildHold(const std::function<int()>& start, const std::function<int()>& finish) {
  int answer[2];
  int release[2];
  if (pipe(answer) != 0) return;
  // A socket pair, so the release byte to a child that has died already
  // fails quietly instead of raising SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, release) != 0) {
    close(answer[0]);
    close(answer[1]);
    return;
  }
  pid_ = fork();
  if (pid_ < 0) {
    for (int fd : {answer[0], answer[1], release[0], release[1]}) close(fd);
    return;
  }
  if (pid_ == 0) {
    close(answer[0]);
    close(release[1]);
    const unsigned char started = static_cast<unsigned char>(start());
    if (write(answer[1], &started, 1) != 1) _exit(255);
    // A byte releases the child (later children inherit the write end, so
    // an end of file would not come while they live); an end of file means
    // the parent has gone.
    char release_byte;
    if (read(release[0], &release_byte, 1) != 1) _exit(254);
    _exit(finish());
  }
  close(answer[1]);
  close(release[0]);
  release_ = release[1];
  unsigned char started = 0;
  if (pid_ > 0 && read(answer[0], &started, 1) == 1) started_ = started;
  close(answer[0]);
}

ChildHold::~ChildHold() { Release(); }

int ChildHold::Release() {
  if (release_ >= 0) {
    const char go = 1;
    // A child that has gone already needs only reaping.
    (void)send(release_, &go, 1, MSG_NOSIGNAL);
    close(release_);
    release_ = -1;
  }
  if (pid_ <= 0) return finished_;
  int status = 0;
  const pid_t waited = waitpid(pid_, &status, 0);
  pid_ = -1;
  if (waited > 0 && WIFEXITED(status)) finished_ = WEXITSTATUS(status);
  return finished_;
}

}  // namespace mds::testing

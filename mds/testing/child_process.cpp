#include "mds/testing/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace mds::testing {

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == -1) return -1;
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

// Waits for `pid` until `end`: true with *status when it ended first.
bool EndedBefore(pid_t pid, std::chrono::steady_clock::time_point end, int* status) {
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    usleep(1000);
  }
  return false;
}

KilledChild Ended(int status) { return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1}; }

KilledChild KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return {false, -1};
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return {true, -1};
  return Ended(status);
}

}  // namespace

KilledChild RunInChildKilledAfter(const std::function<int()>& body,
                                  std::chrono::microseconds delay) {
  const pid_t pid = fork();
  if (pid == -1) return {false, -1};
  if (pid == 0) _exit(body());
  int status = 0;
  if (EndedBefore(pid, std::chrono::steady_clock::now() + delay, &status)) return Ended(status);
  return KillAndReap(pid);
}

KilledChild RunInChildKilledAfterReady(
    const std::function<int(const std::function<void()>& ready)>& body,
    std::chrono::microseconds delay, std::chrono::milliseconds wait) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {false, -1};
  const pid_t pid = fork();
  if (pid == -1) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {false, -1};
  }
  if (pid == 0) {
    close(pipeFds[0]);
    const int signal = pipeFds[1];
    _exit(body([signal] {
      const char byte = 1;
      (void)write(signal, &byte, 1);
    }));
  }
  close(pipeFds[1]);
  pollfd ready{pipeFds[0], POLLIN, 0};
  poll(&ready, 1, static_cast<int>(wait.count()));
  close(pipeFds[0]);
  int status = 0;
  if (EndedBefore(pid, std::chrono::steady_clock::now() + delay, &status)) return Ended(status);
  return KillAndReap(pid);
}

std::vector<int> RunChildren(int count, const std::function<int(int)>& body,
                             std::chrono::milliseconds deadline) {
  std::vector<pid_t> pids(static_cast<std::size_t>(count), -1);
  std::vector<int> statuses(static_cast<std::size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body(i));
    pids[static_cast<std::size_t>(i)] = pid;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int running = 0;
  for (pid_t pid : pids) running += pid > 0 ? 1 : 0;
  while (running > 0) {
    const bool late = std::chrono::steady_clock::now() >= end;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (pids[i] <= 0) continue;
      if (late) kill(pids[i], SIGKILL);
      int status = 0;
      const pid_t waited = waitpid(pids[i], &status, late ? 0 : WNOHANG);
      if (waited == 0) continue;
      if (waited == pids[i] && WIFEXITED(status) && !late) statuses[i] = WEXITSTATUS(status);
      pids[i] = -1;
      --running;
    }
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return statuses;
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

// Test helper: runs a piece of a test in a forked child and hands back its
// exit status, for the cross-process cases of a shared store and for the
// failure paths after which Berkeley DB leaves memory behind (a private
// environment whose open failed), which the child takes with it.
//
// The child leaves with _exit(body()), so no test framework state is
// touched there; report what failed through distinct return values.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

namespace mds::testing {

// The child's exit status (0 to 255), or -1 when it did not exit normally.
int RunInChild(const std::function<int()>& body);

// A child that runs `body` and is killed with SIGKILL once `delay` has
// passed, unless it ended first: a crash at a moment the child does not
// choose.
struct KilledChild {
  bool killed;     // the kill ended it
  int exitStatus;  // when it ended first: its status (0 to 255), or -1
};
KilledChild RunInChildKilledAfter(const std::function<int()>& body,
                                  std::chrono::microseconds delay);
// The same with the delay counted from the moment the child calls the
// `ready` it is handed (or ends, or lets `wait` pass without calling it),
// so that the kill falls in the work after a long start.
KilledChild RunInChildKilledAfterReady(
    const std::function<int(const std::function<void()>& ready)>& body,
    std::chrono::microseconds delay, std::chrono::milliseconds wait);

// Runs body(i) for i = 0 .. count - 1, each in a child of its own, all at
// once, and hands back their exit statuses in that order (-1 for one that
// did not exit normally). A child still running at `deadline` is killed
// with SIGKILL and counts -1, so a hang fails the caller instead of holding
// it.
std::vector<int> RunChildren(int count, const std::function<int(int)>& body,
                             std::chrono::milliseconds deadline);

// A child that runs `start`, hands its answer to the parent and then holds
// whatever `start` made (an open instance, its locks) until the parent
// releases it; then it runs `finish` and exits with its answer. For the
// cases where another process's hold is what a test is about.
class ChildHold {
 public:
  ChildHold(const std::function<int()>& start, const std::function<int()>& finish);
  ~ChildHold();  // releases the child when the test has not
  ChildHold(const ChildHold&) = delete;
  ChildHold& operator=(const ChildHold&) = delete;

  // What `start` answered (0 to 255), or -1 when the child died first.
  int started() const { return started_; }
  // The child's process id (-1 when the fork failed).
  int pid() const { return pid_; }
  // Lets the child run `finish`; its exit status, or -1. Later calls
  // answer the same.
  int Release();

 private:
  int pid_ = -1;
  int release_ = -1;  // write end: a byte written releases the child
  int started_ = -1;
  int finished_ = -1;
};

}  // namespace mds::testing

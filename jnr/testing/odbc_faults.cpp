/*
 * Keeps one process-wide fault plan in atomics. Arming calls set it, and the patch's questions use
 * it up. A fetch countdown fails one fetch and then disarms itself. A failed execution marks a
 * commit as due, and the next commit question uses that up once. Each fault given raises the fired
 * count, which only disarm resets.
 */
#include "jnr/testing/odbc_faults.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_fetchesLeft{-1};  // successful fetches before the failing one; -1 none
std::atomic<bool> g_commitAfterFailedWrite{false};
std::atomic<bool> g_commitDue{false};
std::atomic<int32_t> g_fired{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void KyoOdbcFaults_FailFetchAfter(int32_t rows) {
  g_fetchesLeft = rows < 0 ? -1 : rows;
}

__attribute__((visibility("default"))) void KyoOdbcFaults_FailCommitAfterFailedWrite(int32_t on) {
  g_commitAfterFailedWrite = on != 0;
  g_commitDue = false;
}

__attribute__((visibility("default"))) void KyoOdbcFaults_Disarm() {
  g_fetchesLeft = -1;
  g_commitAfterFailedWrite = false;
  g_commitDue = false;
  g_fired = 0;
}

__attribute__((visibility("default"))) int32_t KyoOdbcFaults_Fired() { return g_fired.load(); }

__attribute__((visibility("default"))) int32_t KyoOdbcFaults_FetchFails() {
  int32_t left = g_fetchesLeft.load();
  while (left >= 0) {
    // The failing fetch disarms the plan: one fault per arming.
    const int32_t next = left == 0 ? -1 : left - 1;
    // On failure compare_exchange_weak reloads `left`, so the loop retries. Armed with 1: first
    // fetch 1→0 answers 0, second 0→-1 answers 1.
    if (g_fetchesLeft.compare_exchange_weak(left, next)) {
      if (left != 0) return 0;
      ++g_fired;
      return 1;
    }
  }
  return 0;
}

__attribute__((visibility("default"))) void KyoOdbcFaults_NoteExecution(int32_t failed) {
  if (failed != 0 && g_commitAfterFailedWrite.load()) g_commitDue = true;
}

__attribute__((visibility("default"))) int32_t KyoOdbcFaults_CommitFails() {
  // exchange reads and clears the flag in one step, so only one commit fails per due mark.
  if (!g_commitDue.exchange(false)) return 0;
  ++g_fired;
  return 1;
}

}  // extern "C"

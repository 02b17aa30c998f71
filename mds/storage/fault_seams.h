// Fault injection: a test makes the N-th write, fsync, open or allocation
// from now on fail, and sees what the store answers.
//
// Writes, fsyncs, opens and Berkeley DB's own allocations are failed
// through Berkeley DB's system-call hooks (db_env_set_func_*); the store's
// own blocks through the service layer's allocation hook (spi::CrtAlloc).
// The hooks are installed only while a fault is armed, so a process that
// never arms one runs the library's own calls untouched. Process-wide:
// arm and clear while no other thread works on the store. Tests use them
// through mds/testing/fault_injection.h.
#pragma once

#include <cstdint>

namespace mds::storage {

enum class Fault : uint8_t {
  kWrite,    // write(2) of a log record or a page: ENOSPC
  kFsync,    // fsync(2) of a log or a file: ENOSPC
  kOpen,     // open(2) of any file of an environment: EACCES
  kDbAlloc,  // an allocation of Berkeley DB's own: no memory
  kAlloc,    // an allocation of the store's own blocks: no memory
};
constexpr int kFaultKinds = 5;

// The `nth` call of `kind` from now on (1: the next one) fails; with
// `sticky` every later call of that kind fails too. Arming a kind again
// restarts its count.
void ArmFault(Fault kind, uint32_t nth, bool sticky = false);
// Disarms every kind and takes the hooks out.
void ClearFaults();
// Calls of `kind` failed since it was armed.
uint32_t FaultsFired(Fault kind);

}  // namespace mds::storage

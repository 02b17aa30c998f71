// The mark of a process attached to the shared environment of a location:
// a lock on one byte of the location's lock file ("ebds.lck", the byte
// after the opens' turn), held from the environment's open until
// its close. The kernel lets it go when the process dies, however it dies.
//
// It tells an opener whether any other process uses the environment. One
// that is alone may recover the store (a process that died, or a create
// killed part way, left it to be recovered, and nobody's regions are in
// the way); it holds the byte exclusively while it opens, so nobody joins
// a half-recovered environment, and shared afterwards. One that is not
// alone joins the living: recovery would replace the regions they use, so
// the living find a process that dies among them (life_marks.h).
//
// The process also holds a slot of its own in the lock file while it is
// attached, which tells the living when it dies attached (life_marks.h);
// Release clears it: a process that lets the regions go in order is not
// taken for dead.
//
// Private to mds/storage: OpenEnvironment takes it, the shared environment
// registry lets it go after the handle's close. A child made by fork
// without exec closes its copy at once (location_lock.h), so it never
// makes an opener think the environment in use after its parent ended.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace mds::storage {

class EnvAttach {
 public:
  EnvAttach() = default;
  ~EnvAttach() { Release(); }
  EnvAttach(const EnvAttach&) = delete;
  EnvAttach& operator=(const EnvAttach&) = delete;

  // Marks this process attached to the environment of `location`: alone
  // (exclusively) when no other process is, else shared, waiting up to
  // `millis` for an opener that is alone to end its open. 0, or errno
  // (EAGAIN when the wait ran out).
  int Take(const char* location, uint32_t millis);
  bool alone() const { return alone_; }
  // After an open that was alone: others may join now.
  void Share();
  // Makes the mark exclusive without waiting: true when no other process
  // is attached (nor can attach until Release), as for the last one to
  // leave, which removes the environment's regions.
  bool TryAlone();
  void Release();

 private:
  int fd_ = -1;
  pid_t owner_ = 0;  // a copy inherited over fork is not the child's to use
  bool alone_ = false;
  int slot_ = -1;  // the life slot held, or -1
};

}  // namespace mds::storage

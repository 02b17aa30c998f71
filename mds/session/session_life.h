// A session block's life: made by session open, live until close retires
// it, and freed when the last of its users lets go.
//
// Callers hold sessions by the address of the embedded handle, and a
// handle may outlive its session (a stale handle). Every operation that
// takes a handle therefore first pins the session through the process's
// list of live blocks: the handle's address is compared with theirs, so a
// stale handle is refused without a byte of freed memory being read, and a
// pinned block stays allocated until the pin goes, even when close retires
// it meanwhile. A close that waits for a running operation, and operations
// that wait for a close, thus never touch a freed block.
//
// Thread-safe: one process-wide lock guards the list; a block's references
// (one while it is live, one per pin) are an atomic count, and the last
// one to go frees the block.
#pragma once

#include <cstdint>

#include "mds/session/ses_dsc.h"

namespace mds::session {

// A zeroed session block, live and unpinned; null when the heap has no
// room (the caller answers 800 "SES_DSC").
SES_DSC* NewSessionBlock();

// Ends the block's life: no pin finds it from now on, and the block is
// freed now, or by the last pin that still holds it.
void RetireSessionBlock(SES_DSC* ses);

// Whether the block is live (tests).
bool IsLiveSessionBlock(const SES_DSC* ses);

// One user's hold on a live session block.
class SessionPin {
 public:
  SessionPin() = default;
  // The live session whose handle is at `hdl`; empty when there is none.
  static SessionPin OfHandle(const MDS_SES_HDL* hdl);

  SessionPin(SessionPin&& other) noexcept : ses_(other.ses_) { other.ses_ = nullptr; }
  SessionPin& operator=(SessionPin&& other) noexcept;
  SessionPin(const SessionPin&) = delete;
  SessionPin& operator=(const SessionPin&) = delete;
  ~SessionPin() { Release(); }

  SES_DSC* get() const { return ses_; }
  explicit operator bool() const { return ses_ != nullptr; }
  void Release();

 private:
  explicit SessionPin(SES_DSC* ses) : ses_(ses) {}
  SES_DSC* ses_ = nullptr;
};

}  // namespace mds::session

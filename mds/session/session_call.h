// One operation of a session at a time.
//
// Two statements or queries of one session may be driven from two threads.
// What they share, the session's unit of work, its statement transaction,
// its lists and its LOB journal, is only changed inside a session call:
// every operation that a caller starts on a session (begin, commit, abort,
// close, and the statement, query and LOB operations) enters one first and
// holds it to its end. A second operation waits for the first instead of
// being refused, and close waits for the operation that runs. Sessions do
// not wait for each other.
//
// The store's own calls made inside an operation (the session transaction
// operations with the implicit or statement flag, the forced releases of
// close) run in their caller's call and do not enter one. Statement and
// query operations enter the call through its gate themselves
// (mds/data/data_node.h): they find their session through their node.
#pragma once

#include <cstdint>
#include <mutex>

#include "mds/session/session_life.h"
#include "spi/mds_feedback.h"

namespace mds::session {

class SessionCall {
 public:
  SessionCall() = default;
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

  // Pins the session of `hdl` and waits for its call. 0, or 12 with
  // "MDS_SES_HDL" when `hdl` is no live session's handle (a stale one is
  // refused without reading it) or the session was closed while the call
  // waited.
  int32_t Enter(const MDS_SES_HDL* hdl, MDS_FEEDBACK* fb);

  SES_DSC* session() const { return ses_; }

 private:
  int32_t Check(MDS_FEEDBACK* fb);

  SES_DSC* ses_ = nullptr;
  SessionPin pin_;  // released after the lock, so the lock outlives its use
  std::unique_lock<CallGate> lock_;
};

}  // namespace mds::session

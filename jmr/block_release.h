// The one release routine of each kind of bridge block: what every native
// that ends a block (MDSInstance.terminate and discard, MDSSession.terminate,
// relQry, relStm, MDSRTbl.remove, MDSRParm.remove) and every cascade that
// ends the blocks hanging on another calls.
//
// A release ends the bridge's side of a block: it refuses a row table or
// parameter row that a driver descriptor pins (for an instance or a
// session: any such block hanging on it), kills the token and closes the
// busy word (waiting for a native inside, unless the caller is that
// native), ends the blocks the block owns (an instance's sessions and
// generated row tables, a session's queries and statements: the lists of
// jmr/dependents.h), deletes its global references, clears its id word and
// frees it. The store's side (terminate, close, the handle's release) is
// the calling native's, because its answer is raised with the block's
// record; only a generated row table, which no store operation frees, goes
// back to the store here.
//
// A native that ends an instance or a session ends its dependents first
// (EndDependents), while the store's handle still lives, then makes its
// store call, then releases the block. A block on an owner's list is
// released by whoever takes it off the list (jmr/dependents.h).
//
// Any thread; a block is released once.
#pragma once

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"
#include "spi/mds_feedback.h"

namespace jmr {

// Who is inside the block while it is released.
enum class Holder : uint8_t {
  kCaller,  // the calling native entered the block
  kOther,   // a cascade: wait for whichever native is inside
};

struct Released {
  bool refused = false;   // pinned by a driver descriptor: nothing was changed
  int32_t tokenCode = 0;  // the token service's answer to the release (0 when fine)
};

// The store's end of an instance or a session (terminate, discard, close),
// run by the release once the block is closed and the blocks hanging on it
// are ended, before the block is freed: no native is inside it then, and
// the store's answer can still be raised with the block's record. Called
// with the block (and, for an instance, the first failed abort of its
// sessions' units: jmr/idle_units.h).
template <typename... Args>
class StoreEnd {
 public:
  StoreEnd() = default;
  template <typename Fn>
  StoreEnd(Fn&& fn)  // NOLINT: made from a lambda at the call
      : context_(&fn), call_([](void* c, Args... args) { (*static_cast<Fn*>(c))(args...); }) {}
  void operator()(Args... args) const {
    if (call_ != nullptr) call_(context_, args...);
  }

 private:
  void* context_ = nullptr;
  void (*call_)(void*, Args...) = nullptr;
};

// Whether a driver descriptor pins the block (or, for a row table, one of
// its parameter rows).
bool IsPinned(const JMR_RTBL_DSC* block);
bool IsPinned(const JMR_RPRM_DSC* block);

// Ends every block on the owner's list of dependents, each waiting for the
// native inside it, unless one of them (or a block hanging on one) is
// pinned: refused then, with nothing changed. A generated row table goes
// back to the store, so an instance's are ended while its handle lives.
// An instance's sessions first have their units aborted as soon as they
// are idle (jmr/idle_units.h): the first abort that failed into
// `abortFailed`.
Released EndDependents(JMR_INS_HDL* owner, MDS_FEEDBACK* fb, MDS_FEEDBACK* abortFailed);
Released EndDependents(JMR_SES_HDL* owner, MDS_FEEDBACK* fb);

// Each accepts null (nothing to do). `fb` receives the token service's code
// and detail.
Released ReleaseInstanceBlock(JMR_INS_HDL* block, Holder holder, MDS_FEEDBACK* fb,
                              StoreEnd<JMR_INS_HDL*, const MDS_FEEDBACK&> storeEnd = {});
Released ReleaseSessionBlock(JMR_SES_HDL* block, Holder holder, MDS_FEEDBACK* fb,
                             StoreEnd<JMR_SES_HDL*> storeEnd = {});
// A query's (token class 3) or a statement's (4) block, with its row table.
// Holder::kCaller: the caller entered both (Busy::kWithRow).
Released ReleaseDataBlock(JMR_QRY_DSC* block, int32_t tokClass, Holder holder, MDS_FEEDBACK* fb);
// A row table with its LOB blocks and parameter rows; a generated one goes
// back to the store (Mds_RrsRelease, with the block's own record).
Released ReleaseRowTableBlock(JMR_RTBL_DSC* block, Holder holder, MDS_FEEDBACK* fb);
Released ReleaseParameterRowBlock(JMR_RPRM_DSC* block, Holder holder, MDS_FEEDBACK* fb);

}  // namespace jmr

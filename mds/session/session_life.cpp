/*
 * Tracks session blocks with a process-wide doubly linked list of live blocks under one mutex, and
 * an atomic reference count in each block. NewSessionBlock takes a call gate, allocates the block,
 * sets its count to 1 and links it at the head. RetireSessionBlock unlinks the block and drops
 * that count. SessionPin::OfHandle matches handle addresses against the list and adds one count
 * per pin. Whichever drop takes the count from 1 to 0 destroys the block, frees it and gives its
 * gate back.
 */
#include "mds/session/session_life.h"

#include <mutex>
#include <new>

#include "spi/crt_alloc.h"

namespace mds::session {
namespace {

// The live session blocks of the process, linked through their own fields.
std::mutex g_liveLock;
SES_DSC* g_liveHead = nullptr;  // guarded by g_liveLock

// Runs with g_liveLock held. A block without a predecessor is the head, so the head moves to its
// successor.
void Unlink(SES_DSC* ses) {
  if (ses->livePrev != nullptr) {
    ses->livePrev->liveNext = ses->liveNext;
  } else {
    g_liveHead = ses->liveNext;
  }
  if (ses->liveNext != nullptr) ses->liveNext->livePrev = ses->livePrev;
  ses->liveNext = nullptr;
  ses->livePrev = nullptr;
}

void FreeBlock(SES_DSC* ses) {
  CallGate* gate = ses->gate;
  ses->~SES_DSC();
  spi::CrtFree(ses);
  GiveBackCallGate(gate);
}

// Drops one reference; the last one frees the block.
void Unreference(SES_DSC* ses) {
  // fetch_sub returns the old value, so only the drop that saw 1 frees. For example, a live block
  // with one pin holds 2; retire leaves 1, and the pin's release frees it.
  if (ses->references.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(ses);
}

}  // namespace

SES_DSC* NewSessionBlock() {
  CallGate* gate = TakeCallGate();
  if (gate == nullptr) return nullptr;
  void* block = spi::CrtAllocZeroed(sizeof(SES_DSC));
  if (block == nullptr) {
    GiveBackCallGate(gate);
    return nullptr;
  }
  SES_DSC* ses = new (block) SES_DSC{};
  ses->gate = gate;
  ses->references.store(1, std::memory_order_relaxed);  // live
  std::lock_guard lock(g_liveLock);
  ses->liveNext = g_liveHead;
  if (g_liveHead != nullptr) g_liveHead->livePrev = ses;
  g_liveHead = ses;
  return ses;
}

void RetireSessionBlock(SES_DSC* ses) {
  {
    std::lock_guard lock(g_liveLock);
    Unlink(ses);
  }
  Unreference(ses);  // no longer live
}

bool IsLiveSessionBlock(const SES_DSC* ses) {
  std::lock_guard lock(g_liveLock);
  for (const SES_DSC* s = g_liveHead; s != nullptr; s = s->liveNext) {
    if (s == ses) return true;
  }
  return false;
}

SessionPin SessionPin::OfHandle(const MDS_SES_HDL* hdl) {
  if (hdl == nullptr) return {};
  std::lock_guard lock(g_liveLock);
  for (SES_DSC* s = g_liveHead; s != nullptr; s = s->liveNext) {
    if (&s->hdl == hdl) {
      // Counted while the lock is held. Retire drops its live count only after unlinking under
      // that lock, so the block cannot be freed between the match and this increment.
      s->references.fetch_add(1, std::memory_order_relaxed);
      return SessionPin(s);
    }
  }
  return {};
}

SessionPin& SessionPin::operator=(SessionPin&& other) noexcept {
  if (this != &other) {
    Release();
    ses_ = other.ses_;
    other.ses_ = nullptr;
  }
  return *this;
}

void SessionPin::Release() {
  if (ses_ == nullptr) return;
  Unreference(ses_);
  ses_ = nullptr;
}

}  // namespace mds::session

// The frame every connection operation shares: the entry checks, the
// descriptor classes, the making of a new descriptor, and the busy mark
// that an operation holds on its descriptor while it works.
//
// The busy mark is the header's 32-bit BusyMark, set by a compare-and-swap
// from 0 to the tick the operation started at (spi::TickMs, never 0) and
// cleared when it ends. A second operation on the same descriptor, by
// re-entry from a client callback or from another thread, fails the swap
// and is refused at once with its class's busy code: no race, no wait, and
// nothing of the descriptor touched. Only the holder counts its call and
// adds its ticks to BusyTicks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_layouts.h"

namespace nds {

// What differs between the four descriptor classes.
struct DescriptorClass {
  int32_t cls;            // token class
  FMTID fmtid;            // the descriptor's id word
  int32_t busyCode;       // the answer to an operation on a busy descriptor
  const char* allocItem;  // the item when the block cannot be had
};
inline constexpr DescriptorClass kCommandClass{1, SES_STM_DSC_FMTID, NDS_RET_STMBUSY,
                                               "SES_STM_DSC"};
inline constexpr DescriptorClass kStatementClass{2, SES_PSM_DSC_FMTID, NDS_RET_PSMBUSY,
                                                 "SES_PSM_DSC"};
inline constexpr DescriptorClass kProcedureClass{3, SES_PRC_DSC_FMTID, NDS_RET_SPCBUSY,
                                                 "SES_STM_DSC"};
inline constexpr DescriptorClass kQueryClass{4, SES_QRY_DSC_FMTID, NDS_RET_QRYBUSY,
                                             "SES_QRY_DSC"};

// Whether a token of 0 is refused before resolution (10 "Tok") or left to
// the resolution (15, class 0 names no class).
enum class ZeroToken { kRefused, kResolved };

// The header's busy mark as an atomic, the field staying a plain u32.
inline std::atomic_ref<uint32_t> BusyMarkOf(NDS_DSC_HEAD& head) {
  return std::atomic_ref<uint32_t>(head.BusyMark);
}
inline bool IsBusy(NDS_DSC_HEAD& head) {
  return BusyMarkOf(head).load(std::memory_order_acquire) != 0;
}

// The record check (11, nothing written) and clear, then the handle check
// (12 "NDS_CONN_HDL"). The session, or null with the code in *rc.
NDS_SES_DSC* EnterConnection(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, int32_t* rc);

// One operation on one descriptor. It holds the descriptor's busy mark from
// a successful Enter or Adopt until EndBusy (or its end), which adds the
// elapsed ticks to BusyTicks and clears the mark.
class DescriptorOperation {
 public:
  DescriptorOperation() = default;
  ~DescriptorOperation() { EndBusy(); }
  DescriptorOperation(const DescriptorOperation&) = delete;
  DescriptorOperation& operator=(const DescriptorOperation&) = delete;

  // The whole entry of an operation on an existing descriptor: record and
  // handle checks, the zero-token test, resolution with the class, the busy
  // mark and the call count. 0, or the refusal's code already reported.
  int32_t Enter(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, const DescriptorClass& cls,
                ZeroToken zero);
  // Takes the mark of a descriptor just made and counts its first call.
  void Adopt(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, NDS_FEEDBACK* fb);

  void EndBusy();
  // EndBusy, then the result stored and worded. Returns `rc`.
  int32_t Finish(int32_t rc) {
    EndBusy();
    return Report(fb_, rc);
  }

  template <typename Dsc>
  Dsc* As() const {
    return reinterpret_cast<Dsc*>(head_);
  }
  NDS_DSC_HEAD& head() const { return *head_; }
  SES_TOK_ELE* element() const { return head_->pEle; }
  NDS_SES_DSC* session() const { return ses_; }
  NDS_FEEDBACK* feedback() const { return fb_; }

 private:
  NDS_SES_DSC* ses_ = nullptr;
  NDS_DSC_HEAD* head_ = nullptr;
  NDS_FEEDBACK* fb_ = nullptr;
  uint32_t mark_ = 0;  // the tick the mark holds while this operation has it
};

// A new descriptor of `size` bytes: a token of the class, a zeroed block
// with its header filled (creation tick, id word, session, flags, token,
// element, size) and the element bound to it. On failure the token goes
// back at once, so the pool stays as it was: 800 with the class's item, or
// the acquire's code. Reports nothing.
int32_t MakeDescriptor(NDS_SES_DSC* ses, const DescriptorClass& cls, std::size_t size,
                       uint32_t flags, NDS_FEEDBACK* fb, NDS_DSC_HEAD** out);

// The free pattern of the four classes' free operations. `backEndFree` runs
// with flags 0 when the descriptor is prepared, or always when `always`.
// Below 2 the descriptor's life ends: lifetime, token released, statistics
// into the record when asked (0x40000000 at prepare or here), block freed.
// From 2 up the descriptor and its token stay and CntEDiag tells its
// entries.
using BackEndFree = int32_t (*)(NDS_DSC_HEAD* head, NDS_FEEDBACK* fb);
int32_t FreeDescriptor(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags,
                       const DescriptorClass& cls, BackEndFree backEndFree, bool always);

// The row table a statement or query is prepared on: a generated or tied
// one.
bool IsRowTable(const MDS_RRS_TBL* rtbl);
// The row table's LOB kind, as the attachment's services vector tells it;
// its answer is not examined (the kind stays 0 when it refuses).
void AskRowTableKind(NDS_SES_DSC* ses, MDS_RRS_TBL* rtbl, int16_t* kind);

// The command and procedure text test: a text of at least one byte whose
// first byte is not NUL.
inline bool TextGiven(const char* text, int32_t len) {
  return text != nullptr && len >= 1 && text[0] != '\0';
}

}  // namespace nds

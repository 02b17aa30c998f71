/*
 * Implements session LOB lists on top of the shared LOB list routines. Mds_SesLobOpen builds a
 * SES_LOBL_DSC in one CRT block, sets its transactional and deflate flags, and opens the embedded
 * handle with Control, Read and Write as its operations. Each operation maps the handle back to
 * its list with SesLobListOf, claims the list's busy clock through ListCall, and passes a freshly
 * built SessionSegments to the shared routine. Mds_SesLobFree claims the clock, adds the list's
 * figures, unlinks the twin and closes the handle before the block is freed. The segment put, get
 * and delete calls go straight to the segments without touching the busy clock.
 */
#include "mds/data/ses_lob_list.h"

#include <ctime>
#include <new>

#include "mds/data/lob_journal.h"
#include "mds/data/ses_lob_segments.h"
#include "mds/session/busy_stamp.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace {

using mds::data::LobListKind;
using mds::data::SessionSegments;

constexpr uint32_t kNoAutoCommit = 0x8;  // the table set's option: no transactions

// Built anew for every call from the list's session, LOB part and deflate flag; it carries no
// state between calls.
SessionSegments SegmentsOf(SES_LOBL_DSC* list) {
  return SessionSegments(list->session, list->lobPart, (list->flags & SES_LOBL_DEFLATE) != 0);
}

// One call of a handle operation on a list: the busy clock and the call's
// figures, unless the store itself calls.
class ListCall {
 public:
  ListCall(SES_LOBL_DSC* list, uint32_t options)
      : list_(list), timed_((options & MDS_LOBOPT_STORE) == 0) {
    // TryStampBusy fails while another call holds the clock; that call is then refused with
    // MDS_RET_SESBUSY.
    if (timed_) busy_ = !mds::session::TryStampBusy(list_->busyClock, spi::TickMs());
  }
  ~ListCall() {
    // Only a call that took the clock clears it and counts, so a refused call never clears the
    // clock of the call still running.
    if (!timed_ || busy_) return;
    list_->busyTicks += mds::session::ClearBusy(list_->busyClock, spi::TickMs());
    ++list_->callCount;
  }
  ListCall(const ListCall&) = delete;
  ListCall& operator=(const ListCall&) = delete;
  bool busy() const { return busy_; }

 private:
  SES_LOBL_DSC* list_;
  bool timed_;
  bool busy_ = false;
};

// True only when the table is known, is flagged UTF-8 and the column is a character LOB column;
// otherwise reads get no UTF-8 handling.
bool Utf8Text(const SES_LOBL_DSC* list) {
  const MDS_STBL_LOBL& h = list->core.handle;
  return h.table != nullptr && (h.table->flags & MDS_RRS_FLG_UTF8) != 0 &&
         mds::data::IsCharacterLobColumn(h.column);
}

int32_t BadHandle(MDS_FEEDBACK* fb) { return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_STBL_LOBL"); }

int32_t Control(MDS_STBL_LOBL* handle, int32_t action, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  SES_LOBL_DSC* list = SesLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  // Out-of-range actions are refused before the busy clock is taken, so they add nothing to the
  // figures.
  if (action < MDS_LOB_FINISH || action > MDS_LOB_REWIND) {
    return spi::FailF(fb, MDS_RET_SESLOBACTION, "Action=%ld", static_cast<long>(action));
  }
  ListCall call(list, options);
  if (call.busy()) return spi::Fail(fb, MDS_RET_SESBUSY, "SES_LOBL_DSC");
  mds::data::LobListCore& core = list->core;
  SessionSegments segments = SegmentsOf(list);
  switch (action) {
    case MDS_LOB_FINISH:
      return LobFinish(core, LobListKind::kSession, segments, fb);
    case MDS_LOB_PURGE:
      // A read-only list only ever holds the LOB of a stored row: deleting
      // its segments would leave that row naming segments that are gone.
      if (core.type == MDS_LOB_TYPE_READ) {
        return spi::FailF(fb, MDS_RET_SESLOBNOUPD, "Type=%hd", static_cast<short>(core.type));
      }
      return LobPurge(core, LobListKind::kSession, segments, fb);
    case MDS_LOB_RESET:
      return LobReset(core, fb);
    // Covers the remaining actions in range, which rewind the list.
    default: {
      const uint16_t state = mds::data::LobState(core);
      // A list that is writing or holds a row's LOB cannot be rewound.
      if (state == MDS_LOB_PUT || state == MDS_LOB_ROW) {
        return RefuseState(core, fb, MDS_RET_SESLOBSTATE, false);
      }
      // With MDS_LOBOPT_MODIFY a new list drops the segments written so far and zeroes both
      // lengths, so writing restarts from an empty LOB.
      if (core.type == MDS_LOB_TYPE_NEW && (options & MDS_LOBOPT_MODIFY) != 0) {
        mds::data::LobReference& ref = core.reference;
        if (int32_t rc = DeleteLobSegments(ref.directoryCount, ref.directoryIds, true, segments,
                                           core.directory, fb)) {
          return rc;
        }
        ref.length = 0;
        ref.charLength = 0;
      }
      LobRewind(core);
      return spi::Report(fb, MDS_RET_OK);
    }
  }
}

int32_t Read(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  SES_LOBL_DSC* list = SesLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  ListCall call(list, options);
  if (call.busy()) return spi::Fail(fb, MDS_RET_SESBUSY, "SES_LOBL_DSC");
  SessionSegments segments = SegmentsOf(list);
  return LobRead(list->core, LobListKind::kSession, Utf8Text(list), segments, fb, options);
}

int32_t Write(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  SES_LOBL_DSC* list = SesLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  ListCall call(list, options);
  if (call.busy()) return spi::Fail(fb, MDS_RET_SESBUSY, "SES_LOBL_DSC");
  if (list->core.type == MDS_LOB_TYPE_READ) {
    // The handle is left in the fail state, so the caller sees the refused write in it as well as
    // in the feedback.
    list->core.handle.state = MDS_LOB_FAIL;
    return spi::Fail(fb, MDS_RET_SESLOBNOUPD, "Type=READ");
  }
  SessionSegments segments = SegmentsOf(list);
  return LobWrite(list->core, segments, fb, options);
}

MDS_SPI_DSC* ServicesOf(SES_DSC* ses) {
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  return ctl != nullptr ? ctl->spi : nullptr;
}

}  // namespace

SES_LOBL_DSC* SesLobListOf(MDS_STBL_LOBL* handle) {
  // The handle's id word, the owner's id word and the owner's pointer back to this very handle
  // must all match, so a freed list or a foreign handle gives null.
  if (!spi::IdWordIs(handle, MDS_STBL_LOBL_FMTID)) return nullptr;
  auto* list = static_cast<SES_LOBL_DSC*>(handle->owner);
  if (!spi::IdWordIs(list, SES_LOBL_DSC_FMTID) || &list->core.handle != handle) return nullptr;
  return list;
}

int32_t Mds_SesLobOpen(SES_DSC* ses, const SesLobTie& tie, void* node, MDS_RRS_TBL* table,
                       MDS_RRS_COL* column, MDS_STBL_LOBL** handle, MDS_FEEDBACK* fb,
                       uint32_t options) {
  *handle = nullptr;
  if (int32_t rc = mds::data::EnsureLobControl(ses, fb)) return rc;
  void* block = spi::CrtAlloc(sizeof(SES_LOBL_DSC));
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_LOBL_DSC");
  // Value-initialisation zeroes every field, so the busy clock starts idle, the twin is null and
  // the figures start at 0.
  auto* list = new (block) SES_LOBL_DSC{};
  list->FMTID = SES_LOBL_DSC_FMTID;
  list->session = ses;
  // Without a table set the options count as 0, so the list is transactional whenever the instance
  // is.
  const uint32_t tableSetOptions = tie.tableSet != nullptr ? tie.tableSet->options : 0;
  if (mds::session::IsTransactionalInstance(ses) && (tableSetOptions & kNoAutoCommit) == 0) {
    list->flags |= SES_LOBL_TRANSACTIONAL;
  }
  if (mds::data::PartDeflates(tie.lobPart)) list->flags |= SES_LOBL_DEFLATE;
  list->createTime = static_cast<int64_t>(std::time(nullptr));
  list->createClock = spi::TickMs();
  list->tie = tie.tie;
  list->node = node;
  list->column = column;
  list->columnNumber = column != nullptr ? column->seqNo : 0;
  list->lobPart = tie.lobPart;
  // READ takes precedence over FIRST when both option bits are set; with neither the list is NEW.
  const uint16_t type = (options & MDS_SESLOB_TYPE_READ) != 0    ? MDS_LOB_TYPE_READ
                        : (options & MDS_SESLOB_TYPE_FIRST) != 0 ? MDS_LOB_TYPE_FIRST
                                                                 : MDS_LOB_TYPE_NEW;
  mds::data::InitLobList(list->core, type);
  // Static, so the table of operations outlives every handle that points to it.
  static constexpr mds::data::LobHandleOps kOps = {&Control, &Read, &Write};
  if (int32_t rc = mds::data::OpenLobHandle(list->core, list, table, column, tie.format, kOps,
                                            ServicesOf(ses), fb)) {
    // Clearing the id word before the free makes any stale copy of the handle fail SesLobListOf.
    spi::ClearIdWord(list);
    spi::CrtFree(list);
    return rc;
  }
  *handle = &list->core.handle;
  return MDS_RET_OK;
}

void Mds_SesLobTwin(MDS_STBL_LOBL* first, MDS_STBL_LOBL* second) {
  SES_LOBL_DSC* a = SesLobListOf(first);
  SES_LOBL_DSC* b = SesLobListOf(second);
  // If either handle is not a session list, neither list is linked.
  if (a == nullptr || b == nullptr) return;
  a->twin = b;
  b->twin = a;
}

int32_t Mds_SesLobFree(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t mode) {
  SES_LOBL_DSC* list = SesLobListOf(handle);
  if (list == nullptr) return BadHandle(fb);
  // The clock is taken and never released, since the block is freed below; a call still running
  // makes the free fail instead.
  if (!mds::session::TryStampBusy(list->busyClock, spi::TickMs())) {
    return spi::Fail(fb, MDS_RET_SESBUSY, "SES_LOBL_DSC");
  }
  list->lifetime = spi::TickMs() - list->createClock;
  if ((mode & MDS_SESLOB_FREE_TIMING) != 0) {
    fb->DscDur += list->lifetime;
    fb->OprCnt += list->callCount;
    fb->OprDur += list->busyTicks;
  }
  // The twin's back link is cleared only if it still points here, so the twin never keeps a
  // pointer to freed memory.
  if (list->twin != nullptr && list->twin->twin == list) list->twin->twin = nullptr;
  mds::data::CloseLobHandle(list->core, ServicesOf(list->session));
  spi::ClearIdWord(list);
  spi::CrtFree(list);
  return MDS_RET_OK;
}

int32_t Mds_SesLobSegPut(SES_LOBL_DSC* list, const uint8_t* source, uint32_t bytes,
                         MDS_FEEDBACK* fb) {
  SessionSegments segments = SegmentsOf(list);
  return mds::data::LobSegPut(list->core, segments, source, bytes, fb);
}

int32_t Mds_SesLobSegGet(SES_LOBL_DSC* list, bool directory, uint32_t* length,
                         MDS_FEEDBACK* fb) {
  SessionSegments segments = SegmentsOf(list);
  return mds::data::LobSegGet(list->core, segments, directory, length, fb);
}

int32_t Mds_SesLobSegDel(SES_LOBL_DSC* list, uint32_t id, MDS_FEEDBACK* fb) {
  SessionSegments segments = SegmentsOf(list);
  return segments.Delete(id, fb);
}

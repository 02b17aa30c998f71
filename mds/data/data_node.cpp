#include "mds/data/data_node.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>

#include "mds/admin/cts_blocks.h"
#include "mds/data/live_nodes.h"
#include "mds/data/ses_row.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_mutex.h"
#include "mds/instance/admission.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_prepare_parts.h"
#include "mds/session/busy_stamp.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace mds::data {
namespace {

using mds::directory::MutexHold;
using mds::directory::RoundUp8;
using mds::session::InstanceOf;

// --- The node's block ---------------------------------------------------------

// The parts behind the kind's node struct, in the order they lie, each
// from the block's start. The node's one allocation holds them all.
struct NodePlan {
  std::size_t table = 0;    // the row table header, then its column pointers
  std::size_t columns = 0;
  std::size_t row = 0;      // the row record with its LOB items and buffers
  std::size_t keyWork = 0;  // 0 for a table without keys
  std::size_t rowBuffer = 0;
  std::size_t rowCopy = 0;  // 0 when the kind keeps none
  std::size_t tableNote = 0;
  std::size_t total = 0;
  std::size_t pointerCount = 0;
};

NodePlan PlanNode(const DataNodeKind& kind, const SES_STBL_DSC& dsc) {
  const DIR_TBLDEF& def = *dsc.definition;
  NodePlan plan;
  plan.pointerCount = mds::rowtable::PointerCount(def);
  plan.table = RoundUp8(kind.nodeBytes);
  plan.columns = plan.table + RoundUp8(sizeof(MDS_RRS_TBL) + plan.pointerCount * sizeof(MDS_RRS_COL*));
  plan.row = plan.columns + RoundUp8(def.fields.columnCount * sizeof(MDS_RRS_COL));
  std::size_t at = plan.row + RoundUp8(SesRowBytes(dsc));
  if (const std::size_t keyBytes = KeyWorkBytes(dsc); keyBytes != 0) {
    plan.keyWork = at;
    at += RoundUp8(keyBytes);
  }
  const std::size_t rowBytes = RoundUp8(std::max<std::size_t>(def.fields.extRowLen, 8));
  plan.rowBuffer = at;
  at += rowBytes;
  if (kind.rowCopySlot != 0) {
    plan.rowCopy = at;
    at += rowBytes;
  }
  plan.tableNote = at;
  at += RoundUp8(sizeof(mds::rowtable::LiveNote));
  plan.total = at;
  return plan;
}

uint32_t NodeFlags(const SES_DSC* ses, const SES_STBL_DSC* dsc) {
  uint32_t flags = 0;
  if (mds::session::IsTransactionalInstance(ses) &&
      (dsc->tableSet->options & MDS_CTSOPT_NO_AUTOCOMMIT) == 0) {
    flags |= SES_NODE_TRANSACTIONAL;
  }
  // A LOB column marked as kept outside the store is stored here all the
  // same: its LOBs come and go with their rows like the others'.
  if (dsc->definition->fields.cntLobCol > 0) flags |= SES_NODE_LOBS;
  if ((dsc->tableSet->options & MDS_CTSOPT_ROWS_PLAIN) == 0) flags |= SES_NODE_DEFLATED;
  return flags;
}

void FillHandleHead(const DataNodeKind& kind, SES_DATA_NODE* node, MDS_RRS_TBL* table) {
  MDS_STBL_ROWHDL* h = HandleOf(kind, node);
  h->owner = node;
  h->format = &node->tie->fmt;
  h->table = table;
  h->columns = table->vcolSet;
  h->rowBuffer = table->pRowBuf;
  h->nullVector = table->pNullVec;
  const uint8_t* key = node->tie->tie->rowKey;
  std::memcpy(&h->tableSetSlot, key, sizeof h->tableSetSlot);
  std::memcpy(&h->tableNumber, key + sizeof h->tableSetSlot, sizeof h->tableNumber);
}

// Ends the row record of a node that is not linked (its LOB lists and
// streams) and forgets its row table; the memory is the node's. The first
// zlib failure.
int32_t FreeNodeParts(SES_DATA_NODE* node, MDS_RRS_TBL* table, MDS_FEEDBACK* fb) {
  node->keyWork = nullptr;
  const int32_t rc = EndSesRow(node->row, fb);
  node->row = nullptr;
  if (table != nullptr && table->FMTID == MDS_RRS_TBL_TIED_FMTID) {
    mds::rowtable::FreePrepareParts(*table);
    mds::rowtable::ForgetLive(table);
  }
  return rc;
}

// Clears the session's acquire-busy flag when the acquire ends.
class AcquireBusy {
 public:
  AcquireBusy(CTL_DSC* ctl, SES_DSC* ses) : ctl_(ctl), ses_(ses) {}
  ~AcquireBusy() {
    if (!held_) return;
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    MutexHold lock(ctl_, ses_->mutex, &quiet);
    ses_->flags &= ~SES_ACQUIRE_BUSY;
  }
  AcquireBusy(const AcquireBusy&) = delete;
  AcquireBusy& operator=(const AcquireBusy&) = delete;

  int32_t Take(const DataNodeKind& kind, MDS_FEEDBACK* fb) {
    MutexHold lock(ctl_, ses_->mutex, fb);
    if (int32_t failed = lock.Failure()) return failed;
    if ((ses_->flags & SES_ACQUIRE_BUSY) != 0) return spi::Fail(fb, MDS_RET_SESBUSY);
    if ((ses_->*kind.list).count >= SES_MAX_STATEMENTS) return spi::Fail(fb, kind.fullCode);
    ses_->flags |= SES_ACQUIRE_BUSY;
    held_ = true;
    return MDS_RET_OK;
  }

 private:
  CTL_DSC* ctl_;
  SES_DSC* ses_;
  bool held_ = false;
};

void LinkNode(SesList<SES_DATA_NODE>& list, SES_DATA_NODE* node) {
  node->next = nullptr;
  node->prevLink = list.last != nullptr ? &list.last->next : &list.first;
  *node->prevLink = node;
  list.last = node;
  ++list.count;
}

void UnlinkNode(SesList<SES_DATA_NODE>& list, SES_DATA_NODE* node) {
  if (node->prevLink == nullptr) return;
  *node->prevLink = node->next;
  if (node->next != nullptr) {
    node->next->prevLink = node->prevLink;
  } else {
    // The new last node is the one whose next link was prevLink.
    list.last = node->prevLink == &list.first
                    ? nullptr
                    : reinterpret_cast<SES_DATA_NODE*>(reinterpret_cast<uint8_t*>(node->prevLink) -
                                                       offsetof(SES_DATA_NODE, next));
  }
  node->next = nullptr;
  node->prevLink = nullptr;
  if (list.count <= 1) {
    list = SesList<SES_DATA_NODE>{};
  } else {
    --list.count;
  }
}

// Builds the node of `kind` over the tie `dsc` in one block: row table,
// row record, LOB lists, key work area. Null and the failure's code in
// `*rc` on a failure, with nothing left allocated.
SES_DATA_NODE* BuildNode(const DataNodeKind& kind, SES_DSC* ses, SES_STBL_DSC* dsc,
                         MDS_FEEDBACK* fb, int32_t* rc) {
  const NodePlan plan = PlanNode(kind, *dsc);
  auto* block = static_cast<uint8_t*>(spi::CrtAllocZeroed(plan.total));
  if (block == nullptr) {
    *rc = spi::Fail(fb, MDS_RET_SYS_MALLOC, kind.nodeItem);
    return nullptr;
  }
  auto* node = reinterpret_cast<SES_DATA_NODE*>(block);
  node->FMTID = kind.nodeId;
  node->session = ses;
  node->tie = dsc;
  node->flags = NodeFlags(ses, dsc);
  node->acquireTime = static_cast<int64_t>(std::time(nullptr));
  node->acquireClock = spi::TickMs();

  auto* table = reinterpret_cast<MDS_RRS_TBL*>(block + plan.table);
  auto* columns = reinterpret_cast<MDS_RRS_COL*>(block + plan.columns);
  uint8_t* rowBuffer = block + plan.rowBuffer;
  if (plan.rowCopy != 0) *reinterpret_cast<uint8_t**>(block + kind.rowCopySlot) = block + plan.rowCopy;
  CTL_DSC* ctl = InstanceOf(ses);
  *rc = mds::rowtable::FillTiedTable(
      ctl, dsc, rowBuffer, table, columns, static_cast<int32_t>(plan.pointerCount),
      reinterpret_cast<mds::rowtable::LiveNote*>(block + plan.tableNote), fb);
  if (*rc == MDS_RET_OK) *rc = BuildSesRow(ses, dsc, table, block + plan.row, &node->row, fb, kind.rowFor);
  if (*rc == MDS_RET_OK) {
    *rc = BuildKeyWork(ses, dsc, node->row, plan.keyWork != 0 ? block + plan.keyWork : nullptr,
                       &node->keyWork, fb);
  }
  if (*rc == MDS_RET_OK) {
    TableOf(kind, node) = table;
    FillHandleHead(kind, node, table);
    if (!NoteLiveNode(HandleOf(kind, node), node, kind.nodeId, ses->gate)) {
      *rc = spi::Fail(fb, MDS_RET_SYS_MALLOC, kind.nodeItem);
    }
  }
  if (*rc != MDS_RET_OK) {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    FreeNodeParts(node, table->FMTID == MDS_RRS_TBL_TIED_FMTID ? table : nullptr, &quiet);
    spi::CrtFree(block);
    return nullptr;
  }
  return node;
}

}  // namespace

SES_DATA_NODE* LiveNode(const DataNodeKind& kind, const void* handle) {
  LiveSight sight;
  if (!SightLiveNode(handle, &sight) || sight.kind != kind.nodeId) return nullptr;
  return sight.node;
}

int32_t AcquireDataNode(const DataNodeKind& kind, MDS_SES_HDL* hdl, const MDS_EXT_TBLREF* ref,
                        int32_t dsVersion, void** out, MDS_FEEDBACK* fb, uint32_t tieFlags,
                        uint32_t options) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  mds::session::SessionCall call;
  if (int32_t rc = call.Enter(hdl, fb)) return rc;
  SES_DSC* ses = call.session();
  CTL_DSC* ctl = InstanceOf(ses);
  if (ctl == nullptr || !spi::IdWordIs(ses->instance, MDS_CTL_HDL_FMTID)) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  }
  if (ref == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
  if (out == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, kind.handleItem);
  *out = nullptr;
  if (!mds::instance::IsChained(ctl, ses)) return spi::Fail(fb, MDS_RET_SESNOTACTV);

  AcquireBusy busy(ctl, ses);
  if (int32_t rc = busy.Take(kind, fb)) return rc;

  SES_STBL_DSC* dsc = nullptr;
  if (int32_t rc = Mds_SesTblTie(ses, ref, static_cast<uint8_t>(dsVersion & 0xFF), &dsc, fb,
                                 tieFlags)) {
    return rc;
  }
  auto untie = [&] {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    Mds_SesTblUntie(ses, dsc, &quiet, 0);
  };
  int32_t rc = MDS_RET_OK;
  SES_DATA_NODE* node = BuildNode(kind, ses, dsc, fb, &rc);
  if (node == nullptr) {
    untie();
    return rc;
  }
  MDS_STBL_ROWHDL* handle = HandleOf(kind, node);
  handle->FMTID = kind.handleId;
  if (kind.finish != nullptr) kind.finish(node, options);
  {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    MutexHold lock(ctl, ses->mutex, &quiet);
    LinkNode(ses->*kind.list, node);
  }
  *out = handle;
  return MDS_RET_OK;
}

int32_t ReleaseDataNode(const DataNodeKind& kind, void* handle, MDS_FEEDBACK* fb, uint32_t mode) {
  const bool forced = (mode & MDS_NODE_RELEASE_FORCED) != 0;
  // A caller's release enters like every operation, so a node in use
  // answers 302 at once. Session close releases inside its own call,
  // whatever the nodes' stamps say.
  NodeCall call;
  SES_DATA_NODE* node = nullptr;
  if (forced) {
    if (int32_t rc = spi::EnterFeedback(fb)) return rc;
    node = LiveNode(kind, handle);
    if (node == nullptr) return spi::Fail(fb, MDS_RET_IVL_HDL, kind.handleItem);
  } else {
    if (int32_t rc = call.Enter(kind, handle, fb)) return rc;
    node = call.node();
  }
  SES_DSC* ses = node->session;
  CTL_DSC* ctl = InstanceOf(ses);
  if (ctl == nullptr || !spi::IdWordIs(ses->instance, MDS_CTL_HDL_FMTID)) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  }
  if (!forced && !mds::instance::IsChained(ctl, ses)) return spi::Fail(fb, MDS_RET_SESNOTACTV);
  // The node goes from here: its busy ticks are taken now.
  call.Finish();

  MDS_STBL_ROWHDL* h = HandleOf(kind, node);
  h->FMTID = 0;
  ForgetLiveNode(handle);
  fb->DscDur = fb->OprCnt = fb->OprDur = 0;
  // Every step runs; the first failure is the answer.
  mds::directory::FirstAnswer answer(fb);
  if (kind.beforeRelease != nullptr) answer.Note(kind.beforeRelease(node, answer.Record()));

  MDS_RRS_TBL* table = TableOf(kind, node);
  answer.Note(FreeNodeParts(node, table, answer.Record()));
  MDS_FEEDBACK steps = spi::PrivateFeedback();
  // The untie's checkpoint (when one is due) is the release's: a release
  // flushes nothing that durability needs, the log holds it.
  Mds_SesTblUntie(ses, node->tie, &steps, 0x40000000);
  {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    MutexHold lock(ctl, ses->mutex, &quiet);
    UnlinkNode(ses->*kind.list, node);
  }
  node->lifetime = spi::TickMs() - node->acquireClock;
  if ((mode & MDS_NODE_RELEASE_TIMING) != 0) {
    fb->DscDur = node->lifetime;
    fb->OprCnt += node->callCount;
    fb->OprDur += node->busyTicks;
  }
  spi::CrtFree(node);
  return answer.code() != MDS_RET_OK ? answer.code() : spi::Report(fb, MDS_RET_OK);
}

NodeCall::~NodeCall() {
  Finish();
  if (gate_ != nullptr) gate_->unlock();
}

void NodeCall::Finish() {
  if (!stamped_) return;
  stamped_ = false;
  node_->busyTicks += mds::session::ClearBusyInCall(node_->busyClock, spi::TickMs());
  if (claimed_) EndClaim(sight_);
  claimed_ = false;
}

int32_t NodeCall::EnterGate(const DataNodeKind& kind, const void* handle, MDS_FEEDBACK* fb) {
  for (;;) {
    if (!SightLiveNode(handle, &sight_) || sight_.kind != kind.nodeId) {
      return spi::Fail(fb, MDS_RET_IVL_HDL, kind.handleItem);
    }
    mds::session::CallGate* gate = sight_.gate;
    const uint32_t tag = sight_.entry->tag;
    if (gate->TryEnter(tag)) {
      // The session's call was free: in it at once, unclaimed. An
      // operation that claimed the node to wait for the call came first.
      if (!StillLive(sight_, handle)) {
        gate->unlock();
        return spi::Fail(fb, MDS_RET_IVL_HDL, kind.handleItem);
      }
      if (IsClaimed(sight_)) {
        gate->unlock();
        return spi::Fail(fb, MDS_RET_SESBUSY, kind.handleItem);
      }
      gate_ = gate;
      return MDS_RET_OK;
    }
    const Claim claim = ClaimNode(sight_);
    if (claim == Claim::kChanged) continue;
    if (claim == Claim::kHeld) return spi::Fail(fb, MDS_RET_SESBUSY, kind.handleItem);
    if (gate->HeldFor(tag)) {
      // An operation on this node (or on one that reused its entry, when
      // the bucket changed) holds the call.
      DropClaim(sight_);
      if (!live_detail::Unchanged(live_detail::g_buckets[sight_.bucket], sight_.bucketVersion)) {
        continue;
      }
      return spi::Fail(fb, MDS_RET_SESBUSY, kind.handleItem);
    }
    // Claimed: another operation of the session holds its call; this one
    // waits its turn.
    gate->Enter(tag);
    if (StillLive(sight_, handle)) {
      gate_ = gate;
      claimed_ = true;
      return MDS_RET_OK;
    }
    // Released, or its session closed, while this call waited: the node
    // is gone, unread.
    gate->unlock();
    DropClaim(sight_);
    return spi::Fail(fb, MDS_RET_IVL_HDL, kind.handleItem);
  }
}

int32_t NodeCall::Enter(const DataNodeKind& kind, void* handle, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  if (int32_t rc = EnterGate(kind, handle, fb)) return rc;
  // In the session's call, the node alone: it stays allocated until the
  // gate is let go, and no other operation runs on it.
  SES_DATA_NODE* node = sight_.node;
  if (!mds::session::StampBusyInCall(node->busyClock, spi::TickMs())) {
    if (claimed_) EndClaim(sight_);
    claimed_ = false;
    return spi::Fail(fb, MDS_RET_SESBUSY, kind.handleItem);
  }
  node_ = node;
  stamped_ = true;
  ++node_->callCount;
  const SES_DSC* ses = node->session;
  if (ses->hdl.FMTID != MDS_SES_HDL_FMTID || ses->hdl.session != ses) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_SES_HDL");
  }
  const MDS_CTL_HDL* instance = ses->instance;
  if (instance == nullptr || instance->FMTID != MDS_CTL_HDL_FMTID) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_CTL_HDL");
  }
  return MDS_RET_OK;
}

void CountRowFigures(MDS_STBL_ROWHDL& h, const SES_ROWREC* rec, uint16_t rowLen) {
  const auto addend = [](uint32_t length) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(length)));
  };
  std::memcpy(h.lastRowKey, rec->rowKey + 1, sizeof h.lastRowKey);
  ++h.rowCount;
  const uint32_t stored = (rec->flags & SES_ROW_DEFLATED) != 0 ? rec->storedLength : 0;
  h.lastEncodedLength = static_cast<uint16_t>(rec->recordLength);
  h.lastStoredLength = static_cast<uint16_t>(stored);
  h.rowBytes += addend(rowLen);
  h.encodedBytes += addend(rec->recordLength);
  h.storedBytes += addend(stored);
}

void StampDataNodesBusy(SES_DSC* ses, uint32_t tick) {
  for (SesList<SES_DATA_NODE>* list : {&ses->statements, &ses->queries}) {
    for (SES_DATA_NODE* node = list->first; node != nullptr; node = node->next) {
      std::atomic_ref<uint32_t>(node->busyClock).store(tick, std::memory_order_release);
    }
  }
}

void ReleaseAllDataNodes(const DataNodeKind& kind, SES_DSC* ses, MDS_FEEDBACK* fb) {
  while (SES_DATA_NODE* node = (ses->*kind.list).first) {
    MDS_FEEDBACK own = spi::PrivateFeedback();
    const int32_t rc = ReleaseDataNode(kind, HandleOf(kind, node), &own,
                                       MDS_NODE_RELEASE_FORCED);
    if (rc != MDS_RET_OK && fb->RCode == MDS_RET_OK) *fb = own;
    if ((ses->*kind.list).first == node) {
      // Not released (a damaged node): taken off so that the walk ends,
      // and off the live list, since its session is about to go.
      ForgetLiveNode(HandleOf(kind, node));
      UnlinkNode(ses->*kind.list, node);
    }
  }
}

}  // namespace mds::data

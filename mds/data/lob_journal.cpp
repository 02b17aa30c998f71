#include "mds/data/lob_journal.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mds/data/ses_lob_list.h"
#include "mds/data/ses_lob_segments.h"
#include "mds/directory/dir_mutex.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::MutexHold;

// The entry kind of each note kind (1, 2, 4, 8), or 0.
uint16_t EntryKindOf(uint32_t kind) {
  switch (kind) {
    case MDS_LOBRES_INSERT: return SES_LOBRES_INSERTED;
    case MDS_LOBRES_UPDATE: return SES_LOBRES_UPDATED;
    case MDS_LOBRES_REPLACE: return SES_LOBRES_REPLACED;
    case MDS_LOBRES_DELETE: return SES_LOBRES_DELETED;
    default: return 0;
  }
}

bool SettledBy(uint16_t kind, bool commit) {
  return commit ? kind == SES_LOBRES_REPLACED || kind == SES_LOBRES_DELETED
                : kind == SES_LOBRES_INSERTED || kind == SES_LOBRES_UPDATED;
}

void FreeNodesAfter(SES_TXN_LOBRES* node) {
  while (node != nullptr) {
    SES_TXN_LOBRES* next = node->head.next;
    spi::CrtFree(node);
    node = next;
  }
}

void FreeNodes(SES_TXN_LOBCTL* control) {
  FreeNodesAfter(control->first);
  control->first = nullptr;
  control->last = nullptr;
}

// The journal emptied for the next unit of work. Its first node stays, so
// that a unit that notes a LOB or two (a row with its LOB in an implicit
// unit) takes no 64 KB block from the heap each time; only the entries
// that were used are cleared.
void EmptyNodes(SES_TXN_LOBCTL* control) {
  SES_TXN_LOBRES* first = control->first;
  if (first == nullptr) return;
  FreeNodesAfter(first->head.next);
  const uint16_t used = std::min<uint16_t>(first->head.nextEntry, SES_LOBRES_ENTRIES);
  std::fill_n(first->entries, used, SES_TXN_LOBENTRY{});
  first->head = SES_TXN_LOBRES_HEAD{};
  control->last = first;
}

}  // namespace

int32_t EnsureLobControl(SES_DSC* ses, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  MutexHold listing(ctl, ses->mutex, fb);
  if (int32_t rc = listing.Failure()) return rc;
  if (ses->lobControl != nullptr) return MDS_RET_OK;
  void* block = spi::CrtAllocZeroed(sizeof(SES_TXN_LOBCTL));
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_TXN_LOBCTL");
  ses->lobControl = new (block) SES_TXN_LOBCTL{};
  ses->flags |= SES_LOB_CONTROL;
  return MDS_RET_OK;
}

void FreeLobControl(SES_DSC* ses) {
  SES_TXN_LOBCTL* control = ses->lobControl;
  if (control == nullptr) return;
  FreeNodes(control);
  FreeSegmentDeflater(control->deflater);
  FreeSegmentInflater(control->inflater);
  spi::CrtFree(control);
  ses->lobControl = nullptr;
  ses->lobIdsNoted = 0;
}

void CutLobJournal(SES_DSC* ses, uint32_t length) {
  SES_TXN_LOBCTL* control = ses->lobControl;
  if (control == nullptr || ses->lobIdsNoted <= length) return;
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  MutexHold listing(ctl, ses->mutex, &quiet);
  // Nodes fill in order: the cut falls in the first node whose entries
  // reach past `length`.
  uint32_t kept = 0;
  SES_TXN_LOBRES* node = control->first;
  while (node != nullptr && kept + node->head.nextEntry <= length) {
    kept += node->head.nextEntry;
    node = node->head.next;
  }
  if (node == nullptr) return;
  const auto keep = static_cast<uint16_t>(length - kept);
  for (uint16_t i = keep; i < node->head.nextEntry && i < SES_LOBRES_ENTRIES; ++i) {
    SES_TXN_LOBENTRY& entry = node->entries[i];
    if (entry.kind >= SES_LOBRES_INSERTED && entry.kind <= SES_LOBRES_DELETED) {
      --node->head.entryCount;
      --node->head.kindCounts[entry.kind - 1];
      --(entry.kind <= SES_LOBRES_UPDATED ? node->head.abortDeletes : node->head.commitDeletes);
    }
    entry = SES_TXN_LOBENTRY{};
  }
  node->head.nextEntry = keep;
  // The nodes after it go; it stays, the journal's last, empty or not.
  FreeNodesAfter(node->head.next);
  node->head.next = nullptr;
  control->last = node;
  ses->lobIdsNoted = length;
}

void SettleLobJournal(SES_DSC* ses, bool commit) {
  SES_TXN_LOBCTL* control = ses->lobControl;
  if (control == nullptr) return;
  // Failures leave segments in place: the unit of work has ended and
  // nothing it wrote depends on them any more.
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  for (SES_TXN_LOBRES* node = control->first; node != nullptr; node = node->head.next) {
    const uint16_t count = node->head.nextEntry;
    for (uint16_t i = 0; i < count && i < SES_LOBRES_ENTRIES; ++i) {
      SES_TXN_LOBENTRY& entry = node->entries[i];
      if (!SettledBy(entry.kind, commit) || entry.lobPart == nullptr) continue;
      SessionSegments segments(ses, entry.lobPart, PartDeflates(entry.lobPart));
      DeleteLobSegments(entry.directoryCount, entry.directoryIds, true, segments,
                        control->directory, &quiet);
    }
  }
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  MutexHold listing(ctl, ses->mutex, &quiet);
  EmptyNodes(control);
  ses->lobIdsNoted = 0;
}

}  // namespace mds::data

int32_t Mds_SesLobResNote(SES_LOBL_DSC* list, MDS_FEEDBACK* fb, uint32_t kind) {
  const uint16_t entryKind = mds::data::EntryKindOf(kind);
  if (entryKind == 0) return spi::FailF(fb, MDS_RET_FAIL, "Kind=%u", kind);
  // Without transactions there is no unit of work to settle: the row is
  // written or not at once, and so are its LOB's segments.
  if ((list->flags & SES_LOBL_TRANSACTIONAL) == 0) return MDS_RET_OK;
  SES_DSC* ses = list->session;
  if (int32_t rc = mds::data::EnsureLobControl(ses, fb)) return rc;
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  mds::directory::MutexHold listing(ctl, ses->mutex, fb);
  if (int32_t rc = listing.Failure()) return rc;
  SES_TXN_LOBCTL* control = ses->lobControl;
  SES_TXN_LOBRES* node = control->last;
  if (node == nullptr || node->head.nextEntry >= SES_LOBRES_ENTRIES) {
    void* block = spi::CrtAllocZeroed(SES_LOBRES_NODE_BYTES);
    if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_TXN_LOBRES");
    auto* fresh = new (block) SES_TXN_LOBRES{};
    if (node != nullptr) {
      node->head.next = fresh;
    } else {
      control->first = fresh;
    }
    control->last = fresh;
    node = fresh;
  }
  SES_TXN_LOBENTRY& entry = node->entries[node->head.nextEntry++];
  const mds::data::LobReference& ref = list->core.reference;
  entry.lobPart = list->lobPart;
  entry.kind = entryKind;
  entry.directoryCount = ref.directoryCount;
  std::memcpy(entry.directoryIds, ref.directoryIds, sizeof entry.directoryIds);
  ++node->head.entryCount;
  ++node->head.kindCounts[entryKind - 1];
  if (entryKind <= SES_LOBRES_UPDATED) {
    ++node->head.abortDeletes;
  } else {
    ++node->head.commitDeletes;
  }
  ++ses->lobIdsNoted;
  return MDS_RET_OK;
}

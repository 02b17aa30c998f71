/*
 * Backs the row codec's LOB columns with the session LOB lists and sends the encoder and reader
 * through a function table that can be replaced. OpenLists opens a column's two lists, twins them
 * and hangs them on the column descriptor. CurrentList picks whichever list's token sits in the
 * row image's slot. EncodeLobColumn views that list, checks its type and state, and copies its
 * reference into the stored record. DecodeLobColumn loads a stored reference into the first list
 * and rewinds it. The table in force sits in an atomic pointer that LobLists reads and
 * RowLobListsGuard swaps for a scope.
 */
#include "mds/data/row_lobs.h"

#include <atomic>
#include <cstring>

#include "mds/data/lob_list.h"
#include "mds/data/ses_lob_list.h"
#include "mds/data/ses_tie.h"
#include "mds/rowtable/lob_slot.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

// Passes null through, so callers test one result instead of two.
SES_LOBL_DSC* ListOf(MDS_STBL_LOBL* handle) {
  return handle != nullptr ? SesLobListOf(handle) : nullptr;
}

// Each open list is freed with a private feedback block, so a close never writes to a caller's
// feedback. Each handle is nulled, so a second close frees nothing. The column's read and update
// pointers are cleared even when no list was open.
void CloseLists(SES_LOBITEM* item) {
  for (MDS_STBL_LOBL** h : {&item->first, &item->second}) {
    if (*h == nullptr) continue;
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    Mds_SesLobFree(*h, &quiet, 0);
    *h = nullptr;
  }
  if (item->column != nullptr) item->column->pLobRead = item->column->pLobUpd = nullptr;
}

int32_t OpenLists(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, void* node,
                  SES_LOBITEM* item, uint8_t firstType, MDS_FEEDBACK* fb) {
  const SesLobTie tie{dsc->tie, dsc->tableSet, dsc->lobPart, &dsc->fmt};
  // The first list opens as a read list only for MDS_LOB_TYPE_READ; any other firstType opens it
  // as a first-type list, while the second always opens with options 0.
  const uint32_t firstOptions =
      firstType == MDS_LOB_TYPE_READ ? MDS_SESLOB_TYPE_READ : MDS_SESLOB_TYPE_FIRST;
  int32_t rc = Mds_SesLobOpen(ses, tie, node, table, item->column, &item->first, fb, firstOptions);
  if (rc == MDS_RET_OK) {
    rc = Mds_SesLobOpen(ses, tie, node, table, item->column, &item->second, fb, 0);
  }
  // A failure in either open closes whichever handles are set before the code is returned.
  if (rc != MDS_RET_OK) {
    CloseLists(item);
    return rc;
  }
  // Only once both are open are they twinned and published on the column: the first as the read
  // list, the second as the update list.
  Mds_SesLobTwin(item->first, item->second);
  item->column->pLobRead = item->first;
  item->column->pLobUpd = item->second;
  return MDS_RET_OK;
}

// The slot holds the current list's token.
MDS_STBL_LOBL* CurrentList(const SES_LOBITEM* item) {
  const SPI_TOKEN token = mds::rowtable::LobSlotToken(item->image);
  // A zero token means no list is current; otherwise the first list is checked before the second,
  // and a token matching neither gives null.
  if (token == 0) return nullptr;
  for (MDS_STBL_LOBL* h : {item->first, item->second}) {
    if (h != nullptr && h->token == token) return h;
  }
  return nullptr;
}

void ViewList(MDS_STBL_LOBL* handle, RowLobView* out) {
  *out = RowLobView{};
  const SES_LOBL_DSC* list = ListOf(handle);
  if (list == nullptr) return;
  out->type = static_cast<uint8_t>(list->core.type);
  out->state = static_cast<uint8_t>(LobState(list->core));
  out->hasBlock = true;
  // Active only when the reference has at least one directory segment, that is, something a purge
  // would delete.
  out->active = list->core.reference.directoryCount > 0;
  EncodeLobReference(list->core.reference, out->reference);
}

int32_t ControlList(MDS_STBL_LOBL* handle, uint32_t action, MDS_FEEDBACK* fb) {
  // Needs a non-null handle; the list's own control entry runs with the store option.
  return handle->control(handle, static_cast<int32_t>(action), fb, MDS_LOBOPT_STORE);
}

int32_t LoadList(SES_LOBITEM* item, const uint8_t* reference, MDS_FEEDBACK* fb) {
  SES_LOBL_DSC* list = ListOf(item->first);
  if (list == nullptr) return spi::Fail(fb, MDS_RET_SESLOBREF, "SES_LOBL_DSC");
  LobReference loaded{};
  // The reference is decoded before anything changes, so a refused one leaves the list, the slot
  // and the column options as they were.
  if (!DecodeLobReference(std::span<const uint8_t, kLobReferenceBytes>(reference, kLobReferenceBytes),
                          &loaded)) {
    return spi::Fail(fb, MDS_RET_SESLOBREF, "LOBL_DESC");
  }
  list->core.reference = loaded;
  // The first list's token in the slot makes it current for CurrentList, and MDS_COLOPT_LOB_SECOND
  // is cleared from the column options.
  mds::rowtable::PutLobSlot(item->image, item->first->token);
  if (item->column != nullptr) item->column->options &= ~MDS_COLOPT_LOB_SECOND;
  return MDS_RET_OK;
}

void MarkStored(MDS_STBL_LOBL* handle) {
  if (SES_LOBL_DSC* list = ListOf(handle)) list->core.reference.previousState = MDS_LOB_ACQ;
}

}  // namespace

const RowLobLists kSessionRowLobLists = {
    /* open       */ &OpenLists,
    /* close      */ &CloseLists,
    /* current    */ &CurrentList,
    /* view       */ &ViewList,
    /* control    */ &ControlList,
    /* load       */ &LoadList,
    /* markStored */ &MarkStored,
};

namespace {
// Starts at the session table; the guard's exchange and store replace it, and LobLists reads it
// with acquire ordering.
std::atomic<const RowLobLists*> g_lists{&kSessionRowLobLists};
}  // namespace

const RowLobLists& LobLists() { return *g_lists.load(std::memory_order_acquire); }

// Keeps the table it displaced and puts it back on destruction, so nested guards unwind in reverse
// order.
RowLobListsGuard::RowLobListsGuard(const RowLobLists& lists) : previous_(g_lists.exchange(&lists)) {}
RowLobListsGuard::~RowLobListsGuard() { g_lists.store(previous_); }

int32_t EncodeLobColumn(SES_ROWREC* /*rec*/, SES_LOBITEM& item, uint16_t entry, uint32_t options,
                        MDS_FEEDBACK* fb) {
  const RowLobLists& lists = LobLists();
  MDS_STBL_LOBL* current = lists.current != nullptr ? lists.current(&item) : nullptr;
  RowLobView view{};
  // A current handle that is neither of this item's lists counts as unresolved, just as a list
  // without a block does.
  if (current != nullptr && (current == item.first || current == item.second)) {
    lists.view(current, &view);
  }
  if (!view.hasBlock) {
    return spi::FailF(fb, MDS_RET_SESLOBREF, "L=%08X Unresolved A=%d",
                      mds::rowtable::LobSlotToken(item.image), entry);
  }
  // Byte 1 is the reference's own state; byte 0 holds its previous state, as the two overwritten
  // bytes below show.
  const uint8_t refState = view.reference[1];
  const bool readOnly = view.type == MDS_LOB_TYPE_READ;
  // A writable list must be finished twice over, with its own state and its reference's state both
  // EOL. Read-only lists skip this check but need SES_ENC_READ_ONLY_LOBS.
  if (!readOnly && (view.state != MDS_LOB_EOL || refState != MDS_LOB_EOL)) {
    return spi::FailF(fb, MDS_RET_SESLOBSTATE, "T=%hd C=%hd %s P=%hd %s",
                      static_cast<short>(view.type), static_cast<short>(view.state),
                      LobStateText(view.state), static_cast<short>(refState),
                      LobStateText(refState));
  }
  if (readOnly && (options & SES_ENC_READ_ONLY_LOBS) == 0) {
    return spi::FailF(fb, MDS_RET_SESLOBNOUPD, "T=%hd Opts=%08X", static_cast<short>(view.type),
                      options);
  }
  // A stored reference has previous state ACQ and state EOL.
  if (lists.markStored != nullptr) lists.markStored(current);
  // The whole reference is copied, then bytes 0 and 1 are forced to ACQ and EOL whatever the list
  // held.
  std::memcpy(item.stored, view.reference, kLobReferenceBytes);
  item.stored[0] = MDS_LOB_ACQ;
  item.stored[1] = MDS_LOB_EOL;
  // Only with options 0, the second list current and a first list present is the first list's LOB
  // weighed for a purge. Its bytes from 2 on are compared with the reference last decoded.
  if (options == 0 && current == item.second && item.first != nullptr) {
    RowLobView first{};
    lists.view(item.first, &first);
    // The first list's LOB may still be the one a stored row names (a row
    // the same statement updated keeping it): purging it then would lose
    // that row's value.
    const bool holdsStoredRow =
        item.hasLoaded &&
        std::memcmp(first.reference + 2, item.loaded + 2, kLobReferenceBytes - 2) == 0;
    // An inactive list or a read list is left alone; otherwise the purge's return code becomes the
    // encoder's.
    if (first.active && first.type != MDS_LOB_TYPE_READ && !holdsStoredRow) {
      return lists.control(item.first, MDS_LOB_PURGE, fb);
    }
  }
  return MDS_RET_OK;
}

int32_t DecodeLobColumn(SES_ROWREC* /*rec*/, SES_LOBITEM& item, const uint8_t* stored,
                        uint16_t /*entry*/, MDS_FEEDBACK* fb) {
  const RowLobLists& lists = LobLists();
  // Cleared first, so a reset or a failed load leaves no stale reference for the encoder's purge
  // check.
  item.hasLoaded = false;
  // With no first list or no control entry, the column is skipped and reported as OK.
  if (item.first == nullptr || lists.control == nullptr) return MDS_RET_OK;
  if (stored == nullptr) return lists.control(item.first, MDS_LOB_RESET, fb);
  // A nonzero load result returns before the copy, so hasLoaded stays false.
  if (int32_t rc = lists.load(&item, stored, fb)) return rc;
  // Kept for EncodeLobColumn, which compares it against the first list's reference before purging.
  std::memcpy(item.loaded, stored, kLobReferenceBytes);
  item.hasLoaded = true;
  return lists.control(item.first, MDS_LOB_REWIND, fb);
}

}  // namespace mds::data

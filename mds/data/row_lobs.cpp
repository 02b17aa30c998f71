#include "mds/data/row_lobs.h"

#include <atomic>
#include <cstring>

#include "mds/rowtable/lob_slot.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

// Empty until the LOB area fills it.
constexpr RowLobLists kRowLobLists = {
    /* open    */ nullptr,
    /* close   */ nullptr,
    /* current */ nullptr,
    /* view    */ nullptr,
    /* control */ nullptr,
    /* load    */ nullptr,
};

std::atomic<const RowLobLists*> g_lists{&kRowLobLists};

}  // namespace

const RowLobLists& LobLists() { return *g_lists.load(std::memory_order_acquire); }

RowLobListsGuard::RowLobListsGuard(const RowLobLists& lists) : previous_(g_lists.exchange(&lists)) {}
RowLobListsGuard::~RowLobListsGuard() { g_lists.store(previous_); }

const char* LobStateName(uint8_t state) {
  switch (state) {
    case SES_LOBS_IST: return "IST";
    case SES_LOBS_ACQ: return "ACQ";
    case SES_LOBS_PUT: return "PUT";
    case SES_LOBS_EOL: return "EOL";
    case SES_LOBS_GET: return "GET";
    case SES_LOBS_EOD: return "EOD";
    case SES_LOBS_ROW: return "ROW";
    case SES_LOBS_FAIL: return "FAIL";
    default: return "UNK";
  }
}

int32_t EncodeLobColumn(SES_ROWREC* /*rec*/, SES_LOBITEM& item, uint16_t entry, uint32_t options,
                        MDS_FEEDBACK* fb) {
  const RowLobLists& lists = LobLists();
  MDS_STBL_LOBL* current = lists.current != nullptr ? lists.current(&item) : nullptr;
  RowLobView view{};
  if (current != nullptr && (current == item.first || current == item.second)) {
    lists.view(current, &view);
  }
  if (view.reference == nullptr) {
    return spi::FailF(fb, MDS_RET_SESLOBREF, "L=%08X Unresolved A=%d",
                      mds::rowtable::LobSlotToken(item.image), entry);
  }
  const uint8_t refState = view.reference[1];
  const bool readOnly = view.type == SES_LOBL_READ_ONLY;
  if (!readOnly && (view.state != SES_LOBS_EOL || refState != SES_LOBS_EOL)) {
    return spi::FailF(fb, MDS_RET_SESLOBSTATE, "T=%hd C=%hd %s P=%hd %s",
                      static_cast<short>(view.type), static_cast<short>(view.state),
                      LobStateName(view.state), static_cast<short>(refState),
                      LobStateName(refState));
  }
  if (readOnly && (options & SES_ENC_READ_ONLY_LOBS) == 0) {
    return spi::FailF(fb, MDS_RET_SESLOBNOUPD, "T=%hd Opts=%08X", static_cast<short>(view.type),
                      options);
  }
  view.reference[0] = SES_LOBS_ACQ;
  std::memcpy(item.stored, view.reference, SES_LOB_REF_LEN);
  item.stored[1] = SES_LOBS_EOL;
  if (options == 0 && current == item.second && item.first != nullptr) {
    RowLobView first{};
    lists.view(item.first, &first);
    // The first list's LOB may still be the one a stored row names (a row
    // the same statement updated keeping it): purging it then would lose
    // that row's value.
    if (first.active && first.type != SES_LOBL_READ_ONLY && !first.holdsStoredRow) {
      return lists.control(item.first, SES_LOBA_PURGE, fb);
    }
  }
  return MDS_RET_OK;
}

int32_t DecodeLobColumn(SES_ROWREC* /*rec*/, SES_LOBITEM& item, const uint8_t* stored,
                        uint16_t /*entry*/, MDS_FEEDBACK* fb) {
  const RowLobLists& lists = LobLists();
  if (item.first == nullptr || lists.control == nullptr) return MDS_RET_OK;
  if (stored == nullptr) return lists.control(item.first, SES_LOBA_RESET, fb);
  if (int32_t rc = lists.load(&item, stored, fb)) return rc;
  return lists.control(item.first, SES_LOBA_REWIND, fb);
}

}  // namespace mds::data

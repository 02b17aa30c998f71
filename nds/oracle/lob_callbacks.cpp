// The callbacks OCI calls during an execution or a fetch to exchange LOB
// pieces with the store's LOB lists. A list operation that fails inside a
// callback leaves the store's code in ICode and its message as the item,
// hands OCI no buffer, and answers OCI_ERROR, which ends the execution or
// fetch: OCI is never given a stale buffer, and the operation around it
// reports the failure.
#include <algorithm>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/lob_transfer.h"

namespace nds::oracle {
namespace {

// While a streamed define has the list's buffer, its piece length says so.
constexpr uint16_t kPiecePending = 64167;
// What an in-callback hands for "no value": OCI only reads it.
sb2 nullIndicator = -1;

sb4 StoreFailed(NDS_FEEDBACK* fb, const MDS_FEEDBACK& mfb) {
  if (fb != nullptr) {
    fb->ICode = mfb.RCode;
    nds::SetItem(fb, mfb.MdsTxt[0] != '\0' ? mfb.MdsTxt : "MDS_STBL_LOBL");
  }
  return OCI_ERROR;
}

bool EndOfData(int32_t rc, const MDS_FEEDBACK& mfb) {
  return rc == NDS_RET_WARN && mfb.WCode == NDS_RET_WARN_EOD;
}

}  // namespace
}  // namespace nds::oracle

using namespace nds::oracle;
using nds::ResetMdsFeedback;
using nds::SetItem;

extern "C" sb4 EdsOra_BindInLocCb(void* /*ctx*/, OCIBind*, ub4, ub4, void** buf, ub4* len,
                                  ub1* piece, void** ind) {
  *buf = nullptr;
  *len = 0;
  *piece = OCI_ONE_PIECE;
  *ind = &nullIndicator;
  return OCI_CONTINUE;
}

extern "C" sb4 EdsOra_BindOutLocCb(void* ctx, OCIBind*, ub4, ub4, void** buf, ub4** len,
                                   ub1* piece, void** ind, ub2** rcode) {
  BindArea& area = *static_cast<BindArea*>(ctx);
  area.size = static_cast<ub4>(sizeof(OCILobLocator*));
  area.indicator = 0;
  area.returnCode = 0;
  *buf = &area.locator;
  *len = &area.size;
  *ind = &area.indicator;
  *rcode = &area.returnCode;
  *piece = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

extern "C" sb4 EdsOra_BindInPieceCb(void* ctx, OCIBind*, ub4, ub4, void** buf, ub4* len,
                                    ub1* piece, void** ind) {
  BindArea& area = *static_cast<BindArea*>(ctx);
  *buf = nullptr;
  *len = 0;
  *piece = OCI_ONE_PIECE;
  *ind = &area.indicator;
  if (area.indicator == -1) return OCI_CONTINUE;
  MDS_STBL_LOBL* list = ParamLobList(*area.column);
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  const int32_t rc = list->read(list, &mfb, 0);
  const bool ended = EndOfData(rc, mfb);
  // A list that ends before the LOB's length, or fails, must not pass for
  // the whole LOB.
  if ((rc != NDS_RET_OK && !ended) || (ended && area.size > 0)) {
    if (ended && mfb.RCode == NDS_RET_WARN) {
      mfb.RCode = NDS_RET_PSMGETLOB;
    }
    area.storeFailed = 1;
    return StoreFailed(area.feedback, mfb);
  }
  const ub4 length = ended ? 0 : list->exchangeLength;
  area.size -= std::min(area.size, length);
  *buf = list->exchange;
  *len = length;
  if (area.size > 0) {
    *piece = area.pieceState;
    area.pieceState = OCI_NEXT_PIECE;
    return OCI_CONTINUE;
  }
  *piece = area.pieceState == OCI_FIRST_PIECE ? OCI_ONE_PIECE : OCI_LAST_PIECE;
  ResetMdsFeedback(&mfb);
  list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY);
  return OCI_CONTINUE;
}

extern "C" sb4 EdsOra_BindOutPieceCb(void* ctx, OCIBind*, ub4, ub4, void** buf, ub4** len,
                                     ub1* piece, void** ind, ub2** rcode) {
  BindArea& area = *static_cast<BindArea*>(ctx);
  area.indicator = -1;
  area.size = 0;
  *buf = nullptr;
  *len = &area.size;
  *ind = &area.indicator;
  *rcode = &area.returnCode;
  *piece = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

extern "C" sb4 EdsOra_DefineLobCb(void* ctx, OCIDefine*, ub4, void** buf, ub4** len, ub1* piece,
                                  void** ind, ub2** rcode) {
  DefineArea& area = *static_cast<DefineArea*>(ctx);
  MDS_STBL_LOBL* list = area.column->pLobRead;
  const ub1 given = piece != nullptr ? *piece : OCI_LAST_PIECE;
  auto handOut = [&] {
    area.pieceLength = MDS_LOB_SEGMENT;
    *buf = list->exchange;
    *len = &area.pieceLength;
    *ind = &area.indicator;
    *rcode = &area.returnCode;
    list->exchangeLength = kPiecePending;
  };
  if (given == OCI_ONE_PIECE || given == OCI_FIRST_PIECE) {
    area.indicator = 0;
    handOut();
    return OCI_CONTINUE;
  }
  MDS_FEEDBACK mfb;
  list->exchangeLength = static_cast<uint16_t>(std::min<ub4>(area.pieceLength, MDS_LOB_SEGMENT));
  if (list->exchangeLength > 0) {
    ResetMdsFeedback(&mfb);
    if (list->write(list, &mfb, 0) != NDS_RET_OK) {
      list->exchangeLength = 0;
      area.pieceLength = 0;
      if (buf != nullptr) *buf = nullptr;
      area.storeFailed = 1;
      return StoreFailed(area.feedback, mfb);
    }
  }
  if (given == OCI_LAST_PIECE) {
    list->exchangeLength = 0;
    area.pieceLength = 0;
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_FINISH, &mfb, 0) != NDS_RET_OK) {
      area.storeFailed = 1;
      return StoreFailed(area.feedback, mfb);
    }
    return OCI_CONTINUE;
  }
  handOut();
  return OCI_CONTINUE;
}

extern "C" sb4 EdsOra_LobReadCb(void* ctx, const void* /*buf*/, ub4 len, ub1 piece) {
  DefineArea& area = *static_cast<DefineArea*>(ctx);
  MDS_STBL_LOBL* list = area.column->pLobRead;
  MDS_FEEDBACK mfb;
  list->exchangeLength = static_cast<uint16_t>(std::min<ub4>(len, MDS_LOB_SEGMENT));
  if (list->exchangeLength > 0) {
    ResetMdsFeedback(&mfb);
    if (list->write(list, &mfb, 0) != NDS_RET_OK) {
      list->exchangeLength = 0;
      area.storeFailed = 1;
      return StoreFailed(area.feedback, mfb);
    }
  }
  list->exchangeLength = 0;
  if (piece == OCI_LAST_PIECE || piece == OCI_ONE_PIECE) {
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_FINISH, &mfb, 0) != NDS_RET_OK) {
      area.storeFailed = 1;
      return StoreFailed(area.feedback, mfb);
    }
  }
  return OCI_CONTINUE;
}

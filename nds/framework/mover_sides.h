// The two sides' calls as the row movers make them: the driver's through
// this library's own operations, the store's through its handles' slots.
#pragma once

#include <cstdint>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/session/session_txn.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/row_move.h"
#include "nds/framework/token_pool.h"

namespace nds {

// A store session's begin, commit or abort through its slot (6, 7, 8).
inline int32_t StoreTxn(MDS_SES_HDL* ses, int position, MDS_FEEDBACK* mfb, uint32_t flags) {
  auto slot = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, position));
  return slot(ses, mfb, flags);
}

inline int32_t StoreEnd(MDS_SES_HDL* ses, MDS_FEEDBACK* mfb, bool abort) {
  return StoreTxn(ses, abort ? MDS_SES_SLOT_ABORT : MDS_SES_SLOT_COMMIT, mfb, 0);
}

inline int32_t DriverEnd(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, bool abort) {
  return abort ? Nds_TxnAbort(con, fb, 0) : Nds_TxnCommit(con, fb, 0);
}

// The descriptor a driver token names, resolved with its class and
// without clearing diagnostics; null with the resolution's code and
// detail in `fb`.
template <typename Dsc>
Dsc* ResolveForMove(NDS_CONN_HDL* con, NDS_TOKEN tok, const DescriptorClass& cls,
                    NDS_FEEDBACK* fb, int32_t* rc) {
  SES_TOK_ELE* ele = nullptr;
  *rc = Nds_Tok_Resolve(con->pSes, tok, cls.cls, &ele, fb, NDS_TOK_KEEP_DIAG);
  return *rc == NDS_RET_OK ? static_cast<Dsc*>(ele->pDsc) : nullptr;
}

// The flag-1 side's unit (0x10000) and the other side's (0x20000) with
// their result codes.
inline MoveUnit FlagOneUnit(MoveSide side, int32_t interval) {
  return {side, 0x1, interval, 0x10000, 0x280000,
          NDS_RET_MORACQSNDSTXN, NDS_RET_MORCMTSNDSTXN, NDS_RET_MORABTSNDSTXN};
}
inline MoveUnit StoreUnit(MoveSide side, int32_t interval) {
  return {side, 0x4, interval, 0x20000, 0x300000,
          NDS_RET_MORACQSMDSTXN, NDS_RET_MORCMTSMDSTXN, NDS_RET_MORABTSMDSTXN};
}
inline MoveUnit TargetDriverUnit(int32_t interval) {
  return {MoveSide::kTarget, 0x2, interval, 0x20000, 0x300000,
          NDS_RET_MORACQTNDSTXN, NDS_RET_MORCMTTNDSTXN, NDS_RET_MORABTTNDSTXN};
}

}  // namespace nds

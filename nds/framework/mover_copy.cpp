// NDS_COPY: rows of a driver query inserted through a store statement.
// The driver connection is the source (flag 1, every n rows), the store
// session the target (flag 4, every m rows).
#include "nds/framework/mover_sides.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/framework/session_ops.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace {

class CopySides final : public nds::MoveSides {
 public:
  CopySides(NDS_CONN_HDL* con, NDS_TOKEN qry, NDS_FEEDBACK* fb, MDS_SES_HDL* ses,
            MDS_STBL_STMT* stm, MDS_FEEDBACK* mfb)
      : con_(con), qry_(qry), fb_(fb), ses_(ses), stm_(stm), mfb_(mfb) {}

  int32_t Begin(nds::MoveSide side) override {
    if (side == nds::MoveSide::kSource) return Nds_TxnCommit(con_, fb_, 0);
    return nds::StoreTxn(ses_, MDS_SES_SLOT_BEGIN, mfb_, 0);
  }
  int32_t Open() override { return Nds_QryOpen(con_, qry_, fb_, 0); }
  int32_t Fetch() override { return Nds_QryFetch(con_, qry_, fb_); }
  bool AtEndOfData() const override { return fb_->WCode == NDS_RET_WARN_EOD; }
  int32_t Write() override { return stm_->insert(stm_, mfb_); }
  int32_t PeriodicCommit(nds::MoveSide side) override {
    if (side == nds::MoveSide::kSource) return Nds_TxnCommit(con_, fb_, 0);
    return nds::StoreTxn(ses_, MDS_SES_SLOT_COMMIT, mfb_, MDS_SES_TXN_CHAIN);
  }
  int32_t Close() override { return Nds_QryClose(con_, qry_, fb_); }
  int32_t End(nds::MoveSide side, bool abort) override {
    if (side == nds::MoveSide::kSource) return nds::DriverEnd(con_, fb_, abort);
    return nds::StoreEnd(ses_, mfb_, abort);
  }

 private:
  NDS_CONN_HDL* con_;
  NDS_TOKEN qry_;
  NDS_FEEDBACK* fb_;
  MDS_SES_HDL* ses_;
  MDS_STBL_STMT* stm_;
  MDS_FEEDBACK* mfb_;
};

}  // namespace

extern "C" int32_t Nds_Copy(NDS_CONN_HDL* con, NDS_TOKEN qry, NDS_FEEDBACK* fb, int32_t n,
                            MDS_SES_HDL* ses, MDS_STBL_STMT* stm, int32_t m, MDS_FEEDBACK* mfb,
                            uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  nds::ClearFeedback(fb);
  const uint32_t start = spi::TickMs();
  if (!nds::IsOwnConnection(con)) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "NDS_CONN_HDL");
  }
  if (qry == 0) return nds::RefuseMove(fb, start, NDS_RET_IVL_REF, "NTok NULL");
  if (!spi::IsFeedback(mfb)) return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Merr invalid");
  spi::ClearFeedback(mfb);
  if (ses == nullptr || ses->FMTID != MDS_SES_HDL_FMTID) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Mses invalid");
  }
  if (stm == nullptr) return nds::RefuseMove(fb, start, NDS_RET_IVL_REF, "Mstm NULL");
  if (stm->head.FMTID != MDS_STBL_STMT_FMTID) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Mstm invalid");
  }
  int32_t rc;
  auto* dsc = nds::ResolveForMove<SES_QRY_DSC>(con, qry, nds::kQueryClass, fb, &rc);
  if (dsc == nullptr) return nds::RefuseMove(fb, start, rc, nullptr);
  // The statement reads the image the query's fetch fills: one row table.
  MDS_RRS_TBL* rtbl = stm->head.table;
  if (rtbl == nullptr || rtbl->FMTID != MDS_RRS_TBL_TIED_FMTID || dsc->pRTbl != rtbl) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, " MDS RTBL");
  }

  CopySides sides(con, qry, fb, ses, stm, mfb);
  const nds::MovePlan plan{
      nds::FlagOneUnit(nds::MoveSide::kSource, n),
      nds::StoreUnit(nds::MoveSide::kTarget, m),
      {fb, nullptr, con->pSes, qry},
      {nullptr, mfb, nullptr, 0},
      nds::MoveSide::kSource,
      NDS_RET_MORFAILCPY,
      MDS_RET_IMGPKDKEYDUP, MDS_RET_IMGIDXKEYDUP,
      NDS_MOVE_MDS_PKDUP, NDS_MOVE_MDS_IXDUP,
      "MDS Duplicates PK=%d IX=%d",
  };
  return nds::RunMove(sides, plan, flags, start, 0);
}

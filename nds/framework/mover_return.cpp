// NDS_RETURN: rows of a store query written through a driver prepared
// statement. The store session is the source (flag 4, every m rows) and is
// taken first; the driver connection the target (flag 1, every n rows).
// The query's open, fetch and close slots are the read-only or updatable
// set the store gave it at acquire, so the mover calls the right one
// without knowing its kind.
#include "nds/framework/mover_sides.h"
#include "nds/framework/mover_target.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/framework/session_ops.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace {

class ReturnSides final : public nds::MoveSides {
 public:
  ReturnSides(NDS_CONN_HDL* con, NDS_TOKEN stm, NDS_FEEDBACK* fb, MDS_SES_HDL* ses,
              MDS_STBL_QUERY* qry, MDS_FEEDBACK* mfb)
      : con_(con), stm_(stm), fb_(fb), ses_(ses), qry_(qry), mfb_(mfb) {}

  int32_t Begin(nds::MoveSide side) override {
    if (side == nds::MoveSide::kTarget) return Nds_TxnCommit(con_, fb_, 0);
    return nds::StoreTxn(ses_, MDS_SES_SLOT_BEGIN, mfb_, MDS_SES_TXN_READ_COMMITTED);
  }
  int32_t Open() override { return qry_->open(qry_, mfb_); }
  int32_t Fetch() override { return qry_->fetch(qry_, mfb_); }
  bool AtEndOfData() const override { return mfb_->WCode == MDS_RET_WARN_EOD; }
  int32_t Write() override { return Nds_StmExecute(con_, stm_, fb_); }
  int32_t PeriodicCommit(nds::MoveSide side) override {
    if (side == nds::MoveSide::kTarget) return Nds_TxnCommit(con_, fb_, 0);
    return nds::StoreTxn(ses_, MDS_SES_SLOT_COMMIT, mfb_,
                         MDS_SES_TXN_READ_COMMITTED | MDS_SES_TXN_CHAIN);
  }
  int32_t Close() override { return qry_->close(qry_, mfb_); }
  int32_t End(nds::MoveSide side, bool abort) override {
    if (side == nds::MoveSide::kTarget) return nds::DriverEnd(con_, fb_, abort);
    return nds::StoreEnd(ses_, mfb_, abort);
  }

 private:
  NDS_CONN_HDL* con_;
  NDS_TOKEN stm_;
  NDS_FEEDBACK* fb_;
  MDS_SES_HDL* ses_;
  MDS_STBL_QUERY* qry_;
  MDS_FEEDBACK* mfb_;
};

}  // namespace

extern "C" int32_t Nds_Return(NDS_CONN_HDL* con, NDS_TOKEN stm, NDS_FEEDBACK* fb, int32_t n,
                              MDS_SES_HDL* ses, MDS_STBL_QUERY* qry, int32_t m,
                              MDS_FEEDBACK* mfb, uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  nds::ClearFeedback(fb);
  const uint32_t start = spi::TickMs();
  if (!nds::IsOwnConnection(con)) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "NDS_CONN_HDL");
  }
  if (stm == 0) return nds::RefuseMove(fb, start, NDS_RET_IVL_REF, "NTok NULL");
  if (!spi::IsFeedback(mfb)) return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Merr invalid");
  spi::ClearFeedback(mfb);
  if (ses == nullptr || ses->FMTID != MDS_SES_HDL_FMTID) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Mses invalid");
  }
  if (qry == nullptr) return nds::RefuseMove(fb, start, NDS_RET_IVL_REF, "Mqry NULL");
  if (qry->head.FMTID != MDS_STBL_QUERY_FMTID) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, "Mqry invalid");
  }
  int32_t rc;
  auto* dsc = nds::ResolveForMove<SES_PSM_DSC>(con, stm, nds::kStatementClass, fb, &rc);
  if (dsc == nullptr) return nds::RefuseMove(fb, start, rc, nullptr);
  // The statement reads the image the query's fetch fills: one row table.
  MDS_RRS_TBL* rtbl = qry->head.table;
  if (rtbl == nullptr || rtbl->FMTID != MDS_RRS_TBL_TIED_FMTID || dsc->pRTbl != rtbl) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, " MDS RTBL");
  }
  if (nds::TargetChangesEveryRow(*rtbl)) {
    return nds::RefuseMove(fb, start, NDS_RET_IVL_HDL, nds::kEveryRowTargetItem);
  }

  ReturnSides sides(con, stm, fb, ses, qry, mfb);
  const nds::MovePlan plan{
      nds::StoreUnit(nds::MoveSide::kSource, m),
      nds::FlagOneUnit(nds::MoveSide::kTarget, n),
      {nullptr, mfb, nullptr, 0},
      {fb, nullptr, con->pSes, stm},
      nds::MoveSide::kTarget,
      NDS_RET_MORFAILRET,
      NDS_RET_EDS_PKDUP, NDS_RET_EDS_IXDUP,
      NDS_MOVE_EDS_PKDUP, NDS_MOVE_EDS_IXDUP,
      "EDS Duplicates PK=%d IX=%d",
  };
  return nds::RunMove(sides, plan, flags, start, 0);
}

// NDS_TRANSFER: rows of a driver query on one connection written through
// a driver prepared statement on the same or another connection. The
// source connection has flag 1 (every n rows), the target flag 2 (every m
// rows); the result goes into the source record.
#include "nds/framework/mover_sides.h"
#include "nds/framework/mover_target.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/framework/session_ops.h"
#include "spi/tick.h"

namespace {

class TransferSides final : public nds::MoveSides {
 public:
  TransferSides(NDS_CONN_HDL* src, NDS_TOKEN qry, NDS_FEEDBACK* srcFb, NDS_CONN_HDL* tar,
                NDS_TOKEN stm, NDS_FEEDBACK* tarFb)
      : src_(src), qry_(qry), srcFb_(srcFb), tar_(tar), stm_(stm), tarFb_(tarFb) {}

  int32_t Begin(nds::MoveSide side) override { return PeriodicCommit(side); }
  int32_t Open() override { return Nds_QryOpen(src_, qry_, srcFb_, 0); }
  int32_t Fetch() override { return Nds_QryFetch(src_, qry_, srcFb_); }
  bool AtEndOfData() const override { return srcFb_->WCode == NDS_RET_WARN_EOD; }
  int32_t Write() override { return Nds_StmExecute(tar_, stm_, tarFb_); }
  int32_t PeriodicCommit(nds::MoveSide side) override {
    if (side == nds::MoveSide::kSource) return Nds_TxnCommit(src_, srcFb_, 0);
    return Nds_TxnCommit(tar_, tarFb_, 0);
  }
  int32_t Close() override { return Nds_QryClose(src_, qry_, srcFb_); }
  int32_t End(nds::MoveSide side, bool abort) override {
    if (side == nds::MoveSide::kSource) return nds::DriverEnd(src_, srcFb_, abort);
    return nds::DriverEnd(tar_, tarFb_, abort);
  }

 private:
  NDS_CONN_HDL* src_;
  NDS_TOKEN qry_;
  NDS_FEEDBACK* srcFb_;
  NDS_CONN_HDL* tar_;
  NDS_TOKEN stm_;
  NDS_FEEDBACK* tarFb_;
};

}  // namespace

extern "C" int32_t Nds_Transfer(NDS_CONN_HDL* src, NDS_TOKEN qry, NDS_FEEDBACK* srcFb,
                                int32_t n, NDS_CONN_HDL* tar, NDS_TOKEN stm, NDS_FEEDBACK* tarFb,
                                int32_t m, MDS_RRS_TBL* rtbl, uint32_t flags) {
  if (!nds::IsFeedback(srcFb)) return NDS_RET_IVL_EHR;
  nds::ClearFeedback(srcFb);
  const uint32_t start = spi::TickMs();
  if (!nds::IsOwnConnection(src)) {
    return nds::RefuseMove(srcFb, start, NDS_RET_IVL_HDL, " Source NDS_CONN_HDL");
  }
  if (qry == 0) return nds::RefuseMove(srcFb, start, NDS_RET_IVL_REF, "Sqry NULL");
  if (!nds::IsFeedback(tarFb)) return nds::RefuseMove(srcFb, start, NDS_RET_IVL_EHR, "");
  nds::ClearFeedback(tarFb);
  if (!nds::IsOwnConnection(tar)) {
    return nds::RefuseMove(srcFb, start, NDS_RET_IVL_HDL, " Target NDS_CONN_HDL");
  }
  if (stm == 0) return nds::RefuseMove(srcFb, start, NDS_RET_IVL_REF, "Tpsm NULL");
  if (!nds::IsRowTable(rtbl)) return nds::RefuseMove(srcFb, start, NDS_RET_IVL_HDL, " MDS RTBL");
  int32_t rc;
  auto* query = nds::ResolveForMove<SES_QRY_DSC>(src, qry, nds::kQueryClass, srcFb, &rc);
  if (query == nullptr) return nds::RefuseMove(srcFb, start, rc, nullptr);
  auto* statement = nds::ResolveForMove<SES_PSM_DSC>(tar, stm, nds::kStatementClass, srcFb, &rc);
  if (statement == nullptr) return nds::RefuseMove(srcFb, start, rc, nullptr);
  // The target reads the image the source's fetch fills: one row table.
  if (query->pRTbl != rtbl || statement->pRTbl != rtbl) {
    return nds::RefuseMove(srcFb, start, NDS_RET_IVL_HDL, " MDS RTBL");
  }
  if (nds::TargetChangesEveryRow(*rtbl)) {
    return nds::RefuseMove(srcFb, start, NDS_RET_IVL_HDL, nds::kEveryRowTargetItem);
  }

  TransferSides sides(src, qry, srcFb, tar, stm, tarFb);
  const nds::MovePlan plan{
      nds::FlagOneUnit(nds::MoveSide::kSource, n),
      nds::TargetDriverUnit(m),
      {srcFb, nullptr, src->pSes, qry},
      {tarFb, nullptr, tar->pSes, stm},
      nds::MoveSide::kSource,
      NDS_RET_MORFAILTRN,
      NDS_RET_EDS_PKDUP, NDS_RET_EDS_IXDUP,
      NDS_MOVE_EDS_PKDUP, NDS_MOVE_EDS_IXDUP,
      "EDS Duplicates PK=%d IX=%d",
  };
  return nds::RunMove(sides, plan, flags, start, 0);
}

// Queries: the SELECT prepared with its columns defined into the row
// buffer and, in update mode, the update and delete of the current row by
// its ROWID. A fetch that comes with information keeps its row whole (null
// bits, cut lengths, ROWID, LOBs) and its diagnostics, and answers 1 with
// warning 3 when a value was cut. An update or delete of no row answers 1
// with warning 1.
#include <cstring>
#include <utility>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/value_cut.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/lob_transfer.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/operation_steps.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr uint32_t kQryId = 0x29310024;
constexpr uint32_t kDscPrepared = 0x200;
constexpr uint32_t kDscUpdatePrepared = 0x10000;
constexpr uint32_t kDscDeletePrepared = 0x200000;
constexpr int16_t kFuncStmtFetch = 28;
constexpr int16_t kFuncBindByName = 67;
constexpr sb4 kNoDataFound = 1403;
constexpr ub2 kValueCut = 1406;

EDL_QRY_DSC* BlockOf(SES_QRY_DSC* qry) { return reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry); }

StepTarget TargetOf(SES_QRY_DSC* qry) {
  EDL_QRY_DSC* block = BlockOf(qry);
  return {qry->Head.pSes, qry, &block->error, &block->lastCode};
}

bool UpdateMode(const SES_QRY_DSC* qry) { return (qry->Head.Flags & NDS_QRY_UPDATE) != 0; }

// A positioned statement: its handle, its text prepared, ":RID" bound to
// the ROWID descriptor.
int32_t PreparePositioned(SES_QRY_DSC* qry, OCIStmt** statement, OCIBind** rid,
                          const MDS_RRS_TEXT& text, const char* item, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  const StepTarget target = TargetOf(qry);
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(statement), OCI_HTYPE_STMT,
                                 item, fb)) {
    return rc;
  }
  if (int32_t rc = PrepareText(target, *statement, text.text, text.len, fb)) return rc;
  static constexpr char kRid[] = ":RID";
  const sword rc = Imports().OCIBindByName(
      *statement, rid, block->error, reinterpret_cast<const OraText*>(kRid), 4, &block->rowid,
      static_cast<sb4>(sizeof(OCIRowid*)), SQLT_RDD, nullptr, nullptr, nullptr, 0, nullptr,
      OCI_DEFAULT);
  if (!OciSucceeded(rc)) return FailStep(target, rc, kFuncBindByName, NDS_RET_EDS_STMPREP, fb);
  return NDS_RET_OK;
}

// The first column the fetch cut; null when none was.
const MDS_RRS_COL* FirstCutColumn(const SES_QRY_DSC* qry) {
  const EDL_QRY_DSC* block = reinterpret_cast<const EDL_QRY_DSC*>(qry->EdlQry);
  for (uint16_t i = 0; i < block->areas->count; ++i) {
    const DefineArea& area = block->areas->define[i];
    if (area.returnCode == kValueCut && area.column != nullptr) return area.column;
  }
  return nullptr;
}

int32_t EndOfData(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  qry->Head.Flags |= NDS_QRY_EOD;
  fb->WCode = NDS_RET_WARN_EOD;
  return cli::Answer(fb, NDS_RET_WARN);
}

// Clears the row buffer before a fetch. A fixed-character column (ADT 111,
// 116) is defined as plain characters, of which the client writes only the
// value's own bytes: its place starts as the blanks a fixed CHAR is padded
// with (two-byte ones for UTF-16), so a value shorter than its column (a
// ROWID's text in its CHAR(23)) reads as CHAR semantics say, not NUL-padded.
void ClearRow(MDS_RRS_TBL* table, const ExchangeAreas& areas) {
  std::memset(table->pRowBuf, 0, table->rowLen);
  for (uint16_t i = 0; i < areas.count; ++i) {
    const MDS_RRS_COL* col = areas.define[i].column;
    if (col == nullptr || (col->mdsAdt != 111 && col->mdsAdt != 116)) continue;
    if ((col->options & kColUtf16) != 0) {
      for (uint16_t at = 0; at + 1 < col->valLen; at += 2) col->value[at] = ' ';
    } else {
      std::memset(col->value, ' ', col->valLen);
    }
  }
}

// The fetched row finished: row count, ROWID, null bits, cut lengths, LOBs.
int32_t FinishRow(SES_QRY_DSC* qry, bool withInfo, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  ++qry->Head.RowCount;
  if (UpdateMode(qry)) {
    const sword rc = Imports().OCIAttrGet(block->query, OCI_HTYPE_STMT, block->rowid, nullptr,
                                          OCI_ATTR_ROWID, block->error);
    if (!OciSucceeded(rc)) {
      return FailStep(TargetOf(qry), rc, kFuncAttrGet, NDS_RET_EDS_STMEXEC, fb, 0, "GETRID");
    }
  }
  if ((qry->Head.Flags & kDscLobsDefined) != 0) {
    if (int32_t rc = EdsOra_LobRead(qry->Head.pSes, qry, fb, 0)) return rc;
  }
  if (const MDS_RRS_COL* cut = withInfo ? FirstCutColumn(qry) : nullptr) {
    return nds::WarnValueCut(fb, *cut);
  }
  return cli::Answer(fb, NDS_RET_OK);
}

int32_t RunPositioned(SES_QRY_DSC* qry, OCIStmt* statement, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  NDS_SES_DSC* ses = qry->Head.pSes;
  block->lastCode = Imports().OCIStmtExecute(ConnectionOf(ses)->service, statement, block->error,
                                             1, 0, nullptr, nullptr, OCI_DEFAULT);
  if (block->lastCode == OCI_NO_DATA) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return cli::Answer(fb, NDS_RET_WARN);
  }
  if (block->lastCode == OCI_SUCCESS_WITH_INFO) {
    EdsOra_DiagCollect(ses, qry, kFuncStmtExecute, fb, kDiagDescriptor);
  } else if (block->lastCode != OCI_SUCCESS) {
    return FailStep(TargetOf(qry), block->lastCode, kFuncStmtExecute, NDS_RET_EDS_STMEXEC, fb);
  }
  return cli::Answer(fb, NDS_RET_OK);
}

}  // namespace
}  // namespace nds::oracle

using namespace nds::oracle;

extern "C" int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  EDL_QRY_DSC* block = BlockOf(qry);
  block->FMTID = kQryId;
  NDS_SES_DSC* ses = qry->Head.pSes;
  MDS_RRS_TBL* table = qry->pRTbl;
  const StepTarget target = TargetOf(qry);
  const OciImports& call = Imports();
  if (block->areas == nullptr) block->areas = MakeAreas(table);
  if (block->areas == nullptr) return nds::cli::Answer(fb, NDS_RET_OS_MALLOC, "DEF-AREA");
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->query), OCI_HTYPE_STMT,
                                 "CSR Hdl", fb)) {
    return rc;
  }
  if (int32_t rc = AcquireHandle(target, reinterpret_cast<void**>(&block->error),
                                 OCI_HTYPE_ERROR, "ERR Hdl", fb)) {
    return rc;
  }
  ub4 rows = ConnectionOf(ses)->prefetchRows;
  ub4 memory = 0;
  for (auto [attribute, value] : {std::pair{ub4{OCI_ATTR_PREFETCH_ROWS}, &rows},
                                  std::pair{ub4{OCI_ATTR_PREFETCH_MEMORY}, &memory}}) {
    const sword rc = call.OCIAttrSet(block->query, OCI_HTYPE_STMT, value, sizeof(ub4), attribute,
                                     block->error);
    if (!OciSucceeded(rc)) return FailStep(target, rc, kFuncAttrSet, NDS_RET_EDS_STMSET, fb);
  }
  if (UpdateMode(qry) && block->rowid == nullptr) {
    OCIEnv* env = ConnectionOf(ses)->environment->environment;
    const sword rc = call.OCIDescriptorAlloc(env, reinterpret_cast<void**>(&block->rowid),
                                             OCI_DTYPE_ROWID, 0, nullptr);
    if (!OciSucceeded(rc)) {
      block->rowid = nullptr;
      return FailStep(target, rc, kFuncDescriptorAlloc, NDS_RET_EDS_STMACQ, fb, 0, "RID Dsc");
    }
  }
  if (int32_t rc = PrepareText(target, block->query, table->EdsSrc.text, table->EdsSrc.len, fb)) {
    return rc;
  }
  if (int32_t rc = EdsOra_DefineCols(ses, qry, fb, flags)) return rc;
  qry->Head.Flags |= kDscPrepared;
  if (UpdateMode(qry) && table->EdsSrcPUPD.len > 0) {
    if (int32_t rc = PreparePositioned(qry, &block->updateStatement, &block->updateRowidBind,
                                       table->EdsSrcPUPD, "UPD Hdl", fb)) {
      return rc;
    }
    qry->Head.Flags |= kDscUpdatePrepared;
    if (int32_t rc = EdsOra_BindParms(ses, qry, fb, kSelectUpdate)) return rc;
  }
  if (UpdateMode(qry) && table->EdsSrcPDEL.len > 0) {
    if (int32_t rc = PreparePositioned(qry, &block->deleteStatement, &block->deleteRowidBind,
                                       table->EdsSrcPDEL, "DEL Hdl", fb)) {
      return rc;
    }
    qry->Head.Flags |= kDscDeletePrepared;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_QRY_DSC* block = BlockOf(qry);
  qry->Head.RowCount = 0;
  block->lastCode = Imports().OCIStmtExecute(ConnectionOf(qry->Head.pSes)->service, block->query,
                                             block->error, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  if (block->lastCode != OCI_SUCCESS && block->lastCode != OCI_NO_DATA) {
    return FailStep(TargetOf(qry), block->lastCode, kFuncStmtExecute, NDS_RET_EDS_STMEXEC, fb, 0,
                    "CSR-Open-Execute");
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

namespace {

int32_t FetchRow(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  if ((qry->Head.Flags & NDS_QRY_EOD) != 0) {
    fb->WCode = NDS_RET_WARN_EOD;
    return nds::cli::Answer(fb, NDS_RET_WARN);
  }
  EDL_QRY_DSC* block = BlockOf(qry);
  NDS_SES_DSC* ses = qry->Head.pSes;
  MDS_RRS_TBL* table = qry->pRTbl;
  const OciImports& call = Imports();
  if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0) {
    if (int32_t rc = EdsOra_LobReset(ses, qry, fb, 0)) return rc;
  }
  ClearRow(table, *block->areas);
  block->lastCode = call.OCIStmtFetch2(block->query, block->error, 1, OCI_FETCH_NEXT, 0,
                                       OCI_DEFAULT);
  if (block->lastCode == OCI_SUCCESS) return FinishRow(qry, false, fb);
  if (block->lastCode == OCI_NO_DATA) return EndOfData(qry, fb);
  for (uint16_t i = 0; i < block->areas->count; ++i) {
    if (block->areas->define[i].storeFailed != 0) return nds::cli::Answer(fb, NDS_RET_QRYPUTLOB);
  }
  EdsOra_DiagCollect(ses, qry, kFuncStmtFetch, fb, kDiagDescriptor);
  if (fb->ICode == kNoDataFound) return EndOfData(qry, fb);
  if (block->lastCode == OCI_SUCCESS_WITH_INFO) {
    ub4 fetched = 0;
    const sword rc = call.OCIAttrGet(block->query, OCI_HTYPE_STMT, &fetched, nullptr,
                                     OCI_ATTR_ROWS_FETCHED, block->error);
    if (!OciSucceeded(rc)) {
      return FailStep(TargetOf(qry), rc, kFuncAttrGet, NDS_RET_EDS_STMEXEC, fb, 0, "GETROW");
    }
    if (fetched != 0) return FinishRow(qry, true, fb);
  }
  return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC);
}

}  // namespace

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  const int32_t rc = FetchRow(qry, fb);
  // A row that failed is never delivered: what its LOB columns wrote into
  // the store before the failure has no row to take it.
  if (rc >= 2 && (qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0) PurgeUndeliveredLobs(qry->pRTbl);
  return rc;
}

extern "C" int32_t Eds_QryClose(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_QRY_DSC* block = BlockOf(qry);
  block->lastCode = Imports().OCIStmtFetch2(block->query, block->error, 0, OCI_FETCH_NEXT, 0,
                                            OCI_DEFAULT);
  if (!OciSucceeded(block->lastCode)) {
    return FailStep(TargetOf(qry), block->lastCode, kFuncStmtFetch, NDS_RET_EDS_STMEXEC, fb);
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  if ((qry->Head.Flags & kDscUpdateParmsBound) != 0) {
    if (int32_t rc = EdsOra_BindValues(ses, qry, fb, kSelectUpdate)) return rc;
  }
  if (int32_t rc = RunPositioned(qry, BlockOf(qry)->updateStatement, fb)) return rc;
  if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0) {
    return EdsOra_LobWrite(ses, qry, fb, kSelectStatement);
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryDelete(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  return RunPositioned(qry, BlockOf(qry)->deleteStatement, fb);
}

extern "C" int32_t Eds_QryFree(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  EDL_QRY_DSC* block = BlockOf(qry);
  ReleaseAreas(block->areas);
  block->areas = nullptr;
  ReleaseHandle(reinterpret_cast<void**>(&block->deleteStatement), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->updateStatement), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->query), OCI_HTYPE_STMT);
  ReleaseHandle(reinterpret_cast<void**>(&block->error), OCI_HTYPE_ERROR);
  if (block->rowid != nullptr) {
    Imports().OCIDescriptorFree(block->rowid, OCI_DTYPE_ROWID);
    block->rowid = nullptr;
  }
  block->updateRowidBind = block->deleteRowidBind = nullptr;
  block->keyMask = block->keyGroups = block->updateMask = block->updateGroups = 0;
  block->FMTID = 0;
  qry->Head.Flags = 0;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

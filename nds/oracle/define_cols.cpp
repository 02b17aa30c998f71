// EdsOra_DefineCols: a query's result columns defined by position into the
// row buffer, LOBs by locator into their areas and streamed LOBs through
// the piece callback.
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/bind_steps.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr const char* kItem = "SeqNo=%hd Adt=%hd %s";

int32_t DefineOne(const ColumnStep& step, OCIStmt* query, DefineArea& area, ub4 position,
                  NDS_FEEDBACK* fb) {
  const OciImports& call = Imports();
  MDS_RRS_COL& col = *area.column;
  area.indicator = static_cast<sb2>(col.valLen);
  area.returnCode = 0;
  const OraType type = DefineTypeOf(col);
  if (type.refusal != nullptr) {
    SetItemF(fb, kItem, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt),
             type.refusal);
    return cli::Answer(fb, NDS_RET_EDS_DTYPE);
  }
  void* value = col.value;
  ub4 mode = OCI_DEFAULT;
  if (type.lob != LobWay::kNone) {
    if (col.pLobRead == nullptr) {
      SetItemF(fb, kItem, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt),
               "NO_MDS_LOBL");
      return cli::Answer(fb, NDS_RET_EDS_DTYPE);
    }
    col.pLobRead->exchangeLength = 0;
    if (type.lob == LobWay::kStreamed) {
      value = nullptr;
      mode = OCI_DYNAMIC_FETCH;
    } else {
      if (area.locator == nullptr) {
        OCIEnv* env = ConnectionOf(step.ses)->environment->environment;
        const sword rc = call.OCIDescriptorAlloc(env, reinterpret_cast<void**>(&area.locator),
                                                 OCI_DTYPE_LOB, 0, nullptr);
        if (!OciSucceeded(rc)) {
          area.locator = nullptr;
          return FailColumn(step, col, rc, kFuncDescriptorAlloc, NDS_RET_EDS_STMACQ, "LOB Dsc",
                            kItem, fb);
        }
      }
      value = &area.locator;
    }
  }
  sword rc = call.OCIDefineByPos(query, &area.handle, step.error, position, value, type.size,
                                 type.type, &area.indicator, nullptr, &area.returnCode, mode);
  if (!OciSucceeded(rc)) {
    return FailColumn(step, col, rc, kFuncDefineByPos, NDS_RET_EDS_STMPREP, "DEF-POS", kItem,
                      fb);
  }
  if (int32_t code =
          SetCharacterAttributes(step, col, area.handle, OCI_HTYPE_DEFINE, true, kItem, fb)) {
    return code;
  }
  if (type.lob == LobWay::kStreamed) {
    rc = call.OCIDefineDynamic(area.handle, step.error, &area, &EdsOra_DefineLobCb);
    if (!OciSucceeded(rc)) {
      return FailColumn(step, col, rc, kFuncDefineDynamic, NDS_RET_EDS_STMPREP, "DEF-DYNLOB",
                        kItem, fb);
    }
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t EdsOra_DefineCols(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                     uint32_t /*selector*/) {
  using namespace nds::oracle;
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  MDS_RRS_TBL* table = qry->pRTbl;
  if (block->areas == nullptr) return nds::cli::Answer(fb, NDS_RET_OS_MALLOC, "DEF-AREA");
  const ColumnStep step{ses, dsc, table, block->error, &block->lastCode, kDiagDescriptor};
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    if (int32_t rc = DefineOne(step, block->query, block->areas->define[i], i + 1u, fb)) {
      return rc;
    }
  }
  if (table->cntNullCol + table->cntVaryCol + table->cntLobCol + table->cntLobEds > 0) {
    qry->Head.Flags |= kDscLobsDefined;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

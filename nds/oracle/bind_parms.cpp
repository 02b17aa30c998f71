// EdsOra_BindParms: a statement's parameters bound by position into the
// row buffer. Positions follow the placeholders in text order: the row's
// columns, then the key columns, then the LOBs of a RETURNING list; in a
// query's update statement ":RID" stands between the row's columns and
// the RETURNING list, so the list's positions count it.
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "nds/cli/eds_answer.h"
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

constexpr const char* kItem = "SeqNo=%hd ADT=%hd %s";

// One binding's choice: statement, areas, mask and groups, where to keep
// them, and the descriptor flag that says they were bound.
struct Binding {
  ColumnStep step;
  OCIStmt* statement = nullptr;
  BindArea* areas = nullptr;
  uint32_t mask = 0;
  uint32_t groups = 0;
  uint32_t* keptMask = nullptr;
  uint32_t* keptGroups = nullptr;
  uint32_t boundFlag = 0;
  bool ridBeforeReturning = false;
};

Binding Choose(NDS_SES_DSC* ses, void* dsc, uint32_t selector) {
  Binding b;
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  b.step.ses = ses;
  b.step.dsc = dsc;
  if (head->FMTID == SES_PSM_DSC_FMTID) {
    auto* psm = static_cast<SES_PSM_DSC*>(dsc);
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
    MDS_RRS_TBL* table = psm->pRTbl;
    const bool alternate = (selector & kSelectAlternate) != 0;
    b.step.table = table;
    b.step.error = block->error;
    b.step.lastCode = &block->lastCode;
    b.step.diagFlags = kDiagDescriptor | (alternate ? kDiagAlternateRows : 0);
    b.statement = alternate ? block->alternate : block->statement;
    b.areas = block->areas == nullptr ? nullptr
              : alternate             ? block->areas->alternate
                                      : block->areas->primary;
    b.keptMask = alternate ? &block->alternateMask : &block->bindMask;
    b.keptGroups = alternate ? &block->alternateGroups : &block->bindGroups;
    b.boundFlag = kDscParmsBound;
    b.mask = TextMask(table);
    const uint32_t oper = table->tarOper & 0xFF;
    const bool byKey = !alternate && (table->tarMods & MDS_RRS_MOD_PKD) != 0 &&
                       oper != MDS_RRS_OPER_INSERT;
    // An update by key sets the other columns and names the keys last;
    // the alternate statement inserts the whole row.
    if (byKey) b.mask |= MDS_COLOPT_KEY;
    if (alternate || oper != MDS_RRS_OPER_DELETE) b.groups |= kGroupValue;
    if (byKey) b.groups |= kGroupKey;
    if (psm->RtblKind > 2) b.groups |= kGroupReturning;
    return b;
  }
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  MDS_RRS_TBL* table = qry->pRTbl;
  b.step.table = table;
  b.step.error = block->error;
  b.step.lastCode = &block->lastCode;
  b.step.diagFlags = kDiagDescriptor;
  b.areas = block->areas == nullptr ? nullptr : block->areas->primary;
  if ((selector & kSelectUpdate) != 0) {
    b.statement = block->updateStatement;
    b.keptMask = &block->updateMask;
    b.keptGroups = &block->updateGroups;
    b.boundFlag = kDscUpdateParmsBound;
    b.mask = TextMask(table) | MDS_COLOPT_KEY;
    b.groups = kGroupUpdate | (qry->RtblKind > 2 ? kGroupReturning : 0);
    b.ridBeforeReturning = true;
  } else {
    // A query's text names no parameters: row tables keep no key table a
    // driver could bind, so this binding chooses nothing.
    b.statement = block->query;
    b.keptMask = &block->keyMask;
    b.keptGroups = &block->keyGroups;
    b.boundFlag = kDscParmsBound;
  }
  return b;
}

int32_t Refuse(NDS_FEEDBACK* fb, const MDS_RRS_COL& col, const char* reason) {
  SetItemF(fb, kItem, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt), reason);
  return cli::Answer(fb, NDS_RET_EDS_DTYPE);
}

// Binds `col` at `position` in its area; `returning` binds a LOB once more
// to receive the locator a RETURNING list hands back.
int32_t BindOne(const Binding& b, MDS_RRS_COL& col, ub4 position, bool returning,
                NDS_FEEDBACK* fb) {
  const OciImports& call = Imports();
  BindArea& area = b.areas[IndexOf(b.step.table, &col)];
  area.column = &col;
  area.indicator = static_cast<sb2>(col.valLen);
  area.returnCode = 0;
  const OraType type = BindTypeOf(col);
  if (type.refusal != nullptr) return Refuse(fb, col, type.refusal);
  void* value = col.value;
  sb4 size = type.size;
  ub4 mode = OCI_DEFAULT;
  if (type.lob != LobWay::kNone) {
    const MDS_STBL_LOBL* list = ParamLobList(col);
    if (list == nullptr) return Refuse(fb, col, "NO_MDS_LOBL");
    if (type.lob == LobWay::kStreamed || returning) {
      value = nullptr;
      mode = OCI_DATA_AT_EXEC;
    } else {
      if (area.locator == nullptr) {
        OCIEnv* env = ConnectionOf(b.step.ses)->environment->environment;
        const sword rc = call.OCIDescriptorAlloc(env, reinterpret_cast<void**>(&area.locator),
                                                 OCI_DTYPE_LOB, 0, nullptr);
        if (!OciSucceeded(rc)) {
          area.locator = nullptr;
          return FailColumn(b.step, col, rc, kFuncDescriptorAlloc, NDS_RET_EDS_STMACQ, "LOBDS",
                            kItem, fb);
        }
      }
      // The row goes in with an empty LOB; the RETURNING list hands its
      // locator back, which the LOB is then written through.
      value = &ConnectionOf(b.step.ses)->emptyLob;
    }
  }
  sword rc = call.OCIBindByPos(b.statement, &area.handle, b.step.error, position, value, size,
                               type.type, &area.indicator, nullptr, &area.returnCode, 0, nullptr,
                               mode);
  if (!OciSucceeded(rc)) {
    return FailColumn(b.step, col, rc, kFuncBindByPos, NDS_RET_EDS_STMPREP, "BND-POS", kItem, fb);
  }
  if (int32_t code = SetCharacterAttributes(b.step, col, area.handle, OCI_HTYPE_BIND, false,
                                            kItem, fb)) {
    return code;
  }
  if (mode == OCI_DATA_AT_EXEC) {
    rc = type.lob == LobWay::kStreamed && !returning
             ? call.OCIBindDynamic(area.handle, b.step.error, &area, &EdsOra_BindInPieceCb,
                                   &area, &EdsOra_BindOutPieceCb)
             : call.OCIBindDynamic(area.handle, b.step.error, &area, &EdsOra_BindInLocCb, &area,
                                   &EdsOra_BindOutLocCb);
    if (!OciSucceeded(rc)) {
      return FailColumn(b.step, col, rc, kFuncBindDynamic, NDS_RET_EDS_STMPREP, "BND-DYNLOB",
                        kItem, fb);
    }
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t EdsOra_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                    uint32_t selector) {
  using namespace nds::oracle;
  const Binding b = Choose(ses, dsc, selector);
  MDS_RRS_TBL* table = b.step.table;
  if (b.groups == 0 || table == nullptr) return nds::cli::Answer(fb, -1, "No Mode");
  if (b.areas == nullptr) return nds::cli::Answer(fb, NDS_RET_OS_MALLOC, "BND-AREA");
  const std::span<MDS_RRS_COL> row(table->vcolSet, table->vcolCnt);
  ub4 position = 0;
  if ((b.groups & (kGroupValue | kGroupUpdate)) != 0) {
    for (MDS_RRS_COL& col : row) {
      if ((col.options & b.mask) != 0) continue;
      if (int32_t rc = BindOne(b, col, ++position, false, fb)) return rc;
    }
  }
  if ((b.groups & kGroupKey) != 0) {
    for (MDS_RRS_COL* col : std::span(table->ppKeyCols, table->cntPkdCol)) {
      if (int32_t rc = BindOne(b, *col, ++position, false, fb)) return rc;
    }
  }
  if ((b.groups & kGroupReturning) != 0 && table->ppLobCols != nullptr) {
    if (b.ridBeforeReturning) ++position;
    for (MDS_RRS_COL* col : std::span(table->ppLobCols, table->cntLobCol)) {
      if ((col->options & (kColStreamed | b.mask)) != 0) continue;
      if (int32_t rc = BindOne(b, *col, ++position, true, fb)) return rc;
    }
  }
  const int counted = table->cntNullCol + table->cntVaryCol + table->cntLobCol +
                      ((b.groups & kGroupKey) != 0 ? table->cntPkdCol : 0);
  if (counted > 0) {
    *b.keptMask = b.mask;
    *b.keptGroups = b.groups;
    static_cast<NDS_DSC_HEAD*>(dsc)->Flags |= b.boundFlag;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

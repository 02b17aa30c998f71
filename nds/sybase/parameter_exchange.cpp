// EdsSyb_BindParms and EdsSyb_BindValues: a statement's parameters bound
// once in place, and their indicators and lengths set before every run.
//
// Which columns are parameters follows the generator of the texts: a
// column is a parameter where its text names it, and its marker's name is
// the one the generator gave it. Numbering the bound columns instead would
// bind wrong values wherever the text leaves a column out.
#include <cstdio>
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/registry/ds_registry.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/exchange_areas.h"
#include "nds/sybase/exchange_types.h"
#include "nds/sybase/lob_update_block.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

struct Plan {
  CS_COMMAND* command = nullptr;
  MDS_RRS_TBL* table = nullptr;
  uint32_t mask = MDS_COLOPT_NO_TEXT;
  bool values = false;   // the row's columns
  bool keys = false;     // the key columns, in key order
  bool targets = false;  // the target parameters
  bool keyColumns = false;  // the key columns in column order (the LOB update cursor)
  bool named = false;
  bool update = false;  // the store's update text: the row is there already
  char marker = '@';
};

Plan PlanOf(void* dsc, uint32_t selector) {
  Plan plan;
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_QRY_DSC_FMTID) {
    auto* qry = static_cast<SES_QRY_DSC*>(dsc);
    MDS_RRS_TBL* table = qry->pRTbl;
    if (table == nullptr) return plan;
    plan.table = table;
    if (selector == kSelectLobKeys) {
      if (BlockOf(qry)->lob != nullptr) plan.command = BlockOf(qry)->lob->command;
      plan.keyColumns = true;
      return plan;
    }
    // Only the positioned update takes parameters here: the row's columns
    // but the keys and what the text leaves out, named as the generator
    // names them.
    if (selector != kSelectUpdate) return Plan{};
    plan.command = BlockOf(qry)->updateCommand;
    plan.mask |= MDS_COLOPT_KEY;
    plan.update = true;
    if ((table->prepState & MDS_RRS_STATE_VIRTUAL_OUT) != 0) plan.mask |= MDS_COLOPT_VIRTUAL;
    plan.values = true;
    plan.named = table->cntLobCol > 0;
    if (table->pMdsVector != nullptr && table->pMdsVector->marker != '\0') {
      plan.marker = table->pMdsVector->marker;
    }
    return plan;
  }
  if (head->FMTID != SES_PSM_DSC_FMTID) return plan;
  auto* psm = static_cast<SES_PSM_DSC*>(dsc);
  MDS_RRS_TBL* table = psm->pRTbl;
  if (table == nullptr) return plan;
  if (selector == kSelectLobKeys) {
    if (BlockOf(psm)->lob == nullptr) return plan;
    plan.command = BlockOf(psm)->lob->command;
    plan.table = table;
    plan.keyColumns = true;
    return plan;
  }
  const bool alternate = selector == kSelectAlternate;
  EDL_PSM_DSC* block = BlockOf(psm);
  plan.command = alternate ? block->alternate : block->command;
  plan.table = table;
  const uint32_t state = table->prepState;
  // The alternate insert names the whole row and no key condition.
  if (!alternate && (state & MDS_RRS_STATE_KEY_OUT) != 0) plan.mask |= MDS_COLOPT_KEY;
  if ((state & MDS_RRS_STATE_VIRTUAL_OUT) != 0) plan.mask |= MDS_COLOPT_VIRTUAL;
  if ((state & MDS_RRS_STATE_IDENTITY) != 0) plan.mask |= MDS_COLOPT_IDENTITY;
  plan.values = alternate || (table->tarOper & 0xFF) != MDS_RRS_OPER_DELETE;
  const uint32_t oper = table->tarOper & 0xFF;
  plan.update =
      !alternate && (oper == MDS_RRS_OPER_UPDATE || oper == MDS_RRS_OPER_UPDATE_INSERT);
  if (!alternate) {
    // The key condition is the statement's only where it updates or
    // deletes: for a table with LOB columns the state also says so when
    // only the LOB select found its row by key, and an insert has none.
    if ((state & MDS_RRS_STATE_KEY_WHERE) != 0 && oper != MDS_RRS_OPER_INSERT) {
      plan.keys = true;
    } else if (table->pTarParm != nullptr) {
      plan.targets = true;
    }
  }
  // The generator names this data source's markers for tables with LOB
  // columns only; a delete's key condition never.
  plan.named = table->cntLobCol > 0 && plan.values;
  if (table->pMdsVector != nullptr && table->pMdsVector->marker != '\0') {
    plan.marker = table->pMdsVector->marker;
  }
  return plan;
}

// Calls `visit(col, letter, ordinal)` for each parameter of the plan in
// text order; stops at the first non-zero answer.
template <typename Visit>
int32_t Walk(const Plan& plan, Visit visit) {
  MDS_RRS_TBL* table = plan.table;
  if (plan.keyColumns) {
    for (MDS_RRS_COL& col : std::span(table->vcolSet, table->vcolCnt)) {
      if ((col.options & MDS_COLOPT_KEY) == 0) continue;
      if (int32_t rc = visit(col, '\0', 0)) return rc;
    }
  }
  if (plan.values) {
    uint16_t ordinal = 0;
    for (MDS_RRS_COL& col : std::span(table->vcolSet, table->vcolCnt)) {
      ++ordinal;
      if ((col.options & plan.mask) != 0) continue;
      if (int32_t rc = visit(col, 'H', ordinal)) return rc;
    }
  }
  if (plan.keys && table->ppKeyCols != nullptr) {
    uint16_t ordinal = 0;
    for (MDS_RRS_COL* col : std::span(table->ppKeyCols, table->cntPkdCol)) {
      if (int32_t rc = visit(*col, 'P', ++ordinal)) return rc;
    }
  }
  if (plan.targets && table->pTarParm->peleSet != nullptr) {
    for (MDS_RRS_COL& col : std::span(table->pTarParm->peleSet, table->pTarParm->peleCnt)) {
      if (int32_t rc = visit(col, '\0', 0)) return rc;
    }
  }
  return NDS_RET_OK;
}

int32_t Refuse(NDS_FEEDBACK* fb, int number, const MDS_RRS_COL& col, const char* text) {
  SetItemF(fb, "COL=%hd ADT=%hd %s", static_cast<short>(number), static_cast<short>(col.mdsAdt),
           text);
  return cli::Answer(fb, NDS_RET_EDS_DTYPE);
}

MDS_STBL_LOBL* ParameterList(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_LOB_SECOND) != 0 ? col.pLobUpd : col.pLobRead;
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;
using nds::SetItemF;

extern "C" int32_t EdsSyb_BindParms(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                    uint32_t selector) {
  const Plan plan = PlanOf(dsc, selector);
  if (plan.table == nullptr || plan.command == nullptr) {
    return nds::cli::Answer(fb, -1, "No PARM_VCOL");
  }
  const CtImports& call = Imports();
  int number = 0;
  const int32_t rc = Walk(plan, [&](MDS_RRS_COL& col, char letter, uint16_t ordinal) -> int32_t {
    ++number;
    const CtType type = ParameterTypeOf(col);
    if (type.refusal != nullptr) return Refuse(fb, number, col, type.refusal);
    if (type.lob && ParameterList(col) == nullptr) return Refuse(fb, number, col, "NO_MDS_LOBL");
    ParameterArea& area = *ParameterAreaOf(col);
    CS_DATAFMT format{};
    if (plan.named && letter != '\0') {
      format.namelen = std::snprintf(format.name, sizeof format.name, "%c%c%4.4u", plan.marker,
                                     letter, static_cast<unsigned>(ordinal));
    }
    format.datatype = type.datatype;
    format.format = type.format;
    format.precision = col.decP;
    format.scale = col.decS;
    format.status = CS_INPUTVALUE;
    if (type.lob) {
      // The row goes in with a placeholder; the value follows through the
      // LOB update cursor.
      SetData(area, kLobPlaceholder);
      area.length = 4;
      format.maxlength = kLobMaxLength;
    } else {
      SetData(area, ValueOf(col));
      area.length = col.valLen;
      format.maxlength = col.valLen;
    }
    area.indicator = 0;
    if (call.ct_setparam(plan.command, &format, DataOf(area), &area.length, &area.indicator) !=
        CS_SUCCEED) {
      SetItemF(fb, "COL=%hd ADT=%hd %s", static_cast<short>(number),
               static_cast<short>(col.mdsAdt), "SETPARAM");
      return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC);
    }
    return NDS_RET_OK;
  });
  if (rc != NDS_RET_OK) return rc;
  static_cast<NDS_DSC_HEAD*>(dsc)->Flags |=
      selector == kSelectLobKeys   ? kDscKeysBound
      : selector == kSelectUpdate ? kDscUpdateBound
                                  : kDscValuesPrepared | kDscBound;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsSyb_BindValues(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                     uint32_t selector) {
  const Plan plan = PlanOf(dsc, selector);
  if (plan.table == nullptr || plan.command == nullptr) {
    return nds::cli::Answer(fb, -1, "No PARM_VCOL");
  }
  int number = 0;
  const int32_t rc = Walk(plan, [&](MDS_RRS_COL& col, char letter, uint16_t) -> int32_t {
    ++number;
    ParameterArea& area = *ParameterAreaOf(col);
    // A row value of a column the server writes itself goes as NULL,
    // whatever the store holds: the server then fills it in. The store's
    // update texts send what the store holds, which the server refuses.
    const bool null = (!plan.update && letter == 'H' && ServerWritten(col)) ||
                      ((col.options & MDS_COLOPT_NULLABLE) != 0 && col.nullByte != nullptr &&
                       (*col.nullByte & col.mapBit) != 0);
    area.indicator = null ? -1 : 0;
    if (null) return NDS_RET_OK;
    if ((col.options & MDS_COLOPT_LOB) != 0) {
      MDS_STBL_LOBL* list = ParameterList(col);
      if (list == nullptr) return Refuse(fb, number, col, "NO_MDS_LOBL");
      if (list->state == MDS_LOB_PUT) return Refuse(fb, number, col, "LOB.STATE_PUT");
      if (list->state != MDS_LOB_ACQ) {
        MDS_FEEDBACK mfb;
        nds::ResetMdsFeedback(&mfb);
        if (list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) != NDS_RET_OK) {
          nds::StoreServicesFailure(fb, mfb);
          return nds::cli::Answer(fb, NDS_RET_PSMRESETLOB);
        }
      }
      area.length = 4;
      return NDS_RET_OK;
    }
    if ((col.options & MDS_COLOPT_VARYING) != 0) {
      uint16_t length = 0;
      std::memcpy(&length, col.value, sizeof length);
      if (length > col.valLen) return Refuse(fb, number, col, "LENGTH");
      area.length = length;
    }
    return NDS_RET_OK;
  });
  return nds::cli::Answer(fb, rc);
}

// EdsCli_BindParms and EdsCli_ParmRefresh: a statement's parameters chosen
// in groups by the row table's target operation and prepare state, bound
// once into the row buffer, and their indicators set before every
// execution.
//
// Parameters are numbered across the groups in the order value, key-column
// list, statement key table, query key table, update group, as the texts
// list them. The alternate statement has indicators of its own in every
// column, so the primary's survive its executions.
#include <cstring>
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/exchange_types.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {
namespace {

using cli::Answer;

constexpr int32_t kBindParameterFunction = 72;
constexpr const char* kParamItem = "SeqNo=%hd ADT=%hd %s";
constexpr uint32_t kKnownGroups = kGroupValue | kGroupKeyList | kGroupStmKeyTable | kGroupNone |
                                  kGroupQryKeyTable | kGroupUpdate | kGroupProcedure;

// What a selector chooses on a descriptor.
struct Choice {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  EDL_BIND_REC* record = nullptr;
  MDS_RRS_TBL* table = nullptr;
  uint32_t mask = MDS_COLOPT_NO_TEXT;
  uint32_t groups = 0;
  bool alternate = false;
  uint32_t diagOptions = cli::kDiagStatement;
  uint32_t boundFlag = kDscParmsBound;
};

bool HasElements(const MDS_RRS_PARM* key) {
  return key != nullptr && key->peleSet != nullptr && key->peleCnt > 0;
}

Choice Choose(void* dsc, uint32_t selector) {
  Choice c;
  const auto* head = static_cast<const NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_PSM_DSC_FMTID) {
    auto* psm = static_cast<SES_PSM_DSC*>(dsc);
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
    MDS_RRS_TBL* table = psm->pRTbl;
    c.table = table;
    c.alternate = (selector & kSelectAlternate) != 0;
    c.statement = c.alternate ? block->alternate : block->primary;
    c.record = c.alternate ? &block->alternateBind : &block->primaryBind;
    if (c.alternate) c.diagOptions |= cli::kDiagAlternate;
    if (table == nullptr) return c;
    const uint32_t state = table->prepState;
    if ((state & MDS_RRS_STATE_KEY_OUT) != 0) c.mask |= MDS_COLOPT_KEY;
    if ((state & MDS_RRS_STATE_VIRTUAL_OUT) != 0) c.mask |= MDS_COLOPT_VIRTUAL;
    if ((state & MDS_RRS_STATE_IDENTITY) != 0) c.mask |= MDS_COLOPT_IDENTITY;
    if ((table->tarOper & 0xFF) != MDS_RRS_OPER_DELETE) c.groups |= kGroupValue;
    if ((state & MDS_RRS_STATE_KEY_WHERE) != 0) {
      c.groups |= kGroupKeyList;
    } else if (HasElements(table->pTarParm)) {
      c.groups |= kGroupStmKeyTable;
    }
    return c;
  }
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  c.table = qry->pRTbl;
  if ((selector & kSelectQryUpdate) != 0) {
    c.statement = block->updateStatement;
    c.record = &block->updateBind;
    c.diagOptions |= cli::kDiagQryUpdate;
    c.boundFlag = kDscUpdateParmsBound;
    c.mask |= MDS_COLOPT_KEY;
    if (c.table != nullptr && (c.table->prepState & MDS_RRS_STATE_VIRTUAL_OUT) != 0) {
      c.mask |= MDS_COLOPT_VIRTUAL;
    }
    c.groups = kGroupUpdate;
    return c;
  }
  c.statement = block->query;
  c.record = &block->keyBind;
  if ((selector & kSelectQryNone) != 0) {
    c.groups = kGroupNone;
  } else if ((selector & kSelectQryKeys) != 0 && c.table != nullptr &&
             HasElements(c.table->pSrcParm)) {
    c.groups = kGroupQryKeyTable;
  }
  return c;
}

std::span<MDS_RRS_COL> RowColumns(MDS_RRS_TBL* table) {
  if (table->vcolSet == nullptr) return {};
  return {table->vcolSet, table->vcolCnt};
}
std::span<MDS_RRS_COL> Elements(MDS_RRS_PARM* key) {
  if (!HasElements(key)) return {};
  return {key->peleSet, key->peleCnt};
}
std::span<MDS_RRS_COL*> KeyList(MDS_RRS_TBL* table) {
  if (table->ppKeyCols == nullptr) return {};
  return {table->ppKeyCols, table->cntPkdCol};
}

// Calls `each(column, areaIsAlternate)` for every parameter of the chosen
// groups, in parameter order; stops at the first non-zero answer.
template <typename Each>
int32_t Walk(const Choice& c, uint32_t groups, Each&& each) {
  MDS_RRS_TBL* table = c.table;
  if ((groups & (kGroupValue | kGroupUpdate)) != 0) {
    for (MDS_RRS_COL& col : RowColumns(table)) {
      if ((col.options & c.mask) != 0) continue;
      if (int32_t rc = each(col, c.alternate)) return rc;
    }
  }
  if ((groups & kGroupKeyList) != 0) {
    for (MDS_RRS_COL* col : KeyList(table)) {
      if (int32_t rc = each(*col, false)) return rc;
    }
  }
  if ((groups & kGroupStmKeyTable) != 0) {
    for (MDS_RRS_COL& col : Elements(table->pTarParm)) {
      if (int32_t rc = each(col, c.alternate)) return rc;
    }
  }
  if ((groups & kGroupQryKeyTable) != 0) {
    for (MDS_RRS_COL& col : Elements(table->pSrcParm)) {
      if (int32_t rc = each(col, false)) return rc;
    }
  }
  return NDS_RET_OK;
}

int32_t IndicatorCount(const Choice& c) {
  const MDS_RRS_TBL* t = c.table;
  int32_t count = 0;
  if ((c.groups & (kGroupValue | kGroupUpdate)) != 0) {
    count += t->cntNullCol + t->cntVaryCol + t->cntLobCol;
  }
  if ((c.groups & kGroupKeyList) != 0) count += t->cntPkdCol;
  if ((c.groups & kGroupStmKeyTable) != 0) {
    count += t->pTarParm->cntNullEle + t->pTarParm->cntVaryEle;
  }
  if ((c.groups & kGroupQryKeyTable) != 0) {
    count += t->pSrcParm->cntNullEle + t->pSrcParm->cntVaryEle;
  }
  return count;
}

int32_t Refuse(NDS_FEEDBACK* fb, const char* format, int number, int adt, const char* reason) {
  SetItemF(fb, format, static_cast<short>(number), static_cast<short>(adt), reason);
  return Answer(fb, NDS_RET_EDS_DTYPE);
}

bool IsNull(const MDS_RRS_COL& col) {
  return (col.options & MDS_COLOPT_NULLABLE) != 0 && col.nullByte != nullptr &&
         (*col.nullByte & col.mapBit) != 0;
}

SQLLEN LobIndicator(const MDS_STBL_LOBL& list) {
  return list.length == 0 ? 0 : SQL_DATA_AT_EXEC;
}

// One column's indicator for the next execution; 0 or the answer.
int32_t RefreshOne(MDS_RRS_COL& col, SQLLEN& indicator, int position, NDS_FEEDBACK* fb) {
  if (IsNull(col)) {
    indicator = SQL_NULL_DATA;
    return NDS_RET_OK;
  }
  if ((col.options & MDS_COLOPT_NULLABLE) != 0) indicator = col.valLen;
  if ((col.options & MDS_COLOPT_VARYING) != 0) {
    uint16_t prefix;
    std::memcpy(&prefix, col.value, sizeof prefix);
    indicator = prefix;
    return NDS_RET_OK;
  }
  if ((col.options & MDS_COLOPT_LOB) == 0) return NDS_RET_OK;
  constexpr const char* kFormat = "COL=%hd ADT=%hd %s";
  MDS_STBL_LOBL* list = ParamLobList(col);
  if (list == nullptr) return Refuse(fb, kFormat, position, col.mdsAdt, "NO_MDS_LOBL");
  if (list->state == MDS_LOB_PUT) return Refuse(fb, kFormat, position, col.mdsAdt, "LOB.STATE_PUT");
  if (list->state != MDS_LOB_ACQ) {
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_REWIND, &mfb, 0) != MDS_RET_OK) {
      return cli::AnswerStoreFailure(fb, NDS_RET_PSMRESETLOB, mfb);
    }
  }
  indicator = LobIndicator(*list);
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::kz4cli

using namespace nds::kz4cli;
using nds::cli::Answer;

extern "C" int32_t EdsCli_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                    uint32_t selector) {
  const Choice c = Choose(dsc, selector);
  if (c.groups == 0 || c.table == nullptr) return Answer(fb, -1, "No Mode");
  if ((c.groups & (kGroupNone | kGroupProcedure)) != 0) return Answer(fb, NDS_RET_OK);
  const nds::cli::CliImports& call = Imports().calls;
  SQLUSMALLINT number = 0;
  const int32_t rc = Walk(c, c.groups, [&](MDS_RRS_COL& col, bool alternateArea) -> int32_t {
    ++number;
    MDS_STBL_LOBL* list = nullptr;
    if ((col.options & MDS_COLOPT_LOB) != 0) {
      list = ParamLobList(col);
      if (list == nullptr) return Refuse(fb, kParamItem, col.seqNo, col.mdsAdt, "NO_MDS_LOBL");
    }
    const ParamType type = ParamTypeOf(col, list == nullptr ? 0 : list->length);
    if (type.refusal != nullptr) {
      return Refuse(fb, kParamItem, col.seqNo, col.mdsAdt, type.refusal);
    }
    SQLLEN& indicator = *ParamIndicatorOf(col, alternateArea);
    indicator = col.valLen;
    SQLPOINTER value = col.value + ((col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
    if (list != nullptr) {
      value = list;
      indicator = LobIndicator(*list);
    }
    if (!nds::cli::CliSucceeded(call.SQLBindParameter(
            c.statement, number, SQL_PARAM_INPUT, type.cType, type.sqlType, type.columnSize,
            col.decS, value, col.valLen, &indicator))) {
      nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, dsc, kBindParameterFunction, fb,
                            c.diagOptions);
      nds::SetItemF(fb, kParamItem, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt), "");
      return Answer(fb, NDS_RET_EDS_STMPREP);
    }
    return NDS_RET_OK;
  });
  if (rc != NDS_RET_OK) return rc;
  if (IndicatorCount(c) > 0) {
    *c.record = {c.mask, c.groups};
    static_cast<NDS_DSC_HEAD*>(dsc)->Flags |= c.boundFlag;
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsCli_ParmRefresh(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                      uint32_t selector) {
  Choice c = Choose(dsc, selector);
  c.mask = c.record->mask;
  const uint32_t groups = c.record->groups;
  if ((groups & ~kKnownGroups) != 0 || c.table == nullptr) {
    nds::SetItemF(fb, "VecGOTO failed VecGotoRet=%hd", static_cast<short>(groups));
    return Answer(fb, -1);
  }
  // A key list is refreshed on its own: its columns are the row's, already
  // walked with the values, and no key table goes with it.
  const uint32_t walked =
      (groups & kGroupUpdate) != 0    ? kGroupUpdate
      : (groups & kGroupKeyList) != 0 ? (groups & (kGroupValue | kGroupKeyList))
                                      : groups;
  constexpr uint32_t kRefreshed = MDS_COLOPT_NULLABLE | MDS_COLOPT_VARYING | MDS_COLOPT_LOB;
  int position = 0;
  const int32_t rc = Walk(c, walked, [&](MDS_RRS_COL& col, bool alternateArea) -> int32_t {
    ++position;
    if ((col.options & kRefreshed) == 0) return NDS_RET_OK;
    return RefreshOne(col, *ParamIndicatorOf(col, alternateArea), position, fb);
  });
  if (rc != NDS_RET_OK) return rc;
  return Answer(fb, NDS_RET_OK);
}

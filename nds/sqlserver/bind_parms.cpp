// EdsCli_BindParms and EdsCli_ParmRefresh: statement parameters bound once
// into the row buffer, and their indicators set before every execution.
//
// Key tables are the row table's parameter definitions: the target one
// (pTarParm) holds a prepared statement's key parameters, bound after the
// row's columns; the source one (pSrcParm) holds a query's own parameters.
// Their elements are bound into the definition's buffer as columns are
// into the row buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/exchange_areas.h"
#include "nds/sqlserver/exchange_types.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"
#include "spi/byte_order.h"

namespace nds::sqlserver {
namespace {

using cli::Answer;

constexpr int32_t kBindParameterFunction = 72;
constexpr const char* kNothingToBind = "No PARM_VCOL";

// The parameters of one statement, in the order its text names them: the
// row's columns (a query's: its key elements) that the text does not
// leave out, then the key columns of a key condition in key order, then
// the elements of the target key table.
struct ParamSets {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  EDL_BIND_REC* record = nullptr;
  uint32_t diagOptions = cli::kDiagStatement;
  uint32_t firstMask = 0;  // what the text leaves out of the first group
  uint32_t otherMask = 0;
  std::span<MDS_RRS_COL> first;
  std::span<MDS_RRS_COL*> keys;
  std::span<MDS_RRS_COL> second;
};

std::span<MDS_RRS_COL> RowColumns(MDS_RRS_TBL* table) {
  if (table == nullptr || table->vcolSet == nullptr) return {};
  return {table->vcolSet, table->vcolCnt};
}
std::span<MDS_RRS_COL*> KeyCondition(MDS_RRS_TBL* table) {
  if (table == nullptr || table->ppKeyCols == nullptr) return {};
  return {table->ppKeyCols, table->cntPkdCol};
}
std::span<MDS_RRS_COL> KeyColumns(MDS_RRS_PARM* key) {
  if (key == nullptr || key->peleSet == nullptr) return {};
  return {key->peleSet, key->peleCnt};
}

// A prepared statement's own parameters, as the store's generator writes
// its text: an update's key columns stand in the key condition, not among
// the values, and a delete names no values.
void ChooseStatementSets(MDS_RRS_TBL* table, ParamSets& sets) {
  if (table == nullptr) return;
  const uint32_t operation = table->tarOper & 0xFF;
  const uint32_t state = table->prepState;
  if ((state & MDS_RRS_STATE_KEY_OUT) != 0) sets.firstMask |= MDS_COLOPT_KEY;
  if (operation == MDS_RRS_OPER_DELETE) sets.first = {};
  if ((state & MDS_RRS_STATE_KEY_WHERE) != 0 && operation != MDS_RRS_OPER_INSERT) {
    sets.keys = KeyCondition(table);
  } else {
    sets.second = KeyColumns(table->pTarParm);
  }
}

// The statement, record and parameter sets `options` choose on `dsc`.
ParamSets ChooseSets(void* dsc, uint32_t options) {
  ParamSets sets;
  sets.firstMask = sets.otherMask = ExclusionMask(options);
  const auto* head = static_cast<const NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_PSM_DSC_FMTID) {
    auto* psm = static_cast<SES_PSM_DSC*>(dsc);
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
    MDS_RRS_TBL* table = psm->pRTbl;
    sets.first = RowColumns(table);
    if ((options & kBindAlternate) != 0) {
      // The alternate insert's text names the row's columns only: the key
      // parameters belong to the statement it stands in for.
      sets.statement = block->alternate;
      sets.record = &block->alternateBind;
      sets.diagOptions |= cli::kDiagAlternate;
      return sets;
    }
    sets.statement = block->statement;
    sets.record = &block->bind;
    ChooseStatementSets(table, sets);
    return sets;
  }
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  MDS_RRS_TBL* table = qry->pRTbl;
  if ((options & kBindQryUpdate) == 0) {
    sets.statement = block->query;
    sets.record = &block->bind;
    if (table != nullptr) sets.first = KeyColumns(table->pSrcParm);
    return sets;
  }
  sets.statement = block->updateStatement;
  sets.record = &block->updateBind;
  sets.diagOptions |= cli::kDiagQryUpdate;
  sets.first = RowColumns(table);
  return sets;
}

// Calls `visit(column, position)` for every parameter of `sets` in
// parameter order, the position counted from 1 within its group; stops at
// the first answer that is not 0.
template <typename Visit>
int32_t Walk(const ParamSets& sets, Visit&& visit) {
  int position = 0;
  for (MDS_RRS_COL& col : sets.first) {
    ++position;
    if ((col.options & sets.firstMask) != 0) continue;
    if (int32_t rc = visit(col, position)) return rc;
  }
  position = 0;
  for (MDS_RRS_COL* col : sets.keys) {
    if (int32_t rc = visit(*col, ++position)) return rc;
  }
  position = 0;
  for (MDS_RRS_COL& col : sets.second) {
    ++position;
    if ((col.options & sets.otherMask) != 0) continue;
    if (int32_t rc = visit(col, position)) return rc;
  }
  return NDS_RET_OK;
}

int32_t Refuse(NDS_FEEDBACK* fb, const char* format, int number, int adt, const char* reason) {
  SetItemF(fb, format, static_cast<short>(number), static_cast<short>(adt), reason);
  return Answer(fb, NDS_RET_EDS_DTYPE);
}

bool IsDate(const MDS_RRS_COL& col) { return col.mdsAdt == 62 || col.mdsAdt == 63; }

// Sets one column's indicator for the next execution, and its value where
// it does not travel as the row holds it (`slot`: where it travels, as a
// numeric structure or a text); 0 or the answer.
int32_t RefreshOne(MDS_RRS_COL& col, int position, uint8_t* slot, bool genericProfile,
                   NDS_FEEDBACK* fb) {
  ParamArea& area = *ParamAreaOf(col);
  if ((col.options & MDS_COLOPT_NULLABLE) != 0) {
    if (col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0) {
      area.indicator = SQL_NULL_DATA;
      return NDS_RET_OK;
    }
    area.indicator = area.bufferLength;
  }
  if (slot != nullptr && ExchangedAsNumeric(col, genericProfile)) {
    MoneyToNumeric(col.value, IsWideMoney(col.mdsAdt), slot);
    return NDS_RET_OK;
  }
  if (slot != nullptr && SentAsText(col, genericProfile)) {
    const auto text = std::span<char, kUnsignedTextBytes>(reinterpret_cast<char*>(slot),
                                                           kUnsignedTextBytes);
    const uint64_t value = col.mdsAdt == 3 ? spi::GetLE32(col.value) : spi::GetLE64(col.value);
    area.indicator = static_cast<SQLLEN>(UnsignedToText(value, text));
    return NDS_RET_OK;
  }
  if ((col.options & MDS_COLOPT_VARYING) != 0) {
    uint16_t prefix;
    std::memcpy(&prefix, col.value, sizeof prefix);
    area.indicator = prefix;
    return NDS_RET_OK;
  }
  if (IsDate(col)) {
    // Bound to the area whenever the refresh runs: sent reversed from
    // there, so the row keeps the store's order for the next execution
    // (the alternate insert, a retry).
    std::reverse_copy(col.value, col.value + (col.mdsAdt == 62 ? 8 : 4), area.date);
  }
  if ((col.options & MDS_COLOPT_LOB) == 0) return NDS_RET_OK;

  constexpr const char* kFormat = "COL=%hd ADT=%hd %s";
  MDS_STBL_LOBL* list = ParamLobList(col);
  if (list == nullptr) return Refuse(fb, kFormat, position, col.mdsAdt, "NO_MDS_LOBL");
  if (list->state == MDS_LOB_PUT) return Refuse(fb, kFormat, position, col.mdsAdt, "LOB.STATE_PUT");
  if (list->state != MDS_LOB_ACQ) {
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_REWIND, &mfb, 0) != 0) {
      return cli::AnswerStoreFailure(fb, NDS_RET_PSMRESETLOB, mfb);
    }
  }
  // The length goes with the indicator: a driver that is told only "data
  // at execution" may take a single piece and store it as the whole value.
  // Under the generic profile an empty LOB goes at execution too, as one
  // empty piece: SQLite's driver takes a LOB bound with length 0 after an
  // execution that sent it at execution as NULL, and in the execution
  // after that reads the bound buffer (the list handle) for the length it
  // was sent before.
  const bool emptyAtExecution = genericProfile;
  area.indicator = list->length == 0 && !emptyAtExecution
                       ? 0
                       : SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(list->length));
  return NDS_RET_OK;
}

// Whether a parameter needs work before each execution: an indicator
// from the row, a value that does not travel as the row holds it (a date
// goes in the server's byte order).
bool NeedsRefresh(const MDS_RRS_COL& col, bool genericProfile) {
  return col.adtCat == MDS_CAT_DATETIME || InParamSlot(col, genericProfile) ||
         (col.options & (MDS_COLOPT_NULLABLE | MDS_COLOPT_VARYING | MDS_COLOPT_LOB)) != 0;
}

SQLRETURN BindParameter(const cli::CliImports& call, SQLHSTMT statement, SQLUSMALLINT number,
                        MDS_RRS_COL& col, const ParamType& type, SQLPOINTER value) {
  ParamArea& area = *ParamAreaOf(col);
  return call.SQLBindParameter(statement, number, SQL_PARAM_INPUT, type.cType, type.sqlType,
                               type.columnSize, type.decimalDigits, value, area.bufferLength,
                               &area.indicator);
}

// SQLite's driver takes a varying binary parameter's length at the first
// execution after its binding and sends that many bytes at every later
// one (an empty value makes every later one empty): under the generic
// profile such a parameter is bound again before each execution.
bool BoundAgainEachExecution(const MDS_RRS_COL& col, bool genericProfile) {
  return genericProfile && (col.options & (MDS_COLOPT_VARYING | MDS_COLOPT_LOB)) ==
                               MDS_COLOPT_VARYING &&
         ParamTypeOf(col).cType == SQL_C_BINARY;
}

}  // namespace

void ReleaseParamBuffers(EDL_BIND_REC& record) {
  delete[] record.paramSlots;
  record.paramSlots = nullptr;
}

bool RefreshDue(void* dsc, uint32_t options) {
  return (static_cast<const NDS_DSC_HEAD*>(dsc)->Flags & kDscParmsBound) != 0 &&
         ChooseSets(dsc, options).record->setCount > 0;
}

}  // namespace nds::sqlserver

using namespace nds::sqlserver;
using nds::cli::Answer;

extern "C" int32_t EdsCli_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                    uint32_t options) {
  const nds::cli::CliImports& call = ImportsOf(ses).calls;
  const ParamSets sets = ChooseSets(dsc, options);
  if (sets.first.empty() && sets.keys.empty() && sets.second.empty()) {
    return Answer(fb, -1, kNothingToBind);
  }
  const bool genericProfile = GenericProfile(ses);
  std::size_t slotCount = 0;
  bool refreshed = false;
  Walk(sets, [&](const MDS_RRS_COL& col, int) {
    if (InParamSlot(col, genericProfile)) ++slotCount;
    refreshed = refreshed || NeedsRefresh(col, genericProfile);
    return NDS_RET_OK;
  });
  ReleaseParamBuffers(*sets.record);
  if (slotCount > 0) {
    sets.record->paramSlots = new (std::nothrow) uint8_t[slotCount * kParamSlot];
    if (sets.record->paramSlots == nullptr) return Answer(fb, NDS_RET_OS_MALLOC);
  }

  // Parameters are numbered across the groups, as the text lists them.
  // Dates go reversed, and the slots are filled by the refresh.
  SQLUSMALLINT number = 0;
  uint8_t* slot = sets.record->paramSlots;
  const int32_t rc = Walk(sets, [&](MDS_RRS_COL& col, int) {
    ++number;
    ParamType type = ParamTypeOf(col);
    constexpr const char* kFormat = "COL=%hd ADT=%hd %s";
    if (type.refusal != nullptr) return Refuse(fb, kFormat, number, col.mdsAdt, type.refusal);
    ParamArea& area = *ParamAreaOf(col);
    area.bufferLength = col.valLen;
    area.indicator = col.valLen;
    SQLPOINTER value = col.value + ((col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
    if ((col.options & MDS_COLOPT_LOB) != 0) {
      value = ParamLobList(col);
      if (value == nullptr) return Refuse(fb, kFormat, number, col.mdsAdt, "NO_MDS_LOBL");
    } else if (InParamSlot(col, genericProfile)) {
      value = slot;
      slot += kParamSlot;
      const bool text = SentAsText(col, genericProfile);
      if (text) type.cType = SQL_C_CHAR;
      area.bufferLength = area.indicator = text ? kUnsignedTextBytes : kNumericBytes;
    } else if (refreshed && IsDate(col)) {
      value = area.date;
    }
    if (!nds::cli::CliSucceeded(BindParameter(call, sets.statement, number, col, type, value))) {
      nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, dsc, kBindParameterFunction, fb,
                            sets.diagOptions);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
    return static_cast<int32_t>(NDS_RET_OK);
  });
  if (rc != NDS_RET_OK) return rc;
  if (refreshed) {
    // A query's record holds its result columns too: only the parameter
    // fields are this binding's.
    EDL_BIND_REC& record = *sets.record;
    record.firstSet = sets.first.empty() ? nullptr : sets.first.data();
    record.firstCount = static_cast<int16_t>(sets.first.size());
    record.keyColumns = sets.keys.empty() ? nullptr : sets.keys.data();
    record.keyCount = static_cast<int16_t>(sets.keys.size());
    record.secondSet = sets.second.empty() ? nullptr : sets.second.data();
    record.secondCount = static_cast<int16_t>(sets.second.size());
    record.setCount = sets.second.empty() ? 1 : 2;
    static_cast<NDS_DSC_HEAD*>(dsc)->Flags |= kDscParmsBound;
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsCli_ParmRefresh(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                      uint32_t options) {
  ParamSets sets = ChooseSets(dsc, options);
  const EDL_BIND_REC& record = *sets.record;
  auto count = [](int16_t n) { return static_cast<std::size_t>(std::max<int16_t>(n, 0)); };
  sets.first = {record.firstSet, record.firstSet == nullptr ? 0 : count(record.firstCount)};
  sets.keys = {record.keyColumns, record.keyColumns == nullptr ? 0 : count(record.keyCount)};
  sets.second = {record.secondSet, record.secondSet == nullptr || record.setCount < 2
                                       ? 0
                                       : count(record.secondCount)};
  if (record.setCount <= 0 || (sets.first.empty() && sets.keys.empty() && sets.second.empty())) {
    return Answer(fb, -1, kNothingToBind);
  }
  const bool genericProfile = GenericProfile(ses);
  const nds::cli::CliImports& call = ImportsOf(ses).calls;
  uint8_t* slots = record.paramSlots;
  SQLUSMALLINT number = 0;
  const int32_t rc = Walk(sets, [&](MDS_RRS_COL& col, int position) -> int32_t {
    ++number;
    uint8_t* slot = nullptr;
    if (InParamSlot(col, genericProfile) && slots != nullptr) {
      slot = slots;
      slots += kParamSlot;
    }
    if (!NeedsRefresh(col, genericProfile)) return NDS_RET_OK;
    if (int32_t done = RefreshOne(col, position, slot, genericProfile, fb)) return done;
    if (BoundAgainEachExecution(col, genericProfile) &&
        !nds::cli::CliSucceeded(BindParameter(call, sets.statement, number, col, ParamTypeOf(col),
                                              col.value + 2))) {
      nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, dsc, kBindParameterFunction, fb,
                            sets.diagOptions);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
    return NDS_RET_OK;
  });
  return rc != NDS_RET_OK ? rc : Answer(fb, NDS_RET_OK);
}

// EdsSyb_BindCols, EdsSyb_LobReset and EdsSyb_LobGet: a query's result
// columns, bound in place, and each fetched row finished.
#include <algorithm>
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/exchange_areas.h"
#include "nds/sybase/exchange_types.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

constexpr CS_INT kPiece = MDS_LOB_SEGMENT;

std::span<MDS_RRS_COL> Columns(const MDS_RRS_TBL* table) {
  return {table->vcolSet, table->vcolCnt};
}

bool LeftOut(const MDS_RRS_COL& col) { return (col.options & MDS_COLOPT_NO_TEXT) != 0; }
bool IsLob(const MDS_RRS_COL& col) { return (col.options & MDS_COLOPT_LOB) != 0; }

int32_t Refuse(NDS_FEEDBACK* fb, int bound, const MDS_RRS_COL& col, const char* text) {
  SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(bound), static_cast<short>(col.mdsAdt),
           text);
  return cli::Answer(fb, NDS_RET_EDS_DTYPE);
}

void SetNull(MDS_RRS_COL& col) {
  // A column without a null bit has no null byte to write.
  if ((col.options & MDS_COLOPT_NULLABLE) != 0 && col.nullByte != nullptr) {
    *col.nullByte |= col.mapBit;
  }
}

int32_t ListFailure(NDS_FEEDBACK* fb, int32_t code, const MDS_FEEDBACK& mfb) {
  StoreServicesFailure(fb, mfb);
  return cli::Answer(fb, code);
}

// Reads LOB column `item` of the fetched row into `col`'s first list.
int32_t ReadLob(CS_COMMAND* command, CS_INT item, MDS_RRS_COL& col, NDS_FEEDBACK* fb) {
  const CtImports& call = Imports();
  MDS_STBL_LOBL* list = col.pLobRead;
  mds::rowtable::PutLobSlot(col.value, list->token);
  CS_INT got = 0;
  if (call.ct_get_data(command, item, list->exchange, 0, &got) == CS_FAIL) {
    return cli::Answer(fb, NDS_RET_EDS_STMSET, "GET LOBDATA");
  }
  CS_IODESC iodesc{};
  if (call.ct_data_info(command, CS_GET, item, &iodesc) != CS_SUCCEED) {
    return cli::Answer(fb, NDS_RET_EDS_STMSET, "GET IODESC");
  }
  if (iodesc.total_txtlen == 0 && (col.options & MDS_COLOPT_NULLABLE) != 0) {
    SetNull(col);
    return NDS_RET_OK;
  }
  CS_RETCODE rc = CS_SUCCEED;
  while (iodesc.total_txtlen > 0 && rc == CS_SUCCEED) {
    got = 0;
    rc = call.ct_get_data(command, item, list->exchange, kPiece, &got);
    if ((rc == CS_SUCCEED || rc == CS_END_ITEM || rc == CS_END_DATA) && got > 0) {
      list->exchangeLength = static_cast<uint16_t>(std::min(got, kPiece));
      MDS_FEEDBACK mfb;
      ResetMdsFeedback(&mfb);
      if (list->write(list, &mfb, 0) != NDS_RET_OK) {
        list->exchangeLength = 0;
        return ListFailure(fb, NDS_RET_QRYPUTLOB, mfb);
      }
      list->exchangeLength = 0;
    }
  }
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  const bool whole =
      iodesc.total_txtlen == 0 || rc == CS_END_ITEM || rc == CS_END_DATA;
  if (!whole) {
    // What was written of a value not read to its end goes; the value is
    // not taken as a shorter one.
    if (list->control(list, MDS_LOB_PURGE, &mfb, 0) != NDS_RET_OK) {
      return ListFailure(fb, NDS_RET_QRYRESETLOB, mfb);
    }
    return cli::Answer(fb, NDS_RET_EDS_STMSET, "GET LOBDATA");
  }
  if (list->state != MDS_LOB_EOL && list->control(list, MDS_LOB_FINISH, &mfb, 0) != NDS_RET_OK) {
    return ListFailure(fb, NDS_RET_QRYRESETLOB, mfb);
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;
using nds::SetItemF;

extern "C" int32_t EdsSyb_BindCols(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                   uint32_t /*flags*/) {
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* table = qry->pRTbl;
  const CtImports& call = Imports();
  CS_INT item = 0;
  for (MDS_RRS_COL& col : Columns(table)) {
    if (LeftOut(col)) continue;
    const CtType type = ColumnTypeOf(col);
    if (type.refusal != nullptr) return Refuse(fb, item, col, type.refusal);
    if (type.lob) {
      if (col.pLobRead == nullptr) return Refuse(fb, item, col, "NO_MDS_LOBL");
      continue;
    }
    ColumnArea& area = *ColumnAreaOf(col);
    area.copied = 0;
    area.indicator = 0;
    CS_DATAFMT format{};
    format.datatype = type.datatype;
    format.format = type.format;
    format.maxlength = col.valLen;
    format.precision = col.decP;
    format.scale = col.decS;
    format.count = 1;
    if (call.ct_bind(block->query, ++item, &format, ValueOf(col), &area.copied,
                     &area.indicator) != CS_SUCCEED) {
      SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(item - 1),
               static_cast<short>(col.mdsAdt), "BIND");
      return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC);
    }
  }
  block->boundColumns = static_cast<uint16_t>(item);
  if (table->cntNullCol + table->cntVaryCol + table->cntLobCol > 0) {
    qry->Head.Flags |= kDscRowFinished;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsSyb_LobReset(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                   uint32_t /*flags*/) {
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  int32_t result = NDS_RET_OK;
  for (MDS_RRS_COL& col : Columns(qry->pRTbl)) {
    if (!IsLob(col) || LeftOut(col) || col.pLobRead == nullptr) continue;
    MDS_STBL_LOBL* list = col.pLobRead;
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    // Only a LOB a stored row took is reset. Any other is purged: half
    // written, finished, or finished and rewound for a statement that
    // sent it (a reset would leave it finished, and the next fetch's
    // write would be refused).
    const int32_t action = list->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE;
    if (list->control(list, action, &mfb, MDS_LOBOPT_MODIFY) != NDS_RET_OK &&
        result == NDS_RET_OK) {
      nds::StoreServicesFailure(fb, mfb);
      result = NDS_RET_QRYRESETLOB;
    }
    list->exchangeLength = 0;
  }
  return nds::cli::Answer(fb, result);
}

extern "C" bool EdsSyb_LobListsInUse(const SES_QRY_DSC* qry) {
  for (const MDS_RRS_COL& col : Columns(qry->pRTbl)) {
    if (!IsLob(col) || LeftOut(col) || col.pLobRead == nullptr) continue;
    if (col.pLobRead->state != MDS_LOB_ACQ) return true;
  }
  return false;
}

extern "C" int32_t EdsSyb_LobGet(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                 uint32_t /*flags*/) {
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  EDL_QRY_DSC* block = BlockOf(qry);
  CS_INT lobItem = block->boundColumns;
  for (MDS_RRS_COL& col : Columns(qry->pRTbl)) {
    if (LeftOut(col)) continue;
    if (IsLob(col)) {
      if (int32_t rc = ReadLob(block->query, ++lobItem, col, fb)) return rc;
      continue;
    }
    const ColumnArea& area = *ColumnAreaOf(col);
    if (area.indicator == -1) {
      SetNull(col);
      continue;
    }
    if ((col.options & MDS_COLOPT_VARYING) != 0) {
      const auto length = static_cast<uint16_t>(std::clamp<CS_INT>(area.copied, 0, col.valLen));
      std::memcpy(col.value, &length, sizeof length);
    }
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

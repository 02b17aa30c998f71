// EdsOra_LobReset and EdsOra_LobRead: the row's LOB lists emptied before a
// fetch, and after it the fetched row finished: null bits, cut lengths,
// and every LOB column's slot holding its list's token, the list filled
// from the locator (or from the last streamed piece) and completed.
#include <cstring>
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/lob_transfer.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr const char* kItem = "SeqNo=%hd Adt=%hd %s";
constexpr int16_t kFuncLobGetLength = 45;
constexpr int16_t kFuncLobRead = 47;
constexpr ub2 kUtf16CharacterSet = 1000;

int32_t FailColumn(NDS_FEEDBACK* fb, const MDS_RRS_COL& col, int32_t code, const char* text) {
  SetItemF(fb, kItem, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt), text);
  return cli::Answer(fb, code);
}

int32_t ReadLocator(SES_QRY_DSC* qry, DefineArea& area, NDS_FEEDBACK* fb) {
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  NDS_SES_DSC* ses = qry->Head.pSes;
  OCISvcCtx* service = ConnectionOf(ses)->service;
  const OciImports& call = Imports();
  MDS_RRS_COL& col = *area.column;
  MDS_STBL_LOBL* list = col.pLobRead;
  ub4 length = 0;
  block->lastCode = call.OCILobGetLength(service, block->error, area.locator, &length);
  if (block->lastCode != OCI_SUCCESS) {
    EdsOra_DiagCollect(ses, qry, kFuncLobGetLength, fb, kDiagDescriptor);
    return FailColumn(fb, col, NDS_RET_EDS_DTYPE, "OCI_GLEN");
  }
  if (length == 0) return NDS_RET_OK;
  const bool national = col.mdsAdt == 148;
  area.feedback = fb;
  area.storeFailed = 0;
  ub4 amount = 0;
  block->lastCode = call.OCILobRead(service, block->error, area.locator, &amount, 1,
                                    list->exchange, MDS_LOB_SEGMENT, &area, &EdsOra_LobReadCb,
                                    national ? kUtf16CharacterSet : 0,
                                    national ? SQLCS_NCHAR : SQLCS_IMPLICIT);
  if (area.storeFailed != 0) return cli::Answer(fb, NDS_RET_QRYPUTLOB);
  if (!OciSucceeded(block->lastCode)) {
    EdsOra_DiagCollect(ses, qry, kFuncLobRead, fb, kDiagDescriptor);
    return FailColumn(fb, col, NDS_RET_EDS_DTYPE, "OCI_RDYN");
  }
  return NDS_RET_OK;
}

}  // namespace

void PurgeUndeliveredLobs(MDS_RRS_TBL* table) {
  if (table->ppLobCols == nullptr) return;
  for (MDS_RRS_COL* col : std::span(table->ppLobCols, table->cntLobCol)) {
    MDS_STBL_LOBL* list = col->pLobRead;
    if (list == nullptr || list->state == MDS_LOB_ROW) continue;
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    list->control(list, MDS_LOB_PURGE, &mfb, 0);
  }
}

}  // namespace nds::oracle

using namespace nds::oracle;

extern "C" int32_t EdsOra_LobReset(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                   uint32_t /*flags*/) {
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  MDS_RRS_TBL* table = qry->pRTbl;
  int32_t result = NDS_RET_OK;
  if (table->ppLobCols == nullptr || block->areas == nullptr) return nds::cli::Answer(fb, result);
  for (MDS_RRS_COL* col : std::span(table->ppLobCols, table->cntLobCol)) {
    DefineArea& area = block->areas->define[IndexOf(table, col)];
    area.storeFailed = 0;
    if ((col->options & kColStreamed) != 0) area.feedback = fb;
    MDS_STBL_LOBL* list = col->pLobRead;
    if (list == nullptr) continue;
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    // Only a LOB that a stored row took is reset. Any other is purged:
    // half written, finished for a row nothing took (a positioned fetch,
    // a duplicate forgiven), or finished and rewound for a driver target
    // that read it. A reset would put such a list back to finished, its
    // segments kept for no row, and the next fetch's write be refused.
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

extern "C" int32_t EdsOra_LobRead(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                  uint32_t /*flags*/) {
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  MDS_RRS_TBL* table = qry->pRTbl;
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    DefineArea& area = block->areas->define[i];
    MDS_RRS_COL& col = table->vcolSet[i];
    if ((col.options & MDS_COLOPT_NULLABLE) != 0 && area.indicator == -1) {
      if (col.nullByte != nullptr) *col.nullByte |= col.mapBit;
      continue;
    }
    if ((col.options & MDS_COLOPT_VARYING) != 0) {
      if (area.indicator > static_cast<sb2>(col.valLen) || area.returnCode == 1406) {
        const uint16_t prefix = col.valLen;
        std::memcpy(col.value, &prefix, sizeof prefix);
      }
      continue;
    }
    if ((col.options & MDS_COLOPT_LOB) == 0) continue;
    MDS_STBL_LOBL* list = col.pLobRead;
    mds::rowtable::PutLobSlot(col.value, list->token);
    if ((col.options & kColStreamed) == 0) {
      if (int32_t rc = ReadLocator(qry, area, fb)) return rc;
    } else if (list->state != MDS_LOB_EOL && list->exchangeLength != 0) {
      // The last piece a dynamic fetch filled is still in the buffer.
      void* buffer = nullptr;
      ub4* length = nullptr;
      void* indicator = nullptr;
      ub2* code = nullptr;
      area.storeFailed = 0;
      EdsOra_DefineLobCb(&area, nullptr, 0, &buffer, &length, nullptr, &indicator, &code);
      if (area.storeFailed != 0) return nds::cli::Answer(fb, NDS_RET_QRYPUTLOB);
    }
    if (list->state != MDS_LOB_EOL) {
      MDS_FEEDBACK mfb;
      nds::ResetMdsFeedback(&mfb);
      if (list->control(list, MDS_LOB_FINISH, &mfb, 0) != NDS_RET_OK) {
        nds::StoreServicesFailure(fb, mfb);
        return FailColumn(fb, col, NDS_RET_QRYRESETLOB, "LOB_CMPL");
      }
    }
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

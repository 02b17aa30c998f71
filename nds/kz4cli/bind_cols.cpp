// EdsCli_BindCols: a query's result columns bound into the row buffer.
// LOB columns are fetched as 4-byte locators into their value slots and
// read after the fetch (fetch_fixup.cpp); an XML column is not bound and is
// read by SQLGetData. Output strings carry no terminator (the environment
// turns it off), so every buffer is the column's own length.
//
// DECIMAL texts come shortest-form from the client and always need the
// fix-up, whatever the row table's counts say.
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/exchange_types.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

using namespace nds::kz4cli;
using nds::cli::Answer;

extern "C" int32_t EdsCli_BindCols(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  constexpr int32_t kBindColFunction = 4;
  constexpr const char* kItem = "COL=%hd Adt=%hd %s";
  const nds::cli::CliImports& call = Imports().calls;
  MDS_RRS_TBL* table = qry->pRTbl;
  if (table == nullptr || table->vcolSet == nullptr) return Answer(fb, -1, "No Mode");
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  SQLUSMALLINT number = 0;
  bool decimals = false;
  for (MDS_RRS_COL& col : std::span(table->vcolSet, table->vcolCnt)) {
    if ((col.options & MDS_COLOPT_NO_TEXT) != 0) continue;
    ++number;
    const ColumnType type = ColumnTypeOf(col);
    const auto refuse = [&](const char* reason) {
      nds::SetItemF(fb, kItem, static_cast<short>(number), static_cast<short>(col.mdsAdt),
                    reason);
      return Answer(fb, NDS_RET_EDS_DTYPE);
    };
    if (type.refusal != nullptr) return refuse(type.refusal);
    decimals = decimals || col.mdsAdt == kAdtDecimal;
    if (type.lob && col.pLobRead == nullptr) return refuse("NO_MDS_LOBL");
    FetchArea& area = *FetchAreaOf(col);
    area.savedLocator = 0;
    if (!type.bound) continue;
    area.indicator = type.bufferLength;
    SQLPOINTER value = col.value + ((col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
    if (!nds::cli::CliSucceeded(call.SQLBindCol(block->query, number, type.cType, value,
                                                type.bufferLength, &area.indicator))) {
      nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, qry, kBindColFunction, fb,
                            nds::cli::kDiagStatement);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
  }
  const bool codePagesDiffer = (ConnectionOf(ses)->flags & kConCodePagesDiffer) != 0;
  if (table->cntNullCol + table->cntVaryCol + table->cntLobCol + table->cntSpecCol > 0 ||
      codePagesDiffer || decimals) {
    qry->Head.Flags |= kDscFetchFixup;
  }
  return Answer(fb, NDS_RET_OK);
}

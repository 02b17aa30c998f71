// EdsCli_BindCols: a query's result columns bound into the row buffer.
// LOB columns (category 15) are read by the fetch fix-up instead; columns
// in no statement text are not in the result and take no number.
//
// A character column's buffer holds its terminator too, which falls on
// the bytes after the value: harmless inside the row buffer, but a column
// at its end would have the driver write past it. Such a column is fetched
// into a buffer of the query's own and copied into the row by the fix-up;
// so is a column exchanged as a numeric structure or fetched as text
// (exchange_types.h), which the fix-up converts.
#include <new>
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/exchange_areas.h"
#include "nds/sqlserver/exchange_types.h"
#include "nds/sqlserver/odbc_imports.h"

using namespace nds::sqlserver;
using nds::cli::Answer;

namespace nds::sqlserver {

void ReleaseColumnBuffers(EDL_QRY_DSC* block) {
  if (block == nullptr) return;
  delete[] block->columnBuffers;
  block->columnBuffers = nullptr;
}

}  // namespace nds::sqlserver

extern "C" int32_t EdsCli_BindCols(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  constexpr int32_t kBindColFunction = 4;
  const nds::cli::CliImports& call = ImportsOf(ses).calls;
  MDS_RRS_TBL* table = qry->pRTbl;
  if (table == nullptr || table->vcolSet == nullptr || table->vcolCnt == 0) {
    return Answer(fb, -1, "No PARM_VCOL");
  }
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  const std::span<MDS_RRS_COL> columns(table->vcolSet, table->vcolCnt);
  const uint8_t* rowEnd = table->pRowBuf + table->rowLen;
  const bool genericProfile = GenericProfile(ses);
  auto bound = [](const MDS_RRS_COL& col) {
    return col.adtCat != MDS_CAT_LOB && (col.options & MDS_COLOPT_NO_TEXT) == 0;
  };
  auto typeOf = [genericProfile](const MDS_RRS_COL& col) {
    ColumnType type = ColumnTypeOf(col);
    if (type.refusal == nullptr && ExchangedAsNumeric(col, genericProfile)) {
      type.bufferLength = kNumericBytes;
    } else if (type.refusal == nullptr && FetchedAsText(col, genericProfile)) {
      type = {nullptr, SQL_C_CHAR, kNumberTextBytes};
    }
    return type;
  };
  auto ownBuffer = [rowEnd, genericProfile](const MDS_RRS_COL& col, SQLLEN buffer) {
    const std::size_t prefix = (col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0;
    return col.value + prefix + buffer > rowEnd || ExchangedAsNumeric(col, genericProfile) ||
           FetchedAsText(col, genericProfile);
  };
  ReleaseColumnBuffers(block);
  std::size_t ownBytes = 0;
  for (const MDS_RRS_COL& col : columns) {
    const ColumnType type = typeOf(col);
    if (bound(col) && type.refusal == nullptr && ownBuffer(col, type.bufferLength)) {
      ownBytes += (static_cast<std::size_t>(type.bufferLength) + 7) / 8 * 8;
    }
  }
  if (ownBytes > 0) {
    block->columnBuffers = new (std::nothrow) uint8_t[ownBytes];
    if (block->columnBuffers == nullptr) return Answer(fb, NDS_RET_OS_MALLOC);
  }
  uint8_t* own = block->columnBuffers;
  SQLUSMALLINT number = 0;
  for (MDS_RRS_COL& col : columns) {
    if (!bound(col)) continue;
    ++number;
    const ColumnType type = typeOf(col);
    if (type.refusal != nullptr) {
      nds::SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(number),
                    static_cast<short>(col.mdsAdt), type.refusal);
      return Answer(fb, NDS_RET_EDS_DTYPE);
    }
    FetchArea& area = *FetchAreaOf(col);
    area.bufferLength = col.valLen;
    area.indicator = col.valLen;
    area.value = col.value + ((col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0);
    if (ownBuffer(col, type.bufferLength)) {
      area.value = own;
      own += (static_cast<std::size_t>(type.bufferLength) + 7) / 8 * 8;
    }
    if (!nds::cli::CliSucceeded(call.SQLBindCol(block->query, number, type.cType, area.value,
                                                type.bufferLength, &area.indicator))) {
      nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, qry, kBindColFunction, fb,
                            nds::cli::kDiagStatement);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
  }
  // Every row is completed after its fetch, whatever its columns: a NULL
  // the driver reports for a column that takes none is refused, and dates
  // and decimals are brought to the store's form.
  block->bind.results = table->vcolSet;
  block->bind.resultCount = static_cast<int16_t>(table->vcolCnt);
  qry->Head.Flags |= kDscFetchFixup;
  return Answer(fb, NDS_RET_OK);
}

// EdsCli_LocatorFree and EdsCli_FetchFixup: the last row's LOB locators
// freed before the next fetch, and the fetched row completed after it:
// null bits, varying lengths, LOBs read through their locators into the
// store's lists, DECIMAL texts in the store's form and, across code pages,
// CHAR values padded.
//
// A LOB is read with SQLGetLength and SQLGetSubString in pieces of one LOB
// segment. Any answer but success fails the fetch, and so does a piece of
// no bytes before the length is reached: the row would otherwise be moved
// with a cut LOB, or the read would never end.
#include <algorithm>
#include <cstring>
#include <span>

#include "mds/convert/img_cvtdesc.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/decimal_text.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/exchange_types.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {
namespace {

using cli::Answer;

constexpr int32_t kGetDataFunction = 43;
constexpr int32_t kGetLengthFunction = 1022;
constexpr int32_t kGetSubStringFunction = 1024;
constexpr uint32_t kLobDiag = cli::kDiagLobHandle | cli::kDiagStatement;
constexpr uint32_t kFixupFlags =
    MDS_COLOPT_NULLABLE | MDS_COLOPT_SPECIAL | MDS_COLOPT_VARYING | MDS_COLOPT_LOB;
constexpr SQLINTEGER kPieceBytes = MDS_LOB_SEGMENT;

bool InText(const MDS_RRS_COL& col) { return (col.options & MDS_COLOPT_NO_TEXT) == 0; }

void Purge(MDS_STBL_LOBL* list) {
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  list->control(list, MDS_LOB_PURGE, &mfb, 0);
}

int32_t FailLob(NDS_SES_DSC* ses, SES_QRY_DSC* qry, MDS_STBL_LOBL* list, int32_t functionId,
                uint32_t diag, const char* item, NDS_FEEDBACK* fb) {
  cli::DiagCollect(cli::kEdsCliBackEnd, ses, qry, functionId, fb, diag);
  Purge(list);
  return Answer(fb, NDS_RET_EDS_STMEXEC, item);
}

int32_t WritePiece(MDS_STBL_LOBL* list, SQLLEN bytes, NDS_FEEDBACK* fb) {
  list->exchangeLength = static_cast<uint16_t>(bytes);
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  if (list->write(list, &mfb, 0) != MDS_RET_OK) {
    return cli::AnswerStoreFailure(fb, NDS_RET_QRYPUTLOB, mfb);
  }
  return NDS_RET_OK;
}

int32_t Finish(MDS_RRS_COL& col, MDS_STBL_LOBL* list, NDS_FEEDBACK* fb) {
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  if (list->control(list, MDS_LOB_FINISH, &mfb, 0) != MDS_RET_OK) {
    return cli::AnswerStoreFailure(fb, NDS_RET_QRYRESETLOB, mfb);
  }
  mds::rowtable::PutLobSlot(col.value, list->token);
  return NDS_RET_OK;
}

// A LOB fetched as a locator, read through the connection's LOB statement.
int32_t ReadByLocator(NDS_SES_DSC* ses, SES_QRY_DSC* qry, MDS_RRS_COL& col, NDS_FEEDBACK* fb) {
  const Kz4Imports& call = Imports();
  MDS_STBL_LOBL* list = col.pLobRead;
  const LobTypes& types = *LobTypesOf(col.mdsAdt);
  const SQLHSTMT lobStatement = ConnectionOf(ses)->lobStatement;
  FetchArea& area = *FetchAreaOf(col);
  std::memcpy(&area.savedLocator, col.value, sizeof area.savedLocator);
  const auto locator = static_cast<SQLINTEGER>(area.savedLocator);
  const bool doubleByte = col.mdsAdt == kAdtDbclob;

  SQLINTEGER length = 0;
  SQLINTEGER indicator = 0;
  if (!cli::CliSucceeded(call.SQLGetLength(lobStatement, types.locatorCType, locator, &length,
                                           &indicator))) {
    return FailLob(ses, qry, list, kGetLengthFunction, kLobDiag, "LOBLEN", fb);
  }
  int64_t remaining = static_cast<int64_t>(length) * (doubleByte ? 2 : 1);
  SQLUINTEGER position = 1;
  while (remaining > 0) {
    const auto piece = static_cast<SQLINTEGER>(std::min<int64_t>(remaining, kPieceBytes));
    const SQLUINTEGER units = static_cast<SQLUINTEGER>(doubleByte ? piece / 2 : piece);
    SQLINTEGER returned = 0;
    const SQLRETURN rc = call.SQLGetSubString(lobStatement, types.locatorCType, locator,
                                              position, units, types.dataCType, list->exchange,
                                              kPieceBytes, &returned, &indicator);
    if (!cli::CliSucceeded(rc) || returned <= 0 || returned > piece) {
      return FailLob(ses, qry, list, kGetSubStringFunction, kLobDiag, "LOBGET", fb);
    }
    if (int32_t failed = WritePiece(list, returned, fb)) return failed;
    position += static_cast<SQLUINTEGER>(doubleByte ? returned / 2 : returned);
    remaining -= returned;
  }
  return Finish(col, list, fb);
}

// An XML value, read from the query's own column by SQLGetData.
int32_t ReadXml(NDS_SES_DSC* ses, SES_QRY_DSC* qry, MDS_RRS_COL& col, SQLUSMALLINT number,
                NDS_FEEDBACK* fb) {
  const Kz4Imports& call = Imports();
  MDS_STBL_LOBL* list = col.pLobRead;
  const SQLHSTMT query = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry)->query;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        call.calls.SQLGetData(query, number, SQL_C_BINARY, list->exchange, kPieceBytes,
                              &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!cli::CliSucceeded(rc)) {
      return FailLob(ses, qry, list, kGetDataFunction, cli::kDiagStatement, "LOBGET", fb);
    }
    if (indicator == SQL_NULL_DATA) {
      Purge(list);
      if ((col.options & MDS_COLOPT_NULLABLE) == 0 || col.nullByte == nullptr) {
        SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(number),
                 static_cast<short>(col.mdsAdt), "NULL");
        return Answer(fb, NDS_RET_EDS_DTYPE);
      }
      *col.nullByte |= col.mapBit;
      return NDS_RET_OK;
    }
    const SQLLEN piece = rc == SQL_SUCCESS_WITH_INFO ? kPieceBytes : indicator;
    if (piece < 0 || piece > kPieceBytes) {
      return FailLob(ses, qry, list, kGetDataFunction, cli::kDiagStatement, "LOBGET", fb);
    }
    if (piece > 0) {
      if (int32_t failed = WritePiece(list, piece, fb)) return failed;
    }
  }
  return Finish(col, list, fb);
}

// The LOBs earlier columns of a failed row finished go with it.
void PurgeFinishedLobs(std::span<MDS_RRS_COL> before) {
  for (MDS_RRS_COL& col : before) {
    if ((col.options & MDS_COLOPT_LOB) == 0 || !InText(col) || col.pLobRead == nullptr) continue;
    if (col.pLobRead->state == MDS_LOB_EOL) Purge(col.pLobRead);
  }
}

}  // namespace
}  // namespace nds::kz4cli

using namespace nds::kz4cli;
using nds::cli::Answer;

extern "C" int32_t EdsCli_LocatorFree(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  static constexpr char kFree[] = " FREE LOCATOR ? ";
  const nds::cli::CliImports& call = Imports().calls;
  MDS_RRS_TBL* table = qry->pRTbl;
  const SQLHSTMT lobStatement = ConnectionOf(ses)->lobStatement;
  int32_t answer = NDS_RET_OK;
  if (table == nullptr || table->ppLobCols == nullptr) return Answer(fb, answer);
  for (MDS_RRS_COL* col : std::span(table->ppLobCols, table->cntLobCol)) {
    if (!InText(*col) || col->pLobRead == nullptr) continue;
    MDS_STBL_LOBL* list = col->pLobRead;
    const LobTypes* types = LobTypesOf(col->mdsAdt);
    FetchArea& area = *FetchAreaOf(*col);
    if (types != nullptr && types->locatorType != kXmlType && area.savedLocator != 0) {
      // What these calls answer changes nothing: the locator goes with the
      // unit of work at the latest.
      call.SQLBindParameter(lobStatement, 1, SQL_PARAM_INPUT, types->locatorCType,
                            types->locatorType, 4, 0, &area.savedLocator, 4, nullptr);
      call.SQLExecDirect(lobStatement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kFree)),
                         SQL_NTS);
      area.savedLocator = 0;
      call.SQLFreeStmt(lobStatement, SQL_RESET_PARAMS);
    }
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    // Only a LOB that a stored row took is reset; any other (half written,
    // or finished for a row the store refused) is purged, or its segments
    // would stay with no row to own them. A list that holds nothing purges
    // nothing.
    const int32_t action = list->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE;
    if (list->control(list, action, &mfb, MDS_LOBOPT_MODIFY) != MDS_RET_OK) {
      answer = nds::cli::AnswerStoreFailure(fb, NDS_RET_QRYRESETLOB, mfb);
    }
  }
  return Answer(fb, answer);
}

extern "C" int32_t EdsCli_FetchFixup(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  MDS_RRS_TBL* table = qry->pRTbl;
  const bool codePagesDiffer = (ConnectionOf(ses)->flags & kConCodePagesDiffer) != 0;
  const std::span<MDS_RRS_COL> columns(table->vcolSet, table->vcolCnt);
  SQLUSMALLINT number = 0;
  for (MDS_RRS_COL& col : columns) {
    if (!InText(col)) continue;
    ++number;
    // Across code pages every column is looked at (CHAR values are padded).
    if (!codePagesDiffer && (col.options & kFixupFlags) == 0 && col.mdsAdt != kAdtDecimal) {
      continue;
    }
    FetchArea& area = *FetchAreaOf(col);
    const bool lob = (col.options & MDS_COLOPT_LOB) != 0;
    const bool xml = col.mdsAdt == kAdtXml;
    if ((col.options & MDS_COLOPT_NULLABLE) != 0 && !xml && area.indicator == SQL_NULL_DATA) {
      if (col.nullByte != nullptr) *col.nullByte |= col.mapBit;
      continue;
    }
    if ((col.options & MDS_COLOPT_VARYING) != 0) {
      const auto length = static_cast<uint16_t>(
          std::clamp<SQLLEN>(area.indicator, 0, static_cast<SQLLEN>(col.valLen)));
      std::memcpy(col.value, &length, sizeof length);
      continue;
    }
    if (lob) {
      const int32_t rc = xml ? ReadXml(ses, qry, col, number, fb) : ReadByLocator(ses, qry, col, fb);
      if (rc != NDS_RET_OK) {
        PurgeFinishedLobs(columns.first(static_cast<std::size_t>(&col - columns.data())));
        return rc;
      }
      continue;
    }
    const SQLLEN fetched = area.indicator;
    if (col.mdsAdt == kAdtDecimal && fetched >= 0 && fetched < col.valLen) {
      if (!FixDecimalText({col.value, col.valLen}, static_cast<std::size_t>(fetched), col.decS)) {
        nds::SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(number),
                 static_cast<short>(col.mdsAdt), "SIZE");
        return Answer(fb, NDS_RET_EDS_DTYPE);
      }
    } else if (codePagesDiffer && col.mdsAdt == kAdtChar && fetched >= 0 &&
               fetched < col.valLen) {
      std::memset(col.value + fetched, ' ', col.valLen - static_cast<std::size_t>(fetched));
      area.indicator = col.valLen;
    }
  }
  return Answer(fb, NDS_RET_OK);
}

// EdsCli_LobReset and EdsCli_FetchFixup: a query's LOB lists made ready
// before a fetch, and the row completed after it: null bits, varying
// lengths, dates into the store's byte order, decimals at their column's
// precision and scale, values fetched outside the row copied or converted
// into it, and LOB columns read. A NULL for a column that takes none, a
// number its column cannot hold, a text that is no number, or a date of
// another length than its column's or outside its range (date_range.h)
// fails the fetch; a value cut to its column ends on a whole character.
//
// A LOB column is read with SQLGetData in pieces of at most one LOB
// segment, each written to the column's first list, until the driver has
// delivered the rest (0), reports NULL (-1, on every call) or has nothing
// more (100). A failing SQLGetData fails the fetch: the row would
// otherwise be moved with an empty LOB.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "mds/convert/img_cvtdesc.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/value_cut.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/date_range.h"
#include "nds/sqlserver/exchange_areas.h"
#include "nds/sqlserver/exchange_types.h"
#include "nds/sqlserver/number_text.h"
#include "nds/sqlserver/numeric_struct.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/whole_characters.h"

namespace nds::sqlserver {
namespace {

using cli::Answer;

constexpr int32_t kGetDataFunction = 43;

bool InText(const MDS_RRS_COL& col) { return (col.options & MDS_COLOPT_NO_TEXT) == 0; }

void SetNullBit(MDS_RRS_COL& col) {
  if (col.nullByte != nullptr && (col.options & MDS_COLOPT_NULLABLE) != 0) {
    *col.nullByte |= col.mapBit;
  }
}

// A fetched value its column cannot take ("NULL" for a column that takes
// none, "OVERFLOW" for a number beyond it, "NOT_NUMERIC" for a text that
// is no number, "LENGTH" for a date of another length, "DATE_RANGE" for
// one outside its type's range): the fetch fails.
int32_t Refuse(SQLUSMALLINT number, const MDS_RRS_COL& col, const char* reason,
               NDS_FEEDBACK* fb) {
  SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(number), static_cast<short>(col.mdsAdt),
           reason);
  return Answer(fb, NDS_RET_EDS_DTYPE);
}

// Bytes of a piece SQLGetData delivered: all it reports when it answered
// 0; a full buffer less its terminator when more is to come.
SQLLEN PieceLength(SQLRETURN rc, SQLLEN indicator, SQLSMALLINT cType, SQLLEN buffer) {
  if (rc == SQL_SUCCESS) return indicator;
  if (indicator != SQL_NO_TOTAL && indicator < buffer) return indicator;
  const SQLLEN terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
  return buffer - terminator;
}

// Reads LOB column `number` into its first list; 0 or the answer.
int32_t ReadLob(NDS_SES_DSC* ses, SES_QRY_DSC* qry, SQLHSTMT query, MDS_RRS_COL& col,
                SQLUSMALLINT number, NDS_FEEDBACK* fb) {
  const cli::CliImports& call = ImportsOf(ses).calls;
  MDS_STBL_LOBL* list = col.pLobRead;
  if (list == nullptr) {
    SetItemF(fb, "COL=%hd Adt=%hd %s", static_cast<short>(number),
             static_cast<short>(col.mdsAdt), "NO_MDS_LOBL");
    return Answer(fb, NDS_RET_EDS_DTYPE);
  }
  std::memcpy(SavedSlotOf(col), col.value, MDS_LOB_SLOT_LEN);
  mds::rowtable::PutLobSlot(col.value, list->token);

  const SQLSMALLINT cType = LobCType(col.mdsAdt);
  SQLLEN buffer = list->exchangeCapacity;
  if (cType == SQL_C_WCHAR) buffer &= ~SQLLEN{1};  // whole UTF-16 units
  MDS_FEEDBACK mfb;
  int32_t action = MDS_LOB_FINISH;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        call.SQLGetData(query, number, cType, list->exchange, buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!cli::CliSucceeded(rc)) {
      cli::DiagCollect(cli::kEdsCliBackEnd, ses, qry, kGetDataFunction, fb, cli::kDiagStatement);
      ResetMdsFeedback(&mfb);
      list->control(list, MDS_LOB_PURGE, &mfb, 0);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
    if (indicator == SQL_NULL_DATA) {
      if ((col.options & MDS_COLOPT_NULLABLE) == 0) {
        ResetMdsFeedback(&mfb);
        list->control(list, MDS_LOB_PURGE, &mfb, 0);
        return Refuse(number, col, "NULL", fb);
      }
      SetNullBit(col);
      action = MDS_LOB_PURGE;
      break;
    }
    const SQLLEN piece = PieceLength(rc, indicator, cType, buffer);
    if (piece > 0) {
      list->exchangeLength = static_cast<uint16_t>(piece);
      ResetMdsFeedback(&mfb);
      if (list->write(list, &mfb, 0) != 0) {
        return cli::AnswerStoreFailure(fb, NDS_RET_QRYPUTLOB, mfb);
      }
    }
    if (rc == SQL_SUCCESS) break;  // the rest was delivered
  }
  ResetMdsFeedback(&mfb);
  if (list->control(list, action, &mfb, 0) != 0) {
    return cli::AnswerStoreFailure(fb, NDS_RET_QRYRESETLOB, mfb);
  }
  return NDS_RET_OK;
}

// A column fetched outside the row (bind_cols.cpp) into its slot: the
// value, at most the column's length.
void CopyFromOwnBuffer(MDS_RRS_COL& col, const FetchArea& area) {
  const std::size_t prefix = (col.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0;
  if (area.value == col.value + prefix || area.indicator == SQL_NULL_DATA) return;
  const std::size_t length =
      area.indicator == SQL_NO_TOTAL || area.indicator < 0
          ? col.valLen
          : std::min<std::size_t>(static_cast<std::size_t>(area.indicator), col.valLen);
  std::memcpy(col.value + prefix, area.value, length);
}

// A fetch that failed in a LOB column delivers no row: the LOBs its
// earlier columns finished would stay in the store with no row to take
// them, so they are purged (failures are not reported over the first).
void PurgeFinishedLobs(std::span<MDS_RRS_COL> before) {
  for (MDS_RRS_COL& col : before) {
    if (col.adtCat != MDS_CAT_LOB || !InText(col) || col.pLobRead == nullptr) continue;
    if (col.pLobRead->state != MDS_LOB_EOL) continue;
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    col.pLobRead->control(col.pLobRead, MDS_LOB_PURGE, &mfb, 0);
  }
}


bool IsDate(const MDS_RRS_COL& col) { return col.mdsAdt == 62 || col.mdsAdt == 63; }

// A number fetched as text (exchange_types.h) into the row, in the C type
// the column would have been bound with.
NumericFit NumberFromText(MDS_RRS_COL& col, const FetchArea& area) {
  constexpr SQLLEN kRoom = kNumberTextBytes - 1;  // and the terminator
  const bool cut = area.indicator == SQL_NO_TOTAL || area.indicator > kRoom;
  const SQLLEN length = cut ? kRoom : std::max<SQLLEN>(area.indicator, 0);
  const std::string_view text(static_cast<const char*>(area.value),
                              static_cast<std::size_t>(length));
  const SQLSMALLINT cType = ColumnTypeOf(col).cType;
  if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE) {
    return RealFromText(text, cut, cType, col.value);
  }
  return IntegerFromText(text, cut, cType, col.value);
}

// The bytes of a value of `col` a fetch cut to the column's length that
// stay: whole characters only, the rest of a fixed value blank.
std::size_t KeepWholeCharacters(MDS_RRS_COL& col, uint8_t* data, bool utf8Row) {
  const SQLSMALLINT cType = ColumnTypeOf(col).cType;
  const std::size_t length = col.valLen;
  std::size_t kept = length;
  if (cType == SQL_C_WCHAR) {
    kept = WholeUtf16(data, length);
  } else if (cType == SQL_C_CHAR && utf8Row) {
    kept = WholeUtf8(data, length);
  }
  if ((col.options & MDS_COLOPT_VARYING) == 0) {
    for (std::size_t at = kept; at < length; ++at) {
      data[at] = cType == SQL_C_WCHAR && (at - kept) % 2 == 1 ? 0 : ' ';
    }
  }
  return kept;
}

// One bound column after the fetch; 0 or the answer. `firstCut` takes the
// column when it is the first whose digits or characters were cut.
int32_t FixColumn(MDS_RRS_COL& col, SQLUSMALLINT number, bool genericProfile, bool utf8Row,
                  const MDS_RRS_COL*& firstCut, NDS_FEEDBACK* fb) {
  const FetchArea& area = *FetchAreaOf(col);
  if (area.indicator == SQL_NULL_DATA) {
    if ((col.options & MDS_COLOPT_NULLABLE) == 0) return Refuse(number, col, "NULL", fb);
    SetNullBit(col);
    return NDS_RET_OK;
  }
  NumericFit fit = NumericFit::kExact;
  const bool asText = FetchedAsText(col, genericProfile);
  const bool asNumeric = ExchangedAsNumeric(col, genericProfile);
  if (asText) {
    fit = NumberFromText(col, area);
  } else if (asNumeric) {
    fit = NumericToMoney(static_cast<const uint8_t*>(area.value), IsWideMoney(col.mdsAdt),
                         col.value);
  } else {
    CopyFromOwnBuffer(col, area);
    if (col.mdsAdt == 29) fit = FitNumeric(col.value, col.decP, col.decS);
  }
  if (fit == NumericFit::kOverflow) return Refuse(number, col, "OVERFLOW", fb);
  if (fit == NumericFit::kNotANumber) return Refuse(number, col, "NOT_NUMERIC", fb);
  if (fit == NumericFit::kTruncated && firstCut == nullptr) firstCut = &col;
  // In place, whatever the length of its text or structure.
  if (asText || asNumeric) return NDS_RET_OK;
  if (IsDate(col)) {
    // Shorter, it would be read with zeros for its missing bytes; longer,
    // without its last ones.
    if (area.indicator != col.valLen) return Refuse(number, col, "LENGTH", fb);
    // The server's byte order back into the store's, as parameters go out.
    std::reverse(col.value, col.value + (col.mdsAdt == 62 ? 8 : 4));
    if (!DateInRange(col.mdsAdt, col.value)) return Refuse(number, col, "DATE_RANGE", fb);
  }
  const bool varying = (col.options & MDS_COLOPT_VARYING) != 0;
  uint8_t* data = col.value + (varying ? 2 : 0);
  const bool cut = area.indicator == SQL_NO_TOTAL || area.indicator > col.valLen;
  std::size_t length = static_cast<std::size_t>(std::clamp<SQLLEN>(area.indicator, 0, col.valLen));
  if (cut) {
    length = KeepWholeCharacters(col, data, utf8Row);
    if (firstCut == nullptr) firstCut = &col;
  }
  if (varying) {
    const auto prefix = static_cast<uint16_t>(length);
    std::memcpy(col.value, &prefix, sizeof prefix);
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::sqlserver

using namespace nds::sqlserver;
using nds::cli::Answer;

bool nds::sqlserver::LobListsInUse(const SES_QRY_DSC* qry) {
  const EDL_BIND_REC& record = reinterpret_cast<const EDL_QRY_DSC*>(qry->EdlQry)->bind;
  if (record.results == nullptr || record.resultCount <= 0) return false;
  for (const MDS_RRS_COL& col :
       std::span(record.results, static_cast<std::size_t>(record.resultCount))) {
    if ((col.options & MDS_COLOPT_LOB) == 0 || !InText(col) || col.pLobRead == nullptr) continue;
    if (col.pLobRead->state != MDS_LOB_ACQ) return true;
  }
  return false;
}

extern "C" int32_t EdsCli_LobReset(NDS_SES_DSC* /*ses*/, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  const EDL_BIND_REC& record = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry)->bind;
  if (record.results == nullptr || record.resultCount <= 0) return Answer(fb, -1, "No PARM_VCOL");
  int32_t answer = NDS_RET_OK;
  // Every list is reset even after one failed: the next fetch writes them all.
  for (MDS_RRS_COL& col : std::span(record.results, static_cast<std::size_t>(record.resultCount))) {
    if ((col.options & MDS_COLOPT_LOB) == 0 || !InText(col) || col.pLobRead == nullptr) continue;
    MDS_STBL_LOBL* list = col.pLobRead;
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    // Only a LOB that a stored row took is reset. Any other is purged:
    // half written, finished, or finished and rewound for a driver target
    // that read it (which leaves it ready to read, so a reset would put it
    // back to finished and the next fetch's write would be refused), its
    // segments go with it; a list that holds nothing purges nothing.
    const int32_t action = list->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE;
    if (list->control(list, action, &mfb, MDS_LOBOPT_MODIFY) != 0) {
      answer = nds::cli::AnswerStoreFailure(fb, NDS_RET_QRYRESETLOB, mfb);
    }
  }
  return Answer(fb, answer);
}

extern "C" int32_t EdsCli_FetchFixup(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  const EDL_BIND_REC& record = block->bind;
  if (record.results == nullptr || record.resultCount <= 0) return Answer(fb, -1, "No PARM_VCOL");
  const std::span<MDS_RRS_COL> columns(record.results,
                                       static_cast<std::size_t>(record.resultCount));
  // LOB columns follow the bound ones in the result.
  SQLUSMALLINT lobNumber = 0;
  for (const MDS_RRS_COL& col : columns) {
    if (InText(col) && col.adtCat != MDS_CAT_LOB) ++lobNumber;
  }

  int32_t answer = NDS_RET_OK;
  const MDS_RRS_COL* firstCut = nullptr;
  bool readLobs = false;
  const bool genericProfile = GenericProfile(ses);
  const bool utf8Row = qry->pRTbl != nullptr && (qry->pRTbl->flags & MDS_RRS_FLG_UTF8) != 0;
  SQLUSMALLINT number = 0;
  for (MDS_RRS_COL& col : columns) {
    if (!InText(col)) continue;
    if (col.adtCat != MDS_CAT_LOB) {
      answer = FixColumn(col, ++number, genericProfile, utf8Row, firstCut, fb);
      if (answer != NDS_RET_OK) break;
      continue;
    }
    ++lobNumber;
    if ((col.options & MDS_COLOPT_LOB) == 0) continue;
    readLobs = true;
    answer = ReadLob(ses, qry, block->query, col, lobNumber, fb);
    if (answer != NDS_RET_OK) {
      PurgeFinishedLobs(columns.first(static_cast<std::size_t>(&col - columns.data())));
      break;
    }
  }
  if (answer == NDS_RET_OK && firstCut != nullptr) answer = nds::WarnValueCut(fb, *firstCut);
  Answer(fb, answer);
  if (!readLobs) return answer;
  // What the last SQLGetData left on the handle (a truncation warning,
  // say) goes into the list; the fetch's own records were collected with
  // it, and a store failure's codes stay the ones the caller reads.
  const bool storeCodes = answer == NDS_RET_QRYPUTLOB || answer == NDS_RET_QRYRESETLOB;
  const int32_t storeCode = fb->ICode;
  char storeText[sizeof fb->IntTxt];
  std::memcpy(storeText, fb->IntTxt, sizeof storeText);
  nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, qry, 0, fb, nds::cli::kDiagStatement);
  if (storeCodes) {
    fb->ICode = storeCode;
    std::memcpy(fb->IntTxt, storeText, sizeof storeText);
  }
  return answer;
}

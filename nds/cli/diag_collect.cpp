// EdsCli_DiagCollect: the client's diagnostic records of one handle, each
// handed to Nds_DiagAdd as an EDS_DIAG_REC.
//
// Widths: SQL_DIAG_ROW_NUMBER is an SQLLEN (8 bytes under unixODBC) and
// SQL_DIAG_COLUMN_NUMBER an SQLINTEGER; both are read at their full width
// and narrowed into the record, so the client never writes past them.
#include <algorithm>
#include <climits>
#include <cstring>

#include "nds/cli/cli_handles.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/diag_collect_from.h"
#include "nds/cli/odbc_func_names.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::cli {
namespace {

constexpr SQLSMALLINT kMessageCapacity = 512;

// Row and column numbers that say "unknown" or "not applicable".
constexpr bool IsRealPosition(SQLLEN value) {
  return value != SQL_NO_ROW_NUMBER && value != SQL_ROW_NUMBER_UNKNOWN;
}
static_assert(SQL_NO_ROW_NUMBER == -1 && SQL_ROW_NUMBER_UNKNOWN == -2);
static_assert(SQL_NO_COLUMN_NUMBER == -1 && SQL_COLUMN_NUMBER_UNKNOWN == -2);

const NDS_DSC_HEAD* HeadOf(const void* dsc) { return static_cast<const NDS_DSC_HEAD*>(dsc); }

SES_TOK_ELE* ElementOf(void* dsc) {
  return dsc == nullptr ? nullptr : static_cast<NDS_DSC_HEAD*>(dsc)->pEle;
}

struct ChosenHandle {
  SQLSMALLINT type;
  SQLHANDLE handle;
};

ChosenHandle Choose(const CliBackEnd& be, NDS_SES_DSC* ses, void* dsc, uint32_t options) {
  const ChosenHandle connection{SQL_HANDLE_DBC, HandleAt(ses->EdlCon, be.conHandle)};
  if ((options & kDiagStatement) == 0 || dsc == nullptr) return connection;
  switch (HeadOf(dsc)->FMTID) {
    case SES_STM_DSC_FMTID:
      return {SQL_HANDLE_STMT, HandleAt(static_cast<SES_STM_DSC*>(dsc)->EdlStm, be.stmHandle)};
    case SES_PSM_DSC_FMTID: {
      const uint8_t* room = static_cast<SES_PSM_DSC*>(dsc)->EdlPsm;
      const bool alternate = (options & kDiagAlternate) != 0 && be.psmAltHandle != kNoHandle;
      return {SQL_HANDLE_STMT, HandleAt(room, alternate ? be.psmAltHandle : be.psmHandle)};
    }
    case SES_QRY_DSC_FMTID: {
      const uint8_t* room = static_cast<SES_QRY_DSC*>(dsc)->EdlQry;
      if ((options & kDiagLobHandle) != 0 && be.conLobHandle != kNoHandle) {
        return {SQL_HANDLE_STMT, HandleAt(ses->EdlCon, be.conLobHandle)};
      }
      if ((options & kDiagQryUpdate) != 0) {
        return {SQL_HANDLE_STMT, HandleAt(room, be.qryUpdateHandle)};
      }
      if ((options & kDiagQryDelete) != 0) {
        return {SQL_HANDLE_STMT, HandleAt(room, be.qryDeleteHandle)};
      }
      return {SQL_HANDLE_STMT, HandleAt(room, be.qryHandle)};
    }
    default:  // a procedure keeps no statement handle
      return connection;
  }
}

// KZ4: the row a statement-level diagnostic names is the descriptor's row
// count (the alternate's under 0x10) for a prepared statement, query or
// procedure, and unknown otherwise.
SQLLEN DescriptorRow(const void* dsc, uint32_t options) {
  if (dsc == nullptr) return SQL_NO_ROW_NUMBER;
  switch (HeadOf(dsc)->FMTID) {
    case SES_PSM_DSC_FMTID:
      return (options & kDiagAlternate) != 0 ? static_cast<const SES_PSM_DSC*>(dsc)->AltRowCount
                                             : HeadOf(dsc)->RowCount;
    case SES_QRY_DSC_FMTID:
    case SES_PRC_DSC_FMTID:
      return HeadOf(dsc)->RowCount;
    default:
      return SQL_NO_ROW_NUMBER;
  }
}

// KZ4: the statement text as sent, which the caller stored in the descriptor.
void AttachText(const void* dsc, EDS_DIAG_REC& rec) {
  if (dsc == nullptr) return;
  const char* text = nullptr;
  int32_t length = 0;
  switch (HeadOf(dsc)->FMTID) {
    case SES_STM_DSC_FMTID:
      text = static_cast<const SES_STM_DSC*>(dsc)->pDiagText;
      length = static_cast<const SES_STM_DSC*>(dsc)->DiagTextLen;
      break;
    case SES_PSM_DSC_FMTID:
      text = static_cast<const SES_PSM_DSC*>(dsc)->pDiagText;
      length = static_cast<const SES_PSM_DSC*>(dsc)->DiagTextLen;
      break;
    case SES_QRY_DSC_FMTID:
      text = static_cast<const SES_QRY_DSC*>(dsc)->pDiagText;
      length = static_cast<const SES_QRY_DSC*>(dsc)->DiagTextLen;
      break;
    default:
      return;
  }
  if (text == nullptr || length < 1) return;
  rec.pRawText = text;
  rec.RawLen = length;
  rec.Options |= 0x20;
}

// The texts of the communication area, built in the collector's frame.
struct SqlcaTexts {
  char supplement[sizeof(CliSqlca::sqlerrmc) + 1];
  char procedure[5 + sizeof(CliSqlca::sqlerrp) + 6 + sizeof(CliSqlca::sqlwarn) + 1];
};

void ReadSqlca(const CliBackEnd& be, NDS_SES_DSC* ses, SQLHANDLE stm, EDS_DIAG_REC& rec,
               SqlcaTexts& texts) {
  if (be.getSqlca == nullptr || *be.getSqlca == nullptr) return;
  SQLHENV env = be.sessionEnvironment != nullptr
                    ? be.sessionEnvironment(ses)
                    : HandleAt(ses->pAttHdl->pCtl->EdlGbl, be.gblEnvironment);
  SQLHDBC dbc = HandleAt(ses->EdlCon, be.conHandle);
  CliSqlca ca{};
  if (!CliSucceeded((*be.getSqlca)(env, dbc, stm, &ca))) return;
  rec.OpsErr = ca.sqlcode;
  std::memcpy(rec.AncErr, ca.sqlerrd, sizeof rec.AncErr);
  rec.Validity |= EDS_DIAG_OPSERR | EDS_DIAG_ANCERR;
  if (ca.sqlerrml > 0) {
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(ca.sqlerrml),
                                              sizeof ca.sqlerrmc);
    rec.PrsLine = ca.sqlerrml;
    rec.Validity |= EDS_DIAG_PRSLINE;
    // The tokens are separated by 0xFF bytes; "|" keeps them apart in text.
    for (std::size_t i = 0; i < length; ++i) {
      const char byte = ca.sqlerrmc[i];
      texts.supplement[i] = static_cast<unsigned char>(byte) == 0xFF ? '|' : byte;
    }
    texts.supplement[length] = '\0';
    rec.pSupText = texts.supplement;
  }
  char* cursor = texts.procedure;
  const auto put = [&cursor](const char* bytes, std::size_t count) {
    std::memcpy(cursor, bytes, count);
    cursor += count;
  };
  put("errp=", 5);
  put(ca.sqlerrp, sizeof ca.sqlerrp);
  put(" warn=", 6);
  put(ca.sqlwarn, sizeof ca.sqlwarn);
  *cursor = '\0';
  rec.pPrcName = texts.procedure;
}

// The position fields of record `number` at statement level.
void ReadPosition(const CliImports& call, SQLSMALLINT type, SQLHANDLE handle,
                  SQLSMALLINT number, SQLLEN row, EDS_DIAG_REC& rec) {
  if (!IsRealPosition(row)) return;
  rec.RowNum = static_cast<int32_t>(row);
  rec.Validity |= EDS_DIAG_ROWNUM;
  SQLINTEGER column = SQL_NO_COLUMN_NUMBER;
  call.SQLGetDiagField(type, handle, number, SQL_DIAG_COLUMN_NUMBER, &column, SQL_IS_INTEGER,
                       nullptr);
  if (!IsRealPosition(column)) return;
  rec.ColNum = static_cast<int16_t>(column);
  rec.Validity |= EDS_DIAG_COLNUM;
}

SQLLEN ClientRow(const CliImports& call, SQLSMALLINT type, SQLHANDLE handle,
                 SQLSMALLINT number) {
  SQLLEN row = SQL_NO_ROW_NUMBER;
  call.SQLGetDiagField(type, handle, number, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
  return row;
}

int32_t Failed(NDS_FEEDBACK* fb) {
  fb->ICode = NDS_RET_EDS_STMEXEC;
  return NDS_RET_EDS_STMEXEC;
}

}  // namespace

int32_t CollectFrom(const CliBackEnd& be, NDS_SES_DSC* ses, void* dsc, int32_t functionId,
                    NDS_FEEDBACK* fb, uint32_t options, SQLSMALLINT type, SQLHANDLE handle) {
  const CliImports& call = CallsOf(be, ses);
  const bool statementLevel = type == SQL_HANDLE_STMT;

  SQLINTEGER count = 0;
  const SQLRETURN counted =
      call.SQLGetDiagField(type, handle, 0, SQL_DIAG_NUMBER, &count, SQL_IS_INTEGER, nullptr);
  if (counted == SQL_NO_DATA) return NDS_RET_OK;
  if (!CliSucceeded(counted)) return Failed(fb);
  if (count < 1) return NDS_RET_OK;

  SES_TOK_ELE* element = ElementOf(dsc);
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1];
  SQLCHAR message[kMessageCapacity + 1];
  SqlcaTexts sqlcaTexts;
  for (SQLINTEGER number = 1; number <= count && number <= SHRT_MAX; ++number) {
    const auto recordNumber = static_cast<SQLSMALLINT>(number);
    EDS_DIAG_REC rec{};
    std::memset(state, 0, sizeof state);
    std::memset(message, 0, sizeof message);
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    const SQLRETURN read = call.SQLGetDiagRec(type, handle, recordNumber, state, &native,
                                              message, kMessageCapacity, &messageLength);
    if (number == 1 && !CliSucceeded(read)) return Failed(fb);
    if (!CliSucceeded(read)) break;  // later records: the list simply ends

    if (messageLength > 0) rec.pMsgText = reinterpret_cast<const char*>(message);
    if (statementLevel) {
      const SQLLEN row = (number == 1 && be.kz4Fields)
                             ? DescriptorRow(dsc, options)
                             : ClientRow(call, type, handle, recordNumber);
      ReadPosition(call, type, handle, recordNumber, row, rec);
    }
    rec.Ordinal = number;
    rec.NtvErr = native;
    rec.Validity |= EDS_DIAG_NTVERR;
    if (native < 0) rec.Options |= 0x1;
    if (state[0] != '\0') {
      std::memcpy(rec.SqlState, state, sizeof rec.SqlState);
      rec.Validity |= EDS_DIAG_SQLSTATE;
    }
    // Only the first record names the call and carries what the KZ4 client
    // knows of the statement.
    if (number == 1) {
      rec.pApiName = EdsOdbcFuncName(functionId);
      if (be.kz4Fields && (options & kDiagAttachText) != 0) AttachText(dsc, rec);
      if (be.kz4Fields && statementLevel && dsc != nullptr && HeadOf(dsc)->Token != 0) {
        ReadSqlca(be, ses, handle, rec, sqlcaTexts);
      }
    }
    Nds_DiagAdd(ses, element, &rec, fb);
  }
  return NDS_RET_OK;
}

int32_t DiagCollect(const CliBackEnd& be, NDS_SES_DSC* ses, void* dsc, int32_t functionId,
                    NDS_FEEDBACK* fb, uint32_t options) {
  const ChosenHandle chosen = Choose(be, ses, dsc, options);
  return CollectFrom(be, ses, dsc, functionId, fb, options, chosen.type, chosen.handle);
}

}  // namespace nds::cli

extern "C" int32_t EdsCli_DiagCollect(NDS_SES_DSC* ses, void* dsc, int32_t functionId,
                                      NDS_FEEDBACK* fb, uint32_t options) {
  return nds::cli::DiagCollect(nds::cli::kEdsCliBackEnd, ses, dsc, functionId, fb, options);
}

// Eds_Connect: one ODBC connection per session, autocommit off and read
// committed, with a utility statement handle beside it.
//
// A failed connect gives back what it took (the framework never calls
// Eds_Disconnect for a session that did not connect): after its
// diagnostics are read, the utility statement is freed, a connected handle
// disconnected and the connection handle freed. The decoded texts and the
// connection strings are wiped on every path (ConnectTexts).
#include <cstring>
#include <string_view>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/connect_texts.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"

namespace nds::sqlserver {
namespace {

using cli::Answer;
using cli::CliSucceeded;

struct ConnectAttribute {
  SQLINTEGER attribute;
  SQLULEN value;
  const char* item;
};

// In this order; any refusal answers 1005 with the attribute's item.
constexpr ConnectAttribute kAttributes[] = {
    {1202, 0, "TXN-ISOLATE-RCOMMIT"},  // SQL_COPT_SS_USE_PROC_FOR_PREP: SQL_UP_OFF
    {1204, 1, "TXN-ISOLATE-RCOMMIT"},  // SQL_COPT_SS_PRESERVE_CURSORS: SQL_PC_ON
    {SQL_ATTR_ODBC_CURSORS, SQL_CUR_USE_IF_NEEDED, "TXN-ISOLATE-RCOMMIT"},
    {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, "AUTO-COMMIT-OFF"},
    {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, "TXN-ISOLATE-RCOMMIT"},
};
static_assert(SQL_ATTR_ODBC_CURSORS == 110 && SQL_ATTR_AUTOCOMMIT == 102 &&
              SQL_ATTR_TXN_ISOLATION == 108);

// Puts one session text into its buffer: copied when plain (refused when
// longer than the buffer holds), else decoded from Base64. False: 17.
bool TakeText(MDS_SPI_DSC* vector, bool plain, const char* text, int32_t length, char* buffer,
              std::size_t capacity) {
  if (plain) {
    if (length < 0 || static_cast<std::size_t>(length) >= capacity) return false;
    std::memcpy(buffer, text, static_cast<std::size_t>(length));
    return true;
  }
  // One byte stays for the NUL.
  return vector->Slots.Spi_B64Decode(vector, text, length, buffer,
                                     static_cast<int32_t>(capacity) - 1) >= 1;
}

// Gives back the handles of a connect that failed, after its diagnostics
// were read.
void Release(const cli::CliImports& call, EDL_CON_DSC* con, bool connected) {
  if (con->utilityStatement != SQL_NULL_HSTMT) {
    call.SQLFreeHandle(SQL_HANDLE_STMT, con->utilityStatement);
    con->utilityStatement = SQL_NULL_HSTMT;
  }
  if (con->connection != SQL_NULL_HDBC) {
    if (connected) call.SQLDisconnect(con->connection);
    call.SQLFreeHandle(SQL_HANDLE_DBC, con->connection);
    con->connection = SQL_NULL_HDBC;
  }
}

}  // namespace
}  // namespace nds::sqlserver

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sqlserver;
  const nds::cli::CliImports& call = ImportsOf(ses).calls;
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  EDL_CON_DSC* con = ConnectionOf(ses);
  *con = EDL_CON_DSC{};
  con->FMTID = kConId;

  ConnectTexts texts;
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  if (!TakeText(ctl->pSpiDsc, plain, ses->pCStr, ses->LCStr, texts.cstr, sizeof texts.cstr)) {
    return Answer(fb, NDS_RET_IVL_CTLTXT, "CStr");
  }
  if ((ses->Flags & NDS_SES_NOUSER) == 0) {
    // A user or password that could add attributes to the connection
    // string is refused like one that does not decode (connect_texts.h).
    if (!TakeText(ctl->pSpiDsc, plain, ses->pCUid, ses->LCUid, texts.uid, sizeof texts.uid) ||
        !Sendable(texts.uid)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CUid");
    }
    if (!TakeText(ctl->pSpiDsc, plain, ses->pCPwd, ses->LCPwd, texts.pwd, sizeof texts.pwd) ||
        !Sendable(texts.pwd)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CPwd");
    }
  }

  int32_t code = NDS_RET_OK;
  const char* item = nullptr;
  int32_t functionId = 0;
  bool connected = false;
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_DBC, GlobalOf(ctl)->environment,
                                        &con->connection))) {
    con->connection = SQL_NULL_HDBC;
    code = NDS_RET_EDS_CONACQ;
    functionId = SQL_API_SQLALLOCHANDLE;
  }
  for (const ConnectAttribute& attr : kAttributes) {
    if (code != NDS_RET_OK) break;
    if (!CliSucceeded(call.SQLSetConnectAttr(con->connection, attr.attribute,
                                             reinterpret_cast<SQLPOINTER>(attr.value),
                                             SQL_IS_INTEGER))) {
      code = NDS_RET_EDS_CONSET;
      item = attr.item;
      functionId = SQL_API_SQLSETCONNECTATTR;
    }
  }
  if (code == NDS_RET_OK) {
    // Always builds: the texts are sendable and take 32 + 5 + 32 + 5 + 32 + 1
    // characters at the most.
    texts.BuildSent();
    connected = CliSucceeded(call.SQLDriverConnect(
        con->connection, nullptr, reinterpret_cast<SQLCHAR*>(texts.sent), SQL_NTS,
        texts.completed, sizeof texts.completed, nullptr, SQL_DRIVER_NOPROMPT));
    if (!connected) {
      code = NDS_RET_EDS_CONCON;
      item = "CONNECT";
      functionId = SQL_API_SQLDRIVERCONNECT;
    }
  }
  if (code == NDS_RET_OK &&
      !CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_STMT, con->connection,
                                        &con->utilityStatement))) {
    con->utilityStatement = SQL_NULL_HSTMT;
    code = NDS_RET_EDS_STMACQ;
    item = "UTILITY_STMT";
    functionId = SQL_API_SQLALLOCHANDLE;
  }

  if (code != NDS_RET_OK) {
    EdsCli_DiagCollect(ses, nullptr, functionId, fb, 0);
    Release(call, con, connected);
    return item != nullptr ? Answer(fb, code, item) : Answer(fb, code);
  }
  ses->Flags |= NDS_SES_CONNECTED;
  return Answer(fb, NDS_RET_OK);
}

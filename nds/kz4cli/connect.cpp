// Eds_Connect: one client connection per session, in the environment of
// its character set (or the process's one environment of an older
// client), autocommit off and read committed, with a utility and a LOB
// statement handle beside it.
//
// A failed connect gives back what it took (the framework never calls
// Eds_Disconnect for a session that did not connect): after its
// diagnostics are read, the statements are freed, a connected handle
// disconnected, the connection handle freed and the environment's use
// count lowered. The decoded and converted texts are wiped on every path
// (ConnectTexts).
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/code_pages.h"
#include "nds/kz4cli/connect_texts.h"
#include "nds/kz4cli/environment_table.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {
namespace {

using cli::Answer;
using cli::CliSucceeded;

// What a failed client step leaves for the answer.
struct Failure {
  int32_t code = NDS_RET_OK;
  const char* item = nullptr;
  int32_t functionId = 0;
};

enum class AttributeValue { kFixed, kSessionCcsid };

struct ConnectAttribute {
  SQLINTEGER attribute;
  SQLULEN value;
  AttributeValue source;
  bool perCharsetOnly;  // only for a connection with its own environment per set
  const char* item;
};

// In this order; any refusal answers 1005 with the attribute's item.
constexpr ConnectAttribute kAttributes[] = {
    {KZS_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, AttributeValue::kFixed, false, "AUTO-COMMIT-OFF"},
    {KZS_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, AttributeValue::kFixed, false,
     "TXN-ISOLATE-RCOMMIT"},
    {KZS_ATTR_CLIENT_CODEPAGE, 0, AttributeValue::kSessionCcsid, true, "CLIENT_CODEPAGE"},
    {KZS_ATTR_FETCH_BUFFER_SIZE, kFetchBufferSize, AttributeValue::kFixed, true, "FET_BUF_SIZE"},
};

Failure SetAttributes(const cli::CliImports& call, NDS_SES_DSC* ses, EDL_CON_DSC* con) {
  for (const ConnectAttribute& attr : kAttributes) {
    if (attr.perCharsetOnly && (con->flags & kConEnvironmentPerCharset) == 0) continue;
    const SQLULEN value = attr.source == AttributeValue::kSessionCcsid
                              ? static_cast<SQLULEN>(ses->ConHdl.pCharset->Ccsid)
                              : attr.value;
    if (!CliSucceeded(call.SQLSetConnectAttr(con->connection, attr.attribute,
                                             reinterpret_cast<SQLPOINTER>(value),
                                             SQL_IS_INTEGER))) {
      return {NDS_RET_EDS_CONSET, attr.item, SQL_API_SQLSETCONNECTATTR};
    }
  }
  return {};
}

// Steps on the client from the connection handle to the two statements;
// `connected` tells whether SQLConnect succeeded.
Failure ConnectSteps(NDS_SES_DSC* ses, EDL_CON_DSC* con, ConnectTexts& texts, bool& connected) {
  const Kz4Imports& imports = Imports();
  const cli::CliImports& call = imports.calls;
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_DBC, con->environment->environment,
                                        &con->connection))) {
    con->connection = SQL_NULL_HDBC;
    return {NDS_RET_EDS_CONACQ, nullptr, SQL_API_SQLALLOCHANDLE};
  }
  if (const Failure failed = SetAttributes(call, ses, con); failed.code != NDS_RET_OK) {
    return failed;
  }
  const ClientText alias = texts.alias();
  const ClientText user = texts.user();
  const ClientText password = texts.password();
  connected = CliSucceeded(imports.SQLConnect(con->connection, alias.bytes, alias.length,
                                              user.bytes, user.length, password.bytes,
                                              password.length));
  if (!connected) return {NDS_RET_EDS_CONCON, "CONNECT", SQL_API_SQLCONNECT};
  ReadCodePages(ses, con);
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_STMT, con->connection,
                                        &con->utilityStatement))) {
    con->utilityStatement = SQL_NULL_HSTMT;
    return {NDS_RET_EDS_STMACQ, "UTL_STMT", SQL_API_SQLALLOCHANDLE};
  }
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_STMT, con->connection, &con->lobStatement))) {
    con->lobStatement = SQL_NULL_HSTMT;
    return {NDS_RET_EDS_STMACQ, "LOB_STMT", SQL_API_SQLALLOCHANDLE};
  }
  return {};
}

// Gives back the client handles of a connect that failed, after its
// diagnostics were read.
void ReleaseHandles(const cli::CliImports& call, EDL_CON_DSC* con, bool connected) {
  for (SQLHSTMT* statement : {&con->utilityStatement, &con->lobStatement}) {
    if (*statement == SQL_NULL_HSTMT) continue;
    call.SQLFreeHandle(SQL_HANDLE_STMT, *statement);
    *statement = SQL_NULL_HSTMT;
  }
  if (con->connection != SQL_NULL_HDBC) {
    if (connected) call.SQLDisconnect(con->connection);
    call.SQLFreeHandle(SQL_HANDLE_DBC, con->connection);
    con->connection = SQL_NULL_HDBC;
  }
}

}  // namespace
}  // namespace nds::kz4cli

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::kz4cli;
  EDL_CON_DSC* con = ConnectionOf(ses);
  *con = EDL_CON_DSC{};
  con->FMTID = kConId;
  con->fetchBufferSize = kFetchBufferSize;

  ConnectTexts texts;
  if (const char* item = texts.Take(ses); item != nullptr) {
    return nds::cli::Answer(fb, NDS_RET_IVL_CTLTXT, item);
  }
  if (const int32_t rc = texts.Convert(ses, fb); rc != NDS_RET_OK) return rc;
  // No diagnostics for the environment: there is no connection yet.
  if (const int32_t rc =
          AcquireEnvironment(GlobalOf(ses->pAttHdl->pCtl), con, ses->ConHdl.pCharset, fb);
      rc != NDS_RET_OK) {
    return rc;
  }

  bool connected = false;
  const Failure failed = ConnectSteps(ses, con, texts, connected);
  if (failed.code != NDS_RET_OK) {
    EdsCli_DiagCollect(ses, nullptr, failed.functionId, fb, 0);
    ReleaseHandles(Imports().calls, con, connected);
    ReleaseEnvironment(con);
    return failed.item != nullptr ? nds::cli::Answer(fb, failed.code, failed.item)
                                  : nds::cli::Answer(fb, failed.code);
  }
  ses->Flags |= NDS_SES_CONNECTED;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

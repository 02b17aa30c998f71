#include "nds/kz4cli/testing/client_seam.h"

#include <array>

#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli::testing {
namespace {

struct SeamState {
  Kz4Imports real{};
  ClientFaults faults;
  std::array<int, 4> live{};
  std::vector<SentConnect> connects;
  std::vector<std::string> attributes;
  int statementsAsked = 0;
  int open = 0;
};
SeamState* state = nullptr;

// A real record on the connection: the client refuses an unknown
// attribute.
SQLRETURN FailOn(SQLHDBC dbc) {
  state->real.calls.SQLSetConnectAttr(dbc, 987654, nullptr, 0);
  return SQL_ERROR;
}

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (type == SQL_HANDLE_STMT) ++state->statementsAsked;
  if (type == state->faults.allocHandleType &&
      (type != SQL_HANDLE_STMT || state->faults.allocStatementAt == 0 ||
       state->faults.allocStatementAt == state->statementsAsked)) {
    if (type == SQL_HANDLE_STMT) FailOn(input);
    return SQL_ERROR;
  }
  const SQLRETURN rc = state->real.calls.SQLAllocHandle(type, input, output);
  if (SQL_SUCCEEDED(rc) && type >= 1 && type <= 3) ++state->live[static_cast<std::size_t>(type)];
  return rc;
}

SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  const SQLRETURN rc = state->real.calls.SQLFreeHandle(type, handle);
  if (SQL_SUCCEEDED(rc) && type >= 1 && type <= 3) --state->live[static_cast<std::size_t>(type)];
  return rc;
}

SQLRETURN SetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (attribute == state->faults.envAttribute) return SQL_ERROR;
  return state->real.calls.SQLSetEnvAttr(env, attribute, value, length);
}

SQLRETURN SetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length) {
  if (attribute == state->faults.connectAttribute) return FailOn(dbc);
  state->attributes.push_back(std::to_string(attribute) + "=" +
                              std::to_string(reinterpret_cast<intptr_t>(value)));
  return state->real.calls.SQLSetConnectAttr(dbc, attribute, value, length);
}

SQLRETURN Connect(SQLHDBC dbc, SQLCHAR* alias, SQLSMALLINT aliasLength, SQLCHAR* user,
                  SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
  SentConnect sent;
  sent.alias.assign(reinterpret_cast<const char*>(alias), aliasLength > 0 ? aliasLength : 0);
  sent.aliasLength = aliasLength;
  sent.user.assign(reinterpret_cast<const char*>(user), userLength > 0 ? userLength : 0);
  sent.userLength = userLength;
  sent.passwordLength = passwordLength;
  state->connects.push_back(std::move(sent));
  if (state->faults.connect) return FailOn(dbc);
  const SQLRETURN rc = state->real.SQLConnect(dbc, alias, aliasLength, user, userLength,
                                              password, passwordLength);
  if (SQL_SUCCEEDED(rc)) ++state->open;
  return rc;
}

SQLRETURN Disconnect(SQLHDBC dbc) {
  if (state->faults.disconnect) return FailOn(dbc);
  const SQLRETURN rc = state->real.calls.SQLDisconnect(dbc);
  if (SQL_SUCCEEDED(rc)) --state->open;
  return rc;
}

SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (state->faults.endTran) return FailOn(handle);
  return state->real.calls.SQLEndTran(type, handle, completion);
}

SQLRETURN GetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                  SQLSMALLINT* length) {
  if (state->faults.getInfo) return SQL_ERROR;
  return state->real.SQLGetInfo(dbc, type, value, size, length);
}

SQLRETURN GetSqlca(SQLHENV env, SQLHDBC dbc, SQLHSTMT stm, cli::CliSqlca* sqlca) {
  const SQLRETURN rc = state->real.Cli_GetSqlca(env, dbc, stm, sqlca);
  if (state->faults.tokensKept <= 0 || sqlca == nullptr) return rc;
  int tokens = 1;
  for (int i = 0; i < sqlca->sqlerrml; ++i) {
    if (static_cast<unsigned char>(sqlca->sqlerrmc[i]) != 0xFF) continue;
    if (tokens++ == state->faults.tokensKept) {
      sqlca->sqlerrml = static_cast<int16_t>(i);
      break;
    }
  }
  return rc;
}

void Patch(Kz4Imports& calls) {
  state->real = calls;
  calls.calls.SQLAllocHandle = &AllocHandle;
  calls.calls.SQLFreeHandle = &FreeHandle;
  calls.calls.SQLSetEnvAttr = &SetEnvAttr;
  calls.calls.SQLSetConnectAttr = &SetConnectAttr;
  calls.calls.SQLDisconnect = &Disconnect;
  calls.calls.SQLEndTran = &EndTran;
  calls.SQLConnect = &Connect;
  calls.SQLGetInfo = &GetInfo;
  calls.Cli_GetSqlca = &GetSqlca;
}

}  // namespace

ClientSeam::ClientSeam() {
  state = new SeamState();
  SetImportPatch(&Patch);
  LoadImports();
}

ClientSeam::~ClientSeam() {
  SetImportPatch(nullptr);
  LoadImports();
  delete state;
  state = nullptr;
}

ClientFaults& ClientSeam::faults() { return state->faults; }

int ClientSeam::Live(SQLSMALLINT type) const {
  return state->live[static_cast<std::size_t>(type)];
}

const std::vector<SentConnect>& ClientSeam::Connects() const { return state->connects; }

int ClientSeam::Open() const { return state->open; }

const std::vector<std::string>& ClientSeam::ConnectAttributes() const {
  return state->attributes;
}

}  // namespace nds::kz4cli::testing

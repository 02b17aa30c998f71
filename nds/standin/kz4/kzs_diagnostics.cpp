// The records of a handle and the communication area of the last call.
#include <cstring>
#include <memory>

#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_call.h"
#include "nds/standin/kz4/kzs_statement.h"
#include "nds/standin/kz4/output_text.h"

namespace nds::standin::kz4 {
namespace {

// Runs `read(records, terminate)` over the records of `handle`: an
// environment's under its mutex, a connection's inside a call frame (or,
// when another thread's call holds the connection, the caller's own busy
// answer). Reading records changes neither them nor the last call's area.
template <class Read>
KZSRETURN WithRecords(KZSSMALLINT type, KZSHANDLE handle, Read read) {
  auto& registry = HandleRegistry::Process();
  if (type == KZS_HANDLE_ENV) {
    const auto environment = registry.Find<KzsEnvironment>(handle, kEnvironmentHandle);
    if (environment == nullptr) return KZS_INVALID_HANDLE;
    std::lock_guard lock(environment->mutex());
    return read(environment->diagnostics(), environment->output_nts);
  }
  if (type == KZS_HANDLE_DBC) {
    const auto connection = registry.Find<KzsConnection>(handle, kConnectionHandle);
    if (connection == nullptr) return KZS_INVALID_HANDLE;
    const bool terminate = connection->output_nts();
    DiagList refused;
    ConnectionCall call(*connection, refused, /*allow_broken=*/true);
    if (!call.entered()) return read(BusyAnswers(), terminate);
    return read(connection->diagnostics(), terminate);
  }
  if (type == KZS_HANDLE_STMT) {
    const auto statement = registry.Find<KzsStatement>(handle, kStatementHandle);
    if (statement == nullptr) return KZS_INVALID_HANDLE;
    return read(statement->diagnostics(), statement->connection().output_nts());
  }
  return KZS_INVALID_HANDLE;
}

KZSRETURN CopyText(std::string_view text, KZSPOINTER buffer, KZSSMALLINT size,
                   KZSSMALLINT* length, bool terminate) {
  const OutputCopy copy = CopyOutput(text, buffer, size, terminate);
  if (length != nullptr) *length = static_cast<KZSSMALLINT>(std::min<int64_t>(copy.length, INT16_MAX));
  return copy.cut ? KZS_SUCCESS_WITH_INFO : KZS_SUCCESS;
}

}  // namespace
}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLGetDiagRec(KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT record,
                             KZSCHAR* state, KZSINTEGER* native, KZSCHAR* message,
                             KZSSMALLINT size, KZSSMALLINT* length) {
  return Guarded([&] {
    return WithRecords(type, handle, [&](const DiagList& list, bool terminate) -> KZSRETURN {
      if (record < 1 || size < 0) return KZS_ERROR;
      const auto records = list.records();
      if (static_cast<std::size_t>(record) > records.size()) return KZS_NO_DATA;
      const DiagRecord& r = records[static_cast<std::size_t>(record) - 1];
      if (state != nullptr) {
        std::memcpy(state, r.sqlstate, 5);
        if (terminate) state[5] = '\0';
      }
      if (native != nullptr) *native = r.native;
      return CopyText(r.message, message, size, length, terminate);
    });
  });
}

KZS_EXPORT kzs_SQLGetDiagField(KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT record,
                               KZSSMALLINT field, KZSPOINTER value, KZSSMALLINT size,
                               KZSSMALLINT* length) {
  return Guarded([&] {
    return WithRecords(type, handle, [&](const DiagList& list, bool terminate) -> KZSRETURN {
      const auto records = list.records();
      if (record == 0) {
        if (field != KZS_DIAG_NUMBER || value == nullptr) return KZS_ERROR;
        *static_cast<KZSINTEGER*>(value) = static_cast<KZSINTEGER>(records.size());
        return KZS_SUCCESS;
      }
      if (record < 0 || size < 0) return KZS_ERROR;
      if (static_cast<std::size_t>(record) > records.size()) return KZS_NO_DATA;
      const DiagRecord& r = records[static_cast<std::size_t>(record) - 1];
      switch (field) {
        case KZS_DIAG_SQLSTATE:
          return CopyText(std::string_view(r.sqlstate, 5), value, size, length, terminate);
        case KZS_DIAG_NATIVE:
          if (value == nullptr) return KZS_ERROR;
          *static_cast<KZSINTEGER*>(value) = r.native;
          return KZS_SUCCESS;
        case KZS_DIAG_MESSAGE_TEXT:
          return CopyText(r.message, value, size, length, terminate);
        default:
          return KZS_ERROR;
      }
    });
  });
}

KZS_EXPORT kzs_Cli_GetSqlca(KZSHANDLE env, KZSHANDLE dbc, KZSHANDLE stmt, kzs_sqlca* sqlca) {
  return Guarded([&]() -> KZSRETURN {
    auto& registry = HandleRegistry::Process();
    if (registry.Find(env, kEnvironmentHandle) == nullptr) return KZS_INVALID_HANDLE;
    const auto connection = registry.Find<KzsConnection>(dbc, kConnectionHandle);
    if (connection == nullptr) return KZS_INVALID_HANDLE;
    std::shared_ptr<KzsStatement> statement;
    if (stmt != nullptr) {
      statement = registry.Find<KzsStatement>(stmt, kStatementHandle);
      if (statement == nullptr || &statement->connection() != connection.get()) {
        return KZS_INVALID_HANDLE;
      }
    }
    if (sqlca == nullptr) return KZS_ERROR;
    if (statement != nullptr) {
      *sqlca = statement->last_sqlca;
      return KZS_SUCCESS;
    }
    DiagList refused;
    ConnectionCall call(*connection, refused, /*allow_broken=*/true);
    if (!call.entered()) return KZS_ERROR;
    *sqlca = connection->last_sqlca;
    return KZS_SUCCESS;
  });
}

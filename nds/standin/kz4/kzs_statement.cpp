// Statement handles and running statements: direct, and prepared then
// executed; the rows a statement changed; closing and freeing.
#include "nds/standin/kz4/kzs_statement.h"

#include <atomic>
#include <cstring>

#include "nds/standin/core/arguments.h"
#include "nds/standin/kz4/kz4_profile.h"

namespace nds::standin::kz4 {

std::shared_ptr<KzsStatement> KzsStatement::Create(std::shared_ptr<KzsConnection> connection,
                                                   DiagList& out) {
  // Each statement is a cursor of its own name, at most 18 characters,
  // which WHERE CURRENT OF names.
  static std::atomic<uint32_t> serial{0};
  const std::string name = "SQLCUR" + std::to_string(++serial);
  static_assert(sizeof("SQLCUR4294967295") - 1 <= KZS_CURSOR_NAME_MAX);
  std::shared_ptr<KzsStatement> handle(new KzsStatement());
  handle->statement_ = Statement::Create(*connection, name, out);
  if (handle->statement_ == nullptr) return nullptr;
  if (!handle->texts_.Open(CharsetOfCcsid(connection->client_codepage()))) {
    out.Add(MakeRecord(connection->profile().unknown_charset,
                       std::to_string(connection->client_codepage())));
    return nullptr;
  }
  handle->charset_ = CharsetOfCcsid(connection->client_codepage());
  handle->connection_ = std::move(connection);
  return handle;
}

namespace {

constexpr std::size_t kLargestStatementText = 2 << 20;

// Whether `text` starts (after blanks) with a keyword that changes rows.
bool ChangesRows(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  const auto end = text.find_first_not_of(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", start);
  std::string keyword(text.substr(start, end == std::string_view::npos ? end : end - start));
  for (char& c : keyword) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" || keyword == "MERGE";
}

// Reads and converts the caller's text, then prepares it.
KZSRETURN PrepareText(KzsStatement& handle, KZSCHAR* text, KZSINTEGER length, DiagList& out) {
  const ClientProfile& profile = handle.connection().profile();
  const auto sql = TextArgument(profile, reinterpret_cast<const char*>(text), length,
                                kLargestStatementText, "statement text", out);
  if (!sql) return KZS_ERROR;
  if (!handle.texts().ToUtf8(*sql, handle.utf8_text())) {
    out.Add(MakeRecord(profile.conversion_error, "the statement text"));
    return KZS_ERROR;
  }
  handle.changes_rows = ChangesRows(handle.utf8_text());
  return ReturnOf(handle.statement().Prepare(handle.utf8_text(), out));
}

// The value of a bound parameter as its buffer and indicator hold it now.
bool ValueOf(const KzsStatement& handle, const KzsStatement::BoundParameter& bound, Value& value) {
  const KZSLEN indicator = bound.indicator != nullptr ? *bound.indicator : KZS_NTS;
  if (indicator == KZS_NULL_DATA) {
    value = Value{};
    return true;
  }
  const auto* bytes = static_cast<const char*>(bound.buffer);
  if (bytes == nullptr) return false;
  switch (bound.c_type) {
    case KZS_C_SHORT: value = {.type = ValueType::kInteger, .integer = *static_cast<const int16_t*>(bound.buffer)}; return true;
    case KZS_C_LONG:
    case KZS_C_SLONG: value = {.type = ValueType::kInteger, .integer = *static_cast<const int32_t*>(bound.buffer)}; return true;
    case KZS_C_SBIGINT: value = {.type = ValueType::kInteger, .integer = *static_cast<const int64_t*>(bound.buffer)}; return true;
    case KZS_C_DOUBLE: value = {.type = ValueType::kReal, .real = *static_cast<const double*>(bound.buffer)}; return true;
    case KZS_C_CHAR:
    case KZS_C_BINARY: {
      std::size_t length = 0;
      if (indicator == KZS_NTS) {
        if (bound.c_type != KZS_C_CHAR) return false;
        length = bound.size > 0 ? strnlen(bytes, static_cast<std::size_t>(bound.size))
                                : strlen(bytes);
      } else if (indicator >= 0) {
        length = static_cast<std::size_t>(indicator);
      } else {
        return false;
      }
      value = {.type = bound.c_type == KZS_C_CHAR ? ValueType::kText : ValueType::kBinary,
               .bytes = {bytes, length},
               .charset = bound.c_type == KZS_C_CHAR ? std::string_view(handle.charset())
                                                     : std::string_view()};
      return true;
    }
    default:
      return false;
  }
}

// Binds the parameters' current values before an execute: parameter n
// is the text's n-th marker of the caller's (a WHERE CURRENT OF's marker
// is the core's own). Every marker needs a bound parameter: the core keeps
// a value from an earlier execute, which after a reset must not be used.
KZSRETURN BindParameters(KzsStatement& handle, DiagList& out) {
  Statement& statement = handle.statement();
  std::size_t parameter = 0;
  for (std::size_t position = 1; position <= statement.marker_count(); ++position) {
    if (statement.marker(position).kind == MarkerKind::kCurrentOf) continue;
    if (parameter >= handle.bound_parameters.size() ||
        handle.bound_parameters[parameter].c_type == 0) {
      out.Add(MakeRecord(handle.connection().profile().unbound_marker,
                         "marker " + std::to_string(parameter + 1)));
      return KZS_ERROR;
    }
    Value value;
    if (!ValueOf(handle, handle.bound_parameters[parameter], value)) {
      out.Add(MakeRecord(kBadLength, "parameter " + std::to_string(parameter + 1)));
      return KZS_ERROR;
    }
    if (statement.BindAt(position, value, out) == Outcome::kFailure) return KZS_ERROR;
    ++parameter;
  }
  return KZS_SUCCESS;
}

// An INSERT, UPDATE or DELETE that changed no row answers "no data", as
// the client does, so that a caller tells it from one that did.
KZSRETURN Execute(KzsStatement& handle, DiagList& out, CallNotes& notes) {
  Statement& statement = handle.statement();
  handle.piece.column = 0;
  if (BindParameters(handle, out) == KZS_ERROR) return KZS_ERROR;
  const KZSRETURN rc = ReturnOf(statement.Execute(out));
  if (rc == KZS_ERROR) return rc;
  notes.rows = statement.row_count();
  if (handle.changes_rows && statement.row_count() == 0) return KZS_NO_DATA;
  return rc;
}

}  // namespace
}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLExecDirect(KZSHANDLE stmt, KZSCHAR* text, KZSINTEGER length) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes& notes) {
    const KZSRETURN prepared = PrepareText(handle, text, length, out);
    if (prepared == KZS_ERROR) return prepared;
    return Execute(handle, out, notes);
  });
}

KZS_EXPORT kzs_SQLPrepare(KZSHANDLE stmt, KZSCHAR* text, KZSINTEGER length) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) {
    return PrepareText(handle, text, length, out);
  });
}

KZS_EXPORT kzs_SQLExecute(KZSHANDLE stmt) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes& notes) {
    return Execute(handle, out, notes);
  });
}

KZS_EXPORT kzs_SQLRowCount(KZSHANDLE stmt, KZSLEN* count) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    if (count == nullptr) {
      out.Add(MakeRecord(handle.connection().profile().bad_argument, "row count"));
      return KZS_ERROR;
    }
    *count = handle.statement().row_count();
    return KZS_SUCCESS;
  });
}

// 0 closes the cursor, 2 unbinds the columns, 3 the parameters.
KZS_EXPORT kzs_SQLFreeStmt(KZSHANDLE stmt, KZSUSMALLINT option) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    switch (option) {
      case KZS_CLOSE: {
        ConnectionCall call(handle.connection(), out, /*allow_broken=*/true);
        if (!call.entered()) return KZS_ERROR;
        handle.statement().CloseResult();
        return KZS_SUCCESS;
      }
      case KZS_UNBIND:
        handle.bound_columns.clear();
        return KZS_SUCCESS;
      case KZS_RESET_PARAMS:
        handle.bound_parameters.clear();
        return KZS_SUCCESS;
      default:
        out.Add(MakeRecord(kUnknownAttribute, "free option " + std::to_string(option)));
        return KZS_ERROR;
    }
  });
}

// Input parameters of the C types bound columns take, read at each
// execute from the caller's buffer and indicator.
KZS_EXPORT kzs_SQLBindParameter(KZSHANDLE stmt, KZSUSMALLINT number, KZSSMALLINT io_type,
                                KZSSMALLINT c_type, KZSSMALLINT, KZSULEN, KZSSMALLINT,
                                KZSPOINTER buffer, KZSLEN size, KZSLEN* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    const bool known = c_type == KZS_C_CHAR || c_type == KZS_C_BINARY || c_type == KZS_C_SHORT ||
                       c_type == KZS_C_LONG || c_type == KZS_C_SLONG || c_type == KZS_C_SBIGINT ||
                       c_type == KZS_C_DOUBLE;
    if (number == 0 || io_type != KZS_PARAM_INPUT || !known || size < 0 ||
        (buffer == nullptr && indicator == nullptr)) {
      out.Add(MakeRecord(kBadAttributeValue, "parameter " + std::to_string(number)));
      return KZS_ERROR;
    }
    if (handle.bound_parameters.size() < number) handle.bound_parameters.resize(number);
    handle.bound_parameters[number - 1] = {c_type, buffer, size, indicator};
    return KZS_SUCCESS;
  });
}

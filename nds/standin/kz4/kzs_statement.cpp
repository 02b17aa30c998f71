// Statement handles and running statements: direct, and prepared then
// executed; the rows a statement changed; closing and freeing.
#include "nds/standin/kz4/kzs_statement.h"

#include <atomic>
#include <cstring>

#include "nds/standin/core/arguments.h"
#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_calendar.h"
#include "nds/standin/kz4/parameter_sizes.h"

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

// What reading a bound parameter's value came to.
enum class ValueRead : uint8_t { kRead, kBadLength, kBadDatetime };

// A calendar value as its stored text in `text`.
template <typename Record>
ValueRead CalendarValue(const void* buffer, std::size_t (*to_text)(const Record&, CalendarText&),
                        CalendarText& text, Value& value) {
  Record record;
  std::memcpy(&record, buffer, sizeof record);
  const std::size_t length = to_text(record, text);
  if (length == 0) return ValueRead::kBadDatetime;
  value = {.type = ValueType::kText, .bytes = {text.data(), length}};
  return ValueRead::kRead;
}

// The value of a bound parameter as its buffer and indicator hold it now;
// a calendar value's text is kept in `text`, which must outlive `value`.
ValueRead ValueOf(const KzsStatement& handle, const KzsStatement::BoundParameter& bound,
                  Value& value, CalendarText& text) {
  const KZSLEN indicator = bound.indicator != nullptr ? *bound.indicator : KZS_NTS;
  if (indicator == KZS_NULL_DATA) {
    value = Value{};
    return ValueRead::kRead;
  }
  const auto* bytes = static_cast<const char*>(bound.buffer);
  if (bytes == nullptr) return ValueRead::kBadLength;
  switch (bound.c_type) {
    case KZS_C_FLOAT: value = {.type = ValueType::kReal, .real = *static_cast<const float*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_DATE: return CalendarValue<KZS_DATE_STRUCT>(bytes, &DateText, text, value);
    case KZS_C_TYPE_TIME: return CalendarValue<KZS_TIME_STRUCT>(bytes, &TimeText, text, value);
    case KZS_C_TYPE_TIMESTAMP: return CalendarValue<KZS_TIMESTAMP_STRUCT>(bytes, &TimestampText, text, value);
    case KZS_C_SHORT: value = {.type = ValueType::kInteger, .integer = *static_cast<const int16_t*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_LONG:
    case KZS_C_SLONG: value = {.type = ValueType::kInteger, .integer = *static_cast<const int32_t*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_SBIGINT: value = {.type = ValueType::kInteger, .integer = *static_cast<const int64_t*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_DOUBLE: value = {.type = ValueType::kReal, .real = *static_cast<const double*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_BLOB_LOCATOR:
    case KZS_C_CLOB_LOCATOR:
    case KZS_C_DBCLOB_LOCATOR: value = {.type = ValueType::kLocator, .integer = *static_cast<const uint32_t*>(bound.buffer)}; return ValueRead::kRead;
    case KZS_C_CHAR:
    case KZS_C_DBCHAR:
    case KZS_C_BINARY: {
      std::size_t length = 0;
      if (indicator == KZS_NTS) {
        if (bound.c_type == KZS_C_BINARY) return ValueRead::kBadLength;
        if (bound.c_type == KZS_C_CHAR) {
          length = bound.size > 0 ? strnlen(bytes, static_cast<std::size_t>(bound.size))
                                  : strlen(bytes);
        } else {
          // Up to the first double-byte NUL, within the buffer where its
          // size is given.
          const std::size_t limit = bound.size > 0 ? static_cast<std::size_t>(bound.size) / 2
                                                   : SIZE_MAX / 2;
          const auto* units = static_cast<const char16_t*>(bound.buffer);
          std::size_t count = 0;
          while (count < limit && units[count] != u'\0') ++count;
          length = count * 2;
        }
      } else if (indicator >= 0) {
        length = static_cast<std::size_t>(indicator);
      } else {
        return ValueRead::kBadLength;
      }
      if (bound.c_type == KZS_C_DBCHAR && length % 2 != 0) return ValueRead::kBadLength;
      value = {.type = bound.c_type == KZS_C_BINARY ? ValueType::kBinary : ValueType::kText,
               .bytes = {bytes, length},
               .charset = bound.c_type == KZS_C_CHAR     ? std::string_view(handle.charset())
                          : bound.c_type == KZS_C_DBCHAR ? std::string_view(kDoubleByteCharset)
                                                         : std::string_view()};
      return ValueRead::kRead;
    }
    default:
      return ValueRead::kBadLength;
  }
}

bool IsDataAtExecution(const KzsStatement::BoundParameter& bound) {
  return bound.c_type != 0 && bound.indicator != nullptr && *bound.indicator == KZS_DATA_AT_EXEC;
}

// The value a parameter given at execution collected through SQLPutData:
// the side bytes read as the parameter's C type. A fixed-size type takes
// exactly its size.
ValueRead SideValueOf(const KzsStatement& handle, const KzsStatement::BoundParameter& bound,
                      const KzsStatement::DataAtExecution::SideValue& side, Value& value,
                      CalendarText& text) {
  if (side.is_null) {
    value = Value{};
    return ValueRead::kRead;
  }
  std::size_t fixed = 0;
  switch (bound.c_type) {
    case KZS_C_SHORT: fixed = 2; break;
    case KZS_C_FLOAT:
    case KZS_C_LONG:
    case KZS_C_SLONG:
    case KZS_C_BLOB_LOCATOR:
    case KZS_C_CLOB_LOCATOR:
    case KZS_C_DBCLOB_LOCATOR: fixed = 4; break;
    case KZS_C_DATE: fixed = sizeof(KZS_DATE_STRUCT); break;
    case KZS_C_TYPE_TIME: fixed = sizeof(KZS_TIME_STRUCT); break;
    case KZS_C_TYPE_TIMESTAMP: fixed = sizeof(KZS_TIMESTAMP_STRUCT); break;
    case KZS_C_SBIGINT:
    case KZS_C_DOUBLE: fixed = 8; break;
    default: break;
  }
  if (fixed != 0 && side.bytes.size() != fixed) return ValueRead::kBadLength;
  const KZSLEN length = static_cast<KZSLEN>(side.bytes.size());
  KzsStatement::BoundParameter given = bound;
  given.buffer = side.bytes.data();
  given.size = length;
  given.indicator = &length;
  return ValueOf(handle, given, value, text);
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
    const auto& bound = handle.bound_parameters[parameter];
    Value value;
    CalendarText text;
    const ValueRead read =
        !IsDataAtExecution(bound) ? ValueOf(handle, bound, value, text)
        : parameter < handle.put.values.size()
            ? SideValueOf(handle, bound, handle.put.values[parameter], value, text)
            : ValueRead::kBadLength;
    const std::string which = "parameter " + std::to_string(parameter + 1);
    if (read != ValueRead::kRead) {
      out.Add(MakeRecord(read == ValueRead::kBadDatetime ? kBadDatetime : kBadLength, which));
      return KZS_ERROR;
    }
    const ClientProfile& profile = handle.connection().profile();
    switch (CheckParameterSize(bound.sql_type, bound.column_size, bound.decimal_digits, value,
                               handle.cut_value)) {
      case SizeCheck::kOutOfRange:
        out.Add(MakeRecord(profile.numeric_overflow, which));
        return KZS_ERROR;
      case SizeCheck::kTooLong:
        out.Add(MakeRecord(profile.value_too_long, which));
        return KZS_ERROR;
      case SizeCheck::kCut:
        out.Add(MakeRecord(kFractionCut, which));
        break;
      case SizeCheck::kFits:
        break;
    }
    if (statement.BindAt(position, value, out) == Outcome::kFailure) return KZS_ERROR;
    ++parameter;
  }
  return KZS_SUCCESS;
}

// An execute whose parameters include some given at execution answers
// "need data" and waits for their values (SQLParamData, SQLPutData);
// the others run at once.
KZSRETURN Execute(KzsStatement& handle, DiagList& out, CallNotes& notes) {
  handle.piece.column = 0;
  auto& put = handle.put;
  put.Reset();
  for (std::size_t i = 0; i < handle.bound_parameters.size(); ++i) {
    if (IsDataAtExecution(handle.bound_parameters[i])) put.parameters.push_back(i);
  }
  if (!put.parameters.empty()) {
    if (put.values.size() < handle.bound_parameters.size()) {
      put.values.resize(handle.bound_parameters.size());
    }
    put.active = true;
    return KZS_NEED_DATA;
  }
  return ExecuteWithValues(handle, out, notes);
}

}  // namespace

// An INSERT, UPDATE or DELETE that changed no row answers "no data", as
// the client does, so that a caller tells it from one that did.
KZSRETURN ExecuteWithValues(KzsStatement& handle, DiagList& out, CallNotes& notes) {
  Statement& statement = handle.statement();
  const KZSRETURN bound = BindParameters(handle, out);
  handle.put.Reset();  // the side values were copied at the bind
  if (bound == KZS_ERROR) return KZS_ERROR;
  const KZSRETURN rc = ReturnOf(statement.Execute(out));
  if (rc == KZS_ERROR) return rc;
  notes.rows = statement.row_count();
  if (handle.changes_rows && statement.row_count() == 0) return KZS_NO_DATA;
  return rc;
}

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
        handle.put.Reset();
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
// execute from the caller's buffer and indicator; an indicator of -2 then
// asks for the value through SQLParamData and SQLPutData. A locator type
// passes a locator, as "FREE LOCATOR ?" takes it.
KZS_EXPORT kzs_SQLBindParameter(KZSHANDLE stmt, KZSUSMALLINT number, KZSSMALLINT io_type,
                                KZSSMALLINT c_type, KZSSMALLINT sql_type, KZSULEN column_size,
                                KZSSMALLINT decimal_digits, KZSPOINTER buffer, KZSLEN size,
                                KZSLEN* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    const bool known = c_type == KZS_C_CHAR || c_type == KZS_C_BINARY || c_type == KZS_C_SHORT ||
                       c_type == KZS_C_LONG || c_type == KZS_C_SLONG || c_type == KZS_C_SBIGINT ||
                       c_type == KZS_C_FLOAT || c_type == KZS_C_DOUBLE || c_type == KZS_C_DATE ||
                       c_type == KZS_C_TYPE_TIME || c_type == KZS_C_TYPE_TIMESTAMP ||
                       c_type == KZS_C_DBCHAR ||
                       IsLocatorType(c_type);
    if (number == 0 || io_type != KZS_PARAM_INPUT || !known || size < 0 ||
        (buffer == nullptr && indicator == nullptr)) {
      out.Add(MakeRecord(kBadAttributeValue, "parameter " + std::to_string(number)));
      return KZS_ERROR;
    }
    if (handle.bound_parameters.size() < number) handle.bound_parameters.resize(number);
    handle.bound_parameters[number - 1] = {c_type,   buffer,      size,          indicator,
                                           sql_type, column_size, decimal_digits};
    return KZS_SUCCESS;
  });
}

// Hands out the next parameter given at execution (its bound buffer
// address, with "need data"); after the last, runs the statement with the
// side values and answers as the execute does.
KZS_EXPORT kzs_SQLParamData(KZSHANDLE stmt, KZSPOINTER* value) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes& notes) -> KZSRETURN {
    auto& put = handle.put;
    {
      ConnectionCall call(handle.connection(), out);
      if (!call.entered()) return KZS_ERROR;
      if (!put.active) {
        out.Add(MakeRecord(kSequenceError, "no statement waits for data"));
        return KZS_ERROR;
      }
      if (put.handed_out < put.parameters.size()) {
        const std::size_t parameter = put.parameters[put.handed_out++];
        if (value != nullptr) {
          *value = const_cast<void*>(handle.bound_parameters[parameter].buffer);
        }
        return KZS_NEED_DATA;
      }
    }
    return ExecuteWithValues(handle, out, notes);
  });
}

// Appends a piece to the value of the parameter SQLParamData handed out
// last: `length` bytes, KZS_NTS for a NUL-terminated text, or
// KZS_NULL_DATA for a NULL.
KZS_EXPORT kzs_SQLPutData(KZSHANDLE stmt, KZSPOINTER data, KZSLEN length) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    auto& put = handle.put;
    ConnectionCall call(handle.connection(), out);
    if (!call.entered()) return KZS_ERROR;
    if (!put.active || put.handed_out == 0) {
      out.Add(MakeRecord(kSequenceError, "no parameter waits for data"));
      return KZS_ERROR;
    }
    const std::size_t parameter = put.parameters[put.handed_out - 1];
    auto& side = put.values[parameter];
    if (length == KZS_NULL_DATA) {
      side = {true, {}};
      return KZS_SUCCESS;
    }
    const KZSSMALLINT c_type = handle.bound_parameters[parameter].c_type;
    if (length == KZS_NTS && data != nullptr && c_type == KZS_C_CHAR) {
      length = static_cast<KZSLEN>(strlen(static_cast<const char*>(data)));
    }
    if (length < 0 || (data == nullptr && length > 0) || side.is_null) {
      out.Add(MakeRecord(kBadLength, "parameter " + std::to_string(parameter + 1)));
      return KZS_ERROR;
    }
    side.bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return KZS_SUCCESS;
  });
}

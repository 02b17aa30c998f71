#include "nds/standin/core/statement.h"

#include <charconv>
#include <climits>

#include "nds/standin/core/column_fetch.h"
#include "nds/standin/core/column_types.h"
#include "nds/standin/core/error_map.h"
#include "nds/standin/core/transactions.h"

namespace nds::standin {
namespace {

// SQLite's authorizer while a client's text is prepared: lets through the
// functions the client's server has, and notes the first other one.
struct FunctionGate {
  const ClientProfile* profile;
  std::string refused;

  static bool Named(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() &&
           sqlite3_strnicmp(name.data(), wanted.data(), static_cast<int>(name.size())) == 0;
  }
  static int Check(void* context, int action, const char*, const char* name, const char*,
                   const char*) {
    if (action != SQLITE_FUNCTION || name == nullptr) return SQLITE_OK;
    auto& gate = *static_cast<FunctionGate*>(context);
    for (std::string_view known : gate.profile->server_functions) {
      if (Named(name, known)) return SQLITE_OK;
    }
    for (const CatalogueFunction& known : gate.profile->catalogue_functions) {
      if (Named(name, known.name)) return SQLITE_OK;
    }
    if (gate.refused.empty()) gate.refused = name;
    return SQLITE_DENY;
  }
};

}  // namespace

std::unique_ptr<Statement> Statement::Create(Connection& connection, std::string_view name,
                                             DiagList& out) {
  ConnectionCall call(connection, out);
  if (!call.entered()) return nullptr;
  std::unique_ptr<Statement> statement(new Statement(connection, std::string(name)));
  if (!connection.AddStatement(statement.get())) {
    out.Add(MakeRecord(connection.profile().statement_name_in_use, name));
    return nullptr;
  }
  return statement;
}

Statement::Statement(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

Statement::~Statement() {
  DropPrepared();
  connection_.RemoveStatement(this);
}

void Statement::FreeReturned() {
  for (sqlite3_value* value : returned_) sqlite3_value_free(value);
  returned_.clear();
}

void Statement::CloseCursor() {
  sqlite3_finalize(row_reader_);
  row_reader_ = nullptr;
  by_id_ = false;
  updatable_ = false;
  snapshot_.clear();
  next_row_ = 0;
  current_row_id_ = 0;
  fetch_refused_ = false;
}

void Statement::DropPrepared() {
  CloseCursor();
  sqlite3_finalize(prepared_);
  prepared_ = nullptr;
  FreeReturned();
  result_ = ResultKind::kNone;
  on_row_ = false;
}

void Statement::TransactionEnded(bool committed) {
  if (result_ != ResultKind::kRows) return;
  const ClientProfile& profile = connection_.profile();
  const CursorFate at_rollback = updatable_ ? profile.updatable_cursor_fate : profile.cursor_fate;
  const std::optional<CursorFate>& at_commit =
      updatable_ ? profile.commit_updatable_cursor_fate : profile.commit_cursor_fate;
  const CursorFate fate = with_hold_                          ? CursorFate::kHeld
                          : committed && at_commit.has_value() ? *at_commit
                                                               : at_rollback;
  if (fate == CursorFate::kClosed) CloseResult();
  if (fate == CursorFate::kFetchRefused) fetch_refused_ = true;
}

void Statement::CloseResult() {
  CloseCursor();
  if (prepared_ != nullptr) sqlite3_reset(prepared_);
  on_row_ = false;
  if (result_ == ResultKind::kRows) result_ = ResultKind::kNone;
}

const Marker& Statement::marker(std::size_t position) const {
  static const Marker kNoMarker;
  std::size_t index = position - 1;
  for (std::size_t part = 0; part < parts_.size(); ++part) {
    if (index < parts_[part].markers.size()) return parts_[part].markers[index];
    index -= parts_[part].markers.size();
  }
  return kNoMarker;
}

Outcome Statement::SqliteFailure(DiagList& out, int32_t position) {
  sqlite3* db = connection_.db();
  DiagList found;
  AddSqliteFailure(connection_.profile(), sqlite3_extended_errcode(db), sqlite3_errmsg(db), found);
  bool first = true;
  for (DiagRecord record : found.records()) {
    if (first) record.position = position;
    first = false;
    out.Add(std::move(record));
  }
  result_ = ResultKind::kFailed;
  return Outcome::kFailure;
}

Outcome Statement::Prepare(std::string_view text, DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  const ClientProfile& profile = connection_.profile();
  DropPrepared();
  parts_.clear();
  first_marker_.clear();
  slots_.clear();
  current_ = 0;
  if (!connection_.is_open()) {
    out.Add(MakeRecord(profile.bad_argument, "the connection is not open"));
    return Outcome::kFailure;
  }
  TextProblem problem;
  parts_ = ReadStatementText(text, connection_.MakeTextRules(), problem);
  if (!problem.what.empty()) {
    DiagRecord record = MakeRecord(profile.bad_text, problem.what);
    record.position = static_cast<int32_t>(problem.offset);
    out.Add(std::move(record));
    return Outcome::kFailure;
  }
  for (const StatementText& part : parts_) {
    if (part.column_named_twice.empty()) continue;
    out.Add(MakeRecord(profile.column_named_twice.message != nullptr ? profile.column_named_twice
                                                                     : profile.bad_text,
                       part.column_named_twice));
    parts_.clear();
    return Outcome::kFailure;
  }
  for (const StatementText& part : parts_) {
    if (part.missing_table.empty()) continue;
    AddSqliteFailure(profile, SQLITE_ERROR, "no such table: " + part.missing_table, out);
    parts_.clear();
    return Outcome::kFailure;
  }
  for (const StatementText& part : parts_) {
    if (part.refused_literal.empty()) continue;
    // The server reads a typed literal as it parses the text: the
    // statement fails whatever it would do with the value.
    if (part.refused_code != nullptr) {
      out.Add(MakeRecord(*part.refused_code, part.refused_literal));
    } else {
      AddMisfit(part.refused_fit,
                {part.refused_literal, ParseDeclaredType(part.refused_type, profile.type_rules)},
                out);
    }
    parts_.clear();
    return Outcome::kFailure;
  }
  std::size_t markers = 0;
  for (const StatementText& part : parts_) {
    first_marker_.push_back(markers);
    markers += part.markers.size();
  }
  slots_.resize(markers);
  if (parts_.empty() || parts_[0].client != ClientStatement::kNone) return Outcome::kSuccess;
  return PreparePart(out);
}

Outcome Statement::PreparePart(DiagList& out) {
  const StatementText& part = parts_[current_];
  sqlite3* db = connection_.db();
  const ClientProfile& profile = connection_.profile();
  FunctionGate gate{.profile = &profile, .refused = {}};
  const bool gated = profile.unknown_function.message != nullptr;
  if (gated) sqlite3_set_authorizer(db, &FunctionGate::Check, &gate);
  const int rc = sqlite3_prepare_v2(db, part.sql.data(), static_cast<int>(part.sql.size()),
                                    &prepared_, nullptr);
  if (gated) sqlite3_set_authorizer(db, nullptr, nullptr);
  if (rc == SQLITE_OK && prepared_ != nullptr) {
    ReadDeclaredLimits();
    return Outcome::kSuccess;
  }
  if (!gate.refused.empty()) {
    sqlite3_finalize(prepared_);
    prepared_ = nullptr;
    out.Add(MakeRecord(profile.unknown_function, gate.refused));
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  }
  // SQLite counts in the rewritten text; the rewrites keep the text's
  // shape closely enough for a reader to find the place.
  const int offset = sqlite3_error_offset(db);
  return SqliteFailure(out, offset < 0 ? -1 : static_cast<int32_t>(part.offset + offset));
}

void Statement::ReadDeclaredLimits() {
  const StatementText& part = parts_[current_];
  limits_.assign(part.markers.size(), nullptr);
  table_limits_.clear();
  if (part.write_table.empty()) return;
  table_limits_ =
      ReadColumnLimits(connection_.db(), part.write_table, connection_.profile().type_rules);
  for (std::size_t i = 0; i < part.markers.size(); ++i) {
    const Marker& m = part.markers[i];
    if (m.value_item >= 0 && static_cast<std::size_t>(m.value_item) < table_limits_.size()) {
      limits_[i] = &table_limits_[static_cast<std::size_t>(m.value_item)];
      continue;
    }
    if (m.column.empty()) continue;
    for (const ColumnLimit& c : table_limits_) {
      if (c.name.size() == m.column.size() &&
          sqlite3_strnicmp(c.name.data(), m.column.data(),
                           static_cast<int>(m.column.size())) == 0) {
        limits_[i] = &c;
        break;
      }
    }
  }
}

void Statement::AddMisfit(Fit fit, const ColumnLimit& column, DiagList& out) const {
  const ClientProfile& profile = connection_.profile();
  const TypeRule* rule = column.limit.rule;
  // The type's own record, else the client's, else its conversion error.
  auto refuse = [&](const ClientCode* own, const ClientCode& client, std::string_view why) {
    if (own != nullptr) out.Add(MakeRecord(*own, column.name));
    else if (client.message != nullptr) out.Add(MakeRecord(client, column.name));
    else out.Add(MakeRecord(profile.conversion_error, column.name + std::string(why)));
  };
  switch (fit) {
    case Fit::kTooLong: out.Add(MakeRecord(profile.value_too_long, column.name)); break;
    case Fit::kOverflow: out.Add(MakeRecord(profile.numeric_overflow, column.name)); break;
    case Fit::kNotANumber:
      refuse(nullptr, profile.not_a_number, " takes numbers only");
      break;
    case Fit::kBadText:
      refuse(rule != nullptr ? rule->unreadable : nullptr, profile.bad_value_text,
             " cannot read the value");
      break;
    case Fit::kOutOfRange:
      refuse(rule != nullptr ? rule->out_of_range : nullptr, profile.value_out_of_range,
             " has no such value");
      break;
    case Fit::kFits: break;
  }
}

FitContext Statement::MakeFitContext() const {
  return {connection_.profile().type_rules, connection_.settings().time_zone};
}

Outcome Statement::CheckDeclared(std::size_t marker, Slot& slot, std::size_t& bind_bytes,
                                 DiagList& out) {
  bind_bytes = slot.bytes.size();
  if (marker >= limits_.size() || limits_[marker] == nullptr) return Outcome::kSuccess;
  const DeclaredLimit& limit = limits_[marker]->limit;
  StoredValue value;
  switch (slot.type) {
    case ValueType::kInteger:
    case ValueType::kRowId: value = {.type = SQLITE_INTEGER, .integer = slot.integer}; break;
    case ValueType::kReal: value = {.type = SQLITE_FLOAT, .real = slot.real}; break;
    case ValueType::kText: value = {.type = SQLITE_TEXT, .bytes = slot.bytes}; break;
    case ValueType::kBinary: value = {.type = SQLITE_BLOB, .bytes = slot.bytes}; break;
    default: return Outcome::kSuccess;  // NULL, and LOBs gathered at execute
  }
  const Fitted fitted = FitValue(limit, value, MakeFitContext(), fit_room_);
  if (fitted.fit == Fit::kFits) {
    if (fitted.changed) {
      // The value goes in as the server keeps it: "+00012.50" is 12.5, a
      // date its one text. The slot keeps its room from row to row.
      switch (fitted.kept.type) {
        case SQLITE_INTEGER:
          slot.type = ValueType::kInteger;
          slot.integer = fitted.kept.integer;
          break;
        case SQLITE_BLOB:
          slot.type = ValueType::kBinary;
          slot.bytes.assign(fitted.kept.bytes);
          break;
        default:
          slot.type = ValueType::kText;
          slot.bytes.assign(fitted.kept.bytes);
          break;
      }
      bind_bytes = slot.bytes.size();
    }
    return Outcome::kSuccess;
  }
  if (fitted.fit != Fit::kTooLong || !connection_.cut_long_values()) {
    AddMisfit(fitted.fit, *limits_[marker], out);
    return Outcome::kFailure;
  }
  bind_bytes = limit.kind == DeclaredLimit::Kind::kCharacters && slot.type == ValueType::kText
                   ? PrefixInUnits(slot.bytes, limit.unit, limit.length)
                   : static_cast<std::size_t>(limit.length);
  return Outcome::kSuccess;
}

Outcome Statement::StoreValue(Slot& slot, const Value& value, DiagList& out) {
  const ClientProfile& profile = connection_.profile();
  slot.bound = false;
  slot.type = value.type;
  slot.integer = value.integer;
  slot.real = value.real;
  switch (value.type) {
    case ValueType::kText: {
      TextConverter* converter = converters_.For(value.charset);
      if (converter == nullptr) {
        out.Add(MakeRecord(profile.unknown_charset, value.charset));
        return Outcome::kFailure;
      }
      if (!converter->ToUtf8(value.bytes, slot.bytes)) {
        out.Add(MakeRecord(profile.conversion_error, "a byte is not a character of the charset"));
        return Outcome::kFailure;
      }
      break;
    }
    case ValueType::kBinary:
      slot.bytes.assign(value.bytes.data(), value.bytes.size());
      break;
    case ValueType::kPulled:
      if (value.pull == nullptr) {
        out.Add(MakeRecord(profile.bad_argument, "no piece function"));
        return Outcome::kFailure;
      }
      if (value.character && converters_.For(value.charset) == nullptr) {
        out.Add(MakeRecord(profile.unknown_charset, value.charset));
        return Outcome::kFailure;
      }
      slot.pull = value.pull;
      slot.context = value.context;
      slot.character = value.character;
      slot.charset.assign(value.charset);
      slot.bytes.clear();
      break;
    default:
      slot.bytes.clear();
      break;
  }
  slot.bound = true;
  return Outcome::kSuccess;
}

Outcome Statement::BindAt(std::size_t position, const Value& value, DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  if (position == 0 || position > slots_.size()) {
    out.Add(MakeRecord(connection_.profile().bad_argument, "the marker's position"));
    return Outcome::kFailure;
  }
  return StoreValue(slots_[position - 1], value, out);
}

Outcome Statement::BindNamed(std::string_view name, const Value& value, DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  bool found = false;
  std::size_t slot = 0;
  for (const StatementText& part : parts_) {
    for (const Marker& m : part.markers) {
      if (m.kind == MarkerKind::kNamed && m.name == name) {
        if (StoreValue(slots_[slot], value, out) == Outcome::kFailure) return Outcome::kFailure;
        found = true;
      }
      ++slot;
    }
  }
  if (!found) {
    out.Add(MakeRecord(connection_.profile().bad_argument, name));
    return Outcome::kFailure;
  }
  return Outcome::kSuccess;
}

Outcome Statement::BindPart(DiagList& out) { return BindTo(prepared_, out); }

Outcome Statement::BindTo(sqlite3_stmt* target, DiagList& out) {
  const StatementText& part = parts_[current_];
  const std::size_t base = first_marker_[current_];
  const ClientProfile& profile = connection_.profile();
  sqlite3_clear_bindings(target);
  for (std::size_t i = 0; i < part.markers.size(); ++i) {
    const Marker& m = part.markers[i];
    const int index = static_cast<int>(i + 1);
    Slot& slot = slots_[base + i];
    if (m.kind == MarkerKind::kCurrentOf) {
      const Statement* cursor = connection_.FindStatement(m.name);
      const ClientCode* refusal = cursor == nullptr            ? &profile.unknown_cursor
                                  : !cursor->updatable_         ? &profile.read_only_cursor
                                  : !cursor->on_row_            ? &profile.no_current_row
                                                                : nullptr;
      if (refusal != nullptr) {
        out.Add(MakeRecord(*refusal, m.name));
        result_ = ResultKind::kFailed;
        return Outcome::kFailure;
      }
      if (sqlite3_bind_int64(target, index, cursor->current_row_id_) != SQLITE_OK) {
        return SqliteFailure(out);
      }
      continue;
    }
    if (!slot.bound) {
      const std::string which = m.kind == MarkerKind::kNamed
          ? ":" + m.name
          : std::to_string(base + i + 1);
      out.Add(MakeRecord(profile.unbound_marker, which));
      result_ = ResultKind::kFailed;
      return Outcome::kFailure;
    }
    std::size_t bind_bytes = slot.bytes.size();
    if (target == prepared_ && CheckDeclared(i, slot, bind_bytes, out) == Outcome::kFailure) {
      result_ = ResultKind::kFailed;
      return Outcome::kFailure;
    }
    int rc = SQLITE_OK;
    switch (slot.type) {
      case ValueType::kNull: rc = sqlite3_bind_null(target, index); break;
      case ValueType::kInteger:
      case ValueType::kRowId: rc = sqlite3_bind_int64(target, index, slot.integer); break;
      case ValueType::kReal: rc = sqlite3_bind_double(target, index, slot.real); break;
      case ValueType::kText:
        rc = sqlite3_bind_text(target, index, slot.bytes.data(), static_cast<int>(bind_bytes),
                               SQLITE_STATIC);
        break;
      case ValueType::kBinary:
        // An empty blob bound from no bytes would be NULL.
        rc = slot.bytes.empty()
            ? sqlite3_bind_zeroblob(target, index, 0)
            : sqlite3_bind_blob(target, index, slot.bytes.data(), static_cast<int>(bind_bytes),
                                SQLITE_STATIC);
        break;
      case ValueType::kEmptyLob: rc = sqlite3_bind_zeroblob(target, index, 0); break;
      case ValueType::kLocator:
      case ValueType::kPulled: {
        const std::string& bytes = gathered_[i];
        rc = gathered_text_[i] != 0
            ? sqlite3_bind_text(target, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_STATIC)
            : bytes.empty()
            ? sqlite3_bind_zeroblob(target, index, 0)
            : sqlite3_bind_blob(target, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_STATIC);
        break;
      }
    }
    if (rc != SQLITE_OK) return SqliteFailure(out);
  }
  return Outcome::kSuccess;
}

Outcome Statement::GatherLob(Slot& slot, std::string& bytes, bool& character, DiagList& out) {
  const ClientProfile& profile = connection_.profile();
  if (slot.type == ValueType::kLocator) {
    LobKind kind = LobKind::kBinary;
    if (connection_.lobs().Collect(static_cast<uint32_t>(slot.integer), bytes, kind, out) ==
        Outcome::kFailure) {
      return Outcome::kFailure;
    }
    character = kind == LobKind::kCharacter;
    return Outcome::kSuccess;
  }
  // Data at execution: the caller's function gives the pieces now.
  static constexpr std::size_t kPiece = 32704;
  std::string& raw = slot.character ? scratch_ : bytes;
  raw.clear();
  bool done = false;
  while (!done) {
    const std::size_t at = raw.size();
    raw.resize(at + kPiece);
    std::size_t got = 0;
    if (!slot.pull(slot.context, std::span(raw.data() + at, kPiece), got, done) || got > kPiece) {
      raw.clear();
      out.Add(MakeRecord(profile.piece_failed));
      return Outcome::kFailure;
    }
    raw.resize(at + got);
  }
  character = slot.character;
  if (slot.character && !converters_.For(slot.charset)->ToUtf8(raw, bytes)) {
    out.Add(MakeRecord(profile.conversion_error, "a byte is not a character of the charset"));
    return Outcome::kFailure;
  }
  return Outcome::kSuccess;
}

Outcome Statement::GatherLobs(DiagList& out) {
  const StatementText& part = parts_[current_];
  const std::size_t base = first_marker_[current_];
  gathered_.resize(part.markers.size());
  gathered_text_.assign(part.markers.size(), 0);
  for (std::size_t i = 0; i < part.markers.size(); ++i) {
    Slot& slot = slots_[base + i];
    if (!slot.bound || (slot.type != ValueType::kLocator && slot.type != ValueType::kPulled)) {
      continue;
    }
    bool character = false;
    if (GatherLob(slot, gathered_[i], character, out) == Outcome::kFailure) return Outcome::kFailure;
    gathered_text_[i] = character ? 1 : 0;
  }
  return Outcome::kSuccess;
}

bool Statement::ColumnIsNull(int column) const {
  if (!on_row_ || RowSource() == nullptr || column < 0 ||
      column >= sqlite3_column_count(RowSource())) {
    return false;
  }
  return sqlite3_column_type(RowSource(), column) == SQLITE_NULL;
}

Outcome Statement::PushColumn(int column, std::size_t piece, PushPiece push, void* context,
                              DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  const ClientProfile& profile = connection_.profile();
  if (!on_row_) {
    out.Add(MakeRecord(profile.no_result));
    return Outcome::kFailure;
  }
  if (column < 0 || column >= sqlite3_column_count(RowSource()) || piece == 0 || push == nullptr) {
    out.Add(MakeRecord(profile.bad_argument, "the column, piece size or function"));
    return Outcome::kFailure;
  }
  sqlite3_stmt* source = RowSource();
  const bool blob = sqlite3_column_type(source, column) == SQLITE_BLOB;
  const char* data = blob ? static_cast<const char*>(sqlite3_column_blob(source, column))
                          : reinterpret_cast<const char*>(sqlite3_column_text(source, column));
  const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(source, column));
  for (std::size_t at = 0; at < length || (at == 0 && length == 0); at += piece) {
    const std::size_t n = std::min(piece, length - at);
    if (!push(context, std::span(data == nullptr ? "" : data + at, n))) {
      CloseResult();
      out.Add(MakeRecord(profile.piece_failed));
      return Outcome::kFailure;
    }
    if (length == 0) break;
  }
  return Outcome::kSuccess;
}

Outcome Statement::Execute(DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  if (parts_.empty()) {
    result_ = ResultKind::kNone;
    return Outcome::kSuccess;
  }
  if (current_ != 0) {
    sqlite3_finalize(prepared_);
    prepared_ = nullptr;
    current_ = 0;
  }
  return RunPart(out);
}

Outcome Statement::MoreResults(bool& more, DiagList& out) {
  ConnectionCall call(connection_, out);
  more = false;
  if (!call.entered()) return Outcome::kFailure;
  const bool failed = result_ == ResultKind::kFailed;
  sqlite3_finalize(prepared_);
  prepared_ = nullptr;
  on_row_ = false;
  result_ = ResultKind::kNone;
  if (current_ + 1 >= parts_.size() || (failed && !connection_.profile().continue_after_failure)) {
    current_ = parts_.size();
    return Outcome::kSuccess;
  }
  ++current_;
  more = true;
  return RunPart(out);
}

Outcome Statement::RunPart(DiagList& out) {
  const StatementText& part = parts_[current_];
  const std::size_t first = out.records().size();
  row_count_ = -1;
  on_row_ = false;
  FreeReturned();
  CloseCursor();
  if (part.client != ClientStatement::kNone) return CarryOut(part, out);
  if (prepared_ == nullptr) {
    if (PreparePart(out) == Outcome::kFailure) return Outcome::kFailure;
  } else {
    sqlite3_reset(prepared_);
  }
  if (GatherLobs(out) == Outcome::kFailure || BindPart(out) == Outcome::kFailure) {
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  }
  const bool rows = sqlite3_column_count(prepared_) > 0 && part.into_markers.empty();
  const bool writes = sqlite3_stmt_readonly(prepared_) == 0;
  // A row that breaks its column's limits shows only once written: a
  // statement that may write one can always be undone.
  StatementFrame frame(connection_, writes && !rows, out, !table_limits_.empty());
  if (!frame.entered()) {
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  }
  if (rows) {
    const bool updatable = part.for_update || updatable_attribute_;
    const Outcome opened = updatable || row_ids_attribute_
                               ? OpenUpdatableCursor(out, !updatable)
                               : Outcome::kSuccess;
    frame.Finish(opened != Outcome::kFailure, out);
    if (opened == Outcome::kFailure) return opened;
    updatable_ = by_id_ && updatable;
    result_ = ResultKind::kRows;
    return OutcomeOf(out, first);
  }
  const Outcome stepped = StepToEnd(out);
  frame.Finish(stepped != Outcome::kFailure, out);
  return OutcomeOf(out, first);
}

Outcome Statement::OpenUpdatableCursor(DiagList& out, bool optional) {
  const StatementText& part = parts_[current_];
  const ClientProfile& profile = connection_.profile();
  auto refuse = [&](const ClientCode& code, std::string_view why) {
    if (optional) return Outcome::kSuccess;
    out.Add(MakeRecord(code, why));
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  };
  if (part.select_list_at == std::string::npos || part.from_at == std::string::npos) {
    return refuse(profile.cursor_not_one_table, "no FROM clause");
  }
  if (part.distinct) return refuse(profile.cursor_not_one_table, "DISTINCT");
  if (part.joins) return refuse(profile.cursor_not_one_table, "a join");
  const std::string_view sql = part.sql;
  // The same query with the row id in front: SQLite finds none for a view
  // or a table WITHOUT ROWID.
  const std::string ids = std::string(sql.substr(0, part.select_list_at)) + " rowid," +
                          std::string(sql.substr(part.select_list_at));
  sqlite3* db = connection_.db();
  sqlite3_stmt* scan = nullptr;
  if (sqlite3_prepare_v2(db, ids.data(), static_cast<int>(ids.size()), &scan, nullptr) !=
      SQLITE_OK) {
    const std::string_view message = sqlite3_errmsg(db);
    if (message.starts_with("no such column")) return refuse(profile.cursor_without_rowid, message);
    return SqliteFailure(out);
  }
  Outcome outcome = BindTo(scan, out);
  int rc = SQLITE_DONE;
  while (outcome != Outcome::kFailure && (rc = sqlite3_step(scan)) == SQLITE_ROW) {
    snapshot_.push_back(sqlite3_column_int64(scan, 0));
  }
  if (outcome != Outcome::kFailure && rc != SQLITE_DONE) outcome = SqliteFailure(out);
  sqlite3_finalize(scan);
  if (outcome == Outcome::kFailure) {
    CloseCursor();
    return outcome;
  }
  // One row by id, through the query's own list and FROM clause.
  const std::string reader = "SELECT" +
      std::string(sql.substr(part.select_list_at, part.from_end_at - part.select_list_at)) +
      " WHERE rowid = ?" + std::to_string(part.markers.size() + 1);
  if (sqlite3_prepare_v2(db, reader.data(), static_cast<int>(reader.size()), &row_reader_,
                         nullptr) != SQLITE_OK ||
      BindTo(row_reader_, out) == Outcome::kFailure) {
    if (row_reader_ == nullptr) SqliteFailure(out);
    CloseCursor();
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  }
  by_id_ = true;
  return Outcome::kSuccess;
}

Outcome Statement::FetchById(bool& row, DiagList& out) {
  const int id_parameter = sqlite3_bind_parameter_count(row_reader_);
  while (next_row_ < snapshot_.size()) {
    const int64_t id = snapshot_[next_row_++];
    sqlite3_reset(row_reader_);
    sqlite3_bind_int64(row_reader_, id_parameter, id);
    const int rc = sqlite3_step(row_reader_);
    if (rc == SQLITE_ROW) {
      on_row_ = true;
      current_row_id_ = id;
      row = true;
      return Outcome::kSuccess;
    }
    // A row deleted since the cursor opened is passed over.
    if (rc != SQLITE_DONE) {
      const Outcome failed = SqliteFailure(out);
      sqlite3_reset(row_reader_);
      result_ = ResultKind::kRows;
      return failed;
    }
  }
  sqlite3_reset(row_reader_);
  on_row_ = false;
  return Outcome::kSuccess;
}

Outcome Statement::StepToEnd(DiagList& out) {
  sqlite3* db = connection_.db();
  const int64_t changes_before = sqlite3_total_changes64(db);
  int rc;
  WriteChecks checks(db, parts_[current_].write_table, table_limits_, MakeFitContext());
  while ((rc = sqlite3_step(prepared_)) == SQLITE_ROW) {
    // RETURNING ... INTO takes the first row's values.
    if (returned_.empty() && !parts_[current_].into_markers.empty()) {
      const int n = sqlite3_column_count(prepared_);
      for (int c = 0; c < n; ++c) returned_.push_back(sqlite3_value_dup(sqlite3_column_value(prepared_, c)));
    }
  }
  if (rc != SQLITE_DONE) {
    FreeReturned();
    const Outcome failed = SqliteFailure(out);
    sqlite3_reset(prepared_);
    return failed;
  }
  if (const WriteChecks::Misfit& misfit = checks.misfit(); misfit.column >= 0) {
    FreeReturned();
    AddMisfit(misfit.fit, table_limits_[static_cast<std::size_t>(misfit.column)], out);
    result_ = ResultKind::kFailed;
    sqlite3_reset(prepared_);
    return Outcome::kFailure;
  }
  // Counted before the rows get their kept forms, which change them again.
  const int64_t changed = sqlite3_total_changes64(db) != changes_before ? sqlite3_changes64(db) : 0;
  const int64_t row_id = sqlite3_last_insert_rowid(db);
  sqlite3_reset(prepared_);
  if (!checks.KeepForms()) {
    FreeReturned();
    AddSqliteFailure(connection_.profile(), checks.failure().code, checks.failure().message, out);
    result_ = ResultKind::kFailed;
    return Outcome::kFailure;
  }
  // A statement that changed nothing (DDL, a SELECT) leaves
  // sqlite3_changes at the last change's count: the total tells.
  row_count_ = changed;
  last_row_id_ = row_id;
  result_ = ResultKind::kCount;
  return Outcome::kSuccess;
}

Outcome Statement::CarryOut(const StatementText& part, DiagList& out) {
  const ClientProfile& profile = connection_.profile();
  const std::size_t first = out.records().size();
  result_ = ResultKind::kCount;
  row_count_ = 0;
  switch (part.client) {
    case ClientStatement::kUse:
      if (connection_.SwitchDatabase(part.argument, out) == Outcome::kFailure) {
        result_ = ResultKind::kFailed;
        return Outcome::kFailure;
      }
      result_ = ResultKind::kCount;
      return OutcomeOf(out, first);
    case ClientStatement::kSetLockMode: {
      if (part.argument == "not wait") {
        connection_.set_lock_wait_ms(0);
      } else if (part.argument == "wait") {
        connection_.set_lock_wait_ms(profile.endless_lock_wait_ms);
      } else {
        const std::string_view seconds = std::string_view(part.argument).substr(5);
        int32_t n = 0;
        const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), n);
        if (ec != std::errc() || end != seconds.data() + seconds.size() || n < 0 ||
            n > INT32_MAX / 1000) {
          out.Add(MakeRecord(profile.bad_argument, "the lock wait"));
          result_ = ResultKind::kFailed;
          return Outcome::kFailure;
        }
        connection_.set_lock_wait_ms(n * 1000);
      }
      return Outcome::kSuccess;
    }
    case ClientStatement::kBegin:
    case ClientStatement::kCommit:
    case ClientStatement::kRollback: {
      const Outcome done = part.client == ClientStatement::kBegin
          ? BeginTransaction(connection_, out)
          : EndTransaction(connection_, part.client == ClientStatement::kCommit, out);
      if (done == Outcome::kFailure) result_ = ResultKind::kFailed;
      return done;
    }
    case ClientStatement::kFreeLocator: {
      const std::size_t base = first_marker_[current_];
      for (std::size_t i = 0; i < part.markers.size(); ++i) {
        const Slot& slot = slots_[base + i];
        if (!slot.bound) {
          out.Add(MakeRecord(profile.unbound_marker, std::to_string(base + i + 1)));
          result_ = ResultKind::kFailed;
          return Outcome::kFailure;
        }
        if (connection_.lobs().Free(static_cast<uint32_t>(slot.integer), out) ==
            Outcome::kFailure) {
          result_ = ResultKind::kFailed;
          return Outcome::kFailure;
        }
      }
      return Outcome::kSuccess;
    }
    case ClientStatement::kNone:
      break;
  }
  out.Add(MakeRecord(profile.bad_argument, "a statement this connection cannot carry out"));
  result_ = ResultKind::kFailed;
  return Outcome::kFailure;
}

int Statement::column_count() const {
  return prepared_ != nullptr && result_ == ResultKind::kRows ? sqlite3_column_count(prepared_)
                                                              : 0;
}

ColumnInfo Statement::Describe(int column) const {
  ColumnInfo info;
  if (column < 0 || column >= column_count()) return info;
  auto text = [](const char* p) { return p != nullptr ? std::string(p) : std::string(); };
  info.name = text(sqlite3_column_name(prepared_, column));
  info.declared_type = ClientColumnType(text(sqlite3_column_decltype(prepared_, column)));
  info.table = text(sqlite3_column_table_name(prepared_, column));
  const char* origin = sqlite3_column_origin_name(prepared_, column);
  info.origin = text(origin);
  const char* database = sqlite3_column_database_name(prepared_, column);
  int not_null = 0;
  if (origin != nullptr &&
      sqlite3_table_column_metadata(connection_.db(), database, info.table.c_str(), origin, nullptr,
                                    nullptr, &not_null, nullptr, nullptr) == SQLITE_OK) {
    info.not_null = not_null != 0;
  }
  return info;
}

std::string_view Statement::DeclaredType(int column) const {
  sqlite3_stmt* source = RowSource();
  if (source == nullptr || column < 0 || column >= sqlite3_column_count(source)) return {};
  const char* declared = sqlite3_column_decltype(source, column);
  return declared != nullptr ? std::string_view(declared) : std::string_view();
}

Outcome Statement::Fetch(bool& row, DiagList& out) {
  ConnectionCall call(connection_, out);
  row = false;
  if (!call.entered()) return Outcome::kFailure;
  if (result_ != ResultKind::kRows || prepared_ == nullptr) {
    out.Add(MakeRecord(connection_.profile().no_result));
    return Outcome::kFailure;
  }
  if (fetch_refused_) {
    out.Add(MakeRecord(connection_.profile().fetch_after_end));
    return Outcome::kFailure;
  }
  on_row_ = false;
  if (by_id_) return FetchById(row, out);
  const int rc = sqlite3_step(prepared_);
  if (rc == SQLITE_ROW) {
    on_row_ = true;
    row = true;
    return Outcome::kSuccess;
  }
  on_row_ = false;
  if (rc == SQLITE_DONE) return Outcome::kSuccess;
  const Outcome failed = SqliteFailure(out);
  sqlite3_reset(prepared_);
  return failed;
}

Outcome Statement::GetColumn(int column, const FetchTarget& target, FetchResult& result,
                             DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  if (!on_row_) {
    out.Add(MakeRecord(connection_.profile().no_result));
    return Outcome::kFailure;
  }
  if (column < 0 || column >= sqlite3_column_count(RowSource())) {
    out.Add(MakeRecord(connection_.profile().bad_argument, "the column number"));
    return Outcome::kFailure;
  }
  FetchContext context{connection_.profile(), converters_, scratch_};
  return FetchValue({RowSource(), column, nullptr}, target, result, context, out);
}

Outcome Statement::GetReturned(std::size_t index, const FetchTarget& target, FetchResult& result,
                               DiagList& out) {
  ConnectionCall call(connection_, out);
  if (!call.entered()) return Outcome::kFailure;
  if (index >= returned_.size()) {
    out.Add(MakeRecord(connection_.profile().no_result));
    return Outcome::kFailure;
  }
  FetchContext context{connection_.profile(), converters_, scratch_};
  return FetchValue({nullptr, 0, returned_[index]}, target, result, context, out);
}

const std::string& Statement::write_table() const {
  static const std::string kNone;
  return current_ < parts_.size() ? parts_[current_].write_table : kNone;
}

}  // namespace nds::standin

#include "nds/standin/core/write_checks.h"

#include <algorithm>
#include <cstring>

namespace nds::standin {
namespace {

StoredValue StoredOf(sqlite3_value* value) {
  StoredValue stored;
  stored.type = sqlite3_value_type(value);
  switch (stored.type) {
    case SQLITE_INTEGER: stored.integer = sqlite3_value_int64(value); break;
    case SQLITE_FLOAT: stored.real = sqlite3_value_double(value); break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes = stored.type == SQLITE_TEXT
                              ? static_cast<const void*>(sqlite3_value_text(value))
                              : sqlite3_value_blob(value);
      const int n = sqlite3_value_bytes(value);
      if (bytes != nullptr) {
        stored.bytes = {static_cast<const char*>(bytes), static_cast<std::size_t>(n)};
      }
      break;
    }
    default: break;
  }
  return stored;
}

// A name inside double quotes: its own quotes doubled.
std::string QuotedName(std::string_view name) {
  std::string quoted;
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  return quoted;
}

bool SameValue(const StoredValue& a, const StoredValue& b) {
  return a.type == b.type && a.integer == b.integer &&
         (a.type != SQLITE_FLOAT || a.real == b.real) && a.bytes == b.bytes;
}

}  // namespace

std::vector<ColumnLimit> ReadColumnLimits(sqlite3* db, std::string_view table,
                                          const TypeRules& rules) {
  std::vector<ColumnLimit> columns;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1, 'main')",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return columns;
  }
  sqlite3_bind_text(statement, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  bool any = false;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    ColumnLimit column{name != nullptr ? name : "",
                       ParseDeclaredType(type != nullptr ? type : "", rules)};
    if (rules.fixed_texts == FixedTexts::kPaddedWhenNotNull &&
        sqlite3_column_int(statement, 2) == 0) {
      column.limit.padded = false;
    }
    any = any || column.limit.kind != DeclaredLimit::Kind::kNone;
    columns.push_back(std::move(column));
  }
  sqlite3_finalize(statement);
  if (!any) columns.clear();
  return columns;
}

WriteChecks::WriteChecks(sqlite3* db, std::string_view table, std::span<const ColumnLimit> columns,
                         const FitContext& context)
    : db_(db), table_(table), columns_(columns), context_(context) {
  if (!columns_.empty()) sqlite3_preupdate_hook(db_, &WriteChecks::Hook, this);
}

WriteChecks::~WriteChecks() {
  if (!columns_.empty()) sqlite3_preupdate_hook(db_, nullptr, nullptr);
}

void WriteChecks::Hook(void* self, sqlite3* db, int operation, const char* schema,
                       const char* table, sqlite3_int64, sqlite3_int64 new_key) {
  auto& checks = *static_cast<WriteChecks*>(self);
  if (operation == SQLITE_DELETE || checks.misfit_.column >= 0 || checks.keeping_ ||
      std::strcmp(schema, "main") != 0 || checks.table_.size() != std::strlen(table) ||
      sqlite3_strnicmp(table, checks.table_.data(), static_cast<int>(checks.table_.size())) != 0) {
    return;
  }
  checks.Check(db, operation == SQLITE_UPDATE, new_key);
}

void WriteChecks::Check(sqlite3* db, bool update, sqlite3_int64 row_id) {
  const int count = std::min(sqlite3_preupdate_count(db), static_cast<int>(columns_.size()));
  for (int i = 0; i < count; ++i) {
    const DeclaredLimit& limit = columns_[static_cast<std::size_t>(i)].limit;
    if (limit.kind == DeclaredLimit::Kind::kNone) continue;
    sqlite3_value* value = nullptr;
    if (sqlite3_preupdate_new(db, i, &value) != SQLITE_OK || value == nullptr) continue;
    const StoredValue stored = StoredOf(value);
    if (update) {
      // A value the update leaves as it was is not the update's to check.
      sqlite3_value* old = nullptr;
      if (sqlite3_preupdate_old(db, i, &old) == SQLITE_OK && old != nullptr &&
          SameValue(StoredOf(old), stored)) {
        continue;
      }
    }
    const Fitted fitted = FitValue(limit, stored, context_, room_);
    if (fitted.fit != Fit::kFits) {
      misfit_ = {i, fitted.fit};
      kept_.clear();
      return;
    }
    if (fitted.changed) {
      kept_.push_back({row_id, i, fitted.kept.type, fitted.kept.integer,
                       std::string(fitted.kept.bytes)});
    }
  }
}

bool WriteChecks::KeepForms() {
  if (kept_.empty()) return true;
  keeping_ = true;
  // One update a column, prepared at its first row.
  std::vector<sqlite3_stmt*> updates(columns_.size(), nullptr);
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < kept_.size() && rc == SQLITE_OK; ++at) {
    const KeptForm& form = kept_[at];
    sqlite3_stmt*& update = updates[static_cast<std::size_t>(form.column)];
    if (update == nullptr) {
      const std::string sql = "UPDATE \"" + QuotedName(table_) + "\" SET \"" +
                              QuotedName(columns_[static_cast<std::size_t>(form.column)].name) +
                              "\" = ?1 WHERE rowid = ?2";
      rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &update, nullptr);
      if (rc != SQLITE_OK) break;
    }
    const int size = static_cast<int>(form.bytes.size());
    switch (form.type) {
      case SQLITE_INTEGER: sqlite3_bind_int64(update, 1, form.integer); break;
      case SQLITE_BLOB:
        if (size == 0) sqlite3_bind_zeroblob(update, 1, 0);
        else sqlite3_bind_blob(update, 1, form.bytes.data(), size, SQLITE_STATIC);
        break;
      default: sqlite3_bind_text(update, 1, form.bytes.data(), size, SQLITE_STATIC); break;
    }
    sqlite3_bind_int64(update, 2, form.row_id);
    rc = sqlite3_step(update);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(update);
  }
  if (rc != SQLITE_OK) {
    failure_ = {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
  }
  for (sqlite3_stmt* update : updates) sqlite3_finalize(update);
  kept_.clear();
  keeping_ = false;
  return rc == SQLITE_OK;
}

}  // namespace nds::standin

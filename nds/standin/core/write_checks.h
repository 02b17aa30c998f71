// The limits a table's columns declare (declared_limits.h), checked on every
// row a statement writes into the table through SQLite's pre-update hook:
// values of a command's literals, expressions and INSERT ... SELECT meet
// them as bound values do, whoever made the table. The first misfit is
// kept; the statement's caller fails the statement and undoes its rows.
// An UPDATE is checked on the columns it changes. A value its column keeps
// in another form (a number rounded to its scale, a date in its one text)
// is noted with its row, and put in that form when the statement has
// written its rows (SQLite's hook cannot change a row it is writing).
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/declared_limits.h"

namespace nds::standin {

struct ColumnLimit {
  std::string name;
  DeclaredLimit limit;
};

// The columns of `table` in the main database of `db`, in their order, as
// `rules` read their types; empty when none of them declares a limit, or
// the table is not there.
std::vector<ColumnLimit> ReadColumnLimits(sqlite3* db, std::string_view table,
                                          const TypeRules& rules);

class WriteChecks {
 public:
  struct Misfit {
    int column = -1;  // into the columns; -1: none
    Fit fit = Fit::kFits;
  };

  // Watches the rows written into `table` (as SQLite names it) on `db`
  // until the object goes; `columns` as ReadColumnLimits gave them, kept
  // by the caller meanwhile. Only one watch at a time on a handle.
  WriteChecks(sqlite3* db, std::string_view table, std::span<const ColumnLimit> columns,
              const FitContext& context);
  ~WriteChecks();
  WriteChecks(const WriteChecks&) = delete;
  WriteChecks& operator=(const WriteChecks&) = delete;

  const Misfit& misfit() const { return misfit_; }

  // Writes the values noted in the forms their columns keep them in, on
  // rows the statement wrote. False when SQLite refused one (a key the
  // rounded value duplicates): its code and message are in failure().
  bool KeepForms();
  struct Failure {
    int code = SQLITE_OK;
    std::string message;
  };
  const Failure& failure() const { return failure_; }

 private:
  // A value to be written again in its column's form.
  struct KeptForm {
    sqlite3_int64 row_id;
    int column;
    int type;  // SQLITE_INTEGER, SQLITE_TEXT or SQLITE_BLOB
    int64_t integer;
    std::string bytes;
  };

  static void Hook(void* self, sqlite3* db, int operation, const char* schema, const char* table,
                   sqlite3_int64 old_key, sqlite3_int64 new_key);
  void Check(sqlite3* db, bool update, sqlite3_int64 row_id);

  sqlite3* db_;
  std::string_view table_;
  std::span<const ColumnLimit> columns_;
  FitContext context_;
  Misfit misfit_;
  std::vector<KeptForm> kept_;
  std::string room_;
  Failure failure_;
  bool keeping_ = false;  // KeptForms writing: its own rows are not checked
};

}  // namespace nds::standin

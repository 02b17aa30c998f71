// The KZ4 CLI stand-in's statement handle: one core statement on its
// connection, the converter of its texts from the client code page, and
// the communication area of its last call.
#pragma once

#include <bit>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "nds/standin/core/statement.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/kz4/kzs_call.h"

namespace nds::standin::kz4 {

inline constexpr uint32_t kStatementHandle = 0x4B53544D;  // "KSTM"

// Double-byte character data (C type -350, DBCLOB) is UTF-16 in host order.
inline constexpr const char* kDoubleByteCharset =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Whether `c_type` is one of the three LOB locator types.
constexpr bool IsLocatorType(KZSSMALLINT c_type) {
  return c_type == KZS_C_BLOB_LOCATOR || c_type == KZS_C_CLOB_LOCATOR ||
         c_type == KZS_C_DBCLOB_LOCATOR;
}

class KzsStatement : public Handle {
 public:
  // Null, with the record in `out`, when the connection refuses it.
  static std::shared_ptr<KzsStatement> Create(std::shared_ptr<KzsConnection> connection,
                                              DiagList& out);

  KzsConnection& connection() { return *connection_; }
  Statement& statement() { return *statement_; }
  // The converter of texts from the connection's client code page.
  TextConverter& texts() { return texts_; }
  std::string& utf8_text() { return utf8_text_; }

  // The charset of character data: the connection's client code page.
  const std::string& charset() const { return charset_; }

  // A column bound with SQLBindCol: filled at every fetch.
  struct BoundColumn {
    KZSSMALLINT c_type = 0;
    void* buffer = nullptr;
    KZSLEN size = 0;
    KZSLEN* indicator = nullptr;
  };
  std::vector<BoundColumn> bound_columns;  // by column number - 1

  // A parameter bound with SQLBindParameter: read at every execute.
  struct BoundParameter {
    KZSSMALLINT c_type = 0;
    const void* buffer = nullptr;
    KZSLEN size = 0;
    const KZSLEN* indicator = nullptr;
    // What the binding declares of the value (parameter_sizes.h).
    KZSSMALLINT sql_type = 0;
    KZSULEN column_size = 0;
    KZSSMALLINT decimal_digits = 0;
  };
  std::vector<BoundParameter> bound_parameters;  // by marker number - 1
  std::string cut_value;  // a parameter's value cut to its decimal digits

  // SQLGetData in pieces: the column being read (0: none), its whole
  // value in the caller's form, how much of it went out, and whether the
  // last piece (or the NULL) went out.
  struct PieceRead {
    int column = 0;
    bool is_null = false;
    std::string bytes;  // capacity kept from value to value
    std::size_t given = 0;
    bool finished = false;
  };
  PieceRead piece;

  // Data at execution: the parameters whose indicator said -2 when the
  // statement was executed, in order; which of them SQLParamData handed
  // out last (SQLPutData appends to its side value); and the side values,
  // by parameter, which the statement takes when the last one is done.
  struct DataAtExecution {
    struct SideValue {
      bool is_null = false;
      std::string bytes;
    };
    bool active = false;
    std::vector<std::size_t> parameters;
    std::size_t handed_out = 0;  // how many went out through SQLParamData
    std::vector<SideValue> values;  // by parameter number - 1
    void Reset() {
      active = false;
      parameters.clear();
      handed_out = 0;
      for (SideValue& value : values) value = {};
    }
  };
  DataAtExecution put;

  // A LOB copied for a locator, in the caller's form; capacity kept.
  std::string locator_bytes;

  kzs_sqlca last_sqlca{};
  // Whether the prepared text is an INSERT, UPDATE, DELETE or MERGE.
  bool changes_rows = false;

 private:
  KzsStatement() : Handle(kStatementHandle) {}
  // Declared first: the statement goes before its connection.
  std::shared_ptr<KzsConnection> connection_;
  std::unique_ptr<Statement> statement_;
  TextConverter texts_;
  std::string charset_;
  std::string utf8_text_;  // capacity kept from call to call
};

// Binds the parameters (side values for those given at execution) and
// runs the prepared statement.
KZSRETURN ExecuteWithValues(KzsStatement& handle, DiagList& out, CallNotes& notes);

// Column `column` (1-based) of the current row, whole, in the form of C
// type `c_type` (1, -2 or -350).
KZSRETURN ReadWholeColumn(KzsStatement& handle, int column, KZSSMALLINT c_type,
                          std::string& bytes, bool& is_null, DiagList& out);

// A locator on a copy of column `column`'s LOB in the caller's form (the
// client code page for 41, UTF-16 for -351, bytes for 31), so that its
// lengths and positions count the locator's units; into `buffer` (4
// bytes), with 4 or -1 (NULL) in `indicator`.
KZSRETURN FetchLocator(KzsStatement& handle, int column, KZSSMALLINT c_type, void* buffer,
                       KZSLEN* indicator, DiagList& out);

// Runs `body(statement, records, notes)` on the live statement `stmt`
// with its records cleared, then keeps the call's communication area. The
// core statement enters its connection itself.
template <class Body>
KZSRETURN OnStatement(KZSHANDLE stmt, Body body) noexcept {
  return Guarded([&]() -> KZSRETURN {
    const auto statement = HandleRegistry::Process().Find<KzsStatement>(stmt, kStatementHandle);
    if (statement == nullptr) return KZS_INVALID_HANDLE;
    DiagList& out = statement->diagnostics();
    out.Clear();
    CallNotes notes;
    const KZSRETURN rc = body(*statement, out, notes);
    statement->last_sqlca = SqlcaOf(rc, out.records(), notes.rows);
    return rc;
  });
}

}  // namespace nds::standin::kz4

// Fixed statements (singleton select, static statement), immediate
// statements and the transaction calls, all on the current connection.
// Character host values and statement texts are in the code set the
// connection took from CLIENT_LOCALE at its connect.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "nds/standin/core/statement.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/core/transactions.h"
#include "nds/standin/mrv/mrv_client.h"
#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrvc.h"

#define MRVC_EXPORT extern "C" __attribute__((visibility("default")))

static_assert(sizeof(mrvc_sqlca) == 116);
static_assert(offsetof(mrvc_sqlca, sqlerrm) == 4);
static_assert(offsetof(mrvc_sqlca, sqlerrp) == 76);
static_assert(offsetof(mrvc_sqlca, sqlerrd) == 84);
static_assert(offsetof(mrvc_sqlca, sqlwarn) == 108);
static_assert(sizeof(mrvc_hostvar) == 72 && offsetof(mrvc_hostvar, data) == 8);

namespace nds::standin::mrv {
namespace {

constexpr std::size_t kLargestText = 65535;
// What the client writes into a statement record it has run.
constexpr char kRecordMark[] = "MRVS";

std::string_view TextOf(const char* text, bool& fits) {
  const std::size_t length = text != nullptr ? strnlen(text, kLargestText + 1) : 0;
  fits = text != nullptr && length <= kLargestText;
  return fits ? std::string_view(text, length) : std::string_view();
}

bool GoodHostVariables(std::span<const mrvc_hostvar> list) {
  return std::all_of(list.begin(), list.end(), [](const mrvc_hostvar& v) {
    if (v.data == nullptr) return false;
    if (v.type == MRVC_HOST_CHAR) return v.length >= 1;
    return v.type == MRVC_HOST_INT && v.length == sizeof(int32_t);
  });
}

// The statement text of a text list (one text, then null), converted to
// the UTF-8 the database holds. False with the record in `out`.
bool TextOfList(const Connection& connection, const char* const* texts,
                TextConverter& converter, std::string& utf8, DiagList& out) {
  bool fits = false;
  const std::string_view text = texts != nullptr ? TextOf(texts[0], fits) : std::string_view();
  if (!fits || texts[1] != nullptr) {
    out.Add(MakeRecord(MrvProfile().bad_argument, "text list"));
    return false;
  }
  if (!converter.ToUtf8(text, utf8)) {
    out.Add(MakeRecord(MrvProfile().conversion_error, "the statement text"));
    return false;
  }
  return FitsDatabaseCharset(connection, utf8, "the statement text", out);
}

bool OpenConverter(const Connection& connection, TextConverter& converter, DiagList& out) {
  const std::string charset = ConnectionCharset(&connection);
  if (converter.Open(charset)) return true;
  out.Add(MakeRecord(MrvProfile().unknown_charset, charset));
  return false;
}

// Runs every part of `utf8` on `connection`; the rows the last part
// changed go to `rows` (-1: a part that changes none by its kind).
Outcome RunText(Connection& connection, std::string_view utf8, int64_t& rows, DiagList& out) {
  std::unique_ptr<Statement> statement = Statement::Create(connection, "", out);
  if (statement == nullptr) return Outcome::kFailure;
  Outcome outcome = statement->Prepare(utf8, out);
  if (outcome == Outcome::kFailure) return outcome;
  outcome = statement->Execute(out);
  rows = statement->row_count();
  bool more = outcome != Outcome::kFailure;
  while (more) {
    const Outcome next = statement->MoreResults(more, out);
    if (next == Outcome::kFailure) return next;
    if (more) rows = statement->row_count();
  }
  return OutcomeOf(out);
}

Outcome SelectInto(std::span<const mrvc_hostvar> in, std::span<const mrvc_hostvar> outputs,
                   const char* const* texts, CallNotes& notes, DiagList& out) {
  const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
  if (connection == nullptr) return Outcome::kFailure;
  TextConverter converter;
  std::string utf8;
  if (!OpenConverter(*connection, converter, out) ||
      !TextOfList(*connection, texts, converter, utf8, out)) {
    return Outcome::kFailure;
  }
  const std::string charset = converter.charset();
  std::unique_ptr<Statement> statement = Statement::Create(*connection, "", out);
  if (statement == nullptr || statement->Prepare(utf8, out) == Outcome::kFailure) {
    return Outcome::kFailure;
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    Value value;
    if (in[i].type == MRVC_HOST_CHAR) {
      const char* data = static_cast<const char*>(in[i].data);
      value.type = ValueType::kText;
      value.bytes = {data, strnlen(data, static_cast<std::size_t>(in[i].length))};
      value.charset = charset;
      if (!HostTextFitsDatabase(*connection, value.bytes, out)) return Outcome::kFailure;
    } else {
      value.type = ValueType::kInteger;
      int32_t number = 0;
      std::memcpy(&number, in[i].data, sizeof number);
      value.integer = number;
    }
    if (statement->BindAt(i + 1, value, out) == Outcome::kFailure) return Outcome::kFailure;
  }
  if (statement->Execute(out) == Outcome::kFailure) return Outcome::kFailure;
  bool row = false;
  if (statement->Fetch(row, out) == Outcome::kFailure) return Outcome::kFailure;
  if (!row) {
    notes.not_found = true;
    return Outcome::kSuccess;
  }
  if (static_cast<int>(outputs.size()) > statement->column_count()) {
    out.Add(MakeRecord(MrvProfile().bad_argument, "output count"));
    return Outcome::kFailure;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const mrvc_hostvar& target = outputs[i];
    FetchTarget fetch;
    fetch.type = target.type == MRVC_HOST_CHAR ? TargetType::kText : TargetType::kInt32;
    fetch.buffer = {static_cast<std::byte*>(target.data), static_cast<std::size_t>(target.length)};
    fetch.charset = charset;
    FetchResult result;
    if (statement->GetColumn(static_cast<int>(i), fetch, result, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    if (result.is_null) std::memset(target.data, 0, static_cast<std::size_t>(target.length));
  }
  if (statement->Fetch(row, out) == Outcome::kFailure) return Outcome::kFailure;
  if (row) {
    out.Add(MakeRecord(kNotOneRowCode));
    return Outcome::kFailure;
  }
  notes.rows = 1;
  return OutcomeOf(out);
}

}  // namespace

bool ChangesRows(std::string_view text) {
  std::size_t start = text.rfind(';', text.find_last_not_of(" \t\r\n;"));
  start = start == std::string_view::npos ? 0 : start + 1;
  const std::size_t word = text.find_first_not_of(" \t\r\n(", start);
  if (word == std::string_view::npos) return false;
  const std::string_view rest = text.substr(word);
  for (const std::string_view verb : {"INSERT", "UPDATE", "DELETE"}) {
    if (rest.size() >= verb.size() &&
        strncasecmp(rest.data(), verb.data(), verb.size()) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

// SET ISOLATION TO <level>: every level the client names is taken; a
// database file gives each statement at least committed reads.
enum class Isolation { kNotIsolation, kTaken, kUnknownLevel };
Isolation IsolationStatement(std::string_view text) {
  std::string words;
  for (const char c : text) {
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!words.empty() && words.back() != ' ') words.push_back(' ');
      continue;
    }
    words.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  constexpr std::string_view kPrefix = "SET ISOLATION TO ";
  if (!words.starts_with(kPrefix)) return Isolation::kNotIsolation;
  const std::string_view level = std::string_view(words).substr(kPrefix.size());
  for (const std::string_view known :
       {"DIRTY READ", "COMMITTED READ", "CURSOR STABILITY", "REPEATABLE READ"}) {
    if (level == known) return Isolation::kTaken;
  }
  return Isolation::kUnknownLevel;
}

Outcome Immediate(const char* const* texts, CallNotes& notes, DiagList& out) {
  const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
  if (connection == nullptr) return Outcome::kFailure;
  TextConverter converter;
  std::string utf8;
  if (!OpenConverter(*connection, converter, out) ||
      !TextOfList(*connection, texts, converter, utf8, out)) {
    return Outcome::kFailure;
  }
  switch (IsolationStatement(utf8)) {
    case Isolation::kTaken: return Outcome::kSuccess;
    case Isolation::kUnknownLevel:
      out.Add(MakeRecord(MrvProfile().bad_text, "the isolation level"));
      return Outcome::kFailure;
    case Isolation::kNotIsolation: break;
  }
  int64_t rows = -1;
  const Outcome outcome = RunText(*connection, utf8, rows, out);
  if (outcome == Outcome::kFailure) return outcome;
  // A statement that changes rows and changed none found none.
  notes.not_found = rows == 0 && ChangesRows(utf8);
  notes.rows = rows > 0 ? rows : 0;
  return outcome;
}

Outcome EndWork(bool commit, DiagList& out) {
  const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
  if (connection == nullptr) return Outcome::kFailure;
  ConnectionCall call(*connection, out);
  if (!call.entered()) return Outcome::kFailure;
  return EndTransaction(*connection, commit, out);
}

void MarkRecord(void* record) {
  if (record != nullptr) std::memcpy(record, kRecordMark, 4);
}

}  // namespace
}  // namespace nds::standin::mrv

using namespace nds::standin;
using namespace nds::standin::mrv;

MRVC_EXPORT void Mrvc_SelectInto(int32_t version, void* record, const char* const* texts,
                                 int32_t in_count, mrvc_hostvar* in, int32_t out_count,
                                 mrvc_hostvar* out_list, int32_t reserved1, int32_t reserved2,
                                 int32_t reserved3, int32_t reserved4) {
  RunCall("SELECT", [&](DiagList& out, CallNotes& notes) {
    const bool counts_good = in_count >= 0 && out_count >= 0 && (in_count == 0 || in != nullptr) &&
                             (out_count == 0 || out_list != nullptr);
    if (version != MRVC_VERSION || record == nullptr || !counts_good ||
        (reserved1 | reserved2 | reserved3 | reserved4) != 0 ||
        !GoodHostVariables({in, static_cast<std::size_t>(counts_good ? in_count : 0)}) ||
        !GoodHostVariables({out_list, static_cast<std::size_t>(counts_good ? out_count : 0)})) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "select into"));
      return Outcome::kFailure;
    }
    MarkRecord(record);
    return SelectInto({in, static_cast<std::size_t>(in_count)},
                      {out_list, static_cast<std::size_t>(out_count)}, texts, notes, out);
  });
}

MRVC_EXPORT void Mrvc_ExecStatic(int32_t version, void* record, const char* const* texts,
                                 int32_t in_count, mrvc_hostvar* in, int32_t out_count,
                                 mrvc_hostvar* out_list, int32_t reserved1, int32_t reserved2,
                                 int32_t kind, int32_t reserved3, int32_t reserved4) {
  RunCall("EXECUTE", [&](DiagList& out, CallNotes& notes) {
    if (version != MRVC_VERSION || record == nullptr || in_count != 0 || in != nullptr ||
        out_count != 0 || out_list != nullptr || kind != -1 ||
        (reserved1 | reserved2 | reserved3 | reserved4) != 0) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "static statement"));
      return Outcome::kFailure;
    }
    MarkRecord(record);
    return Immediate(texts, notes, out);
  });
}

MRVC_EXPORT void Mrvc_ExecuteImmediate(const char* text) {
  RunCall("EXECIMM", [&](DiagList& out, CallNotes& notes) {
    const char* const texts[] = {text, nullptr};
    return Immediate(texts, notes, out);
  });
}

MRVC_EXPORT void Mrvc_CopyFixed(const char* source, int32_t length, char* target) {
  if (target == nullptr) return;
  if (source == nullptr || length <= 0) {
    target[0] = '\0';
    return;
  }
  std::size_t n = strnlen(source, static_cast<std::size_t>(length));
  while (n > 0 && source[n - 1] == ' ') --n;
  std::memmove(target, source, n);
  target[n] = '\0';
}

MRVC_EXPORT void Mrvc_BeginWork(int32_t version) {
  RunCall("BEGIN", [&](DiagList& out, CallNotes&) {
    if (version != MRVC_VERSION) {
      out.Add(MakeRecord(MrvProfile().bad_argument, "version"));
      return Outcome::kFailure;
    }
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    ConnectionCall call(*connection, out);
    if (!call.entered()) return Outcome::kFailure;
    if (connection->InTransaction()) {
      out.Add(MakeRecord(kAlreadyInTransactionCode));
      return Outcome::kFailure;
    }
    return BeginTransaction(*connection, out);
  });
}

MRVC_EXPORT void Mrvc_CommitWork(void) {
  RunCall("COMMIT", [&](DiagList& out, CallNotes&) { return EndWork(true, out); });
}

MRVC_EXPORT void Mrvc_RollbackWork(void) {
  RunCall("ROLLBACK", [&](DiagList& out, CallNotes&) { return EndWork(false, out); });
}

// Statements: the text kept at prepare, run at execute on the service
// context's connection (syntax errors show there, as from the client),
// rows fetched into the defines of each position.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_binds.h"
#include "nds/standin/oci/piece_converter.h"
#include "nds/standin/oci/oracle_images.h"
#include "nds/standin/oci/ocs_call.h"

namespace nds::standin::oci {
namespace {

const ClientCode kNullWithoutIndicator{1405, "22002", "fetched column value is NULL",
                                       Severity::kError};
const ClientCode kMoreRowsThanAsked{1422, "21000",
                                    "exact fetch returns more than requested number of rows",
                                    Severity::kError};
const ClientCode kNotPrepared{24337, "72000", "statement handle not prepared", Severity::kError};
const ClientCode kZeroIterations{24333, "72000", "zero iteration count", Severity::kError};

// The first word of a text, upper-cased, bounded.
std::string FirstWord(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) != 0 ||
                              text[at] == '(')) {
    ++at;
  }
  std::string word;
  while (at < text.size() && word.size() < 16 &&
         std::isalpha(static_cast<unsigned char>(text[at])) != 0) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
  }
  return word;
}

constexpr std::string_view kVerbs[] = {"SELECT", "WITH",   "INSERT", "UPDATE", "DELETE",
                                       "CREATE", "DROP",   "ALTER",  "COMMIT", "ROLLBACK",
                                       "BEGIN",  "SAVEPOINT"};

bool KnownVerb(std::string_view word) {
  return std::find(std::begin(kVerbs), std::end(kVerbs), word) != std::end(kVerbs);
}

// How a define's external type lands in its buffer. Images the core does
// not write (NUMBER, DATE, a length-prefixed value) are fetched into a
// form it does and rewritten (ConvertImage).
bool TargetOf(const OcsDefine& define, const OcsEnvironment& environment, FetchTarget& target) {
  target.charset = define.form == SQLCS_NCHAR ? std::string_view("UTF-16BE")
                                               : std::string_view(environment.charset());
  switch (define.type) {
    case SQLT_VNU: target.type = TargetType::kDecimalText; return define.value_size >= 2;
    case SQLT_DAT: target.type = TargetType::kTimestamp; return define.value_size >= 7;
    case SQLT_VCS: target.type = TargetType::kTextUnterminated; return define.value_size > 2;
    case SQLT_VBI: target.type = TargetType::kBinary; return define.value_size > 2;
    case kTimestampType:
    case kTimestampZoneType:
    case kTimestampLocalType:
    case kYearMonthType:
    case kDaySecondType:
      target.type = TargetType::kText;
      target.charset = "UTF-8";
      return static_cast<std::size_t>(define.value_size) >= DatetimeImageSize(define.type);
    default: return FetchTargetOf(define.type, define.value_size, target);
  }
}

// Fetches column `column` of a define whose image the core does not write
// into `out` (the define's buffer for this row).
Outcome FetchImage(Statement& core, const OcsDefine& define, const FetchTarget& base,
                   std::span<std::byte> out, FetchResult& result, DiagList& records) {
  const int column = static_cast<int>(define.position) - 1;
  FetchTarget target = base;
  if (define.type == SQLT_VCS || define.type == SQLT_VBI) {
    // A 16-bit length, then the value.
    target.buffer = out.subspan(2);
    const Outcome outcome = core.GetColumn(column, target, result, records);
    const auto length = static_cast<ub2>(std::min<int64_t>(
        std::min<int64_t>(result.full_length, static_cast<int64_t>(target.buffer.size())),
        UINT16_MAX));
    std::memcpy(out.data(), &length, sizeof length);
    result.full_length = std::min<int64_t>(result.full_length + 2, INT64_MAX);
    return outcome;
  }
  if (define.type == SQLT_DAT) {
    TimestampRecord time{};
    target.buffer = std::as_writable_bytes(std::span(&time, 1));
    const Outcome outcome = core.GetColumn(column, target, result, records);
    if (outcome == Outcome::kFailure || result.is_null) return outcome;
    const auto image = DateImage(time.year, time.month, time.day, time.hour, time.minute,
                                 time.second);
    std::memcpy(out.data(), image.data(), image.size());
    result.full_length = static_cast<int64_t>(image.size());
    return outcome;
  }
  if (IsDatetimeImageType(define.type)) {
    // The stored text, then its image.
    char text[96] = {};
    target.buffer = std::as_writable_bytes(std::span(text, sizeof text - 1));
    const Outcome outcome = core.GetColumn(column, target, result, records);
    if (outcome == Outcome::kFailure || result.is_null) return outcome;
    if (result.truncated ||
        !TextToDatetimeImage(define.type, text,
                             {reinterpret_cast<uint8_t*>(out.data()), out.size()})) {
      records.Add(MakeRecord(kNotADatetime, text));
      return Outcome::kFailure;
    }
    result.full_length = static_cast<int64_t>(DatetimeImageSize(define.type));
    return Outcome::kSuccess;
  }
  // NUMBER: its decimal text (more digits than any NUMBER holds, so that
  // one past its range shows), then the image, cut to the buffer.
  char text[400] = {};
  target.buffer = std::as_writable_bytes(std::span(text, sizeof text - 1));
  const Outcome outcome = core.GetColumn(column, target, result, records);
  if (outcome == Outcome::kFailure || result.is_null) return outcome;
  const auto image = TextToNumberImage(text);
  if (!image) {
    double any = 0;
    const bool number = std::sscanf(text, "%lf", &any) == 1;
    records.Add(MakeRecord(number ? kNumberOutOfRange : kNotANumber, text));
    return Outcome::kFailure;
  }
  const std::size_t size = std::min<std::size_t>((*image)[0] + 1u, out.size());
  std::memcpy(out.data(), image->data(), size);
  result.full_length = (*image)[0] + 1;
  result.truncated = size < static_cast<std::size_t>((*image)[0]) + 1;
  return outcome;
}

bool IsImage(ub2 type) {
  return type == SQLT_VNU || type == SQLT_DAT || type == SQLT_VCS || type == SQLT_VBI ||
         IsDatetimeImageType(type);
}

// The whole value of column `column` of the current row: its bytes as the
// caller takes them (character data in `charset`, or UTF-8 for a LOB).
Outcome WholeValue(Statement& core, int column, bool character, std::string_view charset,
                   std::string& bytes, FetchResult& result, DiagList& records) {
  FetchTarget target{character ? TargetType::kTextUnterminated : TargetType::kBinary, {},
                     charset};
  DiagList probe;
  if (core.GetColumn(column, target, result, probe) == Outcome::kFailure) {
    for (const DiagRecord& record : probe.records()) records.Add(record);
    return Outcome::kFailure;
  }
  bytes.assign(static_cast<std::size_t>(std::max<int64_t>(result.full_length, 0)), '\0');
  if (result.is_null || bytes.empty()) return Outcome::kSuccess;
  target.buffer = std::as_writable_bytes(std::span(bytes.data(), bytes.size()));
  return core.GetColumn(column, target, result, records);
}

// A dynamic define: the value goes out in pieces, each into the buffer its
// callback hands over (first, then next ...); the last piece filled is the
// caller's to take after the fetch.
sword FetchDynamic(OcsStatement& statement, OcsDefine& define, ub4 row, DiagList& records) {
  if (define.callback == nullptr) return Fail(records, kBadArgument, "OCIDefineDynamic");
  std::string bytes;
  FetchResult result;
  const bool character = define.type == SQLT_LNG;
  const std::string_view charset =
      define.form == SQLCS_NCHAR ? "UTF-16BE" : std::string_view(statement.environment().charset());
  if (WholeValue(*statement.core, static_cast<int>(define.position) - 1, character, charset,
                 bytes, result, records) == Outcome::kFailure) {
    return OCI_ERROR;
  }
  std::size_t sent = 0;
  ub1 piece = OCI_FIRST_PIECE;
  do {
    void* buffer = nullptr;
    ub4* room = nullptr;
    void* indicator = nullptr;
    ub2* code = nullptr;
    if (define.callback(define.context, reinterpret_cast<OCIDefine*>(&define), row, &buffer,
                        &room, &piece, &indicator, &code) != OCI_CONTINUE) {
      return Fail(records, OciProfile().piece_failed);
    }
    const sb2 flag = result.is_null ? -1 : 0;
    if (indicator != nullptr) std::memcpy(indicator, &flag, sizeof flag);
    if (code != nullptr) *code = 0;
    if (room == nullptr || (buffer == nullptr && *room > 0)) {
      return Fail(records, kBadArgument, "bufpp");
    }
    const std::size_t take = std::min<std::size_t>(*room, bytes.size() - sent);
    if (take > 0) std::memcpy(buffer, bytes.data() + sent, take);
    *room = static_cast<ub4>(take);
    sent += take;
    piece = OCI_NEXT_PIECE;
    if (take == 0) break;
  } while (sent < bytes.size());
  return OCI_SUCCESS;
}

// A locator define: the row's LOB is copied into a LOB of the connection,
// and the caller's locator names it.
sword FetchLocator(OcsStatement& statement, OcsDefine& define, ub4 row, DiagList& records) {
  void* address = nullptr;
  std::memcpy(&address, static_cast<char*>(define.value) + row * sizeof(void*), sizeof address);
  const auto lob = Find<OcsLob>(address, kLobDescriptor);
  if (lob == nullptr) return Fail(records, OciProfile().invalid_locator, "valuep");
  const bool character = define.type == SQLT_CLOB;
  std::string bytes;
  FetchResult result;
  if (WholeValue(*statement.core, static_cast<int>(define.position) - 1, character, "UTF-8",
                 bytes, result, records) == Outcome::kFailure) {
    return OCI_ERROR;
  }
  sb2* indicator = define.indicator != nullptr ? define.indicator + row : nullptr;
  if (result.is_null) {
    if (indicator == nullptr) return Fail(records, kNullWithoutIndicator);
    *indicator = -1;
    return OCI_SUCCESS;
  }
  if (indicator != nullptr) *indicator = 0;
  Connection& connection = statement.server->connection;
  ConnectionCall call(connection, records);
  if (!call.entered()) return OCI_ERROR;
  uint32_t locator = 0;
  LobStore& lobs = connection.lobs();
  // The locator's previous LOB goes: a fetch loop keeps one copy per locator.
  if (lob->locator != 0 && lob->server == statement.server) {
    DiagList ignored;
    lobs.Free(lob->locator, ignored);
    lob->locator = 0;
  }
  if (lobs.Create(character ? LobKind::kCharacter : LobKind::kBinary, nullptr, locator,
                  records) == Outcome::kFailure ||
      lobs.Write(locator, 0, bytes, records) == Outcome::kFailure) {
    return OCI_ERROR;
  }
  lob->server = statement.server;
  lob->locator = locator;
  lob->character = character;
  lob->form = define.form;
  lob->lands = false;
  lob->empty = false;
  // A new LOB starts closed, with no piecewise write of the previous one
  // still pending on the locator.
  lob->open = false;
  lob->writing = false;
  lob->converter.reset();
  return OCI_SUCCESS;
}

// Row `row` of an array fetch into each define; `cut` is raised by a value
// cut to its buffer.
sword FetchIntoDefines(OcsStatement& statement, ub4 row, bool& cut, DiagList& records) {
  for (const auto& define : statement.defines) {
    if (define == nullptr) continue;
    if (define->dynamic || define->type == SQLT_BLOB || define->type == SQLT_CLOB) {
      const sword rc = define->dynamic ? FetchDynamic(statement, *define, row, records)
                                       : FetchLocator(statement, *define, row, records);
      if (rc != OCI_SUCCESS) return rc;
      continue;
    }
    FetchTarget target;
    TargetOf(*define, statement.environment(), target);
    auto* base = static_cast<std::byte*>(define->value);
    target.buffer = {base + static_cast<std::size_t>(row) * define->value_size,
                     static_cast<std::size_t>(define->value_size)};
    FetchResult result;
    const Outcome outcome =
        IsImage(define->type)
            ? FetchImage(*statement.core, *define, target, target.buffer, result, records)
            : statement.core->GetColumn(static_cast<int>(define->position) - 1, target, result,
                                        records);
    if (outcome == Outcome::kFailure) return OCI_ERROR;
    sb2* indicator = define->indicator != nullptr ? define->indicator + row : nullptr;
    ub2* length = define->length != nullptr ? define->length + row : nullptr;
    ub2* code = define->code != nullptr ? define->code + row : nullptr;
    if (result.is_null) {
      if (indicator == nullptr) return Fail(records, kNullWithoutIndicator);
      *indicator = -1;
      if (length != nullptr) *length = 0;
      if (code != nullptr) *code = 1405;
      continue;
    }
    const int64_t written =
        std::min<int64_t>(result.full_length, static_cast<int64_t>(target.buffer.size()));
    if (length != nullptr) *length = static_cast<ub2>(std::min<int64_t>(written, UINT16_MAX));
    if (result.truncated) {
      cut = true;
      if (indicator != nullptr) {
        *indicator = static_cast<sb2>(std::min<int64_t>(result.full_length, SHRT_MAX));
      }
      if (code != nullptr) *code = kColumnTruncated;
    } else {
      if (indicator != nullptr) *indicator = 0;
      if (code != nullptr) *code = 0;
    }
  }
  return OCI_SUCCESS;
}

// Fetches up to `rows` rows; fewer is the end of the data.
sword FetchRows(OcsStatement& statement, ub4 rows, DiagList& records) {
  statement.rows_fetched = 0;
  bool cut = false;
  for (ub4 row = 0; row < rows; ++row) {
    bool on_row = false;
    if (statement.core->Fetch(on_row, records) == Outcome::kFailure) return OCI_ERROR;
    if (!on_row) {
      records.Add(MakeRecord(kNoDataRecord));
      return OCI_NO_DATA;
    }
    const sword rc = FetchIntoDefines(statement, row, cut, records);
    ++statement.rows_fetched;
    ++statement.row_count;
    if (rc != OCI_SUCCESS) return rc;
  }
  return cut ? OCI_SUCCESS_WITH_INFO : OCI_SUCCESS;
}

sword Execute(OcsSvcCtx& svc, OcsStatement& statement, ub4 iters, ub4 mode, DiagList& records) {
  if (svc.server == nullptr || !svc.server->attached) return Fail(records, kNotAttached);
  if (svc.session == nullptr || !svc.session->begun || !svc.server->connection.is_open()) {
    return Fail(records, kNoSession);
  }
  if (!statement.prepared) return Fail(records, kNotPrepared);
  const std::string verb = FirstWord(statement.text);
  if (!KnownVerb(verb)) return Fail(records, kInvalidSqlStatement, verb);
  statement.query = verb == "SELECT" || verb == "WITH";
  if (!statement.query && iters == 0) return Fail(records, kZeroIterations);
  // Several iterations of a DML statement take arrays of binds.
  if (!statement.query && iters > 1) return Fail(records, kBadArgument, "iters");

  if (statement.core == nullptr || statement.server != svc.server) {
    statement.core.reset();
    statement.server = svc.server;
    statement.core = Statement::Create(svc.server->connection, "", records);
    if (statement.core == nullptr) return OCI_ERROR;
    if (statement.core->Prepare(statement.core_text, records) == Outcome::kFailure) {
      statement.core.reset();
      return OCI_ERROR;
    }
  } else {
    statement.core->CloseResult();
  }
  statement.row_count = 0;
  statement.rows_fetched = 0;
  if (const sword bound = ApplyBinds(statement, records); bound != OCI_SUCCESS) return bound;
  const Outcome outcome = statement.core->Execute(records);
  if (outcome == Outcome::kFailure) return OCI_ERROR;
  if (statement.query) {
    if (iters == 0) return ReturnOf(outcome);
    sword rc = FetchRows(statement, iters, records);
    if ((mode & OCI_EXACT_FETCH) != 0) {
      if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO) {
        bool more = false;
        if (statement.core->Fetch(more, records) == Outcome::kFailure) rc = OCI_ERROR;
        else if (more) rc = Fail(records, kMoreRowsThanAsked);
      }
      statement.core->CloseResult();
    }
    return rc;
  }
  statement.row_count = static_cast<ub4>(std::max<int64_t>(statement.core->row_count(), 0));
  const sword returned = DeliverReturned(statement, records);
  if (returned == OCI_ERROR) return returned;
  // An UPDATE or DELETE that met no row tells its caller so.
  if ((verb == "UPDATE" || verb == "DELETE") && statement.row_count == 0) {
    records.Add(MakeRecord(kNoDataRecord));
    return OCI_NO_DATA;
  }
  return returned == OCI_SUCCESS_WITH_INFO ? returned : ReturnOf(outcome);
}

template <class Body>
sword OnStatement(OCIStmt* stmtp, OCIError* errhp, Body body) {
  return Guarded([&]() -> sword {
    const auto statement = Find<OcsStatement>(stmtp, kStatementHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (statement == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    return body(*statement, records);
  });
}

}  // namespace
}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

OCS_EXPORT sword ocs_OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt,
                                    ub4 stmt_len, ub4 language, ub4 /*mode*/) {
  return OnStatement(stmtp, errhp, [&](OcsStatement& statement, DiagList& records) -> sword {
    if (language != OCI_NTV_SYNTAX) return Fail(records, kBadArgument, "language");
    if (stmt_len > INT32_MAX) return Fail(records, kBadArgument, "stmt_len");
    std::string text;
    if (!TextToUtf8(statement.environment(), stmt, static_cast<sb4>(stmt_len), "stmt", text,
                    records)) {
      return OCI_ERROR;
    }
    statement.core.reset();
    statement.server.reset();
    ReadReturning(text, statement.returning, statement.core_text);
    statement.text = std::move(text);
    statement.prepared = true;
    statement.row_count = 0;
    statement.rows_fetched = 0;
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters,
                                    ub4 rowoff, const OCISnapshot* /*snap_in*/,
                                    OCISnapshot* /*snap_out*/, ub4 mode) {
  return OnStatement(stmtp, errhp, [&](OcsStatement& statement, DiagList& records) -> sword {
    const auto svc = Find<OcsSvcCtx>(svchp, kSvcCtxHandle);
    if (svc == nullptr) return OCI_INVALID_HANDLE;
    if (rowoff != 0) return Fail(records, kBadArgument, "rowoff");
    return Execute(*svc, statement, iters, mode, records);
  });
}

OCS_EXPORT sword ocs_OCIStmtFetch2(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation,
                                   sb4 /*scrollOffset*/, ub4 /*mode*/) {
  return OnStatement(stmtp, errhp, [&](OcsStatement& statement, DiagList& records) -> sword {
    if (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT) {
      return Fail(records, kBadArgument, "orientation");
    }
    if (statement.core == nullptr || !statement.query ||
        statement.core->result() != ResultKind::kRows) {
      return Fail(records, OciProfile().no_result);
    }
    // A fetch of no rows cancels the cursor.
    if (nrows == 0) {
      statement.core->CloseResult();
      statement.rows_fetched = 0;
      return OCI_SUCCESS;
    }
    return FetchRows(statement, nrows, records);
  });
}

OCS_EXPORT sword ocs_OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnpp, OCIError* errhp,
                                    ub4 position, void* valuep, sb4 value_sz, ub2 dty, void* indp,
                                    ub2* rlenp, ub2* rcodep, ub4 mode) {
  return OnStatement(stmtp, errhp, [&](OcsStatement& statement, DiagList& records) -> sword {
    if (defnpp == nullptr) return Fail(records, kBadArgument, "defnpp");
    if (position == 0 || position > 1000) return Fail(records, kBadArgument, "position");
    const bool dynamic = mode == OCI_DYNAMIC_FETCH;
    if (mode != OCI_DEFAULT && !dynamic) return Fail(records, kBadArgument, "mode");
    const bool locator = dty == SQLT_BLOB || dty == SQLT_CLOB;
    if (!dynamic && (valuep == nullptr || (value_sz <= 0 && !locator))) {
      return Fail(records, kBadArgument, "valuep");
    }
    auto define = std::make_shared<OcsDefine>();
    define->dynamic = dynamic;
    define->position = position;
    define->value = valuep;
    define->value_size = value_sz;
    define->type = dty;
    define->indicator = static_cast<sb2*>(indp);
    define->length = rlenp;
    define->code = rcodep;
    FetchTarget probe;
    const bool streamed = dynamic && (dty == SQLT_LNG || dty == SQLT_LBI);
    if (!locator && !streamed && !TargetOf(*define, statement.environment(), probe)) {
      return Fail(records, kBadArgument, "dty");
    }
    if (statement.defines.size() < position) statement.defines.resize(position);
    auto& slot = statement.defines[position - 1];
    // A define made again for a position replaces the first.
    if (slot != nullptr) HandleRegistry::Process().Free(slot.get(), kDefineHandle);
    void* address = HandleRegistry::Process().Add(define, stmtp);
    if (address == nullptr) return Fail(records, kBadArgument, "stmtp");
    slot = std::move(define);
    *defnpp = static_cast<OCIDefine*>(address);
    return OCI_SUCCESS;
  });
}

OCS_EXPORT sword ocs_OCIDefineDynamic(OCIDefine* defnp, OCIError* errhp, void* octxp,
                                      OCICallbackDefine ocbfp) {
  return Guarded([&]() -> sword {
    const auto define = Find<OcsDefine>(defnp, kDefineHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (define == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (!define->dynamic) return Fail(records, kBadArgument, "defnp (not a dynamic fetch)");
    if (ocbfp == nullptr) return Fail(records, kBadArgument, "ocbfp");
    define->context = octxp;
    define->callback = ocbfp;
    return OCI_SUCCESS;
  });
}

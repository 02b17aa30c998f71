// Binds by position and by name, their dynamic callbacks, and the values
// of RETURNING ... INTO.
#include "nds/standin/oci/ocs_binds.h"
#include "nds/standin/oci/piece_converter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "nds/standin/oci/oci_profile.h"
#include "nds/standin/oci/ocs_call.h"
#include "nds/standin/oci/oracle_images.h"

namespace nds::standin::oci {
namespace {

constexpr ub4 kMostPieces = 1u << 24;  // a callback that never says "last"

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// A column name as SQLite names it: its quotes taken off.
std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '(') ++depth;
    if (i < list.size() && list[i] == ')') --depth;
    if (i == list.size() || (list[i] == ',' && depth == 0)) {
      items.push_back(Trimmed(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return items;
}

// The offsets of the outer-level words RETURNING and INTO that end a text,
// outside quotes; npos when there are none.
void FindReturning(std::string_view text, std::size_t& returning_at, std::size_t& into_at) {
  returning_at = into_at = std::string_view::npos;
  char quote = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth != 0 || std::isalpha(static_cast<unsigned char>(c)) == 0) continue;
    if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0 ||
                  text[i - 1] == '_')) {
      continue;
    }
    const auto word_at = [&](std::string_view word) {
      return text.size() - i >= word.size() &&
             strncasecmp(text.data() + i, word.data(), word.size()) == 0 &&
             (i + word.size() == text.size() ||
              (std::isalnum(static_cast<unsigned char>(text[i + word.size()])) == 0 &&
               text[i + word.size()] != '_'));
    };
    if (word_at("RETURNING")) {
      returning_at = i;
      into_at = std::string_view::npos;
    } else if (returning_at != std::string_view::npos && word_at("INTO")) {
      into_at = i;
    }
  }
}

// The charset of a bind's character data.
std::string_view CharsetOf(const OcsBind& bind, const OcsEnvironment& environment) {
  if (bind.form == SQLCS_NCHAR || bind.charset_id == OCI_UTF16ID) return "UTF-16BE";
  return environment.charset();
}

bool IsCharacter(ub2 type) {
  return type == SQLT_CHR || type == SQLT_AFC || type == SQLT_STR || type == SQLT_VCS ||
         type == SQLT_LNG;
}

// The value in `bytes` of a bind of external type `type`.
bool ValueOfBytes(const OcsBind& bind, const OcsEnvironment& environment,
                  std::span<const char> bytes, Value& value) {
  if (IsCharacter(bind.type)) {
    value = {.type = ValueType::kText, .bytes = bytes,
             .charset = CharsetOf(bind, environment)};
    return true;
  }
  if (bind.type == SQLT_BIN || bind.type == SQLT_LBI || bind.type == SQLT_VBI) {
    value = {.type = ValueType::kBinary, .bytes = bytes};
    return true;
  }
  return false;
}

template <class T>
int64_t Read(const void* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return static_cast<int64_t>(v);
}

// The value of a bind read from the caller's buffer; `text` holds the
// decimal or ISO text of a NUMBER or DATE image.
sword StaticValue(const OcsBind& bind, OcsStatement& statement, Value& value, std::string& text,
                  DiagList& records) {
  if (bind.indicator != nullptr && *bind.indicator == -1) {
    value = {};
    return OCI_SUCCESS;
  }
  if (bind.value == nullptr) return Fail(records, kBadArgument, "valuep");
  const char* bytes = static_cast<const char*>(bind.value);
  const auto size = static_cast<std::size_t>(std::max<sb4>(bind.value_size, 0));
  const std::size_t given = bind.length != nullptr ? std::min<std::size_t>(*bind.length, size) : size;
  switch (bind.type) {
    case SQLT_STR:
      ValueOfBytes(bind, statement.environment(), {bytes, strnlen(bytes, size)}, value);
      return OCI_SUCCESS;
    case SQLT_VCS:
    case SQLT_VBI: {
      if (size < 2) return Fail(records, kBadArgument, "value_sz");
      const auto length = std::min<std::size_t>(static_cast<std::size_t>(Read<ub2>(bytes)), size - 2);
      ValueOfBytes(bind, statement.environment(), {bytes + 2, length}, value);
      return OCI_SUCCESS;
    }
    case SQLT_INT:
      if (size == 1) value = {.type = ValueType::kInteger, .integer = Read<int8_t>(bytes)};
      else if (size == 2) value = {.type = ValueType::kInteger, .integer = Read<int16_t>(bytes)};
      else if (size == 4) value = {.type = ValueType::kInteger, .integer = Read<int32_t>(bytes)};
      else if (size == 8) value = {.type = ValueType::kInteger, .integer = Read<int64_t>(bytes)};
      else return Fail(records, kBadArgument, "value_sz");
      return OCI_SUCCESS;
    case SQLT_VNU:
    case SQLT_NUM: {
      // SQLT_NUM is the image without its length byte.
      std::vector<uint8_t> image;
      if (bind.type == SQLT_NUM) image.push_back(static_cast<uint8_t>(std::min<std::size_t>(given, 21)));
      image.insert(image.end(), bytes, bytes + std::min<std::size_t>(size, kNumberImageSize));
      text = NumberImageToText(image);
      if (text.empty()) return Fail(records, kBadImage, "a NUMBER image");
      value = {.type = ValueType::kText, .bytes = text};
      return OCI_SUCCESS;
    }
    case SQLT_DAT: {
      if (size < kDateImageSize) return Fail(records, kBadArgument, "value_sz");
      text = DateImageToText({reinterpret_cast<const uint8_t*>(bytes), kDateImageSize});
      if (text.empty()) return Fail(records, kBadImage, "a DATE image");
      value = {.type = ValueType::kText, .bytes = text};
      return OCI_SUCCESS;
    }
    case kTimestampType:
    case kTimestampZoneType:
    case kTimestampLocalType:
    case kYearMonthType:
    case kDaySecondType: {
      // A timestamp or interval goes in as the database's text of it.
      if (size < DatetimeImageSize(bind.type)) return Fail(records, kBadArgument, "value_sz");
      text = DatetimeImageToText(bind.type, {reinterpret_cast<const uint8_t*>(bytes), size});
      if (text.empty()) return Fail(records, kBadImage, "a timestamp or interval image");
      value = {.type = ValueType::kText, .bytes = text};
      return OCI_SUCCESS;
    }
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_FLT: {
      double real = 0;
      if (size == 4) {
        float f;
        std::memcpy(&f, bytes, sizeof f);
        real = f;
      } else if (size == 8) {
        std::memcpy(&real, bytes, sizeof real);
      } else {
        return Fail(records, kBadArgument, "value_sz");
      }
      value = {.type = ValueType::kReal, .real = real};
      return OCI_SUCCESS;
    }
    case SQLT_BLOB:
    case SQLT_CLOB: {
      void* address = nullptr;
      // The value is the descriptor's address: a smaller size would cut it.
      if (size < sizeof address) return Fail(records, kBadArgument, "value_sz");
      std::memcpy(&address, bytes, sizeof address);
      const auto lob = Find<OcsLob>(address, kLobDescriptor);
      if (lob == nullptr) return Fail(records, OciProfile().invalid_locator, "valuep");
      if (lob->empty) {
        // An empty CLOB is an empty text, as EMPTY_CLOB() makes it.
        value = bind.type == SQLT_CLOB ? Value{.type = ValueType::kText}
                                       : Value{.type = ValueType::kEmptyLob};
        return OCI_SUCCESS;
      }
      if (lob->locator == 0 || lob->server != statement.server) {
        return Fail(records, OciProfile().invalid_locator, std::to_string(lob->locator));
      }
      value = {.type = ValueType::kLocator, .integer = lob->locator};
      return OCI_SUCCESS;
    }
    case SQLT_RDD: {
      void* address = nullptr;
      if (size < sizeof address) return Fail(records, kBadArgument, "value_sz");
      std::memcpy(&address, bytes, sizeof address);
      const auto rowid = Find<OcsRowid>(address, kRowidDescriptor);
      if (rowid == nullptr) return Fail(records, kBadArgument, "valuep");
      value = {.type = ValueType::kRowId, .integer = rowid->row_id};
      return OCI_SUCCESS;
    }
    default:
      if (ValueOfBytes(bind, statement.environment(), {bytes, given}, value)) return OCI_SUCCESS;
      return Fail(records, kBadArgument, "dty");
  }
}

// The value of a data-at-execution bind: its in-callback is called for
// each piece until it gives the last; the pieces are gathered in `pieces`.
sword PulledValue(OcsBind& bind, OcsStatement& statement, std::string& pieces, Value& value,
                  DiagList& records) {
  pieces.clear();
  for (ub4 call = 0; call < kMostPieces; ++call) {
    void* buffer = nullptr;
    ub4 length = 0;
    ub1 piece = OCI_ONE_PIECE;
    void* indicator = nullptr;
    if (bind.in_callback(bind.in_context, reinterpret_cast<OCIBind*>(&bind), 0, 0, &buffer,
                         &length, &piece, &indicator) != OCI_CONTINUE) {
      return Fail(records, OciProfile().piece_failed);
    }
    sb2 flag = 0;
    if (indicator != nullptr) std::memcpy(&flag, indicator, sizeof flag);
    if (flag == -1) {
      value = {};
      return OCI_SUCCESS;
    }
    if (length > 0 && buffer == nullptr) return Fail(records, kBadArgument, "bufpp");
    if (length > 0) pieces.append(static_cast<const char*>(buffer), length);
    if (piece == OCI_ONE_PIECE || piece == OCI_LAST_PIECE) break;
  }
  if (!ValueOfBytes(bind, statement.environment(), pieces, value)) {
    return Fail(records, kBadArgument, "dty");
  }
  return OCI_SUCCESS;
}

// Which RETURNING value a bind takes (1-based), or 0 for an input bind.
std::size_t ReturnedIndex(const OcsBind& bind, const OcsStatement& statement) {
  const auto& markers = statement.returning.markers;
  if (bind.position > 0) {
    const std::size_t inputs = statement.core->marker_count();
    return bind.position > inputs && bind.position - inputs <= markers.size()
               ? bind.position - inputs
               : 0;
  }
  const std::string name = Upper(bind.name);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (Upper(markers[i]) == name) return i + 1;
  }
  return 0;
}

// A side LOB on the returned row's column, into the caller's locator.
sword ReturnLocator(OcsStatement& statement, const OcsBind& bind, void* buffer, int64_t row_id,
                    const std::string& column, DiagList& records) {
  void* address = nullptr;
  if (buffer != nullptr) std::memcpy(&address, buffer, sizeof address);
  const auto lob = Find<OcsLob>(address, kLobDescriptor);
  if (lob == nullptr) return Fail(records, OciProfile().invalid_locator, "bufpp");
  Connection& connection = statement.server->connection;
  ConnectionCall call(connection, records);
  if (!call.entered()) return OCI_ERROR;
  const LobPlace place{statement.core->write_table(), column, row_id};
  // The locator's previous LOB goes: a loop of inserts keeps one per locator.
  if (lob->locator != 0 && lob->server == statement.server) {
    DiagList ignored;
    connection.lobs().Free(lob->locator, ignored);
    lob->locator = 0;
  }
  uint32_t locator = 0;
  const LobKind kind = bind.type == SQLT_CLOB ? LobKind::kCharacter : LobKind::kBinary;
  if (connection.lobs().Create(kind, &place, locator, records) == Outcome::kFailure) {
    return OCI_ERROR;
  }
  lob->server = statement.server;
  lob->locator = locator;
  lob->character = kind == LobKind::kCharacter;
  lob->form = bind.form;
  lob->lands = true;
  lob->empty = false;
  // A new LOB starts closed, with no piecewise write of the previous one
  // still pending on the locator.
  lob->open = false;
  lob->writing = false;
  lob->converter.reset();
  return OCI_SUCCESS;
}

}  // namespace

bool FetchTargetOf(ub2 type, sb4 size, FetchTarget& target) {
  switch (type) {
    case SQLT_CHR:
    case SQLT_LNG: target.type = TargetType::kTextUnterminated; return true;
    case SQLT_AFC: target.type = TargetType::kPaddedText; return true;
    case SQLT_STR: target.type = TargetType::kText; return true;
    case SQLT_BIN:
    case SQLT_LBI: target.type = TargetType::kBinary; return true;
    case SQLT_INT:
      if (size == 2) target.type = TargetType::kInt16;
      else if (size == 4) target.type = TargetType::kInt32;
      else if (size == 8) target.type = TargetType::kInt64;
      else return false;
      return true;
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_FLT:
      if (size == 4) target.type = TargetType::kFloat;
      else if (size == 8) target.type = TargetType::kDouble;
      else return false;
      return true;
    default:
      return false;
  }
}

void ReadReturning(std::string_view text, Returning& returning, std::string& core_text) {
  returning = {};
  std::size_t returning_at = 0, into_at = 0;
  FindReturning(text, returning_at, into_at);
  if (returning_at == std::string_view::npos || into_at == std::string_view::npos) {
    core_text.assign(text);
    return;
  }
  const std::string_view columns =
      text.substr(returning_at + 9, into_at - returning_at - 9);
  for (std::string& column : SplitList(columns)) returning.columns.push_back(Unquoted(column));
  for (std::string& marker : SplitList(text.substr(into_at + 4))) {
    returning.markers.push_back(!marker.empty() && marker[0] == ':' ? marker.substr(1) : marker);
  }
  // The row's id comes first: the locators of LOB columns are built on it.
  core_text.assign(text.substr(0, returning_at));
  core_text += "RETURNING rowid, ";
  core_text += columns;
  core_text += " INTO :kyo_rowid";
  for (const std::string& marker : returning.markers) core_text += ", :" + marker;
}

sword ApplyBinds(OcsStatement& statement, DiagList& records) {
  std::string pieces;
  for (const auto& bind : statement.binds) {
    if (ReturnedIndex(*bind, statement) != 0) {
      // A returning bind's in-callback is asked once; it gives no value.
      if (bind->in_callback != nullptr) {
        void* buffer = nullptr;
        ub4 length = 0;
        ub1 piece = OCI_ONE_PIECE;
        void* indicator = nullptr;
        if (bind->in_callback(bind->in_context, reinterpret_cast<OCIBind*>(bind.get()), 0, 0,
                              &buffer, &length, &piece, &indicator) != OCI_CONTINUE) {
          return Fail(records, OciProfile().piece_failed);
        }
      }
      continue;
    }
    Value value;
    std::string text;
    const sword got = bind->in_callback != nullptr
                          ? PulledValue(*bind, statement, pieces, value, records)
                          : StaticValue(*bind, statement, value, text, records);
    if (got != OCI_SUCCESS) return got;
    const Outcome bound = bind->position > 0
                              ? statement.core->BindAt(bind->position, value, records)
                              : statement.core->BindNamed(bind->name, value, records);
    if (bound == Outcome::kFailure) return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

sword DeliverReturned(OcsStatement& statement, DiagList& records) {
  Statement& core = *statement.core;
  if (statement.returning.markers.empty() || core.returned_count() == 0) return OCI_SUCCESS;
  int64_t row_id = 0;
  FetchResult id_result;
  if (core.GetReturned(0, {TargetType::kInt64, std::as_writable_bytes(std::span(&row_id, 1))},
                       id_result, records) == Outcome::kFailure) {
    return OCI_ERROR;
  }
  sword rc = OCI_SUCCESS;
  for (const auto& bind : statement.binds) {
    const std::size_t index = ReturnedIndex(*bind, statement);
    if (index == 0 || index > statement.returning.columns.size()) continue;
    void* buffer = bind->value;
    ub4 room = static_cast<ub4>(std::max<sb4>(bind->value_size, 0));
    ub4* length = nullptr;
    void* indicator = bind->indicator;
    ub2* code = bind->code;
    if (bind->out_callback != nullptr) {
      ub1 piece = OCI_ONE_PIECE;
      if (bind->out_callback(bind->out_context, reinterpret_cast<OCIBind*>(bind.get()), 0, 0,
                             &buffer, &length, &piece, &indicator, &code) != OCI_CONTINUE) {
        return Fail(records, OciProfile().piece_failed);
      }
      if (length != nullptr) room = *length;
    }
    const std::string& column = statement.returning.columns[index - 1];
    if (bind->type == SQLT_BLOB || bind->type == SQLT_CLOB) {
      if (ReturnLocator(statement, *bind, buffer, row_id, column, records) != OCI_SUCCESS) {
        return OCI_ERROR;
      }
    } else {
      FetchTarget target;
      if (buffer == nullptr || !FetchTargetOf(bind->type, static_cast<sb4>(room), target)) {
        return Fail(records, kBadArgument, "dty");
      }
      target.charset = CharsetOf(*bind, statement.environment());
      target.buffer = {static_cast<std::byte*>(buffer), room};
      FetchResult result;
      const Outcome outcome = core.GetReturned(index, target, result, records);
      if (outcome == Outcome::kFailure) return OCI_ERROR;
      if (outcome == Outcome::kSuccessWithInfo) rc = OCI_SUCCESS_WITH_INFO;
      const auto written = static_cast<ub4>(std::min<int64_t>(result.full_length, room));
      if (length != nullptr) *length = written;
      if (bind->out_callback == nullptr && bind->length != nullptr) {
        *bind->length = static_cast<ub2>(std::min<ub4>(written, UINT16_MAX));
      }
      if (indicator != nullptr) {
        const sb2 flag = result.is_null ? -1 : 0;
        std::memcpy(indicator, &flag, sizeof flag);
      }
      if (code != nullptr) *code = result.truncated ? kColumnTruncated : 0;
      continue;
    }
    if (indicator != nullptr) {
      const sb2 flag = 0;
      std::memcpy(indicator, &flag, sizeof flag);
    }
    if (code != nullptr) *code = 0;
  }
  return rc;
}

}  // namespace nds::standin::oci

using namespace nds::standin;
using namespace nds::standin::oci;

namespace {

template <class Setup>
sword MakeBind(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, void* valuep, sb4 value_sz,
               ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len, ub4 mode,
               Setup setup) {
  return Guarded([&]() -> sword {
    const auto statement = Find<OcsStatement>(stmtp, kStatementHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (statement == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (bindpp == nullptr) return Fail(records, kBadArgument, "bindpp");
    // Arrays of binds (several iterations of one statement) are not taken.
    if (maxarr_len > 1) return Fail(records, kBadArgument, "maxarr_len");
    if (mode != OCI_DEFAULT && mode != OCI_DATA_AT_EXEC) return Fail(records, kBadArgument, "mode");
    auto bind = std::make_shared<OcsBind>();
    bind->value = valuep;
    bind->value_size = value_sz;
    bind->type = dty;
    bind->indicator = static_cast<sb2*>(indp);
    bind->length = alenp;
    bind->code = rcodep;
    bind->data_at_exec = mode == OCI_DATA_AT_EXEC;
    if (!setup(*bind, *statement, records)) return OCI_ERROR;
    // A bind made again for a position or name replaces the first.
    for (auto& existing : statement->binds) {
      if (existing->position == bind->position && existing->name == bind->name) {
        HandleRegistry::Process().Free(existing.get(), kBindHandle);
        existing = nullptr;
      }
    }
    std::erase(statement->binds, nullptr);
    void* address = HandleRegistry::Process().Add(bind, stmtp);
    if (address == nullptr) return Fail(records, kBadArgument, "stmtp");
    statement->binds.push_back(std::move(bind));
    *bindpp = static_cast<OCIBind*>(address);
    return OCI_SUCCESS;
  });
}

}  // namespace

OCS_EXPORT sword ocs_OCIBindByPos(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp, ub4 position,
                                  void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                                  ub2* rcodep, ub4 maxarr_len, ub4* /*curelep*/, ub4 mode) {
  return MakeBind(stmtp, bindpp, errhp, valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len,
                  mode, [&](OcsBind& bind, OcsStatement&, DiagList& records) {
                    if (position == 0 || position > 65535) {
                      Fail(records, kBadArgument, "position");
                      return false;
                    }
                    bind.position = position;
                    return true;
                  });
}

OCS_EXPORT sword ocs_OCIBindByName(OCIStmt* stmtp, OCIBind** bindpp, OCIError* errhp,
                                   const OraText* placeholder, sb4 placeh_len, void* valuep,
                                   sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep,
                                   ub4 maxarr_len, ub4* /*curelep*/, ub4 mode) {
  return MakeBind(stmtp, bindpp, errhp, valuep, value_sz, dty, indp, alenp, rcodep, maxarr_len,
                  mode, [&](OcsBind& bind, OcsStatement& statement, DiagList& records) {
                    std::string name;
                    if (!TextToUtf8(statement.environment(), placeholder, placeh_len,
                                    "placeholder", name, records)) {
                      return false;
                    }
                    if (!name.empty() && name[0] == ':') name.erase(0, 1);
                    if (name.empty()) {
                      Fail(records, kBadArgument, "placeholder");
                      return false;
                    }
                    bind.name = std::move(name);
                    return true;
                  });
}

OCS_EXPORT sword ocs_OCIBindDynamic(OCIBind* bindp, OCIError* errhp, void* ictxp,
                                    OCICallbackInBind icbfp, void* octxp,
                                    OCICallbackOutBind ocbfp) {
  return Guarded([&]() -> sword {
    const auto bind = Find<OcsBind>(bindp, kBindHandle);
    const auto error = Find<OcsError>(errhp, kErrorHandle);
    if (bind == nullptr || error == nullptr) return OCI_INVALID_HANDLE;
    DiagList& records = error->diagnostics();
    records.Clear();
    if (!bind->data_at_exec) return Fail(records, kBadArgument, "bindp (not data at execution)");
    if (icbfp == nullptr) return Fail(records, kBadArgument, "icbfp");
    bind->in_context = ictxp;
    bind->in_callback = icbfp;
    bind->out_context = octxp;
    bind->out_callback = ocbfp;
    return OCI_SUCCESS;
  });
}

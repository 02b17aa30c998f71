// Prepared statements and cursors by name, and the exchange of their
// values through descriptors: parameters read in place at execute and
// open, fetched columns written in place, each within its entry's length.
// TEXT and BYTE values stream through the caller's locator functions;
// smart LOBs go through locators (mrv_smart_lob.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "nds/standin/core/statement.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/mrv/mrv_client.h"
#include "nds/standin/mrv/mrv_host_values.h"
#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrv_smart_lob.h"
#include "nds/standin/mrv/mrvc.h"

#define MRVC_EXPORT extern "C" __attribute__((visibility("default")))

static_assert(sizeof(mrvc_int8) == 12);
static_assert(offsetof(mrvc_sqlvar, data) == 8 && offsetof(mrvc_sqlvar, indicator) == 16);
static_assert(sizeof(mrvc_smart_locator) == 72);

namespace nds::standin::mrv {
namespace {

constexpr std::size_t kLargestText = 65535;
constexpr std::size_t kPiece = 32704;

// A prepared statement or a cursor under its name on one connection.
struct Named {
  std::string name;
  std::shared_ptr<Connection> connection;
  bool cursor = false;
  std::string text;                      // a prepared statement's, in UTF-8
  std::unique_ptr<Statement> statement;  // prepared; a cursor's once declared
  std::vector<uint32_t> row_lobs;        // smart LOBs the last fetch made
};

struct Registry {
  // Held for a whole call: the caller's locator functions run inside it.
  std::recursive_mutex mutex;
  std::map<int32_t, std::unique_ptr<Named>> by_id;
  int32_t next = 1;
};

Registry& Names() {
  static Registry registry;
  return registry;
}

Named* FindByName(const Connection& connection, std::string_view name, bool cursor) {
  for (auto& [id, named] : Names().by_id) {
    if (named->connection.get() == &connection && named->cursor == cursor &&
        named->name == name) {
      return named.get();
    }
  }
  return nullptr;
}

int32_t IdOf(const Named* named) {
  for (const auto& [id, entry] : Names().by_id) {
    if (entry.get() == named) return id;
  }
  return 0;
}

void FreeRowLobs(Named& named) {
  if (named.row_lobs.empty()) return;
  DiagList ignored;
  ConnectionCall call(*named.connection, ignored);
  if (call.entered()) {
    for (const uint32_t id : named.row_lobs) named.connection->lobs().Free(id, ignored);
  }
  named.row_lobs.clear();
}

void Erase(int32_t id) {
  auto found = Names().by_id.find(id);
  if (found == Names().by_id.end()) return;
  FreeRowLobs(*found->second);
  found->second->statement.reset();
  Names().by_id.erase(found);
}

Outcome BadArgument(DiagList& out, std::string_view what) {
  out.Add(MakeRecord(MrvProfile().bad_argument, what));
  return Outcome::kFailure;
}

// A DECIMAL, MONEY, DATE, DATETIME or INTERVAL refused: a length that
// names no type is a bad argument, a value that is none a conversion error.
Outcome HostValueFailed(const HostAnswer& answer, DiagList& out) {
  if (answer.status == HostStatus::kBadLength) return BadArgument(out, answer.what);
  out.Add(MakeRecord(MrvProfile().conversion_error, answer.what));
  return Outcome::kFailure;
}

// The named entry `id` as a prepared statement or a (declared) cursor.
Named* Lookup(int32_t id, bool cursor, DiagList& out) {
  const auto found = Names().by_id.find(id);
  if (found == Names().by_id.end() || found->second->cursor != cursor ||
      (cursor && found->second->statement == nullptr)) {
    out.Add(cursor ? MakeRecord(MrvProfile().unknown_cursor, std::to_string(id))
                   : MakeRecord(kNotPreparedCode, std::to_string(id)));
    return nullptr;
  }
  return found->second.get();
}

bool GoodDescriptor(const mrvc_sqlda* da) {
  if (da == nullptr) return true;
  return da->count >= 0 && (da->count == 0 || da->entries != nullptr);
}

std::span<mrvc_sqlvar> EntriesOf(mrvc_sqlda* da) {
  if (da == nullptr || da->count <= 0) return {};
  return {da->entries, static_cast<std::size_t>(da->count)};
}

// A TEXT or BYTE parameter read through the caller's functions: open for
// reading, reads up to the locator's size, close.
struct Pull {
  mrvc_user_locator* locator = nullptr;
  int64_t remaining = 0;
  bool opened = false;
  // Character data, collected to be converted into the database's code
  // set when whole (a piece may end inside a character); `refused` holds
  // the client's record when that set lacks one of its characters.
  const Connection* connection = nullptr;
  std::string text;
  DiagList refused;
};

bool PullPieceFrom(void* context, std::span<char> buffer, std::size_t& got, bool& done) {
  Pull& pull = *static_cast<Pull*>(context);
  mrvc_user_locator* locator = pull.locator;
  got = 0;
  if (!pull.opened) {
    locator->open_flags = MRVC_LOC_READ;
    if (locator->open(locator, MRVC_LOC_READ) != 0) return false;
    pull.opened = true;
  }
  if (pull.remaining > 0) {
    const auto want = static_cast<int32_t>(
        std::min<int64_t>(pull.remaining, static_cast<int64_t>(buffer.size())));
    const int32_t n = locator->read(locator, buffer.data(), want);
    if (n < 0 || n > want) return false;
    got = static_cast<std::size_t>(n);
    pull.remaining = n == 0 ? 0 : pull.remaining - n;
    if (pull.connection != nullptr) pull.text.append(buffer.data(), got);
  }
  if (pull.remaining == 0) {
    if (locator->close(locator) != 0) return false;
    done = true;
    if (pull.connection != nullptr &&
        !HostTextFitsDatabase(*pull.connection, pull.text, pull.refused)) {
      return false;
    }
  }
  return true;
}

// A statement's outcome once it has run with `pulls`: a value whose
// characters the database's code set lacks fails it with the client's
// conversion record alone, as the client refuses it before the server
// sees it.
Outcome AfterPulls(Outcome outcome, std::vector<Pull>& pulls, DiagList& out) {
  for (Pull& pull : pulls) {
    if (pull.refused.records().empty()) continue;
    out.Clear();
    for (const DiagRecord& record : pull.refused.records()) out.Add(record);
    return Outcome::kFailure;
  }
  return outcome;
}

bool GoodUserLocator(const mrvc_user_locator* locator, bool reading) {
  return locator != nullptr && locator->kind == MRVC_LOC_USER && locator->open != nullptr &&
         locator->close != nullptr &&
         (reading ? locator->read != nullptr : locator->write != nullptr) &&
         (locator->type == MRVC_LOC_BINARY || locator->type == MRVC_LOC_CHARACTER);
}

// Binds descriptor entry `entry` to marker `position`. `pull` and `lob`
// live until the statement has run.
Outcome BindEntry(Connection& connection, Statement& statement, std::size_t position,
                  const mrvc_sqlvar& entry, const std::string& charset, Pull& pull,
                  std::string& lob, DiagList& out) {
  Value value;
  HostText host_text;  // the text of a DECIMAL to INTERVAL value, until it is bound
  const bool is_null = entry.indicator != nullptr && *entry.indicator == -1;
  if (entry.data == nullptr || entry.length < 0) return BadArgument(out, "a descriptor entry");
  const char* data = static_cast<const char*>(entry.data);
  const auto length = static_cast<std::size_t>(entry.length);
  if (is_null) {
    if (entry.type == MRVC_HOST_LOCATOR) static_cast<mrvc_user_locator*>(entry.data)->indicator = -1;
    return statement.BindAt(position, value, out);
  }
  switch (entry.type) {
    case MRVC_HOST_CHAR:
    case MRVC_HOST_VARCHAR:
    case MRVC_HOST_LVARCHAR:
      value.type = ValueType::kText;
      value.bytes = {data, strnlen(data, length)};
      value.charset = charset;
      if (!HostTextFitsDatabase(connection, value.bytes, out)) return Outcome::kFailure;
      break;
    case MRVC_HOST_SMALLINT: {
      int16_t n;
      std::memcpy(&n, data, sizeof n);
      value = {.type = ValueType::kInteger, .integer = n};
      break;
    }
    case MRVC_HOST_INT:
    case MRVC_HOST_INTEGER: {
      int32_t n;
      std::memcpy(&n, data, sizeof n);
      value = {.type = ValueType::kInteger, .integer = n};
      break;
    }
    case MRVC_HOST_SMALLFLOAT: {
      float f;
      std::memcpy(&f, data, sizeof f);
      value = {.type = ValueType::kReal, .real = f};
      break;
    }
    case MRVC_HOST_FLOAT: {
      double d;
      std::memcpy(&d, data, sizeof d);
      value = {.type = ValueType::kReal, .real = d};
      break;
    }
    case MRVC_HOST_BOOLEAN:
      value = {.type = ValueType::kInteger, .integer = data[0] != 0 ? 1 : 0};
      break;
    case MRVC_HOST_INT8: {
      mrvc_int8 image;
      std::memcpy(&image, data, sizeof image);
      if (image.sign == 0) break;  // the null form
      const uint64_t magnitude = (uint64_t{image.high} << 32) | image.low;
      if (image.sign != 1 && image.sign != -1) return BadArgument(out, "an INT8 sign");
      if (magnitude > (image.sign == 1 ? uint64_t{INT64_MAX} : uint64_t{INT64_MAX} + 1)) {
        out.Add(MakeRecord(MrvProfile().conversion_error, "an INT8 beyond 64 bits"));
        return Outcome::kFailure;
      }
      value.type = ValueType::kInteger;
      value.integer = image.sign == 1 ? static_cast<int64_t>(magnitude)
                                      : static_cast<int64_t>(0 - magnitude);
      break;
    }
    case MRVC_HOST_FIXBINARY:
    case MRVC_HOST_VARBINARY:
      value.type = ValueType::kBinary;
      value.bytes = {data, length};
      break;
    case MRVC_HOST_DECIMAL:
    case MRVC_HOST_MONEY:
    case MRVC_HOST_DATE:
    case MRVC_HOST_DATETIME:
    case MRVC_HOST_INTERVAL: {
      const HostAnswer answer = HostValueToText(
          entry.type, entry.length, static_cast<const std::byte*>(entry.data), host_text);
      if (answer.status == HostStatus::kNull) break;  // the value's own null form
      if (answer.status != HostStatus::kOk) return HostValueFailed(answer, out);
      value.type = ValueType::kText;
      value.bytes = {host_text.bytes, host_text.size};
      break;
    }
    case MRVC_HOST_LOCATOR: {
      auto* locator = static_cast<mrvc_user_locator*>(entry.data);
      if (!GoodUserLocator(locator, true) || locator->size < 0) {
        return BadArgument(out, "a LOB locator");
      }
      if (locator->indicator == -1) break;
      pull.locator = locator;
      pull.remaining = locator->size;
      if (locator->type == MRVC_LOC_CHARACTER) pull.connection = &connection;
      value.type = ValueType::kPulled;
      value.pull = PullPieceFrom;
      value.context = &pull;
      value.character = locator->type == MRVC_LOC_CHARACTER;
      value.charset = charset;
      break;
    }
    case MRVC_HOST_SMART_LOB: {
      if (entry.xid != MRVC_XID_BLOB && entry.xid != MRVC_XID_CLOB) {
        return BadArgument(out, "a smart LOB's type");
      }
      ConnectionCall call(connection, out);
      if (!call.entered()) return Outcome::kFailure;
      uint32_t id = 0;
      LobKind kind = LobKind::kBinary;
      if (!SmartLocatorId(connection, *static_cast<const mrvc_smart_locator*>(entry.data), id,
                          out) ||
          connection.lobs().Collect(id, lob, kind, out) == Outcome::kFailure) {
        return Outcome::kFailure;
      }
      // A smart LOB's bytes are the database's own, as lo_read gives them:
      // no code set of the client's is applied to them either way.
      value.type = entry.xid == MRVC_XID_CLOB ? ValueType::kText : ValueType::kBinary;
      if (value.type == ValueType::kBinary && lob.empty()) value.type = ValueType::kEmptyLob;
      value.bytes = lob;
      break;
    }
    default: return BadArgument(out, "a host type");
  }
  return statement.BindAt(position, value, out);
}

// Binds every entry of `da` to the statement's markers; `pulls` and `lobs`
// keep what the binding points to until the statement has run.
Outcome BindAll(Connection& connection, Statement& statement, mrvc_sqlda* da,
                std::vector<Pull>& pulls, std::vector<std::string>& lobs, DiagList& out) {
  if (!GoodDescriptor(da)) return BadArgument(out, "the descriptor");
  const std::span<mrvc_sqlvar> entries = EntriesOf(da);
  if (entries.size() > statement.marker_count()) return BadArgument(out, "too many values");
  const std::string charset = ConnectionCharset(&connection);
  pulls.assign(entries.size(), Pull{});
  lobs.assign(entries.size(), std::string());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (BindEntry(connection, statement, i + 1, entries[i], charset, pulls[i], lobs[i], out) ==
        Outcome::kFailure) {
      return Outcome::kFailure;
    }
  }
  return Outcome::kSuccess;
}

// A fetched TEXT or BYTE value written through the caller's functions.
struct Push {
  mrvc_user_locator* locator = nullptr;
};

bool PushPieceTo(void* context, std::span<const char> piece) {
  mrvc_user_locator* locator = static_cast<Push*>(context)->locator;
  if (piece.empty()) return true;
  const auto size = static_cast<int32_t>(piece.size());
  return locator->write(locator, const_cast<char*>(piece.data()), size) == size;
}

// The bytes the last fetch on this thread wrote into each varying binary
// place, for Mrvc_VarLength.
std::map<const void*, int32_t>& VarLengths() {
  thread_local std::map<const void*, int32_t> lengths;
  return lengths;
}

void SetIndicator(const mrvc_sqlvar& entry, int64_t value) {
  if (entry.indicator != nullptr) {
    *entry.indicator = static_cast<int16_t>(std::clamp<int64_t>(value, -1, INT16_MAX));
  }
}

Outcome FetchLocator(Connection& connection, Statement& statement, int column,
                     const mrvc_sqlvar& entry, const std::string& charset, DiagList& out) {
  auto* locator = static_cast<mrvc_user_locator*>(entry.data);
  if (!GoodUserLocator(locator, false)) return BadArgument(out, "a LOB locator");
  (void)connection;
  locator->indicator = 0;
  locator->open_flags = MRVC_LOC_WRITE;
  if (locator->open(locator, MRVC_LOC_WRITE) != 0) {
    out.Add(MakeRecord(MrvProfile().piece_failed));
    return Outcome::kFailure;
  }
  Push push{locator};
  if (locator->type == MRVC_LOC_CHARACTER) {
    // Character data reaches the caller in its code set: whole characters,
    // so the value is converted before it is cut into pieces.
    std::string utf8;
    if (statement.PushColumn(
            column, kPiece,
            [](void* c, std::span<const char> p) {
              static_cast<std::string*>(c)->append(p.data(), p.size());
              return true;
            },
            &utf8, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    TextConverter converter;
    std::string local;
    if (!converter.Open(charset) || !converter.FromUtf8(utf8, local)) {
      out.Add(MakeRecord(MrvProfile().conversion_error, "a TEXT value"));
      return Outcome::kFailure;
    }
    for (std::size_t at = 0; at < local.size(); at += kPiece) {
      if (!PushPieceTo(&push, std::span(local).subspan(at, std::min(kPiece, local.size() - at)))) {
        out.Add(MakeRecord(MrvProfile().piece_failed));
        return Outcome::kFailure;
      }
    }
  } else if (statement.PushColumn(column, kPiece, PushPieceTo, &push, out) ==
             Outcome::kFailure) {
    return Outcome::kFailure;
  }
  if (locator->close(locator) != 0) {
    out.Add(MakeRecord(MrvProfile().piece_failed));
    return Outcome::kFailure;
  }
  return Outcome::kSuccess;
}

Outcome FetchSmartLob(Named& cursor, int column, const mrvc_sqlvar& entry, DiagList& out) {
  std::string bytes;
  if (cursor.statement->PushColumn(
          column, kPiece,
          [](void* c, std::span<const char> p) {
            static_cast<std::string*>(c)->append(p.data(), p.size());
            return true;
          },
          &bytes, out) == Outcome::kFailure) {
    return Outcome::kFailure;
  }
  Connection& connection = *cursor.connection;
  ConnectionCall call(connection, out);
  if (!call.entered()) return Outcome::kFailure;
  uint32_t id = 0;
  if (MakeSmartLob(connection, bytes, *static_cast<mrvc_smart_locator*>(entry.data), id, out) ==
      Outcome::kFailure) {
    return Outcome::kFailure;
  }
  cursor.row_lobs.push_back(id);
  return Outcome::kSuccess;
}

// A DECIMAL, MONEY, DATE, DATETIME or INTERVAL column from its stored text
// into the entry's row form.
Outcome FetchHostValue(Statement& statement, int column, const mrvc_sqlvar& entry,
                       DiagList& out) {
  HostText text;
  const FetchTarget target{
      IsDecimalHostType(entry.type) ? TargetType::kDecimalText : TargetType::kText,
      {reinterpret_cast<std::byte*>(text.bytes), sizeof text.bytes},
      {}};
  FetchResult result;
  if (statement.GetColumn(column, target, result, out) == Outcome::kFailure) {
    return Outcome::kFailure;
  }
  if (result.truncated) {
    return HostValueFailed({HostStatus::kNotValue, "a stored value longer than any of its type"},
                           out);
  }
  text.size = strnlen(text.bytes, sizeof text.bytes);
  const HostAnswer answer = HostValueFromText(entry.type, entry.length, text.view(),
                                              static_cast<std::byte*>(entry.data));
  if (answer.status != HostStatus::kOk) return HostValueFailed(answer, out);
  return Outcome::kSuccess;
}

// Writes column `column` of the cursor's row into `entry`.
Outcome FetchEntry(Named& cursor, int column, const mrvc_sqlvar& entry, const std::string& charset,
                   DiagList& out) {
  Statement& statement = *cursor.statement;
  if (entry.data == nullptr || entry.length < 0) return BadArgument(out, "a descriptor entry");
  auto* data = static_cast<std::byte*>(entry.data);
  const auto length = static_cast<std::size_t>(entry.length);
  if (statement.ColumnIsNull(column)) {
    SetIndicator(entry, -1);
    if (entry.type == MRVC_HOST_INT8) {
      mrvc_int8 image{};
      std::memcpy(data, &image, sizeof image);
    } else if (entry.type == MRVC_HOST_LOCATOR) {
      static_cast<mrvc_user_locator*>(entry.data)->indicator = -1;
    } else if (entry.type == MRVC_HOST_VARBINARY) {
      VarLengths()[entry.data] = 0;
    } else if (IsHostValueType(entry.type)) {
      const HostAnswer answer = PutHostNull(entry.type, entry.length, data);
      if (answer.status != HostStatus::kOk) return HostValueFailed(answer, out);
    }
    return Outcome::kSuccess;
  }
  SetIndicator(entry, 0);
  FetchTarget target;
  target.charset = charset;
  target.buffer = {data, length};
  FetchResult result;
  switch (entry.type) {
    case MRVC_HOST_CHAR:
      if (length < 1) return BadArgument(out, "a CHAR length");
      target.type = TargetType::kPaddedText;
      target.buffer = {data, length - 1};
      break;
    case MRVC_HOST_VARCHAR:
    case MRVC_HOST_LVARCHAR:
      if (length < 1) return BadArgument(out, "a VARCHAR length");
      target.type = TargetType::kText;
      break;
    case MRVC_HOST_SMALLINT: target = {TargetType::kInt16, {data, sizeof(int16_t)}, {}}; break;
    case MRVC_HOST_INT:
    case MRVC_HOST_INTEGER: target = {TargetType::kInt32, {data, sizeof(int32_t)}, {}}; break;
    case MRVC_HOST_SMALLFLOAT: target = {TargetType::kFloat, {data, sizeof(float)}, {}}; break;
    case MRVC_HOST_FLOAT: target = {TargetType::kDouble, {data, sizeof(double)}, {}}; break;
    case MRVC_HOST_FIXBINARY:
    case MRVC_HOST_VARBINARY: target.type = TargetType::kBinary; break;
    case MRVC_HOST_BOOLEAN:
    case MRVC_HOST_INT8: {
      int64_t n = 0;
      const FetchTarget wide{TargetType::kInt64, {reinterpret_cast<std::byte*>(&n), sizeof n}, {}};
      if (statement.GetColumn(column, wide, result, out) == Outcome::kFailure) {
        return Outcome::kFailure;
      }
      if (entry.type == MRVC_HOST_BOOLEAN) {
        data[0] = std::byte{n != 0};
        return Outcome::kSuccess;
      }
      const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
      const mrvc_int8 image{static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32),
                            static_cast<int16_t>(n < 0 ? -1 : 1), 0};
      std::memcpy(data, &image, sizeof image);
      return Outcome::kSuccess;
    }
    case MRVC_HOST_LOCATOR:
      return FetchLocator(*cursor.connection, statement, column, entry, charset, out);
    case MRVC_HOST_SMART_LOB: return FetchSmartLob(cursor, column, entry, out);
    case MRVC_HOST_DECIMAL:
    case MRVC_HOST_MONEY:
    case MRVC_HOST_DATE:
    case MRVC_HOST_DATETIME:
    case MRVC_HOST_INTERVAL: return FetchHostValue(statement, column, entry, out);
    default: return BadArgument(out, "a host type");
  }
  if (statement.GetColumn(column, target, result, out) == Outcome::kFailure) {
    return Outcome::kFailure;
  }
  if (entry.type == MRVC_HOST_CHAR) {
    data[length - 1] = std::byte{0};
  } else if (entry.type == MRVC_HOST_FIXBINARY || entry.type == MRVC_HOST_VARBINARY) {
    const auto got = static_cast<std::size_t>(std::min<int64_t>(result.full_length,
                                                                static_cast<int64_t>(length)));
    if (entry.type == MRVC_HOST_FIXBINARY) std::memset(data + got, 0, length - got);
    else VarLengths()[entry.data] = static_cast<int32_t>(got);
  }
  if (result.truncated) SetIndicator(entry, result.full_length);
  return Outcome::kSuccess;
}

// Runs every part of a prepared statement; rows and "not found" into `notes`.
Outcome RunPrepared(Named& named, CallNotes& notes, DiagList& out) {
  Statement& statement = *named.statement;
  Outcome outcome = statement.Execute(out);
  if (outcome == Outcome::kFailure) return outcome;
  int64_t rows = statement.row_count();
  bool more = true;
  while (more) {
    if (statement.MoreResults(more, out) == Outcome::kFailure) return Outcome::kFailure;
    if (more) rows = statement.row_count();
  }
  notes.not_found = rows == 0 && ChangesRows(named.text);
  notes.rows = rows > 0 ? rows : 0;
  return OutcomeOf(out);
}

bool ZeroReserved(std::initializer_list<int32_t> words) {
  return std::all_of(words.begin(), words.end(), [](int32_t w) { return w == 0; });
}

std::string_view NameOf(const char* name, bool& good) {
  const std::size_t length = name != nullptr ? strnlen(name, 129) : 0;
  good = length > 0 && length <= 128;
  return good ? std::string_view(name, length) : std::string_view();
}

}  // namespace
}  // namespace nds::standin::mrv

using namespace nds::standin;
using namespace nds::standin::mrv;

MRVC_EXPORT void Mrvc_Prepare(int32_t version, const char* name, const char* text,
                              int32_t reserved1, int32_t reserved2, int32_t reserved3,
                              int32_t reserved4, int32_t reserved5) {
  RunCall("PREPARE", [&](DiagList& out, CallNotes&) {
    bool good_name = false;
    const std::string_view statement_name = NameOf(name, good_name);
    const std::size_t text_length = text != nullptr ? strnlen(text, kLargestText + 1) : 0;
    if (version != MRVC_VERSION || !good_name || text == nullptr || text_length > kLargestText ||
        reserved3 != -1 || !ZeroReserved({reserved1, reserved2, reserved4, reserved5})) {
      return BadArgument(out, "prepare");
    }
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    TextConverter converter;
    std::string utf8;
    const std::string charset = ConnectionCharset(connection.get());
    if (!converter.Open(charset)) {
      out.Add(MakeRecord(MrvProfile().unknown_charset, charset));
      return Outcome::kFailure;
    }
    if (!converter.ToUtf8({text, text_length}, utf8)) {
      out.Add(MakeRecord(MrvProfile().conversion_error, "the statement text"));
      return Outcome::kFailure;
    }
    if (!FitsDatabaseCharset(*connection, utf8, "the statement text", out)) {
      return Outcome::kFailure;
    }
    std::lock_guard lock(Names().mutex);
    auto named = std::make_unique<Named>();
    named->name = statement_name;
    named->connection = connection;
    named->text = utf8;
    named->statement = Statement::Create(*connection, "", out);
    if (named->statement == nullptr ||
        named->statement->Prepare(utf8, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    // A new prepare under a name in use replaces the old statement.
    if (Named* old = FindByName(*connection, statement_name, false)) Erase(IdOf(old));
    Registry& names = Names();
    names.by_id.emplace(names.next++, std::move(named));
    return OutcomeOf(out);
  });
}

MRVC_EXPORT int32_t Mrvc_LocateName(int32_t version, const char* name, int32_t kind) {
  int32_t id = 0;
  RunCall("LOCATE", [&](DiagList& out, CallNotes&) {
    bool good_name = false;
    const std::string_view wanted = NameOf(name, good_name);
    if (version != MRVC_VERSION || !good_name) return BadArgument(out, "locate name");
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    std::lock_guard lock(Names().mutex);
    Named* found = nullptr;
    switch (kind) {
      case MRVC_NAME_DECLARE:
        found = FindByName(*connection, wanted, true);
        if (found == nullptr) {
          auto named = std::make_unique<Named>();
          named->name = wanted;
          named->connection = connection;
          named->cursor = true;
          found = named.get();
          Names().by_id.emplace(Names().next++, std::move(named));
        }
        break;
      case MRVC_NAME_CURSOR_SOURCE:
      case MRVC_NAME_EXECUTE: found = FindByName(*connection, wanted, false); break;
      case MRVC_NAME_CURSOR:
        found = FindByName(*connection, wanted, true);
        if (found != nullptr && found->statement == nullptr) found = nullptr;
        break;
      case MRVC_NAME_FREE:
        found = FindByName(*connection, wanted, true);
        if (found == nullptr) found = FindByName(*connection, wanted, false);
        break;
      default: return BadArgument(out, "the kind of name");
    }
    if (found == nullptr) {
      const bool cursor = kind == MRVC_NAME_CURSOR;
      out.Add(cursor ? MakeRecord(MrvProfile().unknown_cursor, wanted)
                     : MakeRecord(kNotPreparedCode, wanted));
      return Outcome::kFailure;
    }
    id = IdOf(found);
    return Outcome::kSuccess;
  });
  return id;
}

MRVC_EXPORT void Mrvc_Execute(int32_t version, int32_t statement, mrvc_sqlda* in,
                              int32_t reserved1, int32_t reserved2, int32_t reserved3,
                              int32_t reserved4, int32_t reserved5, int32_t reserved6) {
  RunCall("EXECUTE", [&](DiagList& out, CallNotes& notes) {
    if (version != MRVC_VERSION ||
        !ZeroReserved({reserved1, reserved2, reserved3, reserved4, reserved5, reserved6})) {
      return BadArgument(out, "execute");
    }
    std::lock_guard lock(Names().mutex);
    Named* named = Lookup(statement, false, out);
    if (named == nullptr) return Outcome::kFailure;
    std::vector<Pull> pulls;
    std::vector<std::string> lobs;
    if (BindAll(*named->connection, *named->statement, in, pulls, lobs, out) ==
        Outcome::kFailure) {
      return Outcome::kFailure;
    }
    return AfterPulls(RunPrepared(*named, notes, out), pulls, out);
  });
}

MRVC_EXPORT void Mrvc_DeclareCursor(int32_t version, int32_t cursor, const char* cursor_name,
                                    int32_t statement, int32_t option, int32_t reserved) {
  RunCall("DECLARE", [&](DiagList& out, CallNotes&) {
    bool good_name = false;
    const std::string_view name = NameOf(cursor_name, good_name);
    if (version != MRVC_VERSION || !good_name || reserved != 0 ||
        (option & ~MRVC_CURSOR_HOLD) != 0) {
      return BadArgument(out, "declare cursor");
    }
    std::lock_guard lock(Names().mutex);
    const auto found = Names().by_id.find(cursor);
    Named* source = Lookup(statement, false, out);
    if (source == nullptr) return Outcome::kFailure;
    if (found == Names().by_id.end() || !found->second->cursor || found->second->name != name ||
        found->second->connection != source->connection) {
      out.Add(MakeRecord(MrvProfile().unknown_cursor, name));
      return Outcome::kFailure;
    }
    Named& named = *found->second;
    // Declared again: the old cursor goes first, so its name is free.
    FreeRowLobs(named);
    named.statement.reset();
    named.text = source->text;
    std::unique_ptr<Statement> core = Statement::Create(*named.connection, name, out);
    if (core == nullptr || core->Prepare(source->text, out) == Outcome::kFailure) {
      return Outcome::kFailure;
    }
    core->set_with_hold((option & MRVC_CURSOR_HOLD) != 0);
    named.statement = std::move(core);
    return OutcomeOf(out);
  });
}

MRVC_EXPORT void Mrvc_OpenCursor(int32_t version, int32_t cursor, mrvc_sqlda* in,
                                 int32_t reserved1, int32_t reserved2, int32_t with_descriptor,
                                 int32_t reserved3) {
  RunCall("OPEN", [&](DiagList& out, CallNotes&) {
    if (version != MRVC_VERSION || !ZeroReserved({reserved1, reserved2, reserved3}) ||
        with_descriptor != (in != nullptr ? 1 : 0)) {
      return BadArgument(out, "open cursor");
    }
    std::lock_guard lock(Names().mutex);
    Named* named = Lookup(cursor, true, out);
    if (named == nullptr) return Outcome::kFailure;
    FreeRowLobs(*named);
    named->statement->CloseResult();
    std::vector<Pull> pulls;
    std::vector<std::string> lobs;
    if (BindAll(*named->connection, *named->statement, in, pulls, lobs, out) ==
        Outcome::kFailure) {
      return Outcome::kFailure;
    }
    return AfterPulls(named->statement->Execute(out), pulls, out);
  });
}

MRVC_EXPORT void Mrvc_Fetch(int32_t version, int32_t cursor, int32_t reserved1, mrvc_sqlda* row,
                            int32_t reserved2, const mrvc_fetch_request* fetch) {
  RunCall("FETCH", [&](DiagList& out, CallNotes& notes) {
    if (version != MRVC_VERSION || !ZeroReserved({reserved1, reserved2}) || fetch == nullptr ||
        fetch->scroll != 0 || fetch->direction != 1 || fetch->position != 0 ||
        !GoodDescriptor(row)) {
      return BadArgument(out, "fetch");
    }
    std::lock_guard lock(Names().mutex);
    Named* named = Lookup(cursor, true, out);
    if (named == nullptr) return Outcome::kFailure;
    FreeRowLobs(*named);
    Statement& statement = *named->statement;
    bool on_row = false;
    if (statement.Fetch(on_row, out) == Outcome::kFailure) return Outcome::kFailure;
    if (!on_row) {
      notes.not_found = true;
      return Outcome::kSuccess;
    }
    const std::span<mrvc_sqlvar> entries = EntriesOf(row);
    if (static_cast<int>(entries.size()) > statement.column_count()) {
      return BadArgument(out, "more entries than columns");
    }
    const std::string charset = ConnectionCharset(named->connection.get());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (FetchEntry(*named, static_cast<int>(i), entries[i], charset, out) ==
          Outcome::kFailure) {
        return Outcome::kFailure;
      }
    }
    notes.rows = 1;
    // A value cut to its place is a warning only: the row is delivered.
    return OutcomeOf(out) == Outcome::kFailure ? Outcome::kFailure : Outcome::kSuccess;
  });
}

MRVC_EXPORT void Mrvc_CloseCursor(int32_t version, int32_t cursor) {
  RunCall("CLOSE", [&](DiagList& out, CallNotes&) {
    if (version != MRVC_VERSION) return BadArgument(out, "close cursor");
    std::lock_guard lock(Names().mutex);
    Named* named = Lookup(cursor, true, out);
    if (named == nullptr) return Outcome::kFailure;
    FreeRowLobs(*named);
    named->statement->CloseResult();
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT void Mrvc_Free(int32_t version, int32_t identifier) {
  RunCall("FREE", [&](DiagList& out, CallNotes&) {
    if (version != MRVC_VERSION) return BadArgument(out, "free");
    std::lock_guard lock(Names().mutex);
    if (Names().by_id.find(identifier) == Names().by_id.end()) {
      out.Add(MakeRecord(kNotPreparedCode, std::to_string(identifier)));
      return Outcome::kFailure;
    }
    Erase(identifier);
    return Outcome::kSuccess;
  });
}

MRVC_EXPORT int32_t Mrvc_VarLength(void* const* value) {
  if (value == nullptr) return -1;
  const auto& lengths = VarLengths();
  const auto found = lengths.find(*value);
  return found == lengths.end() ? -1 : found->second;
}

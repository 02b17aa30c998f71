// Bound columns and the fetch: ct_bind keeps the caller's buffer for a
// column of the open row result; ct_fetch reads the next row into every
// bound buffer, with its length and indicator.
#include <string.h>

#include <algorithm>
#include <string>

#include "nds/standin/ct/ct_call.h"
#include "nds/standin/ct/ct_images.h"

namespace nds::standin::ct {
namespace {

// The core's target for a bound column, and the bytes it may write. A
// tiny integer or bit is read as 16 bits and checked into its byte.
bool TargetOf(const BoundColumn& column, TargetType& type, std::size_t& size) {
  switch (column.datatype) {
    case CS_CHAR_TYPE:
      type = column.format == CS_FMT_NULLTERM  ? TargetType::kText
             : column.format == CS_FMT_PADBLANK ? TargetType::kPaddedText
                                                : TargetType::kTextUnterminated;
      size = static_cast<std::size_t>(column.maxlength);
      return true;
    case CS_BINARY_TYPE:
      type = TargetType::kBinary;
      size = static_cast<std::size_t>(column.maxlength);
      return true;
    case CS_UNICHAR_TYPE:
      // UTF-16 in host order, never terminated.
      type = TargetType::kTextUnterminated;
      size = static_cast<std::size_t>(column.maxlength);
      return true;
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE:
    case CS_SMALLINT_TYPE:
      type = TargetType::kInt16;
      size = sizeof(CS_SMALLINT);
      return true;
    case CS_INT_TYPE:
    case CS_USMALLINT_TYPE:
      type = TargetType::kInt32;
      size = sizeof(CS_INT);
      return true;
    case CS_UINT_TYPE:
      type = TargetType::kInt64;
      size = sizeof(int64_t);
      return true;
    case CS_REAL_TYPE:
      type = TargetType::kFloat;
      size = sizeof(float);
      return true;
    case CS_FLOAT_TYPE:
      type = TargetType::kDouble;
      size = sizeof(double);
      return true;
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE:
    case CS_DATE_TYPE:
    case CS_TIME_TYPE:
      type = TargetType::kTimestamp;
      size = ImageSize(column.datatype, 0);
      return true;
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE:
    case CS_DECIMAL_TYPE:
      type = TargetType::kDecimalText;
      size = ImageSize(column.datatype, column.precision);
      return size > 0;
    default:
      return false;
  }
}

// Pieces of a column read whole for ct_get_data.
constexpr std::size_t kPiece = 32768;

bool Append(void* context, std::span<const char> piece) {
  static_cast<std::string*>(context)->append(piece.data(), piece.size());
  return true;
}

// The integer types read into a wider scratch value and checked into
// their range: the bytes of the caller's buffer and the range.
struct NarrowRange {
  std::size_t bytes;
  int64_t lowest, highest;
};
bool Narrowed(CS_INT datatype, NarrowRange& range) {
  switch (datatype) {
    case CS_TINYINT_TYPE: range = {sizeof(CS_TINYINT), 0, UINT8_MAX}; return true;
    case CS_BIT_TYPE: range = {sizeof(CS_TINYINT), 0, 1}; return true;
    case CS_USMALLINT_TYPE: range = {sizeof(CS_USMALLINT), 0, UINT16_MAX}; return true;
    case CS_UINT_TYPE: range = {sizeof(CS_UINT), 0, UINT32_MAX}; return true;
    default: return false;
  }
}
// The integer of `size` bytes the core wrote into `scratch`.
int64_t ScratchValue(const std::byte* scratch, std::size_t size) {
  int16_t v16;
  int32_t v32;
  int64_t v64;
  switch (size) {
    case sizeof v16: memcpy(&v16, scratch, size); return v16;
    case sizeof v32: memcpy(&v32, scratch, size); return v32;
    default: memcpy(&v64, scratch, sizeof v64); return v64;
  }
}

void Refused(int index, const BoundColumn& column, DiagList& out) {
  // What could not be converted is the client's failure of this row, not
  // a server message.
  out.Add(MakeRecord(kFetchFailedValue, std::to_string(index + 1)));
  if (column.copied != nullptr) *column.copied = 0;
  if (column.indicator != nullptr) *column.indicator = -1;
}

// Reads column `index` into a date, money or decimal image: the core
// gives a timestamp or the number's text, converted here. False when the
// value was cut or did not fit.
bool FetchImage(Statement& statement, int index, const BoundColumn& column, DiagList& out) {
  TargetType type;
  std::size_t size = 0;
  TargetOf(column, type, size);
  TimestampRecord stamp{};
  char digits[96];
  const std::span<std::byte> scratch =
      type == TargetType::kTimestamp ? std::as_writable_bytes(std::span(&stamp, 1))
                                     : std::as_writable_bytes(std::span(digits));
  FetchResult result;
  DiagList core;
  if (statement.GetColumn(index, {.type = type, .buffer = scratch}, result, core) !=
          Outcome::kSuccess ||
      result.truncated) {
    Refused(index, column, out);
    return false;
  }
  if (result.is_null) {
    if (column.copied != nullptr) *column.copied = 0;
    if (column.indicator != nullptr) *column.indicator = -1;
    return true;
  }
  const std::span image(static_cast<uint8_t*>(column.buffer), size);
  const ImageFit fit =
      type == TargetType::kTimestamp
          ? TimestampToImage(column.datatype, stamp, image)
          : DecimalTextToImage(column.datatype, digits, column.precision, column.scale, image);
  if (fit != ImageFit::kExact) {
    Refused(index, column, out);
    return false;
  }
  if (column.copied != nullptr) *column.copied = static_cast<CS_INT>(size);
  if (column.indicator != nullptr) *column.indicator = 0;
  return true;
}

// Reads column `index` into its buffer; false when the value was cut or
// not converted (the client's message is in `out`).
bool FetchColumn(Statement& statement, int index, const BoundColumn& column, DiagList& out) {
  if (IsImageType(column.datatype)) return FetchImage(statement, index, column, out);
  TargetType type;
  std::size_t size = 0;
  TargetOf(column, type, size);
  NarrowRange range{};
  const bool narrowed = Narrowed(column.datatype, range);
  std::byte scratch[sizeof(int64_t)];
  std::span<std::byte> buffer = narrowed
                                    ? std::span(scratch, size)
                                    : std::span(static_cast<std::byte*>(column.buffer), size);
  FetchResult result;
  DiagList core;
  const std::string_view charset = column.datatype == CS_UNICHAR_TYPE ? kUnicharSet : "";
  const Outcome outcome = statement.GetColumn(
      index, {.type = type, .buffer = buffer, .charset = charset}, result, core);
  bool fits = outcome != Outcome::kFailure;
  if (fits && !result.is_null && narrowed) {
    const int64_t value = ScratchValue(scratch, size);
    fits = value >= range.lowest && value <= range.highest;
    if (fits) memcpy(column.buffer, &value, range.bytes);
  }
  if (!fits) {
    Refused(index, column, out);
    return false;
  }
  for (const DiagRecord& record : core.records()) out.Add(record);
  const int64_t full = result.full_length;
  // A terminated text's length counts its NUL.
  const bool terminated = column.datatype == CS_CHAR_TYPE && column.format == CS_FMT_NULLTERM;
  const CS_INT written = result.is_null     ? 0
                         : result.truncated ? static_cast<CS_INT>(size)
                         : narrowed ? static_cast<CS_INT>(range.bytes)
                                    : static_cast<CS_INT>(full + (terminated ? 1 : 0));
  if (column.copied != nullptr) *column.copied = written;
  if (column.indicator != nullptr) {
    *column.indicator = result.is_null     ? CS_SMALLINT{-1}
                        : result.truncated ? static_cast<CS_SMALLINT>(full > INT16_MAX ? INT16_MAX
                                                                                       : full)
                                           : CS_SMALLINT{0};
  }
  return !result.truncated;
}

}  // namespace
}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_bind(CS_COMMAND* handle, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer,
                       CS_INT* copied, CS_SMALLINT* indicator) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (command.step != ResultStep::kRowsOpen) {
      out.Add(MakeRecord(kOutOfOrder, "no row result is open"));
      return CS_FAIL;
    }
    if (item < 1 || item > command.active->column_count()) {
      out.Add(MakeRecord(kBadArgument, "the item"));
      return CS_FAIL;
    }
    if (format == nullptr || buffer == nullptr) {
      out.Add(MakeRecord(kBadArgument, format == nullptr ? "the format" : "the buffer"));
      return CS_FAIL;
    }
    BoundColumn column{.bound = true,
                       .datatype = format->datatype,
                       .format = format->format,
                       .maxlength = format->maxlength,
                       .precision = format->precision,
                       .scale = format->scale,
                       .buffer = buffer,
                       .copied = copied,
                       .indicator = indicator};
    TargetType type;
    std::size_t size = 0;
    if (!TargetOf(column, type, size)) {
      out.Add(MakeRecord(kUnsupported, std::to_string(format->datatype)));
      return CS_FAIL;
    }
    const bool sized = format->datatype == CS_CHAR_TYPE || format->datatype == CS_BINARY_TYPE ||
                       format->datatype == CS_UNICHAR_TYPE;
    if (sized && format->maxlength <= 0) {
      out.Add(MakeRecord(kBadArgument, "the maximum length"));
      return CS_FAIL;
    }
    const auto index = static_cast<std::size_t>(item - 1);
    if (command.columns.size() <= index) command.columns.resize(index + 1);
    command.columns[index] = column;
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_fetch(CS_COMMAND* handle, CS_INT type, CS_INT offset, CS_INT option,
                        CS_INT* rows_read) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (rows_read != nullptr) *rows_read = 0;
    if (type != CS_UNUSED || offset != CS_UNUSED || option != CS_UNUSED) {
      out.Add(MakeRecord(kBadArgument, "the fetch type"));
      return CS_FAIL;
    }
    if (command.step != ResultStep::kRowsOpen) {
      out.Add(MakeRecord(kOutOfOrder, "no row result is open"));
      return CS_FAIL;
    }
    Statement& statement = *command.active;
    bool row = false;
    if (statement.Fetch(row, out) == Outcome::kFailure) return CS_FAIL;
    if (!row) {
      command.step = ResultStep::kDone;
      return CS_END_DATA;
    }
    ++command.row_count;
    if (rows_read != nullptr) *rows_read = 1;
    command.got_item = 0;
    command.got_offset = 0;
    bool whole = true;
    for (std::size_t i = 0; i < command.columns.size(); ++i) {
      if (!command.columns[i].bound) continue;
      if (!FetchColumn(statement, static_cast<int>(i), command.columns[i], out)) whole = false;
    }
    return whole ? CS_SUCCEED : CS_ROW_FAIL;
  });
}

CTS_EXPORT cts_ct_get_data(CS_COMMAND* handle, CS_INT item, CS_VOID* buffer, CS_INT buflen,
                           CS_INT* outlen) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (outlen != nullptr) *outlen = 0;
    if (command.step != ResultStep::kRowsOpen || !command.active->on_row()) {
      out.Add(MakeRecord(kOutOfOrder, "no row was fetched"));
      return CS_FAIL;
    }
    Statement& statement = *command.active;
    // Bound columns are read by the fetch; the rest only forward.
    const auto last_bound = static_cast<CS_INT>(command.columns.size());
    if (item <= last_bound || item < command.got_item || item > statement.column_count()) {
      out.Add(MakeRecord(kBadArgument, "the item"));
      return CS_FAIL;
    }
    if (buflen < 0 || (buffer == nullptr && buflen > 0)) {
      out.Add(MakeRecord(kBadArgument, "the buffer"));
      return CS_FAIL;
    }
    if (item != command.got_item) {
      command.got_bytes.clear();
      command.got_offset = 0;
      if (statement.PushColumn(item - 1, kPiece, Append, &command.got_bytes, out) ==
          Outcome::kFailure) {
        return CS_FAIL;
      }
      command.got_item = item;
    }
    const std::size_t left = command.got_bytes.size() - command.got_offset;
    const std::size_t n = std::min(left, static_cast<std::size_t>(buflen));
    if (n > 0) memcpy(buffer, command.got_bytes.data() + command.got_offset, n);
    command.got_offset += n;
    if (outlen != nullptr) *outlen = static_cast<CS_INT>(n);
    if (command.got_offset < command.got_bytes.size()) return CS_SUCCEED;
    return item == statement.column_count() ? CS_END_DATA : CS_END_ITEM;
  });
}

// The values a stand-in hands to the core and asks back from it: a typed
// value bound to a marker, and the caller's buffer that a column is
// converted into, with what came of the conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nds::standin {

enum class ValueType : uint8_t {
  kNull,
  kInteger,  // every integer width, widened
  kReal,     // float and double
  kText,     // in `charset`, converted to UTF-8 when bound
  kBinary,
  kEmptyLob,  // a LOB of no bytes, stored as an empty BLOB
  kRowId,     // a row id, stored as an integer
  kLocator,   // `integer` is a LOB locator: the row takes its value at execute
  kPulled,    // data at execution: pieces pulled from `pull` at execute
};

// A caller's function that gives a LOB's next piece into `buffer`; `got`
// says how many bytes, `done` that it was the last. False: it failed.
using PullPiece = bool (*)(void* context, std::span<char> buffer, std::size_t& got, bool& done);
// A caller's function that takes a fetched LOB's next piece. False: it
// failed.
using PushPiece = bool (*)(void* context, std::span<const char> piece);

// A bound value. The bytes are copied at the bind: the caller's buffer may
// change at once.
struct Value {
  ValueType type = ValueType::kNull;
  int64_t integer = 0;
  double real = 0;
  std::span<const char> bytes{};
  std::string_view charset{};  // text only; empty: UTF-8
  // kPulled only: the function, its context, and whether the pieces are
  // character data (in `charset`) rather than binary.
  PullPiece pull = nullptr;
  void* context = nullptr;
  bool character = false;
};

// What a column is converted to.
enum class TargetType : uint8_t {
  kInt16,
  kInt32,
  kInt64,
  kFloat,
  kDouble,
  kDecimalText,       // a number as text, NUL-terminated
  kText,              // NUL-terminated, in `charset`
  kTextUnterminated,  // no terminator
  kPaddedText,        // blank-padded to the whole buffer, no terminator
  kBinary,
  kDate,       // DateRecord
  kTimestamp,  // TimestampRecord; a time of day alone reads as one of 1900-01-01
};

struct DateRecord {
  int16_t year;
  uint16_t month;
  uint16_t day;
};

struct TimestampRecord {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;  // nanoseconds
};

// The caller's buffer: the core writes at most `buffer.size()` bytes.
struct FetchTarget {
  TargetType type = TargetType::kText;
  std::span<std::byte> buffer{};
  std::string_view charset{};  // text only; empty: UTF-8
};

struct FetchResult {
  bool is_null = false;
  // The value's whole length in the target's form (bytes), also when it
  // was cut; for fixed-size targets their size.
  int64_t full_length = 0;
  bool truncated = false;
};

}  // namespace nds::standin

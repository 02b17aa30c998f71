// Rows: columns bound for every fetch, the fetch, and SQLGetData, which
// hands a character, double-byte or binary value out in pieces of the
// caller's buffer.
#include <cstring>

#include "nds/standin/core/declared_limits.h"
#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_calendar.h"
#include "nds/standin/kz4/kzs_statement.h"
#include "nds/standin/kz4/output_text.h"

namespace nds::standin::kz4 {
namespace {

// The core's form of a C type; false for a type this client does not take.
bool TargetOf(KZSSMALLINT c_type, bool terminate, TargetType& type, std::size_t& fixed_size) {
  fixed_size = 0;
  switch (c_type) {
    case KZS_C_CHAR: type = terminate ? TargetType::kText : TargetType::kTextUnterminated; return true;
    // Its two-byte terminator is the caller's: the core's is one byte.
    case KZS_C_DBCHAR: type = TargetType::kTextUnterminated; return true;
    case KZS_C_BINARY: type = TargetType::kBinary; return true;
    case KZS_C_SHORT: type = TargetType::kInt16; fixed_size = 2; return true;
    case KZS_C_LONG:
    case KZS_C_SLONG: type = TargetType::kInt32; fixed_size = 4; return true;
    case KZS_C_SBIGINT: type = TargetType::kInt64; fixed_size = 8; return true;
    case KZS_C_FLOAT: type = TargetType::kFloat; fixed_size = 4; return true;
    case KZS_C_DOUBLE: type = TargetType::kDouble; fixed_size = 8; return true;
    case KZS_C_DATE: type = TargetType::kDate; fixed_size = sizeof(KZS_DATE_STRUCT); return true;
    case KZS_C_TYPE_TIMESTAMP: type = TargetType::kTimestamp; fixed_size = sizeof(KZS_TIMESTAMP_STRUCT); return true;
    // The core has no time of day: its stored text is read and parsed here
    // (GetTime).
    case KZS_C_TYPE_TIME: type = TargetType::kTextUnterminated; fixed_size = sizeof(KZS_TIME_STRUCT); return true;
    default: return false;
  }
}

// A NULL needs an indicator to say so.
KZSRETURN RefuseNullWithoutIndicator(DiagList& out) {
  out.Add(MakeRecord(kBadAttributeValue, "a NULL without an indicator"));
  return KZS_ERROR;
}

// Column `column` as a TIME, from its stored "HH:MM:SS".
KZSRETURN GetTime(KzsStatement& handle, int column, void* buffer, KZSLEN* indicator,
                  DiagList& out) {
  CalendarText text;
  FetchTarget target{TargetType::kTextUnterminated, std::as_writable_bytes(std::span(text)), {}};
  FetchResult result;
  DiagList probe;  // a text too long for a time is no time, not a cut
  if (handle.statement().GetColumn(column - 1, target, result, probe) == Outcome::kFailure) {
    for (const DiagRecord& record : probe.records()) out.Add(record);
    return KZS_ERROR;
  }
  if (result.is_null) {
    if (indicator == nullptr) return RefuseNullWithoutIndicator(out);
    *indicator = KZS_NULL_DATA;
    return KZS_SUCCESS;
  }
  KZS_TIME_STRUCT time{};
  if (result.truncated ||
      !ParseTimeText({text.data(), static_cast<std::size_t>(result.full_length)}, time)) {
    out.Add(MakeRecord(handle.connection().profile().conversion_error,
                       "column " + std::to_string(column) + " is not a time"));
    return KZS_ERROR;
  }
  if (buffer != nullptr) std::memcpy(buffer, &time, sizeof time);
  if (indicator != nullptr) *indicator = sizeof time;
  return KZS_SUCCESS;
}

// Whether column `column` (1-based) keeps exact numbers with places.
bool IsExactText(KzsStatement& handle, int column) {
  return handle.statement().DeclaredType(column - 1).ends_with(kExactTextSuffix);
}

// An exact number as the server writes one as characters: its shortest
// text, so no zero before a point (-.5, .25), which a DECIMAL(31,31) needs
// to fit its sign, point and digits.
void DropZeroBeforePoint(std::string& text) {
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.compare(sign, 2, "0.") == 0) text.erase(sign, 1);
}

// Column `column` (1-based), an exact number, as characters.
KZSRETURN GetExactText(KzsStatement& handle, int column, void* buffer, KZSLEN size,
                       KZSLEN* indicator, DiagList& out) {
  std::string text;
  bool is_null = false;
  if (ReadWholeColumn(handle, column, KZS_C_CHAR, text, is_null, out) == KZS_ERROR) {
    return KZS_ERROR;
  }
  if (is_null) {
    if (indicator == nullptr) return RefuseNullWithoutIndicator(out);
    *indicator = KZS_NULL_DATA;
    return KZS_SUCCESS;
  }
  DropZeroBeforePoint(text);
  const OutputCopy copy =
      CopyOutput(text, buffer, buffer == nullptr ? 0 : size, handle.connection().output_nts());
  if (indicator != nullptr) *indicator = copy.length;
  if (!copy.cut) return KZS_SUCCESS;
  out.Add(MakeRecord(kOutputCut));
  return KZS_SUCCESS_WITH_INFO;
}

// Converts column `column` (1-based) of the current row into the caller's
// buffer in one go.
KZSRETURN GetWhole(KzsStatement& handle, int column, KZSSMALLINT c_type, void* buffer, KZSLEN size,
                   KZSLEN* indicator, DiagList& out) {
  if (c_type == KZS_C_TYPE_TIME) return GetTime(handle, column, buffer, indicator, out);
  if (c_type == KZS_C_CHAR && IsExactText(handle, column)) {
    return GetExactText(handle, column, buffer, size, indicator, out);
  }
  TargetType type;
  std::size_t fixed = 0;
  if (!TargetOf(c_type, handle.connection().output_nts(), type, fixed)) {
    out.Add(MakeRecord(kOptionalFeature, "C type " + std::to_string(c_type)));
    return KZS_ERROR;
  }
  std::size_t room = fixed != 0 ? fixed : static_cast<std::size_t>(size);
  if (buffer == nullptr) room = 0;
  const bool double_byte = c_type == KZS_C_DBCHAR;
  if (double_byte && handle.connection().output_nts()) {
    // Zeroed first, so that the two bytes after whatever fits (a cut never
    // splits a character) are the terminator.
    room = room >= 2 ? room - 2 : 0;
    if (buffer != nullptr) std::memset(buffer, 0, static_cast<std::size_t>(size));
  }
  FetchTarget target{type, {static_cast<std::byte*>(buffer), room},
                     double_byte ? std::string_view(kDoubleByteCharset) : handle.charset()};
  FetchResult result;
  const Outcome outcome = handle.statement().GetColumn(column - 1, target, result, out);
  if (outcome == Outcome::kFailure) return KZS_ERROR;
  if (result.is_null && indicator == nullptr) return RefuseNullWithoutIndicator(out);
  if (indicator != nullptr) *indicator = result.is_null ? KZS_NULL_DATA : result.full_length;
  return ReturnOf(outcome);
}

bool IsPieceType(KZSSMALLINT c_type) {
  return c_type == KZS_C_CHAR || c_type == KZS_C_BINARY || c_type == KZS_C_DBCHAR;
}

// Loads the whole value of `column` for a read in pieces.
KZSRETURN LoadPieces(KzsStatement& handle, int column, KZSSMALLINT c_type, DiagList& out) {
  auto& piece = handle.piece;
  piece = {column, false, std::move(piece.bytes), 0, false};
  const KZSRETURN rc = ReadWholeColumn(handle, column, c_type, piece.bytes, piece.is_null, out);
  if (rc != KZS_ERROR && c_type == KZS_C_CHAR && IsExactText(handle, column)) {
    DropZeroBeforePoint(piece.bytes);
  }
  return rc;
}

// How much of `remaining` bytes of text fits in `room` without cutting a
// character: UTF-8 or the client's code page by the converter's rule,
// UTF-16 never between the two units of a surrogate pair.
std::size_t FittingPiece(std::string_view remaining, std::size_t room, KZSSMALLINT c_type) {
  std::size_t taken = std::min(room, remaining.size());
  if (taken == remaining.size()) return taken;
  if (c_type == KZS_C_CHAR) return Utf8Boundary(remaining, taken);
  if (c_type == KZS_C_DBCHAR) {
    taken -= taken % 2;
    if (taken >= 2) {
      char16_t last;
      std::memcpy(&last, remaining.data() + taken - 2, 2);
      if (last >= 0xD800 && last <= 0xDBFF) taken -= 2;
    }
  }
  return taken;
}

// The next piece: 1 with 01004 while more remains, 0 for the last, then
// 100; a NULL answers 0 with -1 once, then 100.
KZSRETURN NextPiece(KzsStatement& handle, void* buffer, KZSLEN size, KZSLEN* indicator,
                    KZSSMALLINT c_type, DiagList& out) {
  auto& piece = handle.piece;
  if (piece.finished) return KZS_NO_DATA;
  if (piece.is_null) {
    if (indicator == nullptr) {
      out.Add(MakeRecord(kBadAttributeValue, "a NULL without an indicator"));
      return KZS_ERROR;
    }
    *indicator = KZS_NULL_DATA;
    piece.finished = true;
    return KZS_SUCCESS;
  }
  const std::size_t terminator = c_type == KZS_C_BINARY || !handle.connection().output_nts() ? 0
                                 : c_type == KZS_C_DBCHAR                                ? 2
                                                                                         : 1;
  const std::size_t remaining = piece.bytes.size() - piece.given;
  std::size_t room = buffer == nullptr ? 0 : static_cast<std::size_t>(size);
  const bool terminate = terminator != 0 && room >= terminator;
  if (terminate) room -= terminator;
  const std::size_t taken =
      FittingPiece(std::string_view(piece.bytes).substr(piece.given), room, c_type);
  if (buffer != nullptr) {
    std::memcpy(buffer, piece.bytes.data() + piece.given, taken);
    if (terminate) std::memset(static_cast<char*>(buffer) + taken, 0, terminator);
  }
  if (indicator != nullptr) *indicator = static_cast<KZSLEN>(remaining);
  piece.given += taken;
  if (piece.given < piece.bytes.size()) {
    out.Add(MakeRecord(kOutputCut));
    return KZS_SUCCESS_WITH_INFO;
  }
  piece.finished = true;
  return KZS_SUCCESS;
}

}  // namespace

KZSRETURN ReadWholeColumn(KzsStatement& handle, int column, KZSSMALLINT c_type,
                          std::string& bytes, bool& is_null, DiagList& out) {
  const TargetType type = c_type == KZS_C_BINARY ? TargetType::kBinary : TargetType::kTextUnterminated;
  const std::string_view charset =
      c_type == KZS_C_DBCHAR ? std::string_view(kDoubleByteCharset) : handle.charset();
  FetchResult result;
  for (;;) {
    bytes.resize(bytes.capacity());
    FetchTarget target{type, std::as_writable_bytes(std::span(bytes)), charset};
    DiagList probe;  // a cut here is no cut for the caller
    if (handle.statement().GetColumn(column - 1, target, result, probe) == Outcome::kFailure) {
      for (const DiagRecord& record : probe.records()) out.Add(record);
      return KZS_ERROR;
    }
    if (!result.truncated) break;
    bytes.reserve(static_cast<std::size_t>(result.full_length));
  }
  is_null = result.is_null;
  bytes.resize(result.is_null ? 0 : static_cast<std::size_t>(result.full_length));
  return KZS_SUCCESS;
}

}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLBindCol(KZSHANDLE stmt, KZSUSMALLINT column, KZSSMALLINT c_type,
                          KZSPOINTER buffer, KZSLEN size, KZSLEN* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    TargetType type;
    std::size_t fixed = 0;
    if (column == 0 || size < 0 || (!IsLocatorType(c_type) && !TargetOf(c_type, true, type, fixed))) {
      out.Add(MakeRecord(kBadAttributeValue, "column " + std::to_string(column)));
      return KZS_ERROR;
    }
    if (handle.bound_columns.size() < column) handle.bound_columns.resize(column);
    handle.bound_columns[column - 1] = {c_type, buffer, size, indicator};
    return KZS_SUCCESS;
  });
}

KZS_EXPORT kzs_SQLFetch(KZSHANDLE stmt) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    handle.piece.column = 0;
    bool row = false;
    if (handle.statement().Fetch(row, out) == Outcome::kFailure) return KZS_ERROR;
    if (!row) return KZS_NO_DATA;
    KZSRETURN rc = KZS_SUCCESS;
    for (std::size_t i = 0; i < handle.bound_columns.size(); ++i) {
      const auto& bound = handle.bound_columns[i];
      if (bound.buffer == nullptr && bound.indicator == nullptr) continue;
      const int column = static_cast<int>(i + 1);
      const KZSRETURN one =
          IsLocatorType(bound.c_type)
              ? FetchLocator(handle, column, bound.c_type, bound.buffer, bound.indicator, out)
              : GetWhole(handle, column, bound.c_type, bound.buffer, bound.size, bound.indicator,
                         out);
      if (one == KZS_ERROR) return KZS_ERROR;
      if (one == KZS_SUCCESS_WITH_INFO) rc = one;
    }
    return rc;
  });
}

KZS_EXPORT kzs_SQLGetData(KZSHANDLE stmt, KZSUSMALLINT column, KZSSMALLINT c_type,
                          KZSPOINTER buffer, KZSLEN size, KZSLEN* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    if (column == 0 || size < 0) {
      out.Add(MakeRecord(kBadLength, "column or buffer"));
      return KZS_ERROR;
    }
    if (!IsPieceType(c_type)) {
      if (handle.piece.column == column && handle.piece.finished) return KZS_NO_DATA;
      const KZSRETURN rc = GetWhole(handle, column, c_type, buffer, size, indicator, out);
      handle.piece = {column, false, std::move(handle.piece.bytes), 0, rc != KZS_ERROR};
      return rc;
    }
    if (handle.piece.column != column) {
      const KZSRETURN loaded = LoadPieces(handle, column, c_type, out);
      if (loaded == KZS_ERROR) return loaded;
    }
    return NextPiece(handle, buffer, size, indicator, c_type, out);
  });
}

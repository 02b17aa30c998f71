// Rows: columns bound for every fetch, the fetch, and SQLGetData, which
// hands a character or binary value out in pieces of the caller's buffer.
#include <cstring>

#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_statement.h"

namespace nds::standin::kz4 {
namespace {

// The core's form of a C type; false for a type this client does not take.
bool TargetOf(KZSSMALLINT c_type, bool terminate, TargetType& type, std::size_t& fixed_size) {
  fixed_size = 0;
  switch (c_type) {
    case KZS_C_CHAR: type = terminate ? TargetType::kText : TargetType::kTextUnterminated; return true;
    case KZS_C_BINARY: type = TargetType::kBinary; return true;
    case KZS_C_SHORT: type = TargetType::kInt16; fixed_size = 2; return true;
    case KZS_C_LONG:
    case KZS_C_SLONG: type = TargetType::kInt32; fixed_size = 4; return true;
    case KZS_C_SBIGINT: type = TargetType::kInt64; fixed_size = 8; return true;
    case KZS_C_DOUBLE: type = TargetType::kDouble; fixed_size = 8; return true;
    default: return false;
  }
}

// Converts column `column` (1-based) of the current row into the caller's
// buffer in one go.
KZSRETURN GetWhole(KzsStatement& handle, int column, KZSSMALLINT c_type, void* buffer, KZSLEN size,
                   KZSLEN* indicator, DiagList& out) {
  TargetType type;
  std::size_t fixed = 0;
  if (!TargetOf(c_type, handle.connection().output_nts(), type, fixed)) {
    out.Add(MakeRecord(kOptionalFeature, "C type " + std::to_string(c_type)));
    return KZS_ERROR;
  }
  const std::size_t room = fixed != 0 ? fixed : static_cast<std::size_t>(size);
  FetchTarget target{type, {static_cast<std::byte*>(buffer), buffer != nullptr ? room : 0},
                     handle.charset()};
  FetchResult result;
  const Outcome outcome = handle.statement().GetColumn(column - 1, target, result, out);
  if (outcome == Outcome::kFailure) return KZS_ERROR;
  if (result.is_null && indicator == nullptr) {
    out.Add(MakeRecord(kBadAttributeValue, "a NULL without an indicator"));
    return KZS_ERROR;
  }
  if (indicator != nullptr) *indicator = result.is_null ? KZS_NULL_DATA : result.full_length;
  return ReturnOf(outcome);
}

bool IsPieceType(KZSSMALLINT c_type) { return c_type == KZS_C_CHAR || c_type == KZS_C_BINARY; }

// Loads the whole value of `column` for a read in pieces.
KZSRETURN LoadPieces(KzsStatement& handle, int column, KZSSMALLINT c_type, DiagList& out) {
  auto& piece = handle.piece;
  piece = {column, false, std::move(piece.bytes), 0, false};
  const TargetType type = c_type == KZS_C_CHAR ? TargetType::kTextUnterminated : TargetType::kBinary;
  FetchResult result;
  for (;;) {
    piece.bytes.resize(piece.bytes.capacity());
    FetchTarget target{type, std::as_writable_bytes(std::span(piece.bytes)), handle.charset()};
    DiagList probe;  // a cut here is no cut for the caller
    if (handle.statement().GetColumn(column - 1, target, result, probe) == Outcome::kFailure) {
      for (const DiagRecord& record : probe.records()) out.Add(record);
      return KZS_ERROR;
    }
    if (!result.truncated) break;
    piece.bytes.reserve(static_cast<std::size_t>(result.full_length));
  }
  piece.is_null = result.is_null;
  piece.bytes.resize(result.is_null ? 0 : static_cast<std::size_t>(result.full_length));
  return KZS_SUCCESS;
}

// The next piece: 1 with 01004 while more remains, 0 for the last, then
// 100; a NULL answers 0 with -1 once, then 100.
KZSRETURN NextPiece(KzsStatement& handle, void* buffer, KZSLEN size, KZSLEN* indicator,
                    bool character, DiagList& out) {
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
  const bool terminate = character && handle.connection().output_nts();
  const std::size_t remaining = piece.bytes.size() - piece.given;
  std::size_t room = buffer == nullptr ? 0 : static_cast<std::size_t>(size);
  if (terminate && room > 0) --room;
  std::size_t taken = std::min(room, remaining);
  if (character && taken < remaining) {
    taken = Utf8Boundary(std::string_view(piece.bytes).substr(piece.given), taken);
  }
  if (buffer != nullptr) {
    std::memcpy(buffer, piece.bytes.data() + piece.given, taken);
    if (terminate && size > 0) static_cast<char*>(buffer)[taken] = '\0';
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
}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLBindCol(KZSHANDLE stmt, KZSUSMALLINT column, KZSSMALLINT c_type,
                          KZSPOINTER buffer, KZSLEN size, KZSLEN* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    TargetType type;
    std::size_t fixed = 0;
    if (column == 0 || size < 0 || !TargetOf(c_type, true, type, fixed)) {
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
      const KZSRETURN one = GetWhole(handle, static_cast<int>(i + 1), bound.c_type, bound.buffer,
                                     bound.size, bound.indicator, out);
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
    return NextPiece(handle, buffer, size, indicator, c_type == KZS_C_CHAR, out);
  });
}

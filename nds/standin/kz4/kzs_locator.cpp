// LOB locators: a column bound as a locator type receives a locator on a
// copy of its LOB, which SQLGetLength measures and SQLGetSubString reads
// in parts, until "FREE LOCATOR ?" frees it or the transaction ends.
//
// The copy holds the LOB in the caller's form (the client code page for a
// character LOB, UTF-16 for a double-byte one), so that the lengths and
// positions a caller passes count the locator's own units and a part is
// handed out without converting the whole LOB again.
#include <cstring>
#include <limits>

#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_statement.h"

namespace nds::standin::kz4 {
namespace {

// The C type of a locator's data, and how many bytes one of its units is.
KZSSMALLINT DataTypeOf(KZSSMALLINT locator_type) {
  switch (locator_type) {
    case KZS_C_CLOB_LOCATOR: return KZS_C_CHAR;
    case KZS_C_DBCLOB_LOCATOR: return KZS_C_DBCHAR;
    default: return KZS_C_BINARY;
  }
}
int64_t UnitBytes(KZSSMALLINT locator_type) {
  return locator_type == KZS_C_DBCLOB_LOCATOR ? 2 : 1;
}

}  // namespace

KZSRETURN FetchLocator(KzsStatement& handle, int column, KZSSMALLINT c_type, void* buffer,
                       KZSLEN* indicator, DiagList& out) {
  bool is_null = false;
  if (ReadWholeColumn(handle, column, DataTypeOf(c_type), handle.locator_bytes, is_null, out) ==
      KZS_ERROR) {
    return KZS_ERROR;
  }
  if (is_null) {
    if (indicator == nullptr) {
      out.Add(MakeRecord(kBadAttributeValue, "a NULL without an indicator"));
      return KZS_ERROR;
    }
    *indicator = KZS_NULL_DATA;
    return KZS_SUCCESS;
  }
  ConnectionCall call(handle.connection(), out);
  if (!call.entered()) return KZS_ERROR;
  LobStore& lobs = handle.connection().lobs();
  uint32_t locator = 0;
  if (lobs.Create(LobKind::kBinary, nullptr, locator, out) == Outcome::kFailure) return KZS_ERROR;
  if (lobs.Write(locator, 0, handle.locator_bytes, out) == Outcome::kFailure) {
    DiagList ignored;
    lobs.Free(locator, ignored);
    return KZS_ERROR;
  }
  if (buffer != nullptr) std::memcpy(buffer, &locator, sizeof locator);
  if (indicator != nullptr) *indicator = sizeof locator;
  return KZS_SUCCESS;
}

}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLGetLength(KZSHANDLE stmt, KZSSMALLINT locator_type, KZSINTEGER locator,
                            KZSINTEGER* length, KZSINTEGER* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    if (!IsLocatorType(locator_type)) {
      out.Add(MakeRecord(kBadAttributeValue, "locator type " + std::to_string(locator_type)));
      return KZS_ERROR;
    }
    ConnectionCall call(handle.connection(), out);
    if (!call.entered()) return KZS_ERROR;
    int64_t bytes = 0;
    if (handle.connection().lobs().Length(static_cast<uint32_t>(locator), bytes, out) ==
        Outcome::kFailure) {
      return KZS_ERROR;
    }
    const int64_t units = bytes / UnitBytes(locator_type);
    if (units > std::numeric_limits<KZSINTEGER>::max()) {
      out.Add(MakeRecord(kBadLength, "the LOB's length"));
      return KZS_ERROR;
    }
    if (length != nullptr) *length = static_cast<KZSINTEGER>(units);
    if (indicator != nullptr) *indicator = 0;
    return KZS_SUCCESS;
  });
}

// A part past the LOB's end is cut at the end; a buffer too small for the
// part takes what fits (whole characters for double-byte data) with 01004,
// and `length` says the whole part's bytes.
KZS_EXPORT kzs_SQLGetSubString(KZSHANDLE stmt, KZSSMALLINT locator_type, KZSINTEGER locator,
                               KZSUINTEGER from_position, KZSUINTEGER for_length,
                               KZSSMALLINT target_type, KZSPOINTER value, KZSINTEGER size,
                               KZSINTEGER* length, KZSINTEGER* indicator) {
  return OnStatement(stmt, [&](KzsStatement& handle, DiagList& out, CallNotes&) -> KZSRETURN {
    if (!IsLocatorType(locator_type) || target_type != DataTypeOf(locator_type)) {
      out.Add(MakeRecord(kBadAttributeValue, "locator or target type"));
      return KZS_ERROR;
    }
    if (from_position == 0 || size < 0 || (value == nullptr && size > 0)) {
      out.Add(MakeRecord(kBadLength, "position or buffer"));
      return KZS_ERROR;
    }
    ConnectionCall call(handle.connection(), out);
    if (!call.entered()) return KZS_ERROR;
    LobStore& lobs = handle.connection().lobs();
    int64_t total = 0;
    if (lobs.Length(static_cast<uint32_t>(locator), total, out) == Outcome::kFailure) {
      return KZS_ERROR;
    }
    const int64_t unit = UnitBytes(locator_type);
    const int64_t offset = (static_cast<int64_t>(from_position) - 1) * unit;
    if (offset > total) {
      out.Add(MakeRecord(kBadLength, "position " + std::to_string(from_position)));
      return KZS_ERROR;
    }
    const int64_t part = std::min<int64_t>(static_cast<int64_t>(for_length) * unit, total - offset);
    if (part > std::numeric_limits<KZSINTEGER>::max()) {
      out.Add(MakeRecord(kBadLength, "length " + std::to_string(for_length)));
      return KZS_ERROR;
    }
    const int64_t terminator =
        target_type == KZS_C_BINARY || !handle.connection().output_nts() ? 0 : unit;
    int64_t room = size >= terminator ? size - terminator : 0;
    room -= room % unit;
    const int64_t taken = std::min(part, room);
    std::size_t got = 0;
    if (taken > 0 &&
        lobs.Read(static_cast<uint32_t>(locator), offset,
                  {static_cast<char*>(value), static_cast<std::size_t>(taken)}, got, out) ==
            Outcome::kFailure) {
      return KZS_ERROR;
    }
    if (terminator != 0 && size >= terminator) {
      std::memset(static_cast<char*>(value) + got, 0, static_cast<std::size_t>(terminator));
    }
    if (length != nullptr) *length = static_cast<KZSINTEGER>(part);
    if (indicator != nullptr) *indicator = 0;
    if (taken < part) {
      out.Add(MakeRecord(kOutputCut));
      return KZS_SUCCESS_WITH_INFO;
    }
    return KZS_SUCCESS;
  });
}

/*
 * Maps a column's ADT and flags to the OCI external type, buffer size and LOB way. Parameters and
 * result columns share one mapping and differ only where `define` is tested. ADTs without a
 * mapping return a refusal string with zero type and size.
 */
#include "nds/oracle/exchange_types.h"

namespace nds::oracle {
namespace {

constexpr const char* kUnknown = "UNKNOWN";
constexpr const char* kNotSupported = "NOSUPP";

OraType LobType(const MDS_RRS_COL& col, bool define) {
  const bool blob = col.mdsAdt == 150;
  // Streamed LOBs announce the largest size on both sides, while locator LOBs bind with a
  // pointer's size and define with -1.
  if ((col.options & kColStreamed) != 0) {
    return {nullptr, static_cast<ub2>(blob ? SQLT_LBI : SQLT_LNG), kStreamedSize,
            LobWay::kStreamed};
  }
  return {nullptr, static_cast<ub2>(blob ? SQLT_BLOB : SQLT_CLOB), define ? -1 : kLocatorSize,
          LobWay::kLocator};
}

OraType TypeOf(const MDS_RRS_COL& col, bool define) {
  const sb4 length = col.valLen;
  const bool varying = (col.options & MDS_COLOPT_VARYING) != 0;
  // A varying value goes with its 2-byte length prefix.
  const sb4 varyingSize = define ? length + (varying ? 2 : 0) : length + 2;
  auto plain = [length](ub2 type) { return OraType{nullptr, type, length, LobWay::kNone}; };
  switch (col.mdsAdt) {
    case 2:
    case 3:
      return plain(SQLT_INT);
    case 11:
      return plain(SQLT_BFLOAT);
    case 12:
      return plain(SQLT_BDOUBLE);
    case 24:
    case 25:
      return plain(SQLT_VNU);
    case 56:
      return plain(SQLT_DAT);
    case 57:
      return plain(180);
    case 58:
      return plain(181);
    case 59:
      return plain(231);
    case 86:
      return plain(182);
    case 87:
      return plain(183);
    case 106:
      return plain(SQLT_BIN);
    case 111:
    case 116:
      // Blank-padded as a parameter, so comparisons see CHAR semantics;
      // read back as plain characters.
      return plain(define ? SQLT_CHR : SQLT_AFC);
    case 121:
      return plain(SQLT_AFC);
    case 126:
      return {nullptr, SQLT_VBI, varyingSize, LobWay::kNone};
    case 131:
    case 136:
    case 141:
      return {nullptr, SQLT_VCS, varyingSize, LobWay::kNone};
    case 146:
    case 147:
    case 148:
    case 150:
    case 153:
      return LobType(col, define);
    // These two lie among the LOB numbers yet are refused as not supported rather than as unknown.
    case 149:
    case 151:
      return {kNotSupported, 0, 0, LobWay::kNone};
    default:
      return {kUnknown, 0, 0, LobWay::kNone};
  }
}

}  // namespace

OraType BindTypeOf(const MDS_RRS_COL& col) { return TypeOf(col, false); }
OraType DefineTypeOf(const MDS_RRS_COL& col) { return TypeOf(col, true); }

}  // namespace nds::oracle

// The managed store's return codes and warning reasons, with their tables.
//
// Convention: 0 success, 1 success with a warning whose reason is in WCode,
// 2 and above failure, -1 an illogical general failure. Callers test success
// with IsSuccess (an unsigned comparison with 2), so -1 counts as failure.
//
// MdsErr holds the 269 codes in ascending order and ends with a row of code 0
// and no name or text; MdsWarn holds the 8 warning reasons and the same kind
// of end row. The two answers for codes found in neither stand apart.
#pragma once

#include <cstdint>
#include <span>

#include "spi/mds_err_rows.h"

extern "C" {

enum MdsRetCode : int32_t {
#define MDS_ERR_ENUM(code, name, text) name = code,
  MDS_ERR_ROWS(MDS_ERR_ENUM)
#undef MDS_ERR_ENUM
  MDS_RET_UNKNOWN = -2,
};

enum MdsWarnCode : int32_t {
  MDS_RET_WARN_NOTFND = 1,
  MDS_RET_WARN_EOD = 2,
  MDS_RET_WARN_SDTRUNC = 3,
  MDS_RET_WARN_RSPC_LOCK = 400,
  MDS_RET_WARN_RSPC_FREE = 401,
  MDS_RET_WARN_SDIR_RESP = 402,
  MDS_RET_WARN_RDIR_RESP = 403,
  MDS_RET_WARN_SSM_RESP = 480,
  MDS_RET_WARN_UNKNOWN = -3,
};

typedef struct MDS_ERR_ROW {
  int32_t code;
  const char* name;  // null in the end row
  const char* text;  // null in the end row
} MDS_ERR_ROW;

extern const MDS_ERR_ROW MdsErr[270];
extern const MDS_ERR_ROW MdsWarn[9];

}  // extern "C"

namespace spi {

// Below 2 is success; -1 is not.
constexpr bool IsSuccess(int32_t rc) { return static_cast<uint32_t>(rc) < 2u; }

// The row of `code` in MdsErr, or the stand-apart row MDS_RET_UNKNOWN.
const MDS_ERR_ROW& FindErrRow(int32_t code);
// The row of `reason` in MdsWarn, or the stand-apart row MDS_RET_WARN_UNKNOWN.
const MDS_ERR_ROW& FindWarnRow(int32_t reason);

}  // namespace spi

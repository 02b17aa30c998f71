#include "spi/return_codes.h"

extern "C" {

const MDS_ERR_ROW MdsErr[270] = {
#define MDS_ERR_TABLE(code, name, text) {code, #name, text},
    MDS_ERR_ROWS(MDS_ERR_TABLE)
#undef MDS_ERR_TABLE
    {0, nullptr, nullptr},
};

const MDS_ERR_ROW MdsWarn[9] = {
    {MDS_RET_WARN_NOTFND, "MDS_RET_WARN_NOTFND", "No record found"},
    {MDS_RET_WARN_EOD, "MDS_RET_WARN_EOD", "End-Of-Data"},
    {MDS_RET_WARN_SDTRUNC, "MDS_RET_WARN_SDTRUNC", "Signed Decimal Truncation"},
    {MDS_RET_WARN_RSPC_LOCK, "MDS_RET_WARN_RSPC_LOCK", "Record Space already locked"},
    {MDS_RET_WARN_RSPC_FREE, "MDS_RET_WARN_RSPC_FREE", "Record Space not locked"},
    {MDS_RET_WARN_SDIR_RESP, "MDS_RET_WARN_SDIR_RESP", "Dir_Search redirect SSMResp"},
    {MDS_RET_WARN_RDIR_RESP, "MDS_RET_WARN_RDIR_RESP", "Dir_ReadR? redirect SSMResp"},
    {MDS_RET_WARN_SSM_RESP, "MDS_RET_WARN_SSM_RESP", "SSM returned response"},
    {0, nullptr, nullptr},
};

}  // extern "C"

namespace spi {
namespace {

constexpr MDS_ERR_ROW kUnknownCode{MDS_RET_UNKNOWN, "MDS_RET_UNKNOWN", "RCode not in MdsErr"};
constexpr MDS_ERR_ROW kUnknownWarn{MDS_RET_WARN_UNKNOWN, "MDS_RET_WARN_UNKNOWN",
                                   "WCode not in MdsWarn"};

// First row whose code equals `code`, over every row of the table including
// its end row (code 0 is MDS_RET_OK in MdsErr, so the end row never answers
// there; in MdsWarn an end-row hit means "not found").
const MDS_ERR_ROW* Find(std::span<const MDS_ERR_ROW> rows, int32_t code) {
  for (const MDS_ERR_ROW& row : rows) {
    if (row.code == code) return row.name != nullptr ? &row : nullptr;
  }
  return nullptr;
}

}  // namespace

const MDS_ERR_ROW& FindErrRow(int32_t code) {
  const MDS_ERR_ROW* row = Find(MdsErr, code);
  return row != nullptr ? *row : kUnknownCode;
}

const MDS_ERR_ROW& FindWarnRow(int32_t reason) {
  const MDS_ERR_ROW* row = Find(MdsWarn, reason);
  return row != nullptr ? *row : kUnknownWarn;
}

}  // namespace spi

// EdsOraFunc, the names of the OCI functions by the function codes the
// diagnostics name them with (0 to 126), and the names of OCI's return
// codes.
#pragma once

#include <array>
#include <cstdint>

#include "nds/standin/oci/ocs.h"

namespace nds::oracle {

constexpr int16_t kOraFuncCount = 127;
extern const std::array<const char*, kOraFuncCount> EdsOraFunc;

// The function codes the back end reports.
enum OraFunc : int16_t {
  kFuncUnknown = 0,
  kFuncHandleAlloc = 2,
  kFuncDescriptorAlloc = 4,
  kFuncServerAttach = 7,
  kFuncSessionBegin = 10,
  kFuncStmtPrepare = 13,
  kFuncBindDynamic = 17,
  kFuncStmtExecute = 21,
  kFuncDefineDynamic = 26,
  kFuncTransCommit = 35,
  kFuncAttrGet = 54,
  kFuncAttrSet = 55,
  kFuncTransRollback = 64,
  kFuncDefineByPos = 65,
  kFuncBindByPos = 66,
  kFuncIntervalFromTz = 126,
};

// The name of function code `code`: "Unknown Oracle Func" outside 1 to 126.
const char* OraFuncName(int32_t code);

// "OCI_SUCCESS" ... "OCI_CONTINUE"; "Unknown RC value" for any other.
const char* OciReturnName(sword rc);

}  // namespace nds::oracle

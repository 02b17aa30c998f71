// JMR_CLASS_NAMES and JMR_OPER_NAMES: the names the diagnostic report gives
// a native's class id and operation id.
#pragma once

#include <cstdint>

namespace jmr {

// By class id: 1 "MDSInstance" to 13 "MDSRPrm"; the class-level ids -1 to
// -14 ("MDSInstance-Class" to "MDSTableList"). Null for any other id.
const char* JmrClassName(int32_t classId);

// By operation id, 1 to 84 ("MADM_Create" to "MCVT_Rsv"). Null for any
// other id.
const char* JmrOperName(int32_t operation);

// Class ids.
enum JmrClassId : int32_t {
  kJmrInstance = 1,
  kJmrContainer = 2,
  kJmrTableSet = 3,
  kJmrTable = 4,
  kJmrTableKey = 5,
  kJmrTableIndex = 6,
  kJmrSession = 7,
  kJmrStatement = 8,
  kJmrQuery = 9,
  kJmrClob = 10,
  kJmrBlob = 11,
  kJmrRowTable = 12,
  kJmrParameterRow = 13,
};

}  // namespace jmr

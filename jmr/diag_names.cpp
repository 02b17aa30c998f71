#include "jmr/diag_names.h"

#include <array>
#include <iterator>

namespace jmr {
namespace {

constexpr const char* kClassNames[] = {
    "MDSInstance",  "MDSContainer", "MDSTableSet", "MDSTable", "MDSTableKey",
    "MDSTableIndex", "MDSSession",  "MDSStatement", "MDSQuery", "MDSClob",
    "MDSBlob",      "MDSRTbl",      "MDSRPrm",
};

// Class-level operations (describe and list natives), by -id.
constexpr const char* kClassLevelNames[] = {
    "MDSInstance-Class", "MDSContainer-Class", "MDSTableSet-Class", "MDSTable-Class",
    "MDSTableKey-Class", "MDSTableIndex-Class", "MDS-Rsv-Class",    "MDS-Rsv-Class",
    "MDS-Rsv-Class",     "MDS-Rsv-Class",      "MDS-Rsv-Class",     "MDSContainerList",
    "MDSTableSetList",   "MDSTableList",
};

// Operations 1 to 84; each group's spare numbers read its name with
// "_Rsv", 50 to 59 "Spare".
constexpr const char* kOperNames[] = {
    "MADM_Create",    "MADM_Drop",      "MADM_Describe",  "MADM_List",      "MADM_Add",
    "MADM_Remove",    "MADM_Rsv",       "MADM_Rsv",       "MADM_Rsv",       // 1-9
    "MINS_Initialize", "MINS_Terminate", "MINS_Remove",   "MINS_Rsv",       "MINS_Rsv",  // 10-14
    "MRRS_Generate",  "MRRS_Prepare",   "MRRS_Rsv",       "MRRS_Rsv",       "MRRS_Rsv",  // 15-19
    "MSES_Open",      "MSES_Close",     "MSES_BeginTxn",  "MSES_CommitTxn", "MSES_AbortTxn",
    "MSES_Rsv",       "MSES_Rsv",       "MSES_Rsv",       "MSES_Rsv",       "MSES_Rsv",  // 20-29
    "MSTM_Acquire",   "MSTM_Discard",   "MSTM_Execute",   "MSTM_ExecIns",   "MSTM_ExecUpd",
    "MSTM_ExecDel",   "MSTM_Rsv",       "MSTM_Rsv",       "MSTM_Rsv",       "MSTM_Rsv",  // 30-39
    "MQRY_Acquire",   "MQRY_Discard",   "MQRY_Open",      "MQRY_Close",     "MQRY_Fetch",
    "MQRY_Update",    "MQRY_Delete",    "MQRY_Rsv",       "MQRY_Rsv",       "MQRY_Rsv",  // 40-49
    "Spare",          "Spare",          "Spare",          "Spare",          "Spare",
    "Spare",          "Spare",          "Spare",          "Spare",          "Spare",     // 50-59
    "MLOB_BlobCtl",   "MLOB_BlobRead",  "MLOB_BlobWrite", "MLOB_ClobCtl",   "MLOB_ClobRead",
    "MLOB_ClobWrite", "MLOB_Rsv",       "MLOB_Rsv",       "MLOB_Rsv",       "MLOB_Rsv",  // 60-69
    "MCVT_ToJDec",    "MCVT_FromJDec",  "MCVT_ToJDate",   "MCVT_FromJDate", "MCVT_ToJTime",
    "MCVT_FromJTime", "MCVT_ToJNDtg",   "MCVT_FromJNDtg", "MCVT_ToJNItv",   "MCVT_FromJNItv",
    "MCVT_FromEStr",  "MCVT_ToEStr",    "MCVT_Rsv",       "MCVT_Rsv",       "MCVT_Rsv",  // 70-84
};
static_assert(std::size(kOperNames) == 84);
static_assert(std::size(kClassNames) == 13 && std::size(kClassLevelNames) == 14);

}  // namespace

const char* JmrClassName(int32_t classId) {
  if (classId >= 1 && classId <= static_cast<int32_t>(std::size(kClassNames))) {
    return kClassNames[classId - 1];
  }
  if (classId <= -1 && classId >= -static_cast<int32_t>(std::size(kClassLevelNames))) {
    return kClassLevelNames[-classId - 1];
  }
  return nullptr;
}

const char* JmrOperName(int32_t operation) {
  if (operation < 1 || operation > static_cast<int32_t>(std::size(kOperNames))) return nullptr;
  return kOperNames[operation - 1];
}

}  // namespace jmr

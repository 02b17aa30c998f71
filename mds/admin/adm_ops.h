// The administration requests as the frame runs them: each one's code,
// transaction name, whether open sessions refuse it, the modes of its
// container and table locks, and the code that a lock held elsewhere (or a
// conflict that outlasts the retry) ends it with.
//
// The frame (adm_frame.h) takes one of these per request; each request's
// own file names its entry here. Plain constants, no state.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/storage/storage_blocks.h"
#include "spi/return_codes.h"

namespace mds::admin {

// Modes of the container and table locks; kNone: the request takes none.
enum class LockMode : uint8_t { kNone, kWrite, kIntentRead };

constexpr uint32_t LockModeValue(LockMode mode) {
  return mode == LockMode::kWrite ? SPC_LOCK_WRITE : mode == LockMode::kIntentRead ? SPC_LOCK_IREAD : 0;
}

struct AdminOp {
  uint16_t code;
  std::string_view txnName;      // empty: the request runs without a transaction
  bool refusedWhileSessions;     // create and drop requests
  LockMode containerLock;
  LockMode tableLock;
  // The answer when another request holds a lock this one needs, or when
  // lock conflicts outlast the retry: never a warning, which callers would
  // count as success.
  int32_t conflictCode;
  // Whether 12 for a bad handle names "MDS_CTL_HDL": every request but
  // the table create and the container and table-set ones other than the
  // container create.
  bool namesHandle;
  // Whether a commit of the request changes the directory, and so raises
  // its change counter in the same transaction (dir_state.h).
  bool changesDirectory = false;
};

// Container requests.
constexpr AdminOp kAdmCreCtn{1, "AdmCreCtn", true, LockMode::kWrite, LockMode::kNone,
                             MDS_RET_ADMCTNINCRE, true, true};
constexpr AdminOp kAdmDrpCtn{2, "AdmDrpCtn", true, LockMode::kWrite, LockMode::kNone,
                             MDS_RET_ADMCTNINCRE, false, true};
constexpr AdminOp kAdmDscCtn{3, "AdmDscCtn", false, LockMode::kIntentRead, LockMode::kNone,
                             MDS_RET_ADMCTNINCRE, false};

// Table-set requests.
constexpr AdminOp kAdmAddCTS{5, "AdmAddCTS", true, LockMode::kWrite, LockMode::kWrite,
                             MDS_RET_ADMCTSINCRE, false, true};
constexpr AdminOp kAdmDrpCTS{6, "AdmDrpCTS", true, LockMode::kWrite, LockMode::kWrite,
                             MDS_RET_ADMCTSINCRE, false, true};
constexpr AdminOp kAdmDscCTS{7, "AdmDscCTS", false, LockMode::kIntentRead, LockMode::kIntentRead,
                             MDS_RET_ADMCTSINCRE, false};

// Lists.
constexpr AdminOp kAdmLstCtn{4, {}, false, LockMode::kNone, LockMode::kNone, MDS_RET_ADMCTNINCRE,
                             true};
constexpr AdminOp kAdmLstCtsCtn{8, "AdmLstCts", false, LockMode::kIntentRead, LockMode::kNone,
                                MDS_RET_ADMCTNINCRE, true};
constexpr AdminOp kAdmLstCtsTbl{8, "AdmLstCts", false, LockMode::kNone, LockMode::kIntentRead,
                                MDS_RET_ADMTBLINCRE, true};
constexpr AdminOp kAdmLstTbl{13, {}, false, LockMode::kNone, LockMode::kNone, MDS_RET_ADMTBLINCRE,
                             true};

// Table requests.
constexpr AdminOp kAdmCreTbl{10, "AdmCreTbl", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMTBLINCRE, false, true};
constexpr AdminOp kAdmDrpTbl{11, "AdmDrpTbl", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMTBLINCRE, true, true};
constexpr AdminOp kAdmDscTbl{12, "AdmDscTbl", false, LockMode::kNone, LockMode::kIntentRead,
                             MDS_RET_ADMTBLINCRE, true};
constexpr AdminOp kAdmNewTatt{14, {}, true, LockMode::kNone, LockMode::kNone, MDS_RET_ADMTBLINCRE,
                              true};

// Row tables.
constexpr AdminOp kAdmGenRtb{16, "AdmGenRtb", false, LockMode::kNone, LockMode::kIntentRead,
                             MDS_RET_ADMTBLINCRE, true};
constexpr AdminOp kMdsRrsPrepare{17, {}, false, LockMode::kNone, LockMode::kNone,
                                 MDS_RET_ADMTBLINCRE, true};
constexpr AdminOp kMdsRrsRelease{18, {}, false, LockMode::kNone, LockMode::kNone,
                                 MDS_RET_ADMTBLINCRE, true};

// Primary-key and index requests.
constexpr AdminOp kAdmCrePkd{20, "AdmCrePkd", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMPKDINCRE, true, true};
constexpr AdminOp kAdmDrpPkd{21, "AdmDrpPkd", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMPKDINCRE, true, true};
constexpr AdminOp kAdmDscPkd{22, "AdmDscPkd", false, LockMode::kNone, LockMode::kIntentRead,
                             MDS_RET_ADMPKDINCRE, true};
constexpr AdminOp kAdmCreIdx{30, "AdmCreIdx", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMIDXINCRE, true, true};
constexpr AdminOp kAdmDrpIdx{31, "AdmDrpIdx", true, LockMode::kNone, LockMode::kWrite,
                             MDS_RET_ADMIDXINCRE, true, true};
constexpr AdminOp kAdmDscIdx{32, "AdmDscIdx", false, LockMode::kNone, LockMode::kIntentRead,
                             MDS_RET_ADMIDXINCRE, true};

}  // namespace mds::admin

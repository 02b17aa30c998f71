#include "mds/directory/dir_answers.h"

#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {
namespace {

int32_t FailureCode(DirAccess access) {
  switch (access) {
    case DirAccess::kGet:
    case DirAccess::kGetRequired: return MDS_RET_SSM_DBFGET;
    case DirAccess::kCursorOpen: return MDS_RET_SSM_DBFCSRO;
    case DirAccess::kCursorGet: return MDS_RET_SSM_DBFCSRG;
    case DirAccess::kPut: return MDS_RET_SSM_DBFPUT;
    case DirAccess::kDelete: return MDS_RET_SSM_DBFDEL;
  }
  return MDS_RET_FAIL;
}

}  // namespace

int32_t AnswerOf(const storage::DbAnswer& answer, DirAccess access, MDS_FEEDBACK* fb,
                 std::string_view item) {
  if (answer.ok()) return MDS_RET_OK;
  if (answer.outcome == storage::Outcome::kNotFound) {
    if (access == DirAccess::kDelete) return MDS_RET_OK;
    if (access == DirAccess::kGetRequired) return spi::Fail(fb, MDS_RET_DIRGDEF, item);
    if (access == DirAccess::kGet || access == DirAccess::kCursorGet) {
      return spi::Warn(fb, MDS_RET_WARN_NOTFND);
    }
  }
  Ssm_SetDbError(answer.code, fb);
  if (answer.lockConflict()) return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
  return spi::Fail(fb, FailureCode(access), item);
}

}  // namespace mds::directory

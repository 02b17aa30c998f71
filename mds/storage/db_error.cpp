#include "mds/storage/db_error.h"

#include <db.h>

#include "mds/storage/page_guard.h"
#include "spi/feedback.h"

namespace mds::storage {

Outcome OutcomeOf(int code) {
  switch (code) {
    case 0:
      return Outcome::kOk;
    case DB_NOTFOUND:
    case DB_KEYEMPTY:  // a deleted record of a record-number or queue file
      return Outcome::kNotFound;
    case DB_KEYEXIST:
      return Outcome::kKeyExists;
    case DB_LOCK_DEADLOCK:
      return Outcome::kDeadlock;
    case DB_LOCK_NOTGRANTED:
      return Outcome::kNotGranted;
    case DB_BUFFER_SMALL:
      return Outcome::kBufferSmall;
    default:
      return Outcome::kFailed;
  }
}

Outcome OutcomeOfRecordedCode(int32_t icode) { return OutcomeOf(icode); }

bool IsLockConflict(int code) { return code == DB_LOCK_DEADLOCK || code == DB_LOCK_NOTGRANTED; }

int32_t FailDb(MDS_FEEDBACK* fb, int32_t code, int dbCode, std::string_view detail) {
  Ssm_SetDbError(dbCode, fb);
  return spi::Fail(fb, code, detail);
}

void FirstFailure::Note(MDS_FEEDBACK* fb, int32_t code, int dbCode, std::string_view detail) {
  if (code_ != 0) return;
  code_ = code;
  FailDb(fb, code, dbCode, detail);
}

void FirstFailure::NoteCode(MDS_FEEDBACK* fb, int32_t code) {
  if (code_ != 0 || code == 0) return;
  code_ = code;
  spi::Report(fb, code);
}

}  // namespace mds::storage

void Ssm_SetDbError(int32_t code, MDS_FEEDBACK* fb) {
  fb->ICode = code;
  // The page and the file, where the page guard refused the page, or found
  // the file cut short before it, during the call that failed (also when
  // the library broke the environment over it).
  const mds::storage::PageTrouble trouble = mds::storage::TakePageTrouble();
  const bool aboutPages =
      code == mds::storage::kDamagedPage || code == DB_PAGE_NOTFOUND || code == DB_RUNRECOVERY;
  if (aboutPages && trouble.page != nullptr && trouble.page->fileName[0] != '\0') {
    spi::SetIntTextF(fb, "SRet=%d page %u of %.63s is %s", code, trouble.page->pageNumber,
                     trouble.page->fileName, trouble.damaged ? "damaged" : "missing");
    return;
  }
  // The library's text is cut to 255 characters before the line is formed,
  // and the line to the 95 characters IntTxt holds.
  spi::SetIntTextF(fb, "SRet=%d %.255s", code, db_strerror(code));
}

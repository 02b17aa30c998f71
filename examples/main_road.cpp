// The main road, as far as it is built: what ./run.sh shows.
//
// For now the service layer's reporting: a feedback record passed through a
// few operations' outcomes, with the message lines they leave behind.
#include <cstdio>

#include "spi/feedback.h"

namespace {

void Show(const char* what, const MDS_FEEDBACK& fb) {
  std::printf("%-28s RCode=%-5d MdsTxt=\"%s\"\n", what, fb.RCode, fb.MdsTxt);
  if (fb.MdsWrn[0] != '\0') std::printf("%-28s             MdsWrn=\"%s\"\n", "", fb.MdsWrn);
}

}  // namespace

int main() {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;

  std::printf("== return codes and message lines ==\n");
  spi::EnterFeedback(&fb);
  spi::Fail(&fb, MDS_RET_SYS_MALLOC, "EOS_DSC");
  Show("allocation failure:", fb);

  spi::EnterFeedback(&fb);
  spi::FailF(&fb, MDS_RET_SPITOKSEQ, "S=%d", 12);
  Show("stale token:", fb);

  spi::EnterFeedback(&fb);
  spi::Warn(&fb, MDS_RET_WARN_EOD);
  Show("end of data (a warning):", fb);

  spi::EnterFeedback(&fb);
  spi::Fail(&fb, MDS_RET_SSM_DBFPUT);
  spi::SetIntTextF(&fb, "SRet=%d %s", -30993, "DB_LOCK_DEADLOCK: Locker killed to resolve a deadlock");
  Show("storage failure:", fb);
  std::printf("%-28s             IntTxt=\"%s\"\n", "", fb.IntTxt);

  MDS_FEEDBACK foreign{};
  std::printf("%-28s RCode=%d\n", "record with a bad id word:", spi::EnterFeedback(&foreign));
  return 0;
}

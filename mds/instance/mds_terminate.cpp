#include "mds/instance/mds_terminate.h"

#include "mds/convert/img_dsc.h"
#include "mds/directory/dir_answers.h"
#include "mds/directory/directory.h"
#include "mds/instance/create_marker.h"
#include "mds/instance/ctl_file.h"
#include "mds/instance/ctl_handle.h"
#include "mds/instance/ctl_locks.h"
#include "mds/instance/instance_block.h"
#include "mds/session/session_close.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/spi_vector.h"

namespace {

constexpr uint32_t kStateTerminating = 9;
constexpr uint32_t kStateEnded = 10;

}  // namespace

extern "C" int32_t Mds_Terminate(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode) {
  if (!spi::IsFeedback(fb)) return MDS_RET_IVL_EHR;
  // The clean-up after a failed start leaves the caller's record as the
  // failing step wrote it.
  const bool cleanup = mode == MDS_MODE_CLEANUP;
  MDS_FEEDBACK own = spi::PrivateFeedback();
  MDS_FEEDBACK* answer = cleanup ? &own : fb;
  spi::ClearFeedback(answer);
  if (int32_t rc = mds::instance::CheckHandle(hdl, answer); rc != MDS_RET_OK) return rc;
  CTL_DSC* ctl = hdl->owner;
  if (ctl == nullptr) return MDS_RET_OK;

  // Every step runs; the first failure is the answer, in the record the
  // caller sees (a private one in clean-up mode).
  mds::directory::FirstAnswer steps(answer);
  // Some steps hand a code back without storing it; the record that keeps
  // the first failure gets its lines all the same.
  auto note = [&steps](int32_t rc) {
    MDS_FEEDBACK* record = steps.Record();
    if (rc != MDS_RET_OK && record->RCode != rc) spi::Report(record, rc);
    steps.Note(rc);
  };
  // Files go only when no other instance holds the store; otherwise this
  // instance just ends.
  if (mode == MDS_MODE_DISCARD) {
    const int32_t rc = Ssm_EnvHoldAlone(ctl, steps.Record());
    note(rc);
    if (rc != MDS_RET_OK) mode = MDS_MODE_NORMAL;
  }

  // Sessions end first: they hold the directory's entries and the files.
  note(mds::session::CloseInstanceSessions(ctl, steps.Record()));
  if (ctl->image != nullptr) note(Mds_ImgClose(ctl, steps.Record()));
  // Files the records place in another store's location (the original of
  // a copy) are that store's: a discard leaves them.
  if (mode == MDS_MODE_DISCARD) Ssm_EnvKeepFilesOutside(ctl);
  if (ctl->directory != nullptr) note(Dir_Close(ctl, steps.Record(), mode));
  ctl->state = kStateTerminating;
  note(Mds_CtlFileClose(ctl, steps.Record(), mode));
  mds::instance::ReleaseLocks(ctl, steps);
  // A failed create has been undone: its mark goes.
  mds::instance::EndCreate(ctl);
  note(Ssm_EnvClose(ctl, steps.Record(), mode));
  ctl->state = kStateEnded;
  if (ctl->spi != nullptr) {
    note(ctl->spi->Slots.Spi_Unbind(ctl->spi, steps.Record()));
    ctl->spi = nullptr;
  }

  hdl->owner = nullptr;
  spi::ClearIdWord(&hdl->FMTID);
  spi::ClearIdWord(&ctl->FMTID);
  mds::instance::EndInstanceBlock(ctl);

  return steps.code();
}

#include "mds/directory/dir_close_hooks.h"

#include "mds/directory/cts_records.h"
#include "mds/directory/dir_answers.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {
namespace {

void CloseHandles(CTL_DSC* ctl, DIR_CTSDEF* entry, FirstAnswer& answer) {
  if (entry->sequence.seq != nullptr) {
    const int32_t rc = Ssm_SeqClose(ctl, &entry->sequence, answer.Record());
    if (rc != MDS_RET_OK) answer.Note(spi::Report(answer.Record(), rc));
  }
  if (entry->file.db != nullptr) answer.Note(Ssm_DbClose(ctl, &entry->file, answer.Record()));
}

// The whole store goes: nothing is left to commit, so the files and
// sequences go at once.
void RemoveNow(CTL_DSC* ctl, DIR_CTSDEF* entry, FirstAnswer& answer) {
  if ((ctl->flags & CTL_SHARED) && entry->Kind() < kTableSetPrimaryKey &&
      entry->sequence.type != 0) {
    answer.Note(RemoveTableSetSequence(ctl, &entry->sequence, answer.Record()));
  }
  answer.Note(RemoveTableSetFile(ctl, &entry->file, entry->Directory(), answer.Record()));
}

}  // namespace

int32_t CloseContainerTableSets(CTL_DSC* ctl, DIR_CTNDEF* container, MDS_FEEDBACK* fb,
                                uint32_t mode) {
  const bool discard = mode == MDS_MODE_DISCARD;
  FirstAnswer answer(fb);
  if (discard) {
    // A container without table sets answers a warning, which is no
    // concern of the close.
    MDS_FEEDBACK loading = spi::PrivateFeedback();
    const int32_t rc = Dir_CtsLoad(ctl, nullptr, container, &loading, mode);
    if (!spi::IsSuccess(rc)) answer.Note(spi::Report(answer.Record(), rc));
  }
  while (DIR_CTSDEF* row = container->tableSets.head) {
    Unlink(container->tableSets, row);
    for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
      CloseHandles(ctl, part, answer);
    }
    const bool rowOpen = row->file.db != nullptr;
    CloseHandles(ctl, row, answer);
    if (discard) {
      for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
        RemoveNow(ctl, part, answer);
      }
      RemoveNow(ctl, row, answer);
    } else if (rowOpen) {
      // The sessions change the row entry while its file is open.
      answer.Note(Dir_CtsWrite(ctl, nullptr, row, answer.Record(), DIR_FLAG_UPDATE));
    }
    FreeTableSet(row);
  }
  return answer.code();
}

void FreeMasterDefinitions(DIR_TBLMST* master) {
  while (DIR_TBLDEF* def = master->definitions.head) {
    Unlink(master->definitions, def);
    FreeDefinition(def);
  }
}

}  // namespace mds::directory

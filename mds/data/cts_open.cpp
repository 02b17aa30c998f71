/*
 * Opens and closes a table set's files while keeping the instance's open-part count. Opening
 * reserves the parts first. It can then purge the existing files and sequences, and opens the row
 * file followed by each part file. Any failure closes them all and gives the reservation back.
 * Closing and purging try every file and keep the first failure through FirstAnswer, so one
 * failing file does not stop the rest.
 */
#include "mds/data/cts_open.h"

#include <string>

#include "mds/admin/cts_blocks.h"
#include "mds/admin/cts_files.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/dir_answers.h"
#include "mds/directory/removal_list.h"
#include "mds/directory/table_set_directory.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::FirstAnswer;
using mds::directory::kTableSetIndex;
using mds::directory::kTableSetLob;
using mds::directory::kTableSetRow;
using mds::directory::RemoveTableSetFile;
using mds::directory::TableSetDirectory;

bool Shared(const CTL_DSC* ctl) { return (ctl->flags & CTL_SHARED) != 0; }

// The open flags of one file of the table set whose options are
// `rowOptions`. Duplicates follow how the file was made: a non-unique
// index takes one key for many rows.
uint32_t OpenFlagsOf(const CTL_DSC* ctl, const DIR_CTSDEF& entry, uint32_t rowOptions,
                     bool create) {
  // LOB parts open as record-number files and the others as B-trees. A non-unique index also takes
  // sorted duplicates.
  uint32_t flags = entry.Kind() == kTableSetLob ? SSM_OPEN_RECNO : SSM_OPEN_BTREE;
  if (entry.Kind() == kTableSetIndex && (entry.options & mds::admin::kPartOptionsUniqueIndex) == 0) {
    flags |= SSM_OPEN_DUP | SSM_OPEN_DUPSORT;
  }
  // The row options passed in are the table set's, so autocommit and encryption are decided the
  // same way for the row file and every part.
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0 && (rowOptions & MDS_CTSOPT_NO_AUTOCOMMIT) == 0) {
    flags |= SSM_OPEN_AUTOCOMMIT;
  }
  if ((rowOptions & MDS_CTSOPT_ENCRYPT) != 0) flags |= SSM_OPEN_ENCRYPT;
  if (create) flags |= SSM_OPEN_CREATE;
  return flags;
}

bool HasSequence(const CTL_DSC* ctl, const DIR_CTSDEF& entry) {
  // A sequence exists only in a shared instance, and only for entries whose kind is at most
  // kTableSetLob.
  return Shared(ctl) && entry.Kind() <= kTableSetLob;
}

int32_t OpenOne(CTL_DSC* ctl, DIR_CTSDEF* entry, uint32_t rowOptions, bool create,
                MDS_FEEDBACK* fb) {
  const std::string directory = TableSetDirectory(ctl, entry->Directory());
  int32_t rc = Ssm_DbOpen(ctl, &entry->file, entry, entry->file.pageSize, directory.c_str(), fb,
                          OpenFlagsOf(ctl, *entry, rowOptions, create));
  if (rc != MDS_RET_OK) return rc;
  if (HasSequence(ctl, *entry)) {
    // The sequence is created together with the file when `create` is set, which is the case after
    // a purge.
    if ((rc = Ssm_SeqOpen(ctl, &entry->sequence, fb, create ? 1 : 0)) != MDS_RET_OK) {
      return spi::Report(fb, rc);
    }
  }
  return MDS_RET_OK;
}

int32_t CloseOne(CTL_DSC* ctl, DIR_CTSDEF* entry, FirstAnswer& steps) {
  // A sequence that was never opened is skipped. A failure closing it is noted, but the file close
  // is still tried.
  if (entry->sequence.seq != nullptr) {
    steps.Note(spi::Report(steps.Record(), Ssm_SeqClose(ctl, &entry->sequence, steps.Record())));
  }
  return steps.Note(Ssm_DbCloseUnflushed(ctl, &entry->file, steps.Record()));
}

// Removes the file of `entry` and, with `withSequence`, its sequence first.
void RemoveOne(CTL_DSC* ctl, DIR_CTSDEF* entry, bool withSequence, FirstAnswer& steps) {
  if (withSequence) {
    steps.Note(spi::Report(steps.Record(), Ssm_SeqRemove(ctl, &entry->sequence, steps.Record())));
  }
  steps.Note(RemoveTableSetFile(ctl, &entry->file, entry->Directory(), steps.Record()));
}

}  // namespace

void ReleaseParts(CTL_DSC* ctl, const DIR_CTSDEF& row) {
  const uint32_t parts = PartsOf(row);
  // Clamped at 0, so releasing more parts than are counted cannot wrap the unsigned count.
  ctl->openParts = ctl->openParts > parts ? ctl->openParts - parts : 0;
}

int32_t OpenTableSet(SES_DSC* ses, DIR_CTSDEF* row, bool empty, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  // Reserved before any file opens, so that two sessions opening table
  // sets at once cannot pass the limit together.
  const uint32_t parts = PartsOf(*row);
  // Uses >=, so a reservation that would bring the count exactly to MDS_MAX_OPEN_PARTS is refused,
  // and nothing has been added yet.
  if (ctl->openParts + parts >= MDS_MAX_OPEN_PARTS) {
    return spi::FailF(fb, MDS_RET_SESMAXCTS, "Open=%u Parts=%u", ctl->openParts, parts);
  }
  ctl->openParts += parts;

  int32_t rc = MDS_RET_OK;
  if (empty) {
    // A failed purge returns at once and gives back the reservation, because no file has been
    // opened yet.
    if ((rc = Mds_SesCtsPurge(ses, row, fb)) != MDS_RET_OK) {
      ReleaseParts(ctl, *row);
      return rc;
    }
  }
  // Parts are opened only after the row file opens, and the loop stops at the first failure.
  if ((rc = OpenOne(ctl, row, row->options, empty, fb)) == MDS_RET_OK) {
    for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
      if ((rc = OpenOne(ctl, part, row->options, empty, fb)) != MDS_RET_OK) break;
    }
  }
  if (rc != MDS_RET_OK) {
    // The close answers go to a private feedback, so they cannot overwrite the failure of the open
    // that is returned.
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    CloseTableSetFiles(ctl, row, &scratch);
    ReleaseParts(ctl, *row);
    return rc;
  }
  row->options |= mds::directory::kTableSetRunTimeMark;
  return MDS_RET_OK;
}

int32_t CloseTableSetFiles(CTL_DSC* ctl, DIR_CTSDEF* row, MDS_FEEDBACK* fb) {
  FirstAnswer steps(fb);
  // Parts close before the row file, the reverse of the order OpenTableSet opens them.
  for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
    CloseOne(ctl, part, steps);
  }
  CloseOne(ctl, row, steps);
  // The open mark is cleared even when a close failed.
  row->options &= ~mds::directory::kTableSetRunTimeMark;
  return steps.code();
}

}  // namespace mds::data

using namespace mds::data;

extern "C" int32_t Mds_SesCtsPurge(SES_DSC* ses, DIR_CTSDEF* row, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = mds::session::InstanceOf(ses);
  if (ctl == nullptr || row == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "DIR_CTSDEF");
  FirstAnswer steps(fb);
  const bool shared = Shared(ctl);
  for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
    // Among the parts, only LOB parts in a shared instance have a sequence removed, and each
    // part's file is removed after its sequence.
    RemoveOne(ctl, part, shared && part->Kind() == kTableSetLob, steps);
  }
  // The row entry goes last; its sequence is removed whenever the instance is shared.
  RemoveOne(ctl, row, shared, steps);
  return steps.code();
}

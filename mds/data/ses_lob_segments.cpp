#include "mds/data/ses_lob_segments.h"

#include <chrono>
#include <thread>

#include "mds/data/lob_counter.h"
#include "mds/data/lob_journal.h"
#include "mds/data/lob_segment_answer.h"
#include "mds/directory/dir_mutex.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::MutexHold;
using mds::storage::DbAnswer;
using mds::storage::Outcome;

constexpr uint32_t kPlainSegments = 0x10;

std::span<const uint8_t> KeyOf(const uint32_t& id) {
  return {reinterpret_cast<const uint8_t*>(&id), sizeof id};
}

bool IsShared(const CTL_DSC* ctl) { return (ctl->flags & CTL_SHARED) != 0; }

// A segment's put, get or delete runs outside any transaction: it holds no
// lock before it and keeps none after it, so a deadlock that the library
// answers it with (two writers of the record-number file both on their way
// to update its record counts) undoes nothing else, and the store runs it again itself, a bounded
// number of times with a growing, jittered pause, before it answers the
// conflict (1 with WCode 480 beside the code). A refused lock (a lock
// time-out) is answered at once: waiting again would double the wait the
// instance allows.
constexpr int kSegmentAttempts = 16;
constexpr uint32_t kFirstPauseUs = 500;
constexpr uint32_t kLongestPauseUs = 64000;

void PauseBeforeAttempt(int attempt) {
  // xorshift per thread: threads that met the same deadlock part ways.
  thread_local uint32_t state =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state) >> 4) | 1u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  uint32_t pause = kFirstPauseUs << (attempt - 1);
  if (pause > kLongestPauseUs) pause = kLongestPauseUs;
  pause = pause / 2 + state % (pause / 2 + 1);
  std::this_thread::sleep_for(std::chrono::microseconds(pause));
}

template <typename Operation>
DbAnswer Standalone(Operation operation) {
  DbAnswer answer = operation();
  for (int attempt = 1; answer.outcome == Outcome::kDeadlock && attempt < kSegmentAttempts;
       ++attempt) {
    PauseBeforeAttempt(attempt);
    answer = operation();
  }
  return answer;
}

}  // namespace

bool PartDeflates(const DIR_CTSDEF* lobPart) { return (lobPart->options & kPlainSegments) == 0; }

int32_t SessionSegments::Put(std::span<const uint8_t> content, uint32_t* id, MDS_FEEDBACK* fb) {
  *id = 0;
  CTL_DSC* ctl = mds::session::InstanceOf(ses_);
  std::span<const uint8_t> record = content;
  MutexHold deflating(ctl, ses_->deflateMutex, fb, deflate_);
  if (deflate_) {
    if (int32_t rc = deflating.Failure()) return rc;
    SES_TXN_LOBCTL* control = ses_->lobControl;
    if (control->deflater == nullptr) control->deflater = NewSegmentDeflater();
    if (control->deflater == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_LOB_DEFLATE");
    uint32_t length = 0;
    if (int rc = DeflateSegment(*control->deflater, content, &length)) {
      return spi::FailF(fb, MDS_RET_SESZLIBDERR, "zlib rc=%d", rc);
    }
    record = DeflatedBuffer(*control->deflater).first(length);
  }
  const bool shared = IsShared(ctl);
  uint32_t newId = 0;
  if (shared) {
    if (int32_t rc = Ssm_SeqGet(ctl, &part_->sequence, nullptr, &newId, fb)) {
      return spi::Report(fb, rc);
    }
  } else if (int32_t rc = TakeSegmentId(ctl, part_, &newId, fb)) {
    return rc;
  }
  const DbAnswer answer = Standalone([&] {
    return mds::storage::RecordPutUnsynced(&part_->file, KeyOf(newId), record,
                                           mds::storage::PutMode::kNoOverwrite,
                                           &ses_->unitOfWork);
  });
  if (!answer.ok()) {
    // An id whose record exists is used up; any other may go out again.
    if (!shared && answer.outcome != Outcome::kKeyExists) GiveBackSegmentId(ctl, part_, newId);
    return FailSegmentAccess(fb, MDS_RET_SSM_DBFPUT, answer);
  }
  *id = newId;
  return MDS_RET_OK;
}

int32_t SessionSegments::Get(uint32_t id, std::span<uint8_t> target, uint32_t* length,
                             MDS_FEEDBACK* fb) {
  *length = 0;
  CTL_DSC* ctl = mds::session::InstanceOf(ses_);
  MutexHold inflating(ctl, ses_->inflateMutex, fb, deflate_);
  if (int32_t rc = inflating.Failure()) return rc;
  SegmentInflater* inflater = nullptr;
  std::span<uint8_t> into = target;
  if (deflate_) {
    SES_TXN_LOBCTL* control = ses_->lobControl;
    if (control->inflater == nullptr) control->inflater = NewSegmentInflater();
    if (control->inflater == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_LOB_INFLATE");
    inflater = control->inflater;
    into = InflateInput(*inflater);
  }
  uint32_t stored = 0;
  const DbAnswer answer = Standalone(
      [&] { return mds::storage::RecordGet(&part_->file, nullptr, KeyOf(id), into, &stored); });
  if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
  if (!answer.ok()) return FailSegmentAccess(fb, MDS_RET_SSM_DBFGET, answer);
  if (inflater == nullptr) {
    *length = stored;
    return MDS_RET_OK;
  }
  if (int rc = InflateSegment(*inflater, stored, target, length)) {
    // Damaged bytes inside a LOB page: the file is named, as for a page the
    // storage layer refuses.
    return spi::FailF(fb, MDS_RET_SESZLIBIERR, "zlib rc=%d %.64s", rc, part_->file.fileName);
  }
  return MDS_RET_OK;
}

int32_t SessionSegments::Delete(uint32_t id, MDS_FEEDBACK* fb) {
  const DbAnswer answer =
      Standalone([&] {
        return mds::storage::RecordDeleteUnsynced(&part_->file, KeyOf(id), &ses_->unitOfWork);
      });
  if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
  if (!answer.ok()) return FailSegmentAccess(fb, MDS_RET_SSM_DBFDEL, answer);
  return MDS_RET_OK;
}

bool SessionSegments::StillOurs(uint32_t id) {
  return mds::storage::UnsyncedPutStillOurs(&part_->file, KeyOf(id), &ses_->unitOfWork);
}

}  // namespace mds::data

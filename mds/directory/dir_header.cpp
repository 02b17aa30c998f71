// The header record's read and write: the creation settings of the
// instance, kept in dd00.mds under the header key and mirrored in the
// directory block's header fields.
#include <array>

#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/directory.h"
#include "mds/directory/header_record.h"
#include "mds/directory/record_codec.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {
namespace {

// Attempts at the header record while Berkeley DB reports lock conflicts.
// A conflict is retried whichever kind it is: a header left unread or
// unwritten must not pass for success.
constexpr int kHeaderAttempts = 5;

constexpr std::string_view kHeaderItem = "DIR_HEADER";

}  // namespace
}  // namespace mds::directory

using namespace mds::directory;
namespace storage = mds::storage;

int32_t Dir_HdrRead(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t flags) {
  DIR_DSC* dir = ctl->directory;
  std::array<uint8_t, kHeaderLength> image;
  uint32_t length = 0;
  {
    MutexHold inflating(ctl, dir->inflateMutex, fb);
    if (int32_t rc = inflating.Failure()) return rc;
    uint32_t stored = 0;
    storage::DbAnswer answer{};
    for (int attempt = 1; attempt <= kHeaderAttempts; ++attempt) {
      answer = storage::RecordGet(&dir->files[kFileControl], nullptr, dir->hdrKey,
                                  dir->inflateBuffer, &stored);
      if (!answer.lockConflict()) break;
    }
    if (answer.lockConflict() || answer.outcome == storage::Outcome::kNotFound) {
      if (answer.lockConflict()) Ssm_SetDbError(answer.code, fb);
      return spi::Fail(fb, MDS_RET_DIRGDEF, kHeaderItem);
    }
    if (int32_t rc = AnswerOf(answer, DirAccess::kGet, fb, kHeaderItem)) return rc;
    if (int32_t rc = Dir_RecInflate(dir, stored, image, &length, fb)) return rc;
  }
  HeaderRecord header;
  if (!DecodeHeader(std::span(image).first(length), &header)) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, kHeaderItem);
  }
  MutexHold applying(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
  if (int32_t rc = applying.Failure()) return rc;
  dir->createTime = header.createTime;
  dir->mode = header.mode;
  dir->frm = header.frm;
  dir->opt = header.opt;
  dir->enc = header.enc;
  dir->byteOrder = header.byteOrder;
  dir->ptrBits = header.ptrBits;
  dir->hdrAreaLength = DIR_HDR_AREA_LENGTH;
  return MDS_RET_OK;
}

int32_t Dir_HdrWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t flags) {
  if ((flags & (DIR_FLAG_CREATE | DIR_FLAG_UPDATE)) == 0) return MDS_RET_OK;
  DIR_DSC* dir = ctl->directory;
  MutexHold writing(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
  if (int32_t rc = writing.Failure()) return rc;

  HeaderRecord header;
  header.createTime = dir->createTime;
  header.mode = dir->mode;
  header.frm = dir->frm;
  header.opt = dir->opt;
  header.enc = dir->enc;
  std::array<uint8_t, kHeaderLength> image;
  EncodeHeader(header, image);

  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  uint32_t compressed = 0;
  if (int32_t rc = Dir_RecDeflate(dir, image, &compressed, fb)) return rc;
  const auto mode = (flags & DIR_FLAG_CREATE) ? storage::PutMode::kNoOverwrite
                                              : storage::PutMode::kOverwrite;
  storage::DbAnswer answer{};
  for (int attempt = 1; attempt <= kHeaderAttempts; ++attempt) {
    answer = storage::RecordPut(&dir->files[kFileControl], nullptr, dir->hdrKey,
                                std::span(dir->deflateBuffer).first(compressed), mode);
    if (!answer.lockConflict()) break;
  }
  if (answer.lockConflict()) {
    Ssm_SetDbError(answer.code, fb);
    return spi::Fail(fb, MDS_RET_DIRWDEF, kHeaderItem);
  }
  if (int32_t rc = AnswerOf(answer, DirAccess::kPut, fb, kHeaderItem)) return rc;
  // The stored header is now this open's own: close may rewrite it.
  dir->hdrAreaLength = DIR_HDR_AREA_LENGTH;
  return MDS_RET_OK;
}

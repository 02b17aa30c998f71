/*
 * Finds which records of a LOB file stored references name, by reading each referenced directory
 * segment for the ids it lists. It then merges those ids against the file's keys in order, so that
 * unnamed records can be deleted. FollowRow and Follow fill the (id, owner) list and may clear
 * whole_. Settle sorts that list once and reports duplicates. EachSegment walks the file with a
 * cursor beside the sorted list, and PurgeOrphans collects unnamed ids first and deletes them
 * afterwards, only while whole_ holds. A findings object receives each problem and also causes
 * data segments to be read for a length check.
 */
#include "mds/data/lob_segment_walk.h"

#include <algorithm>
#include <cstring>

#include "mds/data/lob_segment_answer.h"
#include "mds/storage/storage.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::storage::Cursor;
using mds::storage::CursorMove;
using mds::storage::Outcome;

// Keys are segment ids; the key's bytes are copied as they are into a uint32_t.
constexpr std::size_t kSegmentKeyBytes = sizeof(uint32_t);

}  // namespace

// PartDeflates is called only when a LOB part exists.
LobSegmentWalk::LobSegmentWalk(SES_DSC* ses, DIR_CTSDEF* lobPart, LobWalkFindings* findings)
    : part_(lobPart),
      segments_(ses, lobPart, lobPart != nullptr && PartDeflates(lobPart)),
      findings_(findings) {}

uint32_t LobSegmentWalk::FollowRow(const SES_ROWREC* rec, uint64_t owner) {
  uint32_t references = 0;
  for (uint16_t i = 0; i < rec->lobCount; ++i) {
    const SES_LOBITEM& item = rec->lobs[i];
    // A set null bit means the column holds no reference; it is skipped and not counted.
    if (item.nullByte != nullptr && (*item.nullByte & item.nullMask) != 0) continue;
    LobReference ref{};
    if (!DecodeLobReference(std::span<const uint8_t, kLobReferenceBytes>(item.stored,
                                                                          kLobReferenceBytes),
                            &ref)) {
      whole_ = false;
      // Column i is tagged owner + i, so with owner 100 the third column reports 102.
      if (findings_ != nullptr) findings_->Undecodable(owner + i);
      continue;
    }
    ++references;
    Follow(ref, owner + i);
  }
  return references;
}

void LobSegmentWalk::Follow(const LobReference& ref, uint64_t owner) {
  if (part_ == nullptr) {
    whole_ = false;
    if (findings_ != nullptr) findings_->NoLobFile(owner);
    return;
  }
  // The buffer is sized once, on first use, and every Read reuses it.
  if (buffer_.empty()) buffer_.resize(kSegmentBytes);
  uint64_t length = 0;
  bool read = true;
  // Clamps a count above 17 in a reference that did not come through DecodeLobReference, so
  // directoryIds is never read past its end.
  const uint16_t directories = std::min(ref.directoryCount, kLobReferenceDirectories);
  for (uint16_t d = 0; d < directories; ++d) {
    const uint32_t dirId = ref.directoryIds[d];
    // The directory id is recorded before it is read, so it counts as named even if the read
    // fails.
    named_.emplace_back(dirId, owner);
    uint32_t dirLength = 0;
    if (!Read(dirId, true, &dirLength, owner)) {
      read = false;
      continue;
    }
    // A negative count means the segment cannot be a directory. Id j is read little-endian at 4 +
    // 4j, so the third id sits at byte 12.
    const int32_t ids = DirectoryIdCount(buffer_, dirLength);
    if (ids < 0) {
      whole_ = read = false;
      if (findings_ != nullptr) findings_->NoIdList(dirId, owner);
      continue;
    }
    // The directory's ids are noted before any data segment is read into
    // the same buffer.
    const std::size_t first = named_.size();
    for (int32_t j = 0; j < ids; ++j) {
      named_.emplace_back(spi::GetLE32(buffer_.data() + 4 + 4 * j), owner);
    }
    // Without findings, data segments are not read; their ids alone are enough to mark them named.
    if (findings_ == nullptr) continue;
    for (std::size_t k = first; k < named_.size(); ++k) {
      uint32_t dataLength = 0;
      if (Read(named_[k].first, false, &dataLength, owner)) {
        length += dataLength;
      } else {
        read = false;
      }
    }
  }
  // New entries may leave named_ unsorted, so the next EachSegment sorts again.
  settled_ = false;
  // The sum is compared only when every read succeeded; for example, data segments of 4000 and 96
  // bytes must match a length of 4096.
  if (findings_ != nullptr && read && length != ref.length) {
    whole_ = false;
    findings_->LengthDiffers(length, ref.length, owner);
  }
}

bool LobSegmentWalk::Read(uint32_t id, bool directory, uint32_t* length, uint64_t owner) {
  // A private feedback keeps a failed read from touching the caller's record; the code and
  // feedback go to the findings instead.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const int32_t rc = segments_.Get(id, buffer_, length, &fb);
  if (rc == MDS_RET_OK) return true;
  whole_ = false;
  if (findings_ != nullptr) findings_->Unread(id, directory, rc, fb, owner);
  return false;
}

void LobSegmentWalk::Settle() {
  if (settled_) return;
  // Sorting the pairs puts equal ids next to each other, so each adjacent equal pair is one
  // duplicate report.
  std::sort(named_.begin(), named_.end());
  for (std::size_t k = 1; k < named_.size(); ++k) {
    if (named_[k].first != named_[k - 1].first) continue;
    // Two references to one segment: at least one of them is damaged, and
    // the segments it should name may be the ones no reference names.
    whole_ = false;
    if (findings_ != nullptr) {
      findings_->NamedTwice(named_[k].first, named_[k - 1].second, named_[k].second);
    }
  }
  settled_ = true;
}

int32_t LobSegmentWalk::EachSegment(const std::function<void(uint32_t id, bool named)>& each,
                                    MDS_FEEDBACK* fb) {
  if (part_ == nullptr) return MDS_RET_OK;
  Settle();
  Cursor cursor;
  if (auto a = cursor.Open(&part_->file, nullptr); !a.ok()) {
    whole_ = false;
    return FailSegmentAccess(fb, MDS_RET_SSM_DBFGET, a);
  }
  // Only the 4-byte key is fetched, with an empty value span, so kBufferSmall counts as a good
  // read of the key.
  uint8_t key[kSegmentKeyBytes] = {};
  auto next = named_.begin();
  for (;;) {
    uint32_t keyLength = 0, valueLength = 0;
    const auto a = cursor.Get(CursorMove::kNext, key, &keyLength, {}, &valueLength);
    if (a.outcome == Outcome::kNotFound) break;
    if (!a.ok() && a.outcome != Outcome::kBufferSmall) {
      whole_ = false;
      return FailSegmentAccess(fb, MDS_RET_SSM_DBFGET, a);
    }
    uint32_t id = 0;
    std::memcpy(&id, key, sizeof id);
    // A named segment the file does not hold: a directory segment that
    // names it may be damaged and fail to name the segments it should.
    for (; next != named_.end() && next->first < id; ++next) whole_ = false;
    bool named = false;
    // Consumes every entry for this id, so duplicates do not trip the check for the next key.
    for (; next != named_.end() && next->first == id; ++next) named = true;
    each(id, named);
  }
  // Named ids past the file's last record have none either.
  if (next != named_.end()) whole_ = false;
  return MDS_RET_OK;
}

int32_t LobSegmentWalk::PurgeOrphans(uint32_t* purged, MDS_FEEDBACK* fb) {
  *purged = 0;
  // A walk already not whole skips the file scan entirely.
  if (!whole_) return MDS_RET_OK;
  // The ids first, the deletes after: a delete under the walk's cursor
  // would move it.
  std::vector<uint32_t> orphans;
  if (int32_t rc = EachSegment([&](uint32_t id, bool named) {
        if (!named) orphans.push_back(id);
      }, fb)) {
    return rc;
  }
  // EachSegment clears whole_ when a named id is missing from the file; in that case nothing is
  // deleted.
  if (!whole_) return MDS_RET_OK;
  for (uint32_t id : orphans) {
    const int32_t rc = segments_.Delete(id, fb);
    if (!spi::IsSuccess(rc)) return rc;
    // A success code other than MDS_RET_OK continues without adding to *purged.
    if (rc == MDS_RET_OK) ++*purged;
  }
  spi::ClearFeedback(fb);
  return MDS_RET_OK;
}

}  // namespace mds::data

// Which records of a table set's LOB file the stored rows name, and which
// none does. Segments are written and deleted outside the transactions
// (ses_lob_segments.h), so a process that dies between a unit's segment
// puts and its commit, or between a commit and the deletes it settles,
// leaves segments that no row names; they only take space.
//
// The walk is told each stored row's LOB references (Follow): every
// directory segment a reference names is read for the data segments it
// lists. Then the LOB file's records that no followed reference named are
// the orphans. A walk that could not follow a reference whole (a row it
// could not decode, a directory segment it could not read) cannot tell
// an orphan from a segment of that reference, so it purges nothing. Nor
// does one that found a segment named twice, or named but not in the LOB
// file: a directory segment is not checksummed, and one that names wrong
// ids leaves the segments it should name looking like orphans.
//
// The walk reads through the session's segment access, outside any
// transaction; its caller makes sure that no unit of work writes the
// table set while it runs (the open, before any session of the instance
// and with no other process on the location), or it would take a new
// LOB's segments, which no committed row names yet, for orphans.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "mds/data/lob_list.h"
#include "mds/data/lob_reference.h"
#include "mds/data/row_record.h"
#include "mds/data/ses_lob_segments.h"
#include "mds/directory/cts_entry.h"
#include "mds/session/ses_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// What a followed reference met, for a caller that reports it (the store
// checker); each one also leaves the walk not whole.
// `owner` is the tag the caller gave the reference.
class LobWalkFindings {
 public:
  // A stored reference that does not decode.
  virtual void Undecodable(uint64_t owner) = 0;
  // A reference in a table set without LOB file.
  virtual void NoLobFile(uint64_t owner) = 0;
  // A segment that an earlier reference (`firstOwner`) named already; told
  // when the walk turns to the LOB file.
  virtual void NamedTwice(uint32_t id, uint64_t firstOwner, uint64_t owner) = 0;
  // A segment that could not be read: rc 1 when there is none.
  virtual void Unread(uint32_t id, bool directory, int32_t rc, const MDS_FEEDBACK& fb,
                      uint64_t owner) = 0;
  // A directory segment whose count no directory can hold.
  virtual void NoIdList(uint32_t id, uint64_t owner) = 0;
  // Data segments whose lengths do not add up to the reference's.
  virtual void LengthDiffers(uint64_t found, uint32_t expected, uint64_t owner) = 0;

 protected:
  ~LobWalkFindings() = default;
};

class LobSegmentWalk {
 public:
  // `lobPart` null for a table set without LOB file. With `findings` the
  // walk reads every data segment too, for the lengths it reports; without,
  // it reads the directory segments alone, which name every segment.
  LobSegmentWalk(SES_DSC* ses, DIR_CTSDEF* lobPart, LobWalkFindings* findings = nullptr);

  // Follows the LOB references of the row `rec` holds decoded (its null
  // columns have none), the one of LOB column i tagged `owner` + i: the
  // count of references that decode. A reference that does not decode, or
  // one in a table set without LOB file, leaves the walk not whole.
  uint32_t FollowRow(const SES_ROWREC* rec, uint64_t owner);
  void Follow(const LobReference& ref, uint64_t owner);
  // A row whose references cannot be known (it does not decode).
  void Unknown() { whole_ = false; }

  // Whether every reference was followed whole.
  bool whole() const { return whole_; }

  // Calls `each(id, named)` for every record of the LOB file in id order,
  // once every reference is followed: 0, or the read's code (the walk is
  // then not whole).
  int32_t EachSegment(const std::function<void(uint32_t id, bool named)>& each, MDS_FEEDBACK* fb);

  // Deletes the records no followed reference names, their count into
  // *purged; nothing unless the walk is whole. 0 or the first failure.
  int32_t PurgeOrphans(uint32_t* purged, MDS_FEEDBACK* fb);

 private:
  bool Read(uint32_t id, bool directory, uint32_t* length, uint64_t owner);
  // Sorts the named segments once the references are all followed.
  void Settle();

  DIR_CTSDEF* part_;
  SessionSegments segments_;
  LobWalkFindings* findings_;
  bool whole_ = true;
  bool settled_ = false;
  // (id, owner) of every segment named, sorted before the LOB file's walk.
  std::vector<std::pair<uint32_t, uint64_t>> named_;
  std::vector<uint8_t> buffer_;
};

}  // namespace mds::data

// The one design behind both kinds of LOB list (session lists over a table
// set's LOB file, row-table lists over a row table's in-memory file): the
// part of a list block from its type onwards, and the operations on it.
//
// A LOB of L bytes is stored as ceil(L / 32704) data segments, whose ids
// go, in LOB order, into directory segments of up to 8175 ids (a 32-bit
// count, then the ids), whose ids go into the reference. Writing copies
// into the data buffer and puts each full one; finishing puts the partial
// data segment and the partial directory segment. Reading walks the
// reference's directory segments and their data segments.
//
// Where the segments go is the caller's LobSegments; where the two kinds
// differ, the LobListKind says. The kinds' handle operations check the
// handle, the busy clock and the type before they call these, and call
// them with the feedback record entered.
#pragma once

#include <cstdint>
#include <span>

#include "mds/data/lob_reference.h"
#include "mds/data/mds_stbl_lobl.h"
#include "spi/mds_feedback.h"

namespace mds::data {

constexpr uint32_t kSegmentBytes = MDS_LOB_SEGMENT;
constexpr uint32_t kDirectoryIds = 8175;
static_assert(4 + 4 * kDirectoryIds == kSegmentBytes);

// Segment storage of one list: put, get and delete by id.
class LobSegments {
 public:
  // Stores `content` as a new segment; its id into *id. 0 or a code.
  virtual int32_t Put(std::span<const uint8_t> content, uint32_t* id, MDS_FEEDBACK* fb) = 0;
  // Reads segment `id` into `target` (at most its size), the segment's
  // length into *length. 0; 1 with WCode 2 when there is none; a code.
  virtual int32_t Get(uint32_t id, std::span<uint8_t> target, uint32_t* length,
                      MDS_FEEDBACK* fb) = 0;
  // 0; 1 with WCode 2 when there is none; a code.
  virtual int32_t Delete(uint32_t id, MDS_FEEDBACK* fb) = 0;
  // False when segment `id`, put for the writer's unit of work, went into
  // a generation of a shared store given up since: the number may name
  // another unit's segment now, so a delete by number neither reads nor
  // deletes it (nor, for a directory segment, what it lists).
  virtual bool StillOurs(uint32_t /*id*/) { return true; }

 protected:
  ~LobSegments() = default;
};

enum class LobListKind : uint8_t { kSession, kRowTable };

// The part of a list block from its type onwards.
struct LobListCore {
  uint16_t type;            // MDS_LOB_TYPE_*
  uint16_t room;            // room left in the data buffer while writing
  uint16_t readOffset;      // in the loaded data segment; kSegmentBytes when none
  int16_t directoryIndex;   // of the loaded directory segment in the reference; -1 before the first
  int16_t idIndex;          // of the loaded data segment in its directory; -1 when none
  uint16_t segmentLength;   // bytes of the loaded data segment
  uint32_t writePosition;   // in the data buffer
  uint32_t segmentId;       // the segment last put or got
  LobReference reference;   // its state bytes are the list's state and previous state
  // Bytes a read held back because they began a character it could not
  // deliver whole; the next read delivers them first.
  uint8_t heldBack[8];
  uint8_t heldBackLength;
  uint8_t directory[kSegmentBytes];  // count, then ids
  uint8_t data[kSegmentBytes];
  MDS_STBL_LOBL handle;
  uint8_t exchange[kSegmentBytes];
};

// A new list's state: ACQ with previous state ACQ, empty reference, and
// its handle (whose operations, owner and context the kind fills) in state
// ACQ with the exchange buffer.
void InitLobList(LobListCore& list, uint16_t type);

uint16_t LobState(const LobListCore& list);
// The list's state and its handle's mirror of it.
void SetLobState(LobListCore& list, uint16_t state);

// The operations, with the feedback record entered. `utf8Text`: the read's
// character rule applies (the column holds UTF-8 text).
int32_t LobWrite(LobListCore& list, LobSegments& segments, MDS_FEEDBACK* fb, uint32_t options);
int32_t LobRead(LobListCore& list, LobListKind kind, bool utf8Text, LobSegments& segments,
                MDS_FEEDBACK* fb, uint32_t options);
int32_t LobFinish(LobListCore& list, LobListKind kind, LobSegments& segments, MDS_FEEDBACK* fb);
int32_t LobPurge(LobListCore& list, LobListKind kind, LobSegments& segments, MDS_FEEDBACK* fb);
// `force`: a purge resets a list in state PUT too.
int32_t LobReset(LobListCore& list, MDS_FEEDBACK* fb, bool force = false);
// The state checks and the modify option are the kind's; this rewinds.
void LobRewind(LobListCore& list);

// Deletes the segments a reference names: each directory segment (read
// first) with, when `withData`, the data segments it lists; each slot is
// cleared once its segment is gone. Missing segments count as deleted.
// `directory` is a buffer of kSegmentBytes. 0, or the first failure.
int32_t DeleteLobSegments(uint16_t directoryCount, uint32_t* directoryIds, bool withData,
                          LobSegments& segments, std::span<uint8_t, kSegmentBytes> directory,
                          MDS_FEEDBACK* fb);

// The id count of a directory segment of `length` bytes in `directory`,
// or -1 when the stored count is not one a directory segment can hold.
int32_t DirectoryIdCount(std::span<const uint8_t> directory, uint32_t length);

// The handle operations of a kind of list.
struct LobHandleOps {
  MDS_LOB_CONTROL_FN control;
  MDS_LOB_IO_FN read;
  MDS_LOB_IO_FN write;
};

// Fills the handle of a new list whose block is `owner` and acquires its
// token from `services`: 0, or the token service's code.
int32_t OpenLobHandle(LobListCore& list, void* owner, MDS_RRS_TBL* table, MDS_RRS_COL* column,
                      void* format, const LobHandleOps& ops, MDS_SPI_DSC* services,
                      MDS_FEEDBACK* fb);
// Ends the handle: its token is released, its id word cleared.
void CloseLobHandle(LobListCore& list, MDS_SPI_DSC* services);

// Whether reads of `column` in a row of UTF-8 keep characters whole: the
// column holds character data (ADT 146 or 153).
bool IsCharacterLobColumn(const MDS_RRS_COL* column);

// The segment operations on a list's own buffers: put the first `bytes`
// of `source` as a new segment, its id into the list's current segment
// id; get the current segment id into the data buffer, or with
// `directory` into the directory buffer.
int32_t LobSegPut(LobListCore& list, LobSegments& segments, const uint8_t* source,
                  uint32_t bytes, MDS_FEEDBACK* fb);
int32_t LobSegGet(LobListCore& list, LobSegments& segments, bool directory, uint32_t* length,
                  MDS_FEEDBACK* fb);

// The refusals shared by the kinds: the handle is marked FAIL where the
// read or write was refused. Each returns the code.
int32_t RefuseState(LobListCore& list, MDS_FEEDBACK* fb, int32_t code, bool markHandle);

}  // namespace mds::data

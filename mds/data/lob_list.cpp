#include "mds/data/lob_list.h"

#include <algorithm>
#include <cstring>

#include "spi/byte_order.h"
#include "spi/fmtid.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

constexpr uint32_t kLargestLength = 0xFFFFFFFFu;
// The character rule ends a read that leaves less room than the longest
// UTF-8 sequence.
constexpr uint32_t kLongestSequence = 6;

uint32_t DirectoryCount(const LobListCore& list) { return spi::GetLE32(list.directory); }
void SetDirectoryCount(LobListCore& list, uint32_t count) { spi::PutLE32(list.directory, count); }
uint32_t DirectoryId(const uint8_t* directory, uint32_t index) {
  return spi::GetLE32(directory + 4 + 4 * index);
}

void ResetPositions(LobListCore& list) {
  list.writePosition = 0;
  list.room = kSegmentBytes;
  list.readOffset = kSegmentBytes;
  list.segmentLength = 0;
  list.directoryIndex = -1;
  list.idIndex = -1;
  list.heldBackLength = 0;
  SetDirectoryCount(list, 0);
}

// A failure of a segment operation; a warning (no such segment) is none
// where a segment goes anyway.
bool Failed(int32_t rc) { return rc != MDS_RET_OK && rc != MDS_RET_WARN; }

// Puts the directory buffer's `count` ids as a directory segment and
// appends its id to the reference.
int32_t PutDirectory(LobListCore& list, LobSegments& segments, MDS_FEEDBACK* fb) {
  LobReference& ref = list.reference;
  if (ref.directoryCount >= kLobReferenceDirectories) {
    return spi::FailF(fb, MDS_RET_SESLOBMSIZE, "CLen=%lu ILen=%lu",
                      static_cast<unsigned long>(ref.length), 0ul);
  }
  const uint32_t count = DirectoryCount(list);
  uint32_t id = 0;
  if (int32_t rc = segments.Put({list.directory, 4 + 4 * count}, &id, fb)) return rc;
  list.segmentId = id;
  ref.directoryIds[ref.directoryCount++] = id;
  SetDirectoryCount(list, 0);
  return MDS_RET_OK;
}

// Appends a data segment's id to the directory buffer; a full directory is
// put at once. A directory whose put failed before is put first, so its
// buffer never overflows.
int32_t AppendDataId(LobListCore& list, uint32_t id, LobSegments& segments, MDS_FEEDBACK* fb) {
  if (DirectoryCount(list) >= kDirectoryIds) {
    if (int32_t rc = PutDirectory(list, segments, fb)) return rc;
  }
  const uint32_t count = DirectoryCount(list);
  spi::PutLE32(list.directory + 4 + 4 * count, id);
  SetDirectoryCount(list, count + 1);
  if (count + 1 == kDirectoryIds) return PutDirectory(list, segments, fb);
  return MDS_RET_OK;
}

// Puts the data buffer's `bytes` as a data segment and starts it anew.
int32_t PutData(LobListCore& list, uint32_t bytes, LobSegments& segments, MDS_FEEDBACK* fb) {
  uint32_t id = 0;
  if (int32_t rc = segments.Put({list.data, bytes}, &id, fb)) return rc;
  list.segmentId = id;
  list.writePosition = 0;
  list.room = kSegmentBytes;
  return AppendDataId(list, id, segments, fb);
}

// Loads the next data segment of the reference into the list's segment
// buffer, or into `into` (room for a whole segment) when given: 0 with
// *end false, 0 with *end true when the reference has no more, or the
// failure (1 for a segment that is missing).
int32_t LoadNextData(LobListCore& list, LobSegments& segments, MDS_FEEDBACK* fb, bool* end,
                     uint8_t* into) {
  *end = false;
  const LobReference& ref = list.reference;
  for (;;) {
    const uint32_t loaded = list.directoryIndex >= 0 ? DirectoryCount(list) : 0;
    if (list.idIndex + 1 < static_cast<int32_t>(loaded)) {
      ++list.idIndex;
      const uint32_t id = DirectoryId(list.directory, list.idIndex);
      uint32_t length = 0;
      const std::span<uint8_t> target =
          into != nullptr ? std::span<uint8_t>(into, kSegmentBytes) : std::span<uint8_t>(list.data);
      if (int32_t rc = segments.Get(id, target, &length, fb)) return rc;
      list.segmentId = id;
      list.segmentLength = static_cast<uint16_t>(length);
      list.readOffset = 0;
      return MDS_RET_OK;
    }
    const int32_t next = list.directoryIndex + 1;
    if (next >= std::min<int32_t>(ref.directoryCount, kLobReferenceDirectories) ||
        ref.directoryIds[next] == 0) {
      *end = true;
      return MDS_RET_OK;
    }
    uint32_t length = 0;
    if (int32_t rc = segments.Get(ref.directoryIds[next], list.directory, &length, fb)) return rc;
    if (DirectoryIdCount(list.directory, length) < 0) {
      SetDirectoryCount(list, 0);
      return spi::FailF(fb, MDS_RET_SSM_DBFGET, "DirSeg=%u Len=%u", ref.directoryIds[next],
                        length);
    }
    list.segmentId = ref.directoryIds[next];
    list.directoryIndex = static_cast<int16_t>(next);
    list.idIndex = -1;
  }
}

// Bytes at the end of the first `delivered` bytes of `target` that begin a
// UTF-8 sequence they do not complete. The scan never leaves the piece;
// a piece of continuation bytes only, or a lead byte no sequence begins
// with (0xFE, 0xFF), is taken as it is.
uint32_t IncompleteTail(const uint8_t* target, uint32_t delivered) {
  if (delivered == 0) return 0;
  uint32_t p = delivered - 1;
  while (p > 0 && (target[p] & 0xC0) == 0x80) --p;
  const uint8_t lead = target[p];
  if ((lead & 0xC0) == 0x80) return 0;
  const uint32_t length = lead < 0xC0   ? 1
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF8 ? 4
                          : lead < 0xFC ? 5
                          : lead < 0xFE ? 6
                                        : 1;
  const uint32_t have = delivered - p;
  return have < length ? have : 0;
}

}  // namespace

void SetLobState(LobListCore& list, uint16_t state) {
  list.reference.state = static_cast<uint8_t>(state);
  list.handle.state = state;
}

void InitLobList(LobListCore& list, uint16_t type) {
  list.type = type;
  list.segmentId = 0;
  list.reference = LobReference{};
  list.reference.previousState = MDS_LOB_ACQ;
  list.reference.state = MDS_LOB_ACQ;
  ResetPositions(list);
  MDS_STBL_LOBL& h = list.handle;
  h.FMTID = MDS_STBL_LOBL_FMTID;
  h.state = MDS_LOB_ACQ;
  h.exchange = list.exchange;
  h.exchangeCapacity = kSegmentBytes;
}

uint16_t LobState(const LobListCore& list) { return list.reference.state; }

int32_t OpenLobHandle(LobListCore& list, void* owner, MDS_RRS_TBL* table, MDS_RRS_COL* column,
                      void* format, const LobHandleOps& ops, MDS_SPI_DSC* services,
                      MDS_FEEDBACK* fb) {
  MDS_STBL_LOBL& h = list.handle;
  h.owner = owner;
  h.columnNumber = column != nullptr ? column->seqNo : 0;
  h.format = format;
  h.table = table;
  h.column = column;
  h.control = ops.control;
  h.read = ops.read;
  h.write = ops.write;
  if (services == nullptr) return spi::Fail(fb, MDS_RET_SPITOKIVL, "Spi");
  const int32_t rc = mds::rowtable::AcquireLobToken(services, &h, &h.token, fb);
  return rc == MDS_RET_OK ? rc : spi::Report(fb, rc);
}

void CloseLobHandle(LobListCore& list, MDS_SPI_DSC* services) {
  MDS_STBL_LOBL& h = list.handle;
  if (services != nullptr && h.token != 0) {
    MDS_FEEDBACK quiet = spi::PrivateFeedback();
    mds::rowtable::ReleaseLobToken(services, &h, h.token, &quiet);
  }
  h.token = 0;
  spi::ClearIdWord(&h);
}

bool IsCharacterLobColumn(const MDS_RRS_COL* column) {
  constexpr uint8_t kAdtCharLob = 146;
  constexpr uint8_t kAdtNationalLob = 153;
  return column != nullptr && (column->mdsAdt == kAdtCharLob || column->mdsAdt == kAdtNationalLob);
}

int32_t LobSegPut(LobListCore& list, LobSegments& segments, const uint8_t* source,
                  uint32_t bytes, MDS_FEEDBACK* fb) {
  return segments.Put({source, bytes}, &list.segmentId, fb);
}

int32_t LobSegGet(LobListCore& list, LobSegments& segments, bool directory, uint32_t* length,
                  MDS_FEEDBACK* fb) {
  uint8_t* target = directory ? list.directory : list.data;
  return segments.Get(list.segmentId, {target, kSegmentBytes}, length, fb);
}

int32_t RefuseState(LobListCore& list, MDS_FEEDBACK* fb, int32_t code, bool markHandle) {
  const uint16_t state = LobState(list);
  if (markHandle) list.handle.state = MDS_LOB_FAIL;
  return spi::FailF(fb, code, "State=%hd %s", static_cast<short>(state), LobStateText(state));
}

int32_t DirectoryIdCount(std::span<const uint8_t> directory, uint32_t length) {
  if (length < 4 || length > directory.size()) return -1;
  const uint32_t count = spi::GetLE32(directory.data());
  if (count > kDirectoryIds || 4 + 4 * count > length) return -1;
  return static_cast<int32_t>(count);
}

int32_t LobWrite(LobListCore& list, LobSegments& segments, MDS_FEEDBACK* fb, uint32_t options) {
  MDS_STBL_LOBL& h = list.handle;
  const uint16_t state = LobState(list);
  if (h.state == MDS_LOB_FAIL || (state != MDS_LOB_ACQ && state != MDS_LOB_PUT)) {
    return RefuseState(list, fb, MDS_RET_SESLOBNOUPD, true);
  }
  const uint8_t* source = list.exchange;
  uint32_t input = h.exchangeLength;
  if ((options & MDS_LOBOPT_CALLER_BUFFER) != 0) {
    if (h.callerBuffer == nullptr) return spi::Fail(fb, MDS_RET_IVL_HDL, "pCSeg");
    source = h.callerBuffer;
    input = h.callerLength;
  } else if (input > kSegmentBytes) {
    return spi::Fail(fb, MDS_RET_IVL_HDL, "XchgLen");
  }
  LobReference& ref = list.reference;
  if (static_cast<uint64_t>(ref.length) + input > kLargestLength) {
    h.state = MDS_LOB_FAIL;
    return spi::FailF(fb, MDS_RET_SESLOBMSIZE, "CLen=%lu ILen=%lu",
                      static_cast<unsigned long>(ref.length), static_cast<unsigned long>(input));
  }
  SetLobState(list, MDS_LOB_PUT);
  uint32_t left = input;
  while (left > 0) {
    // A full buffer whose put failed before goes first.
    if (list.room == 0) {
      if (int32_t rc = PutData(list, kSegmentBytes, segments, fb)) return rc;
    }
    const uint32_t take = std::min<uint32_t>(left, list.room);
    std::memcpy(list.data + list.writePosition, source, take);
    source += take;
    left -= take;
    list.writePosition += take;
    list.room = static_cast<uint16_t>(list.room - take);
    ref.length += take;
    if (list.room == 0) {
      if (int32_t rc = PutData(list, kSegmentBytes, segments, fb)) return rc;
    }
  }
  h.length = ref.length;
  h.bytesWritten += input;
  return spi::Report(fb, MDS_RET_OK);
}

int32_t LobFinish(LobListCore& list, LobListKind kind, LobSegments& segments, MDS_FEEDBACK* fb) {
  MDS_STBL_LOBL& h = list.handle;
  const uint16_t state = LobState(list);
  if (h.state == MDS_LOB_FAIL) {
    return spi::FailF(fb, MDS_RET_SESLOBSTATE, "State=%hd %s", static_cast<short>(state),
                      "EXT-FAIL");
  }
  if (kind == LobListKind::kSession && list.type == MDS_LOB_TYPE_READ) {
    return spi::FailF(fb, MDS_RET_SESLOBNOUPD, "Type=%hd", static_cast<short>(list.type));
  }
  if (state == MDS_LOB_EOL) return spi::Report(fb, MDS_RET_OK);
  // A list in ACQ finishes as it stands, in both kinds: a fresh one as the
  // empty LOB (a driver's fetch of a value of no bytes writes no piece and
  // then finishes), a rewound one keeping the LOB it holds.
  if (state != MDS_LOB_PUT && state != MDS_LOB_ACQ) {
    return RefuseState(list, fb, MDS_RET_SESLOBSTATE, false);
  }

  if (list.room < kSegmentBytes) {
    if (int32_t rc = PutData(list, kSegmentBytes - list.room, segments, fb)) return rc;
  }
  if (DirectoryCount(list) > 0) {
    if (int32_t rc = PutDirectory(list, segments, fb)) return rc;
  }
  LobReference& ref = list.reference;
  ref.charLength = h.charLength;
  ref.previousState = MDS_LOB_EOL;
  SetLobState(list, MDS_LOB_EOL);
  ResetPositions(list);
  return spi::Report(fb, MDS_RET_OK);
}

int32_t DeleteLobSegments(uint16_t directoryCount, uint32_t* directoryIds, bool withData,
                          LobSegments& segments, std::span<uint8_t, kSegmentBytes> directory,
                          MDS_FEEDBACK* fb) {
  const uint16_t count = std::min(directoryCount, kLobReferenceDirectories);
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t id = directoryIds[i];
    if (id == 0) continue;
    if (!segments.StillOurs(id)) {
      segments.Delete(id, fb);  // answers that it is gone, and forgets it
      directoryIds[i] = 0;
      continue;
    }
    if (withData) {
      uint32_t length = 0;
      const int32_t rc = segments.Get(id, directory, &length, fb);
      if (Failed(rc)) return rc;
      if (rc == MDS_RET_OK) {
        const int32_t ids = DirectoryIdCount(directory, length);
        if (ids < 0) return spi::FailF(fb, MDS_RET_SSM_DBFGET, "DirSeg=%u Len=%u", id, length);
        for (int32_t k = 0; k < ids; ++k) {
          const int32_t del = segments.Delete(DirectoryId(directory.data(), k), fb);
          if (Failed(del)) return del;
        }
      }
    }
    const int32_t rc = segments.Delete(id, fb);
    if (Failed(rc)) return rc;
    directoryIds[i] = 0;
  }
  spi::ClearFeedback(fb);
  return MDS_RET_OK;
}

int32_t LobPurge(LobListCore& list, LobListKind kind, LobSegments& segments, MDS_FEEDBACK* fb) {
  const uint16_t state = LobState(list);
  if (kind == LobListKind::kSession && state == MDS_LOB_ROW) {
    return RefuseState(list, fb, MDS_RET_SESLOBSTATE, false);
  }
  if (state == MDS_LOB_PUT) {
    const uint32_t count = std::min(DirectoryCount(list), kDirectoryIds);
    for (uint32_t k = 0; k < count; ++k) {
      const int32_t rc = segments.Delete(DirectoryId(list.directory, k), fb);
      if (Failed(rc)) return rc;
    }
    SetDirectoryCount(list, 0);
  }
  LobReference& ref = list.reference;
  if (int32_t rc = DeleteLobSegments(ref.directoryCount, ref.directoryIds,
                                     kind == LobListKind::kSession, segments, list.directory, fb)) {
    return rc;
  }
  ref.length = 0;
  ref.charLength = 0;
  ref.previousState = MDS_LOB_ACQ;
  return LobReset(list, fb, /*force=*/true);
}

int32_t LobReset(LobListCore& list, MDS_FEEDBACK* fb, bool force) {
  if (LobState(list) == MDS_LOB_PUT && !force) {
    return RefuseState(list, fb, MDS_RET_SESLOBSTATE, false);
  }
  LobReference& ref = list.reference;
  SetLobState(list, ref.previousState);
  ref.previousState = MDS_LOB_ACQ;
  ref.directoryCount = 0;
  ref.length = 0;
  ref.charLength = 0;
  ResetPositions(list);
  MDS_STBL_LOBL& h = list.handle;
  h.length = 0;
  h.charLength = 0;
  h.bytesWritten = 0;
  return spi::Report(fb, MDS_RET_OK);
}

void LobRewind(LobListCore& list) {
  SetLobState(list, MDS_LOB_ACQ);
  ResetPositions(list);
  MDS_STBL_LOBL& h = list.handle;
  h.length = list.reference.length;
  h.charLength = list.reference.charLength;
  h.bytesRead = 0;
}

int32_t LobRead(LobListCore& list, LobListKind kind, bool utf8Text, LobSegments& segments,
                MDS_FEEDBACK* fb, uint32_t options) {
  MDS_STBL_LOBL& h = list.handle;
  const uint16_t state = LobState(list);
  if (kind == LobListKind::kSession) {
    if (list.type != MDS_LOB_TYPE_READ &&
        (state == MDS_LOB_PUT || state == MDS_LOB_EOL || state == MDS_LOB_ROW)) {
      return RefuseState(list, fb, MDS_RET_SESLOBNOUPD, true);
    }
  } else if (state == MDS_LOB_PUT || state == MDS_LOB_EOL) {
    h.state = MDS_LOB_FAIL;
    return spi::Fail(fb, MDS_RET_SESLOBNOUPD, "Type=WRITE,STATE=PUT|EOL");
  }
  const bool toCaller = (options & MDS_LOBOPT_CALLER_BUFFER) != 0;
  const auto record = [&](uint32_t delivered) {
    if (toCaller) {
      h.callerLength = delivered;
    } else {
      h.exchangeLength = static_cast<uint16_t>(delivered);
    }
    h.bytesRead += delivered;
  };
  const LobReference& ref = list.reference;
  if (state == MDS_LOB_EOD || ref.directoryCount == 0 || ref.length == 0) {
    SetLobState(list, MDS_LOB_EOD);
    record(0);
    return spi::Warn(fb, MDS_RET_WARN_EOD);
  }
  uint8_t* target = list.exchange;
  uint32_t capacity = kSegmentBytes;
  if (toCaller) {
    if (h.callerBuffer == nullptr) return spi::Fail(fb, MDS_RET_IVL_HDL, "pCSeg");
    target = h.callerBuffer;
    capacity = h.callerCapacity;
  } else {
    h.exchange = list.exchange;
  }
  SetLobState(list, MDS_LOB_GET);

  uint32_t delivered = 0;
  bool characterEnd = false;
  // What the last read held back comes first.
  if (list.heldBackLength > 0) {
    const uint32_t take = std::min<uint32_t>(capacity, list.heldBackLength);
    std::memcpy(target, list.heldBack, take);
    std::memmove(list.heldBack, list.heldBack + take, list.heldBackLength - take);
    list.heldBackLength = static_cast<uint8_t>(list.heldBackLength - take);
    delivered = take;
    // They begin the next copy, which the character rule then judges.
    characterEnd = utf8Text && delivered == capacity;
  }
  while (!characterEnd && delivered < capacity) {
    if (list.readOffset >= list.segmentLength) {
      // A whole segment that fits where the caller reads goes there at
      // once, not through the list's segment buffer (text is cut at
      // characters, so it keeps to the buffer).
      uint8_t* direct =
          toCaller && !utf8Text && capacity - delivered >= kSegmentBytes ? target + delivered
                                                                          : nullptr;
      bool end = false;
      const int32_t rc = LoadNextData(list, segments, fb, &end, direct);
      if (rc != MDS_RET_OK) {
        record(delivered);
        return rc;
      }
      if (end) {
        SetLobState(list, MDS_LOB_EOD);
        record(delivered);
        return delivered == 0 ? spi::Warn(fb, MDS_RET_WARN_EOD) : spi::Report(fb, MDS_RET_OK);
      }
      if (direct != nullptr) {
        delivered += list.segmentLength;
        list.readOffset = list.segmentLength;  // taken whole
      }
      continue;
    }
    const uint32_t take =
        std::min<uint32_t>(capacity - delivered, list.segmentLength - list.readOffset);
    std::memcpy(target + delivered, list.data + list.readOffset, take);
    list.readOffset = static_cast<uint16_t>(list.readOffset + take);
    delivered += take;
    characterEnd = utf8Text && capacity - delivered < kLongestSequence;
  }
  if (characterEnd) {
    // A character cut by the end of the piece stays in the list, ahead of
    // whatever was still held back.
    const uint32_t cut = IncompleteTail(target, delivered);
    if (cut > 0) {
      uint8_t kept[sizeof list.heldBack];
      const uint32_t total = cut + list.heldBackLength;
      std::memcpy(kept, target + delivered - cut, cut);
      std::memcpy(kept + cut, list.heldBack, list.heldBackLength);
      std::memcpy(list.heldBack, kept, total);
      list.heldBackLength = static_cast<uint8_t>(total);
      std::memset(target + delivered - cut, 0, cut);
      delivered -= cut;
    }
  }
  record(delivered);
  return spi::Report(fb, MDS_RET_OK);
}

}  // namespace mds::data

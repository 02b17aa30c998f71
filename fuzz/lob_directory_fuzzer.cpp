// A LOB's directory segments over bytes the store cannot trust: a stored
// reference and the segments of a damaged LOB file must be read and deleted
// with a code or the LOB's bytes, never a read past a segment, a write past
// the caller's buffer or the list's, nor a loop without end.
//
// Input: byte 0 the options (bit 0 text read with the UTF-8 rule, bit 1
// reads into the exchange buffer, bit 2 a row table's list, bit 3 the
// deletion with data segments), bytes 1-2 the caller buffer's capacity
// (little-endian, plus 1), bytes 3-82 the stored reference, then the LOB
// file's segments, ids 1, 2, ...: each a little-endian 16-bit length and
// that many bytes (cut at the input's end). A length above a segment's room
// stands for a record the file cannot hand back whole. A get fills the room
// behind the segment with a poison id, so an id read past a directory
// segment's length is caught when it is used; inputs that hold the poison
// themselves are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "mds/data/lob_list.h"
#include "mds/data/lob_reference.h"
#include "spi/feedback.h"

namespace {

using namespace mds::data;

// The reads a LOB may take: a directory naming one data segment over and
// over could otherwise keep one input running for minutes.
constexpr int kMostReads = 64;

constexpr uint8_t kPoisonByte = 0xA5;
constexpr uint32_t kPoisonId = 0xA5A5A5A5;

// A LOB file of the input's segments, each in a block of its own size.
class InputSegments final : public LobSegments {
 public:
  void Add(const uint8_t* bytes, std::size_t length) {
    segments_.emplace_back(bytes, bytes + length);
  }
  int32_t Put(std::span<const uint8_t>, uint32_t*, MDS_FEEDBACK* fb) override {
    return spi::Fail(fb, MDS_RET_FAIL, "read-only");
  }
  int32_t Get(uint32_t id, std::span<uint8_t> target, uint32_t* length,
              MDS_FEEDBACK* fb) override {
    *length = 0;
    if (id == kPoisonId) __builtin_trap();  // read past a directory segment
    if (id == 0 || id > segments_.size()) return spi::Warn(fb, MDS_RET_WARN_EOD);
    const std::vector<uint8_t>& segment = segments_[id - 1];
    if (segment.size() > target.size()) return spi::Fail(fb, MDS_RET_SSM_DBFGET, "too long");
    std::copy(segment.begin(), segment.end(), target.begin());
    std::fill(target.begin() + segment.size(), target.end(), kPoisonByte);
    *length = static_cast<uint32_t>(segment.size());
    return MDS_RET_OK;
  }
  int32_t Delete(uint32_t id, MDS_FEEDBACK* fb) override {
    if (id == kPoisonId) __builtin_trap();
    if (id == 0 || id > segments_.size()) return spi::Warn(fb, MDS_RET_WARN_EOD);
    return MDS_RET_OK;
  }

 private:
  std::vector<std::vector<uint8_t>> segments_;
};

// Reads every byte delivered, so a length past what was copied is caught.
volatile uint32_t sink;
void Touch(const uint8_t* bytes, std::size_t n) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 3 + kLobReferenceBytes;
  if (size < kHead) return 0;
  const uint8_t poison[4] = {kPoisonByte, kPoisonByte, kPoisonByte, kPoisonByte};
  if (memmem(data, size, poison, sizeof poison) != nullptr) return 0;
  const uint8_t options = data[0];
  const uint32_t capacity = 1 + (data[1] | data[2] << 8);
  LobReference reference{};
  if (!DecodeLobReference(std::span<const uint8_t, kLobReferenceBytes>(data + 3, kLobReferenceBytes),
                          &reference)) {
    return 0;
  }
  InputSegments segments;
  for (std::size_t at = kHead; at + 2 <= size;) {
    const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    segments.Add(data + at + 2, length);
    at += 2 + length;
  }

  // A list as a row's load and a rewind leave it.
  static auto* list = new LobListCore;
  InitLobList(*list, MDS_LOB_TYPE_READ);
  list->reference = reference;
  LobRewind(*list);
  const bool utf8Text = (options & 1) != 0;
  const bool toCaller = (options & 2) == 0;
  const LobListKind kind = (options & 4) != 0 ? LobListKind::kRowTable : LobListKind::kSession;
  // Exactly the capacity: a write past it is caught.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  list->handle.callerBuffer = buffer.get();
  list->handle.callerCapacity = capacity;
  for (int reads = 0; reads < kMostReads; ++reads) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    const int32_t rc =
        LobRead(*list, kind, utf8Text, segments, &fb, toCaller ? MDS_LOBOPT_CALLER_BUFFER : 0);
    if (toCaller) {
      if (list->handle.callerLength > capacity) __builtin_trap();
      Touch(buffer.get(), list->handle.callerLength);
    } else {
      if (list->handle.exchangeLength > kSegmentBytes) __builtin_trap();
      Touch(list->exchange, list->handle.exchangeLength);
    }
    if (rc != MDS_RET_OK) break;
  }

  // The deletion walks the same directory segments, in a buffer of its own.
  std::unique_ptr<uint8_t[]> directory(new uint8_t[kSegmentBytes]);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  DeleteLobSegments(std::min<uint16_t>(reference.directoryCount, kLobReferenceDirectories),
                    reference.directoryIds, (options & 8) != 0, segments,
                    std::span<uint8_t, kSegmentBytes>(directory.get(), kSegmentBytes), &fb);
  return 0;
}

/*
 * Wraps ISA-L's igzip deflate and inflate states in blocks from the CRT heap, each with a fixed
 * buffer of kStoredSegmentRoom bytes: the deflater writes a segment's stream into its output
 * buffer, and the inflater reads a stream from its input buffer. A caller reads DeflatedBuffer
 * after DeflateSegment and copies a stored segment into InflateInput before InflateSegment. Each
 * call resets its stream first, so one state serves any number of segments in turn.
 */
#include "mds/data/segment_codec.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <new>

#include "spi/crt_alloc.h"

namespace mds::data {

struct SegmentDeflater {
  isal_zstream stream;
  // Working memory ISA-L needs for level 1, sized by the library's default for that level.
  uint8_t level[ISAL_DEF_LVL1_DEFAULT];
  uint8_t output[kStoredSegmentRoom];
};

struct SegmentInflater {
  inflate_state state;
  uint8_t input[kStoredSegmentRoom];
};

namespace {

// Level 1: ISA-L's fastest level that still finds matches; on text-like
// segments it deflates as small as zlib's default level.
constexpr uint32_t kLevel = 1;

// The answer for a stream that ended without completing: zlib's own code
// for "no progress possible", which is what the messages show.
constexpr int kIncomplete = Z_BUF_ERROR;

}  // namespace

SegmentDeflater* NewSegmentDeflater() {
  void* block = spi::CrtAlloc(sizeof(SegmentDeflater));
  if (block == nullptr) return nullptr;
  // Placement new only builds the struct in the block; the init call below prepares the stream
  // before any reset.
  auto* d = new (block) SegmentDeflater;
  isal_deflate_init(&d->stream);
  return d;
}

SegmentInflater* NewSegmentInflater() {
  void* block = spi::CrtAlloc(sizeof(SegmentInflater));
  if (block == nullptr) return nullptr;
  auto* i = new (block) SegmentInflater;
  isal_inflate_init(&i->state);
  return i;
}

void FreeSegmentDeflater(SegmentDeflater* deflater) { spi::CrtFree(deflater); }
void FreeSegmentInflater(SegmentInflater* inflater) { spi::CrtFree(inflater); }

std::span<uint8_t> DeflatedBuffer(SegmentDeflater& deflater) { return deflater.output; }
std::span<uint8_t> InflateInput(SegmentInflater& inflater) { return inflater.input; }

int DeflateSegment(SegmentDeflater& d, std::span<const uint8_t> content, uint32_t* length) {
  *length = 0;
  isal_zstream& s = d.stream;
  // Reset drops the totals and state left by the previous segment, so total_out below counts this
  // segment alone.
  isal_deflate_reset(&s);
  s.level = kLevel;
  s.level_buf = d.level;
  s.level_buf_size = sizeof d.level;
  s.gzip_flag = IGZIP_ZLIB;
  s.flush = NO_FLUSH;
  // The whole content goes in one call marked as the last input, so a single isal_deflate must
  // finish the stream within the output buffer.
  s.end_of_stream = 1;
  s.next_in = const_cast<uint8_t*>(content.data());
  s.avail_in = static_cast<uint32_t>(content.size());
  s.next_out = d.output;
  s.avail_out = sizeof d.output;
  const int rc = isal_deflate(&s);
  if (rc != COMP_OK) return rc;
  // A stream that did not reach its end, for instance because the output room ran out, still
  // returns COMP_OK, so the state is checked too.
  if (s.internal_state.state != ZSTATE_END) return kIncomplete;
  *length = s.total_out;
  return 0;
}

int InflateSegment(SegmentInflater& i, uint32_t stored, std::span<uint8_t> target,
                   uint32_t* length) {
  *length = 0;
  // A length beyond the input buffer is refused before the inflater reads anything.
  if (stored > sizeof i.input) return kIncomplete;
  inflate_state& st = i.state;
  isal_inflate_reset(&st);
  st.crc_flag = ISAL_ZLIB;
  st.next_in = i.input;
  st.avail_in = stored;
  st.next_out = target.data();
  st.avail_out = static_cast<uint32_t>(target.size());
  const int rc = isal_inflate(&st);
  if (rc != ISAL_DECOMP_OK) return rc;
  // A truncated stream or a target too small leaves the final block unfinished even when the call
  // returns OK.
  if (st.block_state != ISAL_BLOCK_FINISH) return kIncomplete;
  *length = st.total_out;
  return 0;
}

}  // namespace mds::data

// Deflate and inflate of LOB segments with ISA-L's igzip, in the zlib
// format: every stored segment is one complete zlib stream (header,
// deflate data, Adler-32 trailer) that zlib's own inflate reads, and its
// inflated content is byte-exact. Other records keep zlib; a segment is
// the one record whose cost is the compressor's, so it gets the fast one.
//
// Each state is a block of its own, made once (per session and
// direction) and reused for every segment: nothing is allocated per
// segment. A block is used by one thread at a time (the session's deflate
// or inflate mutex).
#pragma once

#include <cstdint>
#include <span>

namespace mds::data {

// Room for one stored segment: a 32704-byte segment that does not
// compress grows by a few bytes of headers.
constexpr uint32_t kStoredSegmentRoom = 32768;

struct SegmentDeflater;
struct SegmentInflater;

// New states from the store's heap (its allocation seam), or null.
SegmentDeflater* NewSegmentDeflater();
SegmentInflater* NewSegmentInflater();
void FreeSegmentDeflater(SegmentDeflater* deflater);
void FreeSegmentInflater(SegmentInflater* inflater);

// The deflater's output buffer and the inflater's input buffer, each
// kStoredSegmentRoom bytes.
std::span<uint8_t> DeflatedBuffer(SegmentDeflater& deflater);
std::span<uint8_t> InflateInput(SegmentInflater& inflater);

// Deflates `content` into the output buffer, its length into *length: 0,
// or the compressor's code (never 0) when the stream did not complete.
int DeflateSegment(SegmentDeflater& deflater, std::span<const uint8_t> content,
                   uint32_t* length);
// Inflates the first `stored` bytes of the input buffer into `target`, the
// content's length into *length: 0, or the decompressor's code (never 0)
// for a stream that is damaged, incomplete or longer than `target`.
int InflateSegment(SegmentInflater& inflater, uint32_t stored, std::span<uint8_t> target,
                   uint32_t* length);

}  // namespace mds::data

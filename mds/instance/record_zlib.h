// One record image through a long-lived zlib stream: deflated or inflated
// whole, in one finishing call, into a complete zlib stream (header and
// trailer), the stream reset afterwards so the next record reuses it.
//
// Callers own the streams (set up once with deflateInit/inflateInit and
// ended with deflateEnd/inflateEnd) and keep one record at a time in them.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace mds::instance {

// Z_STREAM_END with the compressed size in *written, or zlib's result
// (Z_OK or Z_BUF_ERROR when `out` is too small).
int DeflateRecord(z_stream& stream, std::span<const uint8_t> image, std::span<uint8_t> out,
                  std::size_t* written);

// Z_STREAM_END with the inflated size in *produced, or zlib's result: a
// stream that does not end within `in`, or inflates to more than `image`
// holds, is not Z_STREAM_END; one followed by further bytes is
// Z_DATA_ERROR.
//
// Both reset the stream on every path: a stream left mid-record would fail
// every record after it. The directory and the instance records share them.
int InflateRecord(z_stream& stream, std::span<const uint8_t> in, std::span<uint8_t> image,
                  std::size_t* produced);

}  // namespace mds::instance

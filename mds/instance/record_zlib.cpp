#include "mds/instance/record_zlib.h"

namespace mds::instance {
namespace {

// zlib declares its input pointer without const; it never writes through it.
Bytef* Input(std::span<const uint8_t> in) { return const_cast<Bytef*>(in.data()); }

}  // namespace

int DeflateRecord(z_stream& stream, std::span<const uint8_t> image, std::span<uint8_t> out,
                  std::size_t* written) {
  stream.next_in = Input(image);
  stream.avail_in = static_cast<uInt>(image.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  *written = out.size() - stream.avail_out;
  deflateReset(&stream);
  return rc;
}

int InflateRecord(z_stream& stream, std::span<const uint8_t> in, std::span<uint8_t> image,
                  std::size_t* produced) {
  stream.next_in = Input(in);
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = image.data();
  stream.avail_out = static_cast<uInt>(image.size());
  int rc = inflate(&stream, Z_FINISH);
  const uInt left = stream.avail_in;
  *produced = image.size() - stream.avail_out;
  inflateReset(&stream);
  // Bytes after the stream's end mean the stored value is not one record.
  if (rc == Z_STREAM_END && left != 0) rc = Z_DATA_ERROR;
  return rc;
}

}  // namespace mds::instance

#include "mds/directory/record_codec.h"

#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

int32_t DeflaterInit(DIR_DSC* dir, MDS_FEEDBACK* fb) {
  dir->deflater = z_stream{};
  const int rc = deflateInit(&dir->deflater, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) {
    dir->deflater = z_stream{};
    return spi::FailF(fb, MDS_RET_DIRZLIBDI, "zlib rc=%d", rc);
  }
  // One finishing call per record must always complete: the buffer has to
  // hold the worst case of the largest record.
  if (deflateBound(&dir->deflater, DIR_LARGEST_RECORD) > DIR_ZBUF_SIZE) {
    deflateEnd(&dir->deflater);
    dir->deflater = z_stream{};
    return spi::FailF(fb, MDS_RET_DIRZLIBDI, "zlib rc=%d", Z_BUF_ERROR);
  }
  return MDS_RET_OK;
}

int32_t InflaterInit(DIR_DSC* dir, MDS_FEEDBACK* fb) {
  dir->inflater = z_stream{};
  const int rc = inflateInit(&dir->inflater);
  if (rc != Z_OK) {
    dir->inflater = z_stream{};
    return spi::FailF(fb, MDS_RET_DIRZLIBII, "zlib rc=%d", rc);
  }
  return MDS_RET_OK;
}

void StreamsEnd(DIR_DSC* dir) {
  if (dir->deflater.state != nullptr) deflateEnd(&dir->deflater);
  if (dir->inflater.state != nullptr) inflateEnd(&dir->inflater);
  dir->deflater = z_stream{};
  dir->inflater = z_stream{};
}

}  // namespace mds::directory

int32_t Dir_RecDeflate(DIR_DSC* dir, std::span<const uint8_t> image, uint32_t* compressedLength,
                       MDS_FEEDBACK* fb) {
  z_stream& z = dir->deflater;
  z.next_in = const_cast<Bytef*>(image.data());
  z.avail_in = static_cast<uInt>(image.size());
  z.next_out = dir->deflateBuffer;
  z.avail_out = sizeof dir->deflateBuffer;
  const int rc = deflate(&z, Z_FINISH);
  const auto produced = static_cast<uint32_t>(sizeof dir->deflateBuffer - z.avail_out);
  // Reset on every path: a stream left mid-record would fail every record
  // after it.
  deflateReset(&z);
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_DIRZLIBDE, "zlib rc=%d", rc);
  *compressedLength = produced;
  return MDS_RET_OK;
}

int32_t Dir_RecInflate(DIR_DSC* dir, uint32_t compressedLength, std::span<uint8_t> image,
                       uint32_t* imageLength, MDS_FEEDBACK* fb) {
  if (compressedLength > sizeof dir->inflateBuffer) {
    return spi::FailF(fb, MDS_RET_DIRZLIBIE, "zlib rc=%d", Z_DATA_ERROR);
  }
  z_stream& z = dir->inflater;
  z.next_in = dir->inflateBuffer;
  z.avail_in = compressedLength;
  z.next_out = image.data();
  z.avail_out = static_cast<uInt>(image.size());
  int rc = inflate(&z, Z_FINISH);
  const uInt left = z.avail_in;
  const auto produced = static_cast<uint32_t>(image.size() - z.avail_out);
  inflateReset(&z);
  // Bytes after the stream's end mean the stored value is not one record.
  if (rc == Z_STREAM_END && left != 0) rc = Z_DATA_ERROR;
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_DIRZLIBIE, "zlib rc=%d", rc);
  *imageLength = produced;
  return MDS_RET_OK;
}

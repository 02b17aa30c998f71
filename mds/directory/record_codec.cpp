/*
 * Owns the two zlib streams that are kept in the directory block. Init makes the deflate stream at
 * the default level and refuses a buffer that cannot hold the bound of the largest record. It then
 * makes the inflate stream. StreamsEnd ends only the streams that have zlib state. Each record
 * call passes the persistent stream and the directory's buffer to the instance-level DeflateRecord
 * or InflateRecord, and treats any result but Z_STREAM_END as a failure.
 */
#include "mds/directory/record_codec.h"

#include "mds/instance/record_zlib.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

int32_t DeflaterInit(DIR_DSC* dir, MDS_FEEDBACK* fb) {
  // A zeroed struct leaves zalloc, zfree and opaque null, so zlib uses its default allocators.
  dir->deflater = z_stream{};
  const int rc = deflateInit(&dir->deflater, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) {
    // Zeroing a stream whose init failed leaves its state null, so StreamsEnd skips it.
    dir->deflater = z_stream{};
    return spi::FailF(fb, MDS_RET_DIRZLIBDI, "zlib rc=%d", rc);
  }
  // One finishing call per record must always complete: the buffer has to
  // hold the worst case of the largest record.
  if (deflateBound(&dir->deflater, DIR_LARGEST_RECORD) > DIR_ZBUF_SIZE) {
    deflateEnd(&dir->deflater);
    dir->deflater = z_stream{};
    // The bound check has no zlib code of its own, so it is reported as Z_BUF_ERROR in the same
    // message format.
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
  // State is null for a stream that was never made or was zeroed after a failure, so only live
  // streams are ended.
  if (dir->deflater.state != nullptr) deflateEnd(&dir->deflater);
  if (dir->inflater.state != nullptr) inflateEnd(&dir->inflater);
  dir->deflater = z_stream{};
  dir->inflater = z_stream{};
}

}  // namespace mds::directory

int32_t Dir_RecDeflate(DIR_DSC* dir, std::span<const uint8_t> image, uint32_t* compressedLength,
                       MDS_FEEDBACK* fb) {
  std::size_t produced = 0;
  const int rc = mds::instance::DeflateRecord(dir->deflater, image, dir->deflateBuffer, &produced);
  // Any other result fails. For example, Z_OK here means the output ran out before the stream's
  // end.
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_DIRZLIBDE, "zlib rc=%d", rc);
  *compressedLength = static_cast<uint32_t>(produced);
  return MDS_RET_OK;
}

int32_t Dir_RecInflate(DIR_DSC* dir, uint32_t compressedLength, std::span<uint8_t> image,
                       uint32_t* imageLength, MDS_FEEDBACK* fb) {
  // The length is checked before the span is built, so the span never reaches past the inflate
  // buffer. For example, a length of DIR_ZBUF_SIZE + 1 is refused as Z_DATA_ERROR, and zlib is
  // never called.
  if (compressedLength > sizeof dir->inflateBuffer) {
    return spi::FailF(fb, MDS_RET_DIRZLIBIE, "zlib rc=%d", Z_DATA_ERROR);
  }
  std::size_t produced = 0;
  const int rc = mds::instance::InflateRecord(
      dir->inflater, std::span<const uint8_t>(dir->inflateBuffer, compressedLength), image,
      &produced);
  if (rc != Z_STREAM_END) return spi::FailF(fb, MDS_RET_DIRZLIBIE, "zlib rc=%d", rc);
  *imageLength = static_cast<uint32_t>(produced);
  return MDS_RET_OK;
}

// The row reader over stored records it cannot trust: any bytes must be
// answered with a code or a row, never a read past the record or a write
// past the row image. The first byte chooses how the rest reaches the
// reader: as a plain record, as a deflated one (zlib's own stream of the
// bytes, so that damaged records get past the inflate), as the stored
// bytes of a deflated table set taken as they stand, or as a plain record
// read where it lies.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mds/data/row_record.h"
#include "mds/testing/sample_row.h"
#include "spi/feedback.h"

namespace {

struct Reader {
  explicit Reader(bool deflated) : image(sample.def.fields.extRowLen) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (mds::data::NewRowRecord(sample.def, image.data(), deflated, &rec, &fb) != 0) {
      __builtin_trap();
    }
  }
  mds::testing::SampleRow sample;
  std::vector<uint8_t> image;  // exactly the row length: a write past it is caught
  SES_ROWREC* rec = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Reader plain(false);
  static Reader deflated(true);
  if (size == 0) return 0;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      mds::data::ReadStoredRow(plain.rec, body, &fb);
      break;
    case 3:
      // A read-only query's fetch: the row read where the cursor holds it.
      mds::data::ReadStoredRowInPlace(plain.rec, body, &fb);
      break;
    case 1: {
      std::vector<uint8_t> packed(compressBound(body.size()));
      uLongf n = packed.size();
      if (compress(packed.data(), &n, body.data(), body.size()) != Z_OK) return 0;
      mds::data::ReadStoredRow(deflated.rec, {packed.data(), n}, &fb);
      break;
    }
    default:
      mds::data::ReadStoredRow(deflated.rec, body, &fb);
      break;
  }
  return 0;
}

// The row reader over stored records it cannot trust: any bytes, as a
// plain record and as a deflated one, must be answered with a code or a
// row, never a read past the record or a write past the row image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mds/data/row_record.h"
#include "mds/testing/sample_row.h"
#include "spi/feedback.h"

namespace {

struct Reader {
  explicit Reader(bool deflated) : image(sample.def.fields.extRowLen + 0) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (mds::data::NewRowRecord(sample.def, image.data(), deflated, &rec, &fb) != 0) __builtin_trap();
  }
  mds::testing::SampleRow sample;
  std::vector<uint8_t> image;
  SES_ROWREC* rec = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Reader plain(false);
  static Reader deflated(true);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const std::span<const uint8_t> stored(data, size);
  mds::data::ReadStoredRow(plain.rec, stored, &fb);
  mds::data::ReadStoredRow(deflated.rec, stored, &fb);
  return 0;
}

#include "mds/instance/record_zlib.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace {

using mds::instance::DeflateRecord;
using mds::instance::InflateRecord;

class RecordZlib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(deflateInit(&deflater_, Z_DEFAULT_COMPRESSION), Z_OK);
    ASSERT_EQ(inflateInit(&inflater_), Z_OK);
  }
  void TearDown() override {
    deflateEnd(&deflater_);
    inflateEnd(&inflater_);
  }

  std::vector<uint8_t> Deflate(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(4096);
    std::size_t written = 0;
    EXPECT_EQ(DeflateRecord(deflater_, image, out, &written), Z_STREAM_END);
    out.resize(written);
    return out;
  }

  z_stream deflater_{};
  z_stream inflater_{};
};

std::vector<uint8_t> Image(std::size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  std::iota(v.begin(), v.end(), seed);
  return v;
}

TEST_F(RecordZlib, EachRecordIsOneCompleteStream) {
  // The streams are reused record after record.
  for (const std::vector<uint8_t>& image : {Image(160, 1), Image(344, 7), Image(160, 1)}) {
    const std::vector<uint8_t> packed = Deflate(image);
    // Any zlib reader takes it whole, header and trailer included.
    std::vector<uint8_t> plain(image.size());
    uLongf plainLength = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainLength, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(plain, image);

    std::vector<uint8_t> back(image.size());
    std::size_t produced = 0;
    ASSERT_EQ(InflateRecord(inflater_, packed, back, &produced), Z_STREAM_END);
    EXPECT_EQ(produced, image.size());
    EXPECT_EQ(back, image);
  }
}

TEST_F(RecordZlib, DamagedInputIsNoStreamEnd) {
  const std::vector<uint8_t> image = Image(160, 3);
  const std::vector<uint8_t> packed = Deflate(image);
  std::vector<uint8_t> back(160);
  std::size_t produced = 0;

  const std::vector<uint8_t> garbage(40, 0x5A);
  EXPECT_EQ(InflateRecord(inflater_, garbage, back, &produced), Z_DATA_ERROR);

  const std::vector<uint8_t> cut(packed.begin(), packed.end() - 4);  // trailer lost
  EXPECT_NE(InflateRecord(inflater_, cut, back, &produced), Z_STREAM_END);

  std::vector<uint8_t> trailed = packed;  // a whole stream and something behind it
  trailed.push_back(0);
  EXPECT_EQ(InflateRecord(inflater_, trailed, back, &produced), Z_DATA_ERROR);

  std::vector<uint8_t> small(159);  // a longer record than the image
  EXPECT_NE(InflateRecord(inflater_, packed, small, &produced), Z_STREAM_END);

  // A shorter record ends its stream; the caller sees what it produced.
  std::vector<uint8_t> large(344);
  ASSERT_EQ(InflateRecord(inflater_, packed, large, &produced), Z_STREAM_END);
  EXPECT_EQ(produced, 160u);

  // The stream is reset after every failure and takes the next record.
  ASSERT_EQ(InflateRecord(inflater_, packed, back, &produced), Z_STREAM_END);
  EXPECT_EQ(back, image);
}

TEST_F(RecordZlib, DeflateIntoTooSmallBuffer) {
  const std::vector<uint8_t> image = Image(344, 9);
  std::array<uint8_t, 8> out{};
  std::size_t written = 0;
  EXPECT_NE(DeflateRecord(deflater_, image, out, &written), Z_STREAM_END);
  // Reset: the next record still deflates whole.
  EXPECT_EQ(Deflate(image).empty(), false);
}

}  // namespace

/*
 * Tests the record codec on a heap DIR_DSC whose two streams are made in SetUp and ended in
 * TearDown. The Deflate helper copies the compressed bytes into the inflate buffer, as a get
 * would. The Inflate helper trims its vector to the produced length. The cases cover round trips
 * up to the largest record and a stored form that plain uncompress reads. They also cover an
 * over-large image, damaged stored forms and a length past the buffer, each followed by a working
 * record. The last case checks that no record allocates once the streams exist.
 */
#include "mds/directory/record_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::directory {
namespace {

class RecordCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DeflaterInit(dir_.get(), &fb_), 0);
    ASSERT_EQ(InflaterInit(dir_.get(), &fb_), 0);
  }
  void TearDown() override { StreamsEnd(dir_.get()); }

  // Deflates `image`; on success hands the compressed bytes to the inflate
  // buffer, as a get would.
  int32_t Deflate(const std::vector<uint8_t>& image, uint32_t* length) {
    const int32_t rc = Dir_RecDeflate(dir_.get(), image, length, &fb_);
    // The copy happens only on success, so a failed deflate leaves the inflate buffer as it was.
    if (rc == 0) std::memcpy(dir_->inflateBuffer, dir_->deflateBuffer, *length);
    return rc;
  }
  int32_t Inflate(uint32_t length, std::vector<uint8_t>* image) {
    uint32_t imageLength = 0;
    const int32_t rc = Dir_RecInflate(dir_.get(), length, *image, &imageLength, &fb_);
    // On failure the vector keeps its full capacity, and its contents are not checked.
    if (rc == 0) image->resize(imageLength);
    return rc;
  }

  std::unique_ptr<DIR_DSC> dir_ = std::make_unique<DIR_DSC>();
  MDS_FEEDBACK fb_ = spi::testing::NewFeedback();
};

// The fixed seed makes the bytes the same on every run. They barely compress, so the deflated size
// nears deflateBound.
std::vector<uint8_t> Random(std::size_t n, unsigned seed = 1) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A record-like image: a mostly zero head and some text.
std::vector<uint8_t> RecordLike(std::size_t n) {
  std::vector<uint8_t> v(n, 0);
  // The second half cycles the letters a to z. For example, n = 6 gives zeros at 0 to 2, then 'd',
  // 'e' and 'f', since i % 26 is 3, 4 and 5.
  for (std::size_t i = n / 2; i < n; ++i) v[i] = static_cast<uint8_t>('a' + i % 26);
  return v;
}

TEST_F(RecordCodec, RoundTripsEveryRecordSizeUpToTheLargest) {
  // The header, the largest container and master, and the largest record
  // of any family, incompressible so that its bound is what it needs.
  for (const auto& image : {RecordLike(360), RecordLike(771), RecordLike(886),
                            Random(DIR_LARGEST_RECORD)}) {
    uint32_t length = 0;
    ASSERT_EQ(Deflate(image, &length), 0) << image.size() << " " << fb_.MdsTxt;
    // Every case inflates into a buffer of the largest record's size, so output capacity never
    // limits the round trip.
    std::vector<uint8_t> back(DIR_LARGEST_RECORD);
    ASSERT_EQ(Inflate(length, &back), 0) << fb_.MdsTxt;
    EXPECT_EQ(back, image);
  }
}

TEST_F(RecordCodec, StoredFormIsOneCompleteZlibStreamOfExactlyTheRecord) {
  const auto image = RecordLike(500);
  uint32_t length = 0;
  ASSERT_EQ(Deflate(image, &length), 0);
  std::vector<uint8_t> out(600);
  uLongf outLength = out.size();
  // Z_OK from the one-shot uncompress shows that the stored bytes are a complete zlib stream with
  // header and trailer. The 600-byte output has room for the 500-byte image.
  ASSERT_EQ(uncompress(out.data(), &outLength, dir_->deflateBuffer, length), Z_OK);
  out.resize(outLength);
  EXPECT_EQ(out, image);
}

TEST_F(RecordCodec, ImageBeyondTheBufferFailsAndTheNextRecordStillWorks) {
  uint32_t length = 0;
  // DIR_ZBUF_SIZE random bytes cannot deflate into a buffer of that same size.
  EXPECT_EQ(Deflate(Random(DIR_ZBUF_SIZE), &length), MDS_RET_DIRZLIBDE);
  EXPECT_EQ(fb_.RCode, MDS_RET_DIRZLIBDE);
  // Z_OK: the output ran out before the stream's end.
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_DIRZLIBDE(153)  DIR ZLIB deflate proc (zlib rc=0)");

  const auto image = RecordLike(300);
  // This record succeeds only if the failed call left the stream reset.
  ASSERT_EQ(Deflate(image, &length), 0);
  std::vector<uint8_t> back(400);
  ASSERT_EQ(Inflate(length, &back), 0);
  EXPECT_EQ(back, image);
}

TEST_F(RecordCodec, DamagedStoredFormsAnswer156AndTheStreamRecovers) {
  const auto image = RecordLike(700);
  uint32_t length = 0;
  ASSERT_EQ(Deflate(image, &length), 0);
  const std::vector<uint8_t> good(dir_->deflateBuffer, dir_->deflateBuffer + length);

  struct Case {
    const char* what;
    std::vector<uint8_t> stored;
    std::size_t capacity;
  };
  std::vector<uint8_t> flipped = good;
  // Flipping one byte in the middle damages the compressed data, not the header.
  flipped[length / 2] ^= 0x55;
  std::vector<uint8_t> trailing = good;
  // One zero byte after the stream's end must fail, since the input has to be exactly one stream.
  trailing.push_back(0);
  const Case cases[] = {
      {"cut short", {good.begin(), good.end() - 1}, 800},
      {"a byte changed", flipped, 800},
      {"a byte after the stream", trailing, 800},
      {"content larger than the image", good, 699},
      {"empty", {}, 800},
  };
  for (const Case& c : cases) {
    if (!c.stored.empty()) std::memcpy(dir_->inflateBuffer, c.stored.data(), c.stored.size());
    std::vector<uint8_t> out(c.capacity);
    EXPECT_EQ(Inflate(static_cast<uint32_t>(c.stored.size()), &out), MDS_RET_DIRZLIBIE) << c.what;
    EXPECT_THAT(fb_.MdsTxt, ::testing::StartsWith("MDS_RET_DIRZLIBIE(156)  DIR ZLIB inflate proc (zlib rc="))
        << c.what;

    // Each case overwrites the inflate buffer, so the good bytes are restored before the recovery
    // check.
    std::memcpy(dir_->inflateBuffer, good.data(), good.size());
    std::vector<uint8_t> back(800);
    ASSERT_EQ(Inflate(length, &back), 0) << "after " << c.what;
    EXPECT_EQ(back, image);
  }
}

TEST_F(RecordCodec, ACompressedLengthPastTheBufferIsRefusedUnread) {
  // A stored stream that goes on past the buffer's end: inflating 4097
  // bytes of it would read beyond the directory block.
  const auto image = Random(6000);
  std::vector<uint8_t> packed(compressBound(image.size()));
  uLongf packedLength = packed.size();
  // Level 0 only stores, so 6000 random bytes compress to more than the buffer holds. The
  // assertion on the next line confirms it.
  ASSERT_EQ(compress2(packed.data(), &packedLength, image.data(), image.size(), 0), Z_OK);
  ASSERT_GT(packedLength, DIR_ZBUF_SIZE);
  std::memcpy(dir_->inflateBuffer, packed.data(), DIR_ZBUF_SIZE);
  std::vector<uint8_t> out(8000);
  // Only DIR_ZBUF_SIZE bytes were copied, and the requested length is one more than that.
  EXPECT_EQ(Inflate(DIR_ZBUF_SIZE + 1, &out), MDS_RET_DIRZLIBIE);
}

int g_allocations = 0;
// It has the zlib zalloc signature and counts each call before allocating through calloc.
voidpf CountingAlloc(voidpf, uInt items, uInt size) {
  ++g_allocations;
  return std::calloc(items, size);
}

TEST_F(RecordCodec, RecordsAllocateNothing) {
  // Replacing zalloc after init counts only the allocations made by later record calls.
  dir_->deflater.zalloc = CountingAlloc;
  dir_->inflater.zalloc = CountingAlloc;
  g_allocations = 0;
  // The images grow by 17 bytes per record, from 100 to 933 (100 + 17 × 49).
  for (int i = 0; i < 50; ++i) {
    const auto image = RecordLike(100 + 17 * static_cast<std::size_t>(i));
    uint32_t length = 0;
    ASSERT_EQ(Deflate(image, &length), 0);
    std::vector<uint8_t> back(image.size());
    ASSERT_EQ(Inflate(length, &back), 0);
  }
  EXPECT_EQ(g_allocations, 0);
}

}  // namespace
}  // namespace mds::directory

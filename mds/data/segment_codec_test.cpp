/*
 * Tests that DeflateSegment makes complete zlib streams that zlib's uncompress reads back exactly.
 * It also checks that InflateSegment reads both its own streams and those of zlib's compress. A
 * damaged, cut, empty or too-large stream, or one longer than its target, must give a non-zero
 * code and a length of 0. One deflater and one inflater serve every case in a test, as a session
 * reuses its states.
 */
#include "mds/data/segment_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mds/data/lob_list_testing.h"

namespace mds::data {
namespace {

using testing::LobBytes;

// Owns one state of each direction for a test; the frees run even when an ASSERT leaves the test
// early.
struct Codecs {
  SegmentDeflater* deflater = NewSegmentDeflater();
  SegmentInflater* inflater = NewSegmentInflater();
  ~Codecs() {
    FreeSegmentDeflater(deflater);
    FreeSegmentInflater(inflater);
  }
};

// What zlib's own inflate makes of a stored segment.
std::vector<uint8_t> ZlibInflate(std::span<const uint8_t> stored, int* rc) {
  // 40000 bytes exceeds the largest case (32704), so uncompress never fails for lack of room.
  std::vector<uint8_t> out(40000);
  uLongf length = out.size();
  *rc = uncompress(out.data(), &length, stored.data(), stored.size());
  // On failure the result is empty, so the comparison with the content fails visibly.
  out.resize(*rc == Z_OK ? length : 0);
  return out;
}

// Every stored segment is one complete zlib stream: zlib reads it back
// byte-exact, and the segment codec reads zlib's own streams.
TEST(SegmentCodec, WritesAndReadsTheZlibFormat) {
  struct Case {
    const char* what;
    std::vector<uint8_t> content;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"text-like segment", LobBytes(32704)},
      {"random segment", LobBytes(32704, true)},
      {"zeros", std::vector<uint8_t>(32704, 0)},
      {"short random", LobBytes(1000, true)},
  };
  Codecs codecs;
  ASSERT_NE(codecs.deflater, nullptr);
  ASSERT_NE(codecs.inflater, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t stored = 0;
    ASSERT_EQ(DeflateSegment(*codecs.deflater, c.content, &stored), 0);
    // Even incompressible 32704-byte content must fit the output buffer.
    ASSERT_LE(stored, kStoredSegmentRoom);
    const std::span<const uint8_t> bytes = DeflatedBuffer(*codecs.deflater).first(stored);
    EXPECT_EQ(bytes[0] & 0x0F, 8) << "zlib header: deflate method";
    EXPECT_EQ((bytes[0] << 8 | bytes[1]) % 31, 0) << "zlib header check";
    int rc = 0;
    EXPECT_EQ(ZlibInflate(bytes, &rc), c.content);
    EXPECT_EQ(rc, Z_OK);

    // The inflater reads only its own input buffer, so the stream is copied into it first.
    std::memcpy(InflateInput(*codecs.inflater).data(), bytes.data(), stored);
    std::vector<uint8_t> back(32704);
    uint32_t length = 0;
    ASSERT_EQ(InflateSegment(*codecs.inflater, stored, back, &length), 0);
    back.resize(length);
    EXPECT_EQ(back, c.content);

    // zlib's own stream of the same content.
    std::vector<uint8_t> z(compressBound(c.content.size()));
    uLongf zLength = z.size();
    // zlib's compress writes a zlib-format stream at its default level, so this checks
    // compatibility in the reading direction.
    ASSERT_EQ(compress(z.data(), &zLength, c.content.data(), c.content.size()), Z_OK);
    std::memcpy(InflateInput(*codecs.inflater).data(), z.data(), zLength);
    // The earlier resize shrank the target to the content's length, so it is regrown to full room.
    back.assign(32704, 0);
    ASSERT_EQ(InflateSegment(*codecs.inflater, static_cast<uint32_t>(zLength), back, &length), 0);
    back.resize(length);
    EXPECT_EQ(back, c.content);
  }
}

TEST(SegmentCodec, RefusesDamagedIncompleteAndOversizedStreams) {
  Codecs codecs;
  const std::vector<uint8_t> content = LobBytes(20000);
  uint32_t stored = 0;
  ASSERT_EQ(DeflateSegment(*codecs.deflater, content, &stored), 0);
  const std::vector<uint8_t> good(DeflatedBuffer(*codecs.deflater).begin(),
                                  DeflatedBuffer(*codecs.deflater).begin() + stored);
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    uint32_t room;
  };
  std::vector<uint8_t> badTrailer = good;
  // Flipping one bit of the last byte leaves the deflate data intact but makes the Adler-32
  // trailer disagree.
  badTrailer.back() ^= 0x01;
  std::vector<uint8_t> badHeader = good;
  // Overwrites the header's first byte, so the header no longer matches what the inflater accepts.
  badHeader[0] = 0x79;
  const Case cases[] = {
      {"Adler-32 trailer wrong", badTrailer, 32704},
      {"header wrong", badHeader, 32704},
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 32704},
      {"longer than the target", good, 19999},
      {"nothing", {}, 32704},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty stream is not copied, since an empty vector's data() may be null.
    if (!c.stream.empty()) {
      std::memcpy(InflateInput(*codecs.inflater).data(), c.stream.data(), c.stream.size());
    }
    std::vector<uint8_t> back(c.room);
    // Starting from 7 shows that a failing InflateSegment still clears *length.
    uint32_t length = 7;
    EXPECT_NE(InflateSegment(*codecs.inflater, static_cast<uint32_t>(c.stream.size()), back, &length), 0);
    EXPECT_EQ(length, 0u);
  }
  std::vector<uint8_t> back(32704);
  uint32_t length = 0;
  // One byte beyond kStoredSegmentRoom is refused by the size check before any inflating.
  EXPECT_NE(InflateSegment(*codecs.inflater, kStoredSegmentRoom + 1, back, &length), 0);
}

}  // namespace
}  // namespace mds::data

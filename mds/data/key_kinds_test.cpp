/*
 * Checks each key_kinds writer in two ways: exact bytes for chosen values, and strict byte order
 * across lists of values given in ascending order. Inputs are built in host byte order by
 * HostBytes, so the expected images assume a little-endian host, matching the little-endian reads
 * in the writers.
 */
#include "mds/data/key_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace mds::data;
using Bytes = std::vector<uint8_t>;

// Copies a value's bytes as the machine holds them, which is the order in which the writers read
// them.
template <typename T>
Bytes HostBytes(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Each image strictly above the one before: the values are listed in
// ascending order.
void ExpectAscending(const std::vector<Bytes>& images, const std::vector<std::string>& labels) {
  for (std::size_t i = 1; i < images.size(); ++i) {
    // vector<uint8_t> compares lexicographically as unsigned bytes, the order in which key images
    // sort; a shorter image that is a prefix of another compares lower.
    EXPECT_LT(images[i - 1], images[i]) << labels[i - 1] << " vs " << labels[i];
  }
}

TEST(KeyKinds, GroupedStringForms) {
  struct Case {
    std::string in;
    Bytes want;
  };
  const Case cases[] = {
      {"", {0x08}},
      {"a", {'a', 0, 0, 0, 0, 0, 0, 0, 1}},
      {"abcdefgh", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 8}},
      {"abcdefghi", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 'i', 0, 0, 0, 0, 0, 0, 0, 1}},
      {"abcdefghij",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 'i', 'j', 0, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    // Two 0xEE bytes follow the expected form, and the last one must survive to show that nothing
    // is written past GroupedBytes(n).
    Bytes out(GroupedBytes(c.in.size()) + 2, 0xEE);
    PutGrouped(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.end() - 2), c.want) << '"' << c.in << '"';
    EXPECT_EQ(out[out.size() - 1], 0xEE) << "written past its form: " << c.in;
  }
  // 27 bytes hold three 9-byte groups, so 24 input bytes; 26 bytes hold only two groups, so 16.
  EXPECT_EQ(GroupedCapacity(27), 24u);
  EXPECT_EQ(GroupedCapacity(26), 16u);
}

// In a fixed slot (zeros after the form), strings sort as their bytes do,
// a prefix before what extends it. (The empty string's lone count byte 8
// sorts above strings that begin with a byte below 8: the form is kept as
// stored files have it.)
TEST(KeyKinds, GroupedStringsKeepByteOrder) {
  using namespace std::string_literals;
  const std::vector<std::string> ascending = {
      ""s,         "\x08"s,         "\x08\x00"s,  "A"s,         "AB"s,        "ABCDEFG"s,
      "ABCDEFGH"s, "ABCDEFGH\x00"s, "ABCDEFGHA"s, "ABCDEFGHAB"s, "ABCDEFGHB"s, "ABCDEFGI"s,
      "B"s,        "a\xFF"s,        "b"s,         "\xFF"s,     "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s};
  std::vector<Bytes> images;
  for (const std::string& s : ascending) {
    // Every string goes into the same zeroed 27-byte slot, so shorter forms are compared against
    // trailing zeros. The empty string gives 8 followed by zeros, while the one-byte string 8
    // gives 8, seven zeros and the count 1, so the empty string is lower at byte 8.
    Bytes slot(27, 0);
    PutGrouped(reinterpret_cast<const uint8_t*>(s.data()), s.size(), slot.data());
    images.push_back(slot);
  }
  ExpectAscending(images, ascending);
}

TEST(KeyKinds, IntegersHighByteFirst) {
  struct Case {
    const char* label;
    Bytes in;
    bool isSigned;
    Bytes want;
  };
  // int16 258 is 0x0102, written as 01 02 and flipped to 81 02. int64 min is 0x80 followed by
  // zeros, and the flip turns it into all zeros, the lowest image.
  const Case cases[] = {
      {"int8 -1", HostBytes<int8_t>(-1), true, {0x7F}},
      {"uint8 200", HostBytes<uint8_t>(200), false, {0xC8}},
      {"int16 258", HostBytes<int16_t>(258), true, {0x81, 0x02}},
      {"int32 1", HostBytes<int32_t>(1), true, {0x80, 0, 0, 1}},
      {"int32 -1", HostBytes<int32_t>(-1), true, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"uint32 1", HostBytes<uint32_t>(1), false, {0, 0, 0, 1}},
      {"int64 min", HostBytes(std::numeric_limits<int64_t>::min()), true, Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    Bytes out(c.in.size());
    PutInteger(c.in.data(), c.in.size(), c.isSigned, out.data());
    EXPECT_EQ(out, c.want) << c.label;
  }
}

TEST(KeyKinds, SignedIntegersKeepOrder) {
  const std::vector<int64_t> ascending = {std::numeric_limits<int64_t>::min(), -65536, -256, -1,
                                          0, 1, 255, 256, 65536,
                                          std::numeric_limits<int64_t>::max()};
  for (std::size_t width : {2u, 4u, 8u}) {
    std::vector<Bytes> images;
    std::vector<std::string> labels;
    for (int64_t v : ascending) {
      // Values outside the signed range of width bytes are skipped. At 2 bytes, int64 min, -65536,
      // 65536 and max drop out and the rest stay.
      if (width < 8 && (v < -(int64_t{1} << (8 * width - 1)) || v >= int64_t{1} << (8 * width - 1)))
        continue;
      Bytes in = HostBytes(v);  // the low bytes of a little-endian host
      Bytes out(width);
      // Reading only the first width bytes of the 8-byte value takes its low bytes, which hold the
      // same value for every value kept.
      PutInteger(in.data(), width, true, out.data());
      images.push_back(out);
      labels.push_back(std::to_string(width) + " bytes " + std::to_string(v));
    }
    ExpectAscending(images, labels);
  }
}

TEST(KeyKinds, FloatsKeepOrderAndTheirZeros) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Only +0.0f is listed: -0.0f gives the same image, and EXPECT_LT would fail on two equal
  // neighbours.
  const std::vector<float> ascending = {-kInf, -std::numeric_limits<float>::max(), -1.5f, -1.0f,
                                        -std::numeric_limits<float>::denorm_min(), 0.0f,
                                        std::numeric_limits<float>::denorm_min(), 1.0f, 1.5f,
                                        std::numeric_limits<float>::max(), kInf};
  std::vector<Bytes> images;
  std::vector<std::string> labels;
  for (float v : ascending) {
    Bytes out(4);
    PutSortableFloat(HostBytes(v).data(), 4, out.data());
    images.push_back(out);
    labels.push_back(std::to_string(v));
  }
  ExpectAscending(images, labels);

  Bytes plus(4), minus(4);
  PutSortableFloat(HostBytes(0.0f).data(), 4, plus.data());
  PutSortableFloat(HostBytes(-0.0f).data(), 4, minus.data());
  EXPECT_EQ(plus, (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(minus, plus);
}

TEST(KeyKinds, DoublesKeepOrderNegativeZeroJustBelowZero) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<double> ascending = {-kInf, -1e300, -1.5, -1.0,
                                         -std::numeric_limits<double>::denorm_min(), -0.0, 0.0,
                                         std::numeric_limits<double>::denorm_min(), 1.0, 1.5,
                                         1e300, kInf};
  std::vector<Bytes> images;
  std::vector<std::string> labels;
  for (double v : ascending) {
    Bytes out(8);
    PutSortableFloat(HostBytes(v).data(), 8, out.data());
    images.push_back(out);
    // Each label takes its sign from signbit and its magnitude separately, so the two zeros are
    // told apart by their sign.
    labels.push_back((std::signbit(v) ? "-" : "+") + std::to_string(std::fabs(v)));
  }
  ExpectAscending(images, labels);
  // -0.0 and 0.0 sit at places 5 and 6. Inverting every bit of -0.0 gives 7F followed by FFs, one
  // below 80 followed by zeros.
  EXPECT_EQ(images[6], (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(images[5], (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Oracle NUMBER values around -1 and 1, each as its length byte and bytes.
TEST(KeyKinds, NumberFormKeepsOrderWithItsTerminator) {
  struct Value {
    const char* label;
    Bytes number;
  };
  const std::vector<Value> ascending = {
      {"-100", {0x03, 0x3D, 0x64, 0x66}},
      {"-1.5", {0x04, 0x3E, 0x64, 0x33, 0x66}},
      {"-1.01", {0x04, 0x3E, 0x64, 0x64, 0x66}},
      {"-1", {0x03, 0x3E, 0x64, 0x66}},
      {"-0.5", {0x03, 0x3F, 0x33, 0x66}},
      {"0", {0x01, 0x80}},
      {"0.5", {0x02, 0xC0, 0x33}},
      {"1", {0x02, 0xC1, 0x02}},
      {"1.01", {0x03, 0xC1, 0x02, 0x02}},
      {"1.5", {0x03, 0xC1, 0x02, 0x33}},
      {"100", {0x02, 0xC2, 0x02}},
  };
  std::vector<Bytes> images;
  std::vector<std::string> labels;
  for (const Value& v : ascending) {
    // n is 5, enough for the longest number here (L is 4). Byte 5 is a sentinel and must stay
    // 0xEE.
    Bytes out(6, 0xEE);
    PutNumberForm(v.number.data(), 5, out.data());
    EXPECT_EQ(out[5], 0xEE) << v.label;
    images.emplace_back(out.begin(), out.begin() + 5);
    labels.push_back(v.label);
  }
  ExpectAscending(images, labels);
  EXPECT_EQ(images[3], (Bytes{0x3E, 0x64, 0x66, 101, 101}));  // -1: 102 kept, 101 fill
  EXPECT_EQ(images[7], (Bytes{0xC1, 0x02, 1, 1, 1}));
  // The exponent byte of 0 is 0x80, which has its high bit set, so 0 takes the non-negative fill
  // 1.
  EXPECT_EQ(images[5], (Bytes{0x80, 1, 1, 1, 1}));
}

TEST(KeyKinds, MoneyKeepsOrder) {
  // 8 bytes: signed high word, unsigned low word, in the machine's order.
  auto money8 = [](int64_t count) {
    // Example: -1 splits into a high word of -1 and a low word of 0xFFFFFFFF. The flipped high
    // word 7F FF FF FF keeps it below 0, whose high word becomes 80 00 00 00.
    Bytes in(8);
    const auto high = static_cast<int32_t>(count >> 32);
    const auto low = static_cast<uint32_t>(count);
    std::memcpy(in.data(), &high, 4);
    std::memcpy(in.data() + 4, &low, 4);
    Bytes out(8);
    PutMoney(in.data(), 8, out.data());
    return out;
  };
  const std::vector<int64_t> ascending = {std::numeric_limits<int64_t>::min(), -(int64_t{1} << 32),
                                          -1, 0, 1, 0xFFFFFFFF, int64_t{1} << 32,
                                          std::numeric_limits<int64_t>::max()};
  std::vector<Bytes> images;
  std::vector<std::string> labels;
  for (int64_t v : ascending) {
    images.push_back(money8(v));
    labels.push_back(std::to_string(v));
  }
  ExpectAscending(images, labels);
  EXPECT_EQ(money8(1), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 1}));

  Bytes small(4);
  PutMoney(HostBytes<int32_t>(-2).data(), 4, small.data());
  // -2 is 0xFFFFFFFE, and flipping its top bit gives 7F FF FF FE.
  EXPECT_EQ(small, (Bytes{0x7F, 0xFF, 0xFF, 0xFE}));
}

TEST(KeyKinds, DatePartsByVariant) {
  struct Case {
    uint8_t variant;
    std::size_t bytes;
    Bytes in;
    Bytes want;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  // Variant 10's parts are unsigned, so 0x8001 keeps its top bit. Variant 16's first part, 2024
  // (0x07E8), is signed and becomes 87 E8, and its 4-byte last part, 999999, becomes 00 0F 42 3F.
  const Case cases[] = {
      {2, 8, cat({HostBytes<int32_t>(-1), HostBytes<int32_t>(1)}),
       {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 1}},
      {6, 4, HostBytes<int32_t>(5), {0x80, 0, 0, 5}},
      {10, 4, cat({HostBytes<uint16_t>(0x8001), HostBytes<uint16_t>(2)}), {0x80, 0x01, 0, 2}},
      {12, 6, cat({HostBytes<int16_t>(-2), HostBytes<uint16_t>(12), HostBytes<uint16_t>(31)}),
       {0x7F, 0xFE, 0, 12, 0, 31}},
      {14, 6, cat({HostBytes<uint16_t>(23), HostBytes<uint16_t>(59), HostBytes<uint16_t>(58)}),
       {0, 23, 0, 59, 0, 58}},
      {16, 16,
       cat({HostBytes<int16_t>(2024), HostBytes<uint16_t>(2), HostBytes<uint16_t>(29),
            HostBytes<uint16_t>(13), HostBytes<uint16_t>(14), HostBytes<uint16_t>(15),
            HostBytes<uint32_t>(999999)}),
       {0x87, 0xE8, 0, 2, 0, 29, 0, 13, 0, 14, 0, 15, 0x00, 0x0F, 0x42, 0x3F}},
      {32, 4, HostBytes<int32_t>(-7), {0x7F, 0xFF, 0xFF, 0xF9}},
      {48, 4, HostBytes<int32_t>(7), {0x80, 0, 0, 7}},
  };
  for (const Case& c : cases) {
    const DateParts parts = DatePartsOf(c.variant);
    ASSERT_EQ(parts.Bytes(), c.bytes) << int{c.variant};
    Bytes out(c.bytes);
    PutDateParts(parts, c.in.data(), out.data());
    EXPECT_EQ(out, c.want) << "variant " << int{c.variant};
  }
  // A variant outside the table gives count 0, and therefore Bytes() returns 0.
  EXPECT_EQ(DatePartsOf(3).count, 0);
}

// Dates (signed year, month, day) before and after year 0 keep their order.
TEST(KeyKinds, DatesKeepOrder) {
  struct Date {
    int16_t y;
    uint16_t m, d;
  };
  const std::vector<Date> ascending = {{-300, 1, 1}, {-1, 12, 31}, {0, 1, 1},    {1, 1, 1},
                                       {2024, 2, 29}, {2024, 3, 1}, {2024, 12, 31}, {9999, 1, 1}};
  std::vector<Bytes> images;
  std::vector<std::string> labels;
  for (const Date& d : ascending) {
    uint8_t in[6];
    std::memcpy(in, &d.y, 2);
    std::memcpy(in + 2, &d.m, 2);
    std::memcpy(in + 4, &d.d, 2);
    Bytes out(6);
    // Variant 12 reads three 2-byte parts, and only the first, the year, is signed, so years below
    // 0 sort first.
    PutDateParts(DatePartsOf(12), in, out.data());
    images.push_back(out);
    labels.push_back(std::to_string(d.y) + "-" + std::to_string(d.m) + "-" + std::to_string(d.d));
  }
  ExpectAscending(images, labels);
}

TEST(KeyKinds, TimestampWithZoneReadsAsUtc) {
  // 13 bytes: century, year, month, day, hour, minute, second (each offset
  // as the source stores them), 4 fraction bytes, zone hour, zone minute.
  const Bytes inParis = {120, 124, 5, 17, 11, 31, 1, 0, 0, 0, 0, 22, 60};
  const Bytes inNewYork = {120, 124, 5, 17, 11, 31, 1, 0, 0, 0, 0, 16, 60};
  Bytes a(13), b(13), plain(13);
  PutTimestamp(inParis.data(), 13, kTimestampWithZone, a.data());
  PutTimestamp(inNewYork.data(), 13, kTimestampWithZone, b.data());
  // The two inputs differ only in the zone-hour byte 11. Both come out with 20 and 60 in bytes 11
  // and 12, so the images match.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[11], 20);
  EXPECT_EQ(a[12], 60);
  // Any other variant is copied unchanged.
  PutTimestamp(inParis.data(), 13, 2, plain.data());
  EXPECT_EQ(plain, inParis);
}

}  // namespace

#include "mds/instance/instance_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mds/instance/record_layout_testing.h"

namespace {

using namespace mds::instance;

constexpr int64_t kCreateTime = 0x0000000065A1B2C3;  // seconds since 1970

std::vector<uint8_t> ExpectedIdr() { return mds::instance::testing::ExpectedIdr(kCreateTime, "tavAgent", "tavdflt"); }
std::vector<uint8_t> ExpectedMdl(const std::string& path) { return mds::instance::testing::ExpectedMdl(kCreateTime, path); }

TEST(InstanceRecords, IdrRecLayoutAndRoundTrip) {
  std::array<uint8_t, kIdrRecSize> image;
  image.fill(0xEE);  // every byte must be written
  const IdrRecord rec{kCreateTime, kRecordByteOrder, kRecordPointerWidth, "tavAgent", "tavdflt"};
  ASSERT_FALSE(EncodeIdrRec(rec, image));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), ExpectedIdr());

  IdrRecord back{};
  ASSERT_FALSE(DecodeIdrRec(image, &back));
  EXPECT_EQ(back.createTime, kCreateTime);
  EXPECT_EQ(back.byteOrder, 0x1F);
  EXPECT_EQ(back.pointerWidth, 32);
  EXPECT_EQ(back.ownerName, "tavAgent");
  EXPECT_EQ(back.logicalName, "tavdflt");

  // Names of the full 32 bytes keep their NUL pad.
  const std::string owner(32, 'o'), logical(32, 'l');
  ASSERT_FALSE(EncodeIdrRec({-1, 0x1F, 32, owner, logical}, image));
  EXPECT_EQ(image[88 + 32], 0);
  EXPECT_EQ(image[121 + 32], 0);
  ASSERT_FALSE(DecodeIdrRec(image, &back));
  EXPECT_EQ(back.createTime, -1);
  EXPECT_EQ(back.ownerName, owner);
  EXPECT_EQ(back.logicalName, logical);
}

TEST(InstanceRecords, MdlRecLayoutAndRoundTrip) {
  const std::string paths[] = {"/s", "/var/lib/store/", "/" + std::string(255, 'p') + "/"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path.size());
    std::array<uint8_t, kMdlRecSize> image;
    image.fill(0xEE);
    ASSERT_FALSE(EncodeMdlRec({kCreateTime, path}, image));
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), ExpectedMdl(path));
    MdlRecord back{};
    ASSERT_FALSE(DecodeMdlRec(image, &back));
    EXPECT_EQ(back.createTime, kCreateTime);
    EXPECT_EQ(back.directoryPath, path);
  }
}

TEST(InstanceRecords, EncoderRefusesLengthsOutsideTheField) {
  std::array<uint8_t, kIdrRecSize> idr{};
  const std::string n33(33, 'n');
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, "", "l"}, idr).field, "OnmLen");
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, n33, "l"}, idr).field, "OnmLen");
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, "o", n33}, idr).field, "LnmLen");
  std::array<uint8_t, kMdlRecSize> mdl{};
  EXPECT_STREQ(EncodeMdlRec({0, "/"}, mdl).field, "DdrLen");
  EXPECT_STREQ(EncodeMdlRec({0, "/" + std::string(257, 'p')}, mdl).field, "DdrLen");
}

struct Damage {
  const char* label;
  std::size_t at;      // byte offset to overwrite
  uint16_t value;      // little-endian 16-bit value put there
  const char* field;   // the fault expected, null for none
  int64_t faultValue;
};

TEST(InstanceRecords, IdrRecDamageRefused) {
  const Damage cases[] = {
      {"version", 0, 2, "Version", 2},
      {"record number", 4, 2, "RecNo", 2},
      {"image length", 6, 344, "Length", 344},
      {"owner name empty", 16, 0, "OnmLen", 0},
      {"owner name too long", 16, 33, "OnmLen", 33},
      {"logical name empty", 18, 0, "LnmLen", 0},
      {"logical name huge", 18, 0xFFFF, "LnmLen", 0xFFFF},
      // Marks of a foreign creator are read, not grounds for refusal.
      {"big-endian mark and 64-bit pointers", 20, 0x40F1, nullptr, 0},
      {"reserved bytes", 30, 0x1234, nullptr, 0},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    std::vector<uint8_t> image = ExpectedIdr();
    image[d.at] = static_cast<uint8_t>(d.value);
    image[d.at + 1] = static_cast<uint8_t>(d.value >> 8);
    IdrRecord rec{};
    const RecordFault fault = DecodeIdrRec(image, &rec);
    if (d.field == nullptr) {
      EXPECT_FALSE(fault);
      EXPECT_EQ(rec.ownerName, "tavAgent");
    } else {
      ASSERT_TRUE(fault);
      EXPECT_STREQ(fault.field, d.field);
      EXPECT_EQ(fault.value, d.faultValue);
    }
  }
  std::vector<uint8_t> image = ExpectedIdr();
  IdrRecord rec{};
  EXPECT_STREQ(DecodeIdrRec(std::span(image).first(159), &rec).field, "Size");
  image.push_back(0);
  EXPECT_STREQ(DecodeIdrRec(image, &rec).field, "Size");
  // An MdlRec image is no IdrRec.
  EXPECT_STREQ(DecodeIdrRec(ExpectedMdl("/s/"), &rec).field, "Size");
}

TEST(InstanceRecords, MdlRecDamageRefused) {
  const Damage cases[] = {
      {"version", 0, 0, "Version", 0},
      {"record number", 4, 1, "RecNo", 1},
      {"image length", 6, 160, "Length", 160},
      {"path too short", 16, 1, "DdrLen", 1},
      {"path too long", 16, 258, "DdrLen", 258},
      {"longest path", 16, 257, nullptr, 0},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    std::vector<uint8_t> image = ExpectedMdl("/var/st/");
    image[d.at] = static_cast<uint8_t>(d.value);
    image[d.at + 1] = static_cast<uint8_t>(d.value >> 8);
    MdlRecord rec{};
    const RecordFault fault = DecodeMdlRec(image, &rec);
    if (d.field == nullptr) {
      EXPECT_FALSE(fault);
    } else {
      ASSERT_TRUE(fault);
      EXPECT_STREQ(fault.field, d.field);
      EXPECT_EQ(fault.value, d.faultValue);
    }
  }
  MdlRecord rec{};
  std::vector<uint8_t> image = ExpectedMdl("/var/st/");
  EXPECT_STREQ(DecodeMdlRec(std::span(image).first(343), &rec).field, "Size");
}

}  // namespace

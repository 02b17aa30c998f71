/*
 * Tests the two record codecs. An encoded IdrRec or MdlRec must match, byte for byte, the image
 * the layout helpers expect, and decoding it must give back every field. The encoders must refuse
 * name and path lengths outside their fields. The decoders get images with one 16-bit value
 * changed and must report the first faulty field with the value read, or pass when only marks or
 * reserved bytes changed. An image of the wrong size is refused as "Size" before any field is
 * read.
 */
#include "mds/instance/instance_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mds/instance/record_layout_testing.h"

namespace {

using namespace mds::instance;
using mds::instance::testing::Patched16;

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
  // A create time of -1 passes through the uint64_t casts on both sides, so a time before 1970
  // also round-trips.
  ASSERT_FALSE(EncodeIdrRec({-1, 0x1F, 32, owner, logical}, image));
  // The byte after each full 32-byte name is the 33rd byte of its field; it stays zero from the
  // encoder's memset.
  EXPECT_EQ(image[88 + 32], 0);
  EXPECT_EQ(image[121 + 32], 0);
  ASSERT_FALSE(DecodeIdrRec(image, &back));
  EXPECT_EQ(back.createTime, -1);
  EXPECT_EQ(back.ownerName, owner);
  EXPECT_EQ(back.logicalName, logical);
}

TEST(InstanceRecords, MdlRecLayoutAndRoundTrip) {
  // Lengths 2, 15 and 257 cover kRecordPathMin, an ordinary path and kRecordPathMax.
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
  // Both an empty owner name and a 33-byte one fall outside 1 to 32.
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, "", "l"}, idr).field, "OnmLen");
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, n33, "l"}, idr).field, "OnmLen");
  EXPECT_STREQ(EncodeIdrRec({0, 0x1F, 32, "o", n33}, idr).field, "LnmLen");
  std::array<uint8_t, kMdlRecSize> mdl{};
  // "/" is 1 byte, one below kRecordPathMin; the next path is 258 bytes, one above kRecordPathMax.
  EXPECT_STREQ(EncodeMdlRec({0, "/"}, mdl).field, "DdrLen");
  EXPECT_STREQ(EncodeMdlRec({0, "/" + std::string(257, 'p')}, mdl).field, "DdrLen");
}

struct Damage {
  const char* label;
  uint16_t record;     // 1 IdrRec, 2 MdlRec
  std::size_t at;      // byte offset of the 16-bit value put there
  uint16_t value;
  const char* field;   // the fault expected, null for none
};

TEST(InstanceRecords, DamageRefused) {
  const Damage cases[] = {
      {"version", 1, 0, 2, "Version"},
      {"record number", 1, 4, 2, "RecNo"},
      {"image length", 1, 6, 344, "Length"},
      {"owner name empty", 1, 16, 0, "OnmLen"},
      {"owner name too long", 1, 16, 33, "OnmLen"},
      {"logical name empty", 1, 18, 0, "LnmLen"},
      {"logical name huge", 1, 18, 0xFFFF, "LnmLen"},
      // Marks of a foreign creator are read, not grounds for refusal.
      {"big-endian mark and 64-bit pointers", 1, 20, 0x40F1, nullptr},
      {"reserved bytes", 1, 30, 0x1234, nullptr},
      {"MdlRec version", 2, 0, 0, "Version"},
      {"MdlRec record number", 2, 4, 1, "RecNo"},
      {"MdlRec image length", 2, 6, 160, "Length"},
      {"path too short", 2, 16, 1, "DdrLen"},
      {"path too long", 2, 16, 258, "DdrLen"},
      {"longest path", 2, 16, 257, nullptr},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    RecordFault fault;
    if (d.record == 1) {
      const std::vector<uint8_t> image = Patched16(ExpectedIdr(), d.at, d.value);
      IdrRecord rec{};
      fault = DecodeIdrRec(image, &rec);
      // A damaged mark or reserved byte must leave the names where the decoder reads them.
      if (!fault) {
        EXPECT_EQ(rec.ownerName, "tavAgent");
      }
    } else {
      MdlRecord rec{};
      // The longest path, so that every length up to the field's is text.
      const std::string path = "/" + std::string(kRecordPathMax - 2, 'p') + "/";
      fault = DecodeMdlRec(Patched16(ExpectedMdl(path), d.at, d.value), &rec);
    }
    if (d.field == nullptr) {
      EXPECT_FALSE(fault) << fault.field;
    } else {
      ASSERT_TRUE(fault);
      EXPECT_STREQ(fault.field, d.field);
      // The fault carries the raw value read from the image; for example, the huge logical length
      // comes back as 0xFFFF.
      EXPECT_EQ(fault.value, d.value);
    }
  }

  // An image of another size is no record, whatever it holds.
  std::vector<uint8_t> image = ExpectedIdr();
  IdrRecord idr{};
  // 159 bytes is one short of kIdrRecSize and the next image is one over; either is refused before
  // the version is read.
  EXPECT_STREQ(DecodeIdrRec(std::span(image).first(159), &idr).field, "Size");
  image.push_back(0);
  EXPECT_STREQ(DecodeIdrRec(image, &idr).field, "Size");
  // A whole MdlRec image is refused by its size, not by its record number.
  EXPECT_STREQ(DecodeIdrRec(ExpectedMdl("/s/"), &idr).field, "Size");
  MdlRecord mdl{};
  image = ExpectedMdl("/var/st/");
  EXPECT_STREQ(DecodeMdlRec(std::span(image).first(343), &mdl).field, "Size");
}

}  // namespace

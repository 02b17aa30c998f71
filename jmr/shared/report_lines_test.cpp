/*
 * Checks the report line routines and the report buffer against exact texts. Covered are wrapping
 * at blanks, commas and character boundaries; label replacement; hex dump folding; the count and
 * row id formats; and buffer growth, both when it succeeds and when it fails. Each test builds its
 * own ReportBuffer over calloc and free. Lines splits the text at newlines so wrapped output can
 * be compared line by line.
 */
#include "jmr/shared/report_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace jmr {
namespace {

// Keeps RCTL_ALLOC_FN's promise of zeroed bytes, which the growth test relies on when it reads the
// byte after the text.
void* Calloc(std::size_t size) { return std::calloc(1, size); }

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  // getline drops each newline, and a trailing newline gives no empty last element.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 200 ≥ 86 and there is no break, so the first cut falls at 85. The 115 left is still ≥ 86, giving
// 85 again. The last 30 is under 86 and goes out whole.
TEST(DiagText, TwoHundredCharactersWithoutBreaksWrapInto85And85And30) {
  ReportBuffer buf(&Calloc, &std::free);
  const std::string text(200, 'x');
  Rctl_DiagText("    MdsTxt: ", text.c_str(), buf.get());
  const auto lines = Lines(buf.text());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "    MdsTxt: " + std::string(85, 'x'));
  EXPECT_EQ(lines[1], std::string(12, ' ') + std::string(85, 'x'));
  EXPECT_EQ(lines[2], std::string(12, ' ') + std::string(30, 'x'));
}

TEST(DiagText, APieceEndsAfterItsLastBlankOrCommaAndHoldsAtMost86) {
  ReportBuffer buf(&Calloc, &std::free);
  // A comma at index 85 ends an 86-byte piece; a blank at 40 of the rest
  // ends the next.
  std::string text = std::string(85, 'a') + "," + std::string(40, 'b') + " " + std::string(60, 'c');
  Rctl_DiagText("      MLoc: ", text.c_str(), buf.get());
  const auto lines = Lines(buf.text());
  ASSERT_EQ(lines.size(), 3u);
  // The comma at index 85 is the farthest break PieceLength looks at, so the first piece is the
  // full 86 bytes.
  EXPECT_EQ(lines[0], "      MLoc: " + std::string(85, 'a') + ",");
  // The rest is 40 'b', a blank and 60 'c', 101 bytes in all. The scan back from index 85 finds
  // the blank at 40, which makes a 41-byte piece.
  EXPECT_EQ(lines[1], std::string(12, ' ') + std::string(40, 'b') + " ");
  EXPECT_EQ(lines[2], std::string(12, ' ') + std::string(60, 'c'));
}

TEST(DiagText, ACutWithoutBreaksKeepsItsCharactersWhole) {
  ReportBuffer buf(&Calloc, &std::free);
  // 84 bytes, then a three-byte character across the 85-byte cut.
  const std::string text = std::string(84, 'a') + "\xE2\x82\xAC" + std::string(10, 'b');
  Rctl_DiagText("      MLoc: ", text.c_str(), buf.get());
  const auto lines = Lines(buf.text());
  ASSERT_EQ(lines.size(), 2u);
  // The character would straddle byte 85, so the cut moves back to 84 and no line holds part of
  // it.
  EXPECT_EQ(lines[0], "      MLoc: " + std::string(84, 'a'));
  EXPECT_EQ(lines[1], std::string(12, ' ') + "\xE2\x82\xAC" + std::string(10, 'b'));
}

TEST(DiagText, OtherLabelsAreReplacedAndAMissingTextPrintsNull) {
  ReportBuffer buf(&Calloc, &std::free);
  // "short" is not 12 characters long, so the default label replaces it.
  Rctl_DiagText("short", "t", buf.get());
  // A null label with an empty text gives the default label and (null).
  Rctl_DiagText(nullptr, "", buf.get());
  Rctl_DiagText("  MSES Uri: ", nullptr, buf.get());
  // A default passed by the caller replaces the bad label in place of the built-in one.
  Rctl_DiagText("bad", "", buf.get(), "  EDS Text: ");
  EXPECT_EQ(buf.text(),
            "  MDS Text: t\n  MDS Text: (null)\n  MSES Uri: (null)\n  EDS Text: (null)\n");
}

TEST(DiagHexDump, SixtyFourZeroBytesAreOneLineAndOneSameAsAbove) {
  ReportBuffer buf(&Calloc, &std::free);
  const uint8_t zeros[64] = {};
  // The lines at 0x10 through 0x30 equal the first, so they fold into one marker at 0x30, padded
  // to the 38-character hex width.
  Rctl_DiagHexDump(zeros, sizeof zeros, buf.get());
  EXPECT_EQ(buf.text(),
            "00000000  00000000 00000000  00000000 00000000  ................\n"
            "00000030  (same as above)" + std::string(38 - 15, ' ') + "\n");
}

TEST(DiagHexDump, LinesShowOffsetsGroupsAndPrintableCharacters) {
  ReportBuffer buf(&Calloc, &std::free);
  std::string data = "ABCDEFGHIJKLMNOP";
  data += std::string(16, 'A');
  data += std::string(16, 'A');
  data += "xy\x01";
  // The 0x10 line differs from the 0x00 line and prints, and 0x20 folds. The 3-byte tail differs,
  // so the marker is written before it, and its hex part is padded.
  Rctl_DiagHexDump(data.data(), static_cast<int64_t>(data.size()), buf.get());
  EXPECT_EQ(buf.text(),
            "00000000  41424344 45464748  494A4B4C 4D4E4F50  ABCDEFGHIJKLMNOP\n"
            "00000010  41414141 41414141  41414141 41414141  AAAAAAAAAAAAAAAA\n"
            "00000020  (same as above)                       \n"
            "00000030  787901                                xy.\n");
}

// A null pointer, a zero length and a negative length each write nothing.
TEST(DiagHexDump, NothingForNoBytes) {
  ReportBuffer buf(&Calloc, &std::free);
  Rctl_DiagHexDump(nullptr, 16, buf.get());
  Rctl_DiagHexDump("x", 0, buf.get());
  Rctl_DiagHexDump("x", -1, buf.get());
  EXPECT_EQ(buf.text(), "");
}

TEST(ReportNumbers, CountsCarryAPlusAndGroupsOfThree) {
  const struct {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "+7"},
      {999, "+999"},
      {1000, "+1,000"},
      {1234567, "+1,234,567"},
      {4294967295u, "+4,294,967,295"},
      {UINT64_MAX, "+18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCount(c.value), c.text) << c.value;
}

TEST(ReportNumbers, RowIdsAre32UpperCaseDigits) {
  const uint8_t id[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30,
                          0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xFF};
  EXPECT_EQ(FormatRowId(id), "0001ABCDEF102030405060708090A0FF");
}

// 65 chunks of 1000 make 65,000 bytes, which still fits. The 'x' and 534 more make 65,535, which
// comes within 2 bytes of 65,536, so the capacity doubles.
TEST(ReportBuffer, AReportPast65534BytesGrowsTo131072AndKeepsEverything) {
  ReportBuffer buf(&Calloc, &std::free);
  ASSERT_EQ(buf.get()->capacity, kReportCapacity);
  const std::string chunk(1000, 'r');
  std::string expected;
  for (int i = 0; i < 65; ++i) {
    Rctl_DiagAppend(buf.get(), chunk.data(), static_cast<uint32_t>(chunk.size()));
    expected += chunk;
  }
  EXPECT_EQ(buf.get()->capacity, kReportCapacity);  // 65,000 bytes and the NUL fit
  Rctl_DiagAppend(buf.get(), "x", 1);
  Rctl_DiagAppend(buf.get(), chunk.data(), 534);  // 65,535 bytes: past 65,534
  expected += "x" + chunk.substr(0, 534);
  EXPECT_EQ(buf.get()->capacity, 131072u);
  EXPECT_EQ(buf.get()->used, expected.size());
  EXPECT_EQ(buf.get()->write, buf.get()->buffer + buf.get()->used);
  EXPECT_EQ(buf.text(), expected);
  // The growth allocator zeroes its blocks, so the byte after the text is a NUL.
  EXPECT_EQ(buf.get()->buffer[buf.get()->used], '\0') << "the grown buffer was zeroed";
}

TEST(ReportBuffer, AGrowthThatFailsKeepsTheTextSoFar) {
  // The lambda captures nothing, so unary + turns it into a plain RCTL_ALLOC_FN. That is why the
  // counter is static; it is reset on every run.
  static int calls = 0;
  calls = 0;
  const auto once = [](std::size_t size) -> void* {
    return ++calls == 1 ? std::calloc(1, size) : nullptr;
  };
  // With a capacity of 16 the first 10 bytes fit. 10 + 8 = 18 needs growth, the second allocation
  // fails, the 8 bytes are dropped, and the used length stays at 10.
  ReportBuffer buf(+once, &std::free, 16);
  Rctl_DiagAppend(buf.get(), "0123456789", 10);
  EXPECT_EQ(Rctl_DiagAppend(buf.get(), "abcdefgh", 8), 10u);
  EXPECT_EQ(buf.text(), "0123456789");
}

}  // namespace
}  // namespace jmr

/*
 * Builds the lines of a diagnostic report into an RCTL_RPT_BUF through Rctl_DiagAppend: labelled
 * texts wrapped into pieces, hex dumps that fold repeated lines, and the strings for counts and
 * row ids. Rctl_DiagText takes each piece's length from PieceLength and writes one line per piece.
 * Rctl_DiagHexDump formats each 16-byte line with HexPart and compares hex parts, so a run of
 * equal lines becomes one SameAsAbove line. Nothing is kept between calls.
 */
#include "jmr/shared/report_lines.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "jmr/shared/java_text.h"

namespace jmr {
namespace {

// Goes in front of every piece after the first, so wrapped pieces line up under the text; the
// static_assert keeps it as wide as a label.
constexpr char kBlankLabel[] = "            ";
static_assert(sizeof kBlankLabel - 1 == kReportLabelWidth);
constexpr char kNull[] = "(null)";

constexpr std::size_t kDumpBytesPerLine = 16;
// 32 digits, a blank after every fourth byte, a second after the eighth and
// the sixteenth.
constexpr std::size_t kDumpHexWidth = 32 + 4 + 2;

void Append(RCTL_RPT_BUF* buf, std::string_view text) {
  Rctl_DiagAppend(buf, text.data(), static_cast<uint32_t>(text.size()));
}

// The length of the next piece of `rest` (which is at least 86 bytes long).
std::size_t PieceLength(std::string_view rest) {
  // Scans back from index 85, so a piece that ends on a break holds at most 86 bytes. Index 0 is
  // never taken, so such a piece holds at least 2. Callers only come here when rest has 86 bytes
  // or more, so rest[85] is in range.
  for (std::size_t at = kReportPieceMax - 1; at >= 1; --at) {
    if (rest[at] == ' ' || rest[at] == ',') return at + 1;
  }
  // With 84 bytes followed by a three-byte character at 84..86, the cut is 84, and the whole
  // character goes to the next piece.
  const std::size_t cut = CutOnCharacter(rest, kReportPieceMax - 1);
  return cut != 0 ? cut : kReportPieceMax - 1;  // no character starts in reach: cut anyway
}

// The hex part of one dump line, padded to its full width.
std::string HexPart(const uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(kDumpHexWidth);
  for (std::size_t i = 0; i < kDumpBytesPerLine; ++i) {
    if (i < count) {
      // High nibble first, in upper-case digits.
      hex.push_back(kDigits[bytes[i] >> 4]);
      hex.push_back(kDigits[bytes[i] & 0xF]);
    } else {
      // Each missing byte of a short last line becomes two blanks, so the printable column stays
      // aligned.
      hex.append("  ");
    }
    // After byte 8 and after byte 16 both rules fire and give two blanks, which is how the width
    // reaches 32 + 4 + 2 = 38.
    if ((i + 1) % 4 == 0) hex.push_back(' ');
    if (i == 7 || i == 15) hex.push_back(' ');
  }
  return hex;
}

void SameAsAbove(RCTL_RPT_BUF* buf, std::size_t offset) {
  char line[64];
  constexpr char kSame[] = "(same as above)";
  // The marker is padded to the 38-character hex width. 8 + 2 + 38 + newline + NUL fits in the
  // 64-byte line.
  std::snprintf(line, sizeof line, "%08zX  %-*s\n", offset, static_cast<int>(kDumpHexWidth), kSame);
  Append(buf, line);
}

}  // namespace

std::string FormatCount(uint64_t value) {
  if (value == 0) return "0";
  std::string digits = std::to_string(value);
  std::string out = "+";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before digit i when the digits from i onward number a multiple of three. For
    // 1234567 (7 digits) that is before i=1 and before i=4, giving +1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string FormatRowId(const uint8_t (&rowId)[16]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (const uint8_t b : rowId) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace jmr

void Rctl_DiagText(const char* label, const char* text, RCTL_RPT_BUF* buf,
                   const char* defaultLabel) {
  using namespace jmr;
  // A null label, or one of any length but 12, takes defaultLabel, so every line's text starts at
  // column 12.
  if (label == nullptr || std::strlen(label) != kReportLabelWidth) label = defaultLabel;
  std::string_view rest = text != nullptr ? std::string_view(text) : std::string_view();
  // A null text and an empty text are treated alike.
  if (rest.empty()) {
    Append(buf, label);
    Append(buf, kNull);
    Append(buf, "\n");
    return;
  }
  const char* lead = label;
  while (!rest.empty()) {
    // A rest shorter than 86 goes out whole. For 200 unbroken bytes the pieces are 85, 85 and 30.
    const std::size_t n = rest.size() < kReportPieceMax ? rest.size() : PieceLength(rest);
    Append(buf, lead);
    Append(buf, rest.substr(0, n));
    Append(buf, "\n");
    rest.remove_prefix(n);
    lead = kBlankLabel;
  }
}

void Rctl_DiagHexDump(const void* data, int64_t length, RCTL_RPT_BUF* buf) {
  using namespace jmr;
  if (data == nullptr || length <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto total = static_cast<std::size_t>(length);
  std::string previous;
  bool holding = false;
  std::size_t heldOffset = 0;
  for (std::size_t offset = 0; offset < total; offset += kDumpBytesPerLine) {
    const std::size_t count = std::min(kDumpBytesPerLine, total - offset);
    std::string hex = HexPart(bytes + offset, count);
    // Only the hex part is compared, and the first line is always printed. Folded lines leave
    // previous unchanged, but it still equals them.
    if (offset != 0 && hex == previous) {
      holding = true;
      // Keeps the last folded offset. For 64 zero bytes the lines at 0x10, 0x20 and 0x30 fold, and
      // the one marker shows 00000030.
      heldOffset = offset;
      continue;
    }
    // A differing line writes the pending marker first, so the marker sits between the repeated
    // line and the next new one.
    if (holding) {
      SameAsAbove(buf, heldOffset);
      holding = false;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%08zX  ", offset);
    std::string line = head;
    line += hex;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t c = bytes[offset + i];
      // Bytes outside 0x20..0x7E show as '.'.
      line.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    line.push_back('\n');
    Append(buf, line);
    previous = std::move(hex);
  }
  // A run that lasts to the end is written here.
  if (holding) SameAsAbove(buf, heldOffset);
}

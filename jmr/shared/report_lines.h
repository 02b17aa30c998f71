// The lines of a diagnostic report that are more than a format: labelled
// texts wrapped into pieces, hex dumps, counts and row ids. Shared by the
// store bridge's report and the driver bridges' report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "jmr/shared/report_buffer.h"

namespace jmr {

// Labels are 12 characters; a text's later pieces get 12 blanks instead.
constexpr std::size_t kReportLabelWidth = 12;
// A piece holds at most this many bytes.
constexpr std::size_t kReportPieceMax = 86;

// "+1,234,567": a "+" unless the value is 0, then the digits grouped in
// threes from the right by ",". 0 is "0".
std::string FormatCount(uint64_t value);

// The 16 bytes of a row id as 32 upper-case hexadecimal digits.
std::string FormatRowId(const uint8_t (&rowId)[16]);

}  // namespace jmr

// Appends `text` under `label`, cut into pieces of at most 86 bytes, each
// ending after the last blank or comma it holds, or after 85 bytes (on a
// character boundary) when it holds none; one line per piece, the later
// ones under 12 blanks. A label that is not 12 characters long is replaced
// by `defaultLabel`. An empty or absent text prints the line
// "<label>(null)".
void Rctl_DiagText(const char* label, const char* text, RCTL_RPT_BUF* buf,
                   const char* defaultLabel = "  MDS Text: ");

// Appends a hex dump of `length` bytes: 16 a line, the offset, the bytes in
// groups of four, the printable characters. A run of lines whose hex part
// equals the line before is written as one "(same as above)" line with the
// offset of the last of them.
void Rctl_DiagHexDump(const void* data, int64_t length, RCTL_RPT_BUF* buf);

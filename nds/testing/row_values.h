// Test helper of the back ends' row moves: the values of the test rows.
// Made (patterned bytes), read out of a store row's columns in the form
// every side compares in (NULL as nullopt), and shown when two rows
// differ. Every back end's table fixture reads its columns with these, so
// that a row image is decoded one way for all of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mds/convert/img_cvt.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

namespace nds::testing {

// `n` bytes from `seed`: letters when `text`, any byte else.
std::string Pattern(std::size_t n, unsigned seed, bool text);

// A value as a difference shows it: NULL, short ones quoted, long ones by length.
std::string Show(const std::optional<std::string>& v);

std::string TrimBlanks(std::string s);

// UTF-16 units (little- or big-endian) to UTF-8, within the basic plane.
std::string Utf8OfUtf16Le(const uint8_t* units, std::size_t bytes);
std::string Utf8OfUtf16Be(const uint8_t* units, std::size_t bytes);

// "step: rc N <store text> <detail>", what a fixture's step answers.
std::string Failed(const char* step, int32_t rc, const MDS_FEEDBACK& fb);

bool IsNull(const MDS_RRS_COL& col);

// A fixed-length column's value as `T`.
template <typename T>
std::optional<T> FixedValue(const MDS_RRS_COL& col) {
  if (IsNull(col)) return std::nullopt;
  T v{};
  std::memcpy(&v, col.value, sizeof v);
  return v;
}

// A varying column's bytes (2-byte length, then the bytes).
std::optional<std::string> VaryingValue(const MDS_RRS_COL& col);

// A LOB column's bytes, read through its read list; a failed read sets
// `*error` and ends the value there.
std::optional<std::string> LobValue(const MDS_RRS_COL& col, std::string* error);

// The column of `table` converted by the instance's value conversion
// (Mds_ImgCvt, reading a column) into the host image `adt` at `out`:
// the conversion's answer, `fb` saying why when it is not 0.
int32_t ToHostImage(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, uint8_t adt,
                    void* out, uint16_t outLength, MDS_FEEDBACK* fb);

// What differs between two row lists ("" when equal): their counts, then
// for each unequal pair what `describe(out, expected, actual)` writes.
template <typename Row, typename Describe>
std::string DescribeRows(const std::vector<Row>& expected, const std::vector<Row>& actual,
                         Describe describe) {
  std::ostringstream out;
  if (expected.size() != actual.size()) {
    out << expected.size() << " rows expected, " << actual.size() << " found; ";
  }
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    if (expected[i] == actual[i]) continue;
    describe(out, expected[i], actual[i]);
    out << "; ";
  }
  return out.str();
}

}  // namespace nds::testing

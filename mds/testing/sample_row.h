// Test helper: a table definition of ten columns of every stored class but
// LOB (runs of plain columns, nullable fixed and varying columns), laid
// out as table creation lays rows out, built without a store or a
// catalogue; and a row of values for it. For the row codec's benchmarks
// and fuzz target, which run without GoogleTest.
//
//   mds::testing::SampleRow sample;
//   std::vector<uint8_t> image(sample.def.fields.extRowLen);
//   sample.Fill(image.data(), 1);
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "mds/directory/definition_block.h"
#include "mds/directory/tbl_flags.h"
#include "spi/row_table.h"

namespace mds::testing {

class SampleRow {
 public:
  SampleRow() {
    struct Sketch {
      uint32_t cls;
      uint16_t length;
      bool nullable;
    };
    static constexpr Sketch kColumns[] = {
        {MDS_COLOPT_PLAIN, 4, false},       // ID INTEGER
        {MDS_COLOPT_PLAIN, 2, false},       // QTY SMALLINT
        {MDS_COLOPT_PLAIN, 8, false},       // TOTAL BIGINT
        {MDS_COLOPT_PLAIN, 8, false},       // PRICE DOUBLE
        {MDS_COLOPT_PLAIN, 12, false},      // CODE CHAR(12)
        {MDS_COLOPT_VARY_SLOT, 40, false},  // NAME VARCHAR(40)
        {MDS_COLOPT_VARY_SLOT, 120, true},  // NOTE VARCHAR(120)
        {MDS_COLOPT_FIXED, 20, true},       // CITY CHAR(20)
        {MDS_COLOPT_PLAIN, 4, false},       // DAY INTEGER
        {MDS_COLOPT_VARY_SLOT, 60, false},  // REMARK VARCHAR(60)
    };
    constexpr uint16_t kNullVector = 8;
    cols_.resize(std::size(kColumns));
    uint16_t ext = kNullVector, fixed = kNullVector, varying = 0;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      const Sketch& s = kColumns[i];
      DIR_TBLCOL& c = cols_[i];
      const bool vary = s.cls == MDS_COLOPT_VARY_SLOT;
      c.options = s.cls | (s.nullable ? MDS_COLOPT_NULLABLE : 0) | (vary ? MDS_COLOPT_VARYING : 0);
      c.sequenceNumber = static_cast<uint16_t>(i + 1);
      c.rowLength = s.length;
      c.valueLength = s.length;
      c.extOffset = ext;
      c.intOffset = fixed;
      c.nullByte = static_cast<uint8_t>(i >> 3);
      c.nullBit = static_cast<uint8_t>(0x80 >> (i & 7));
      ext = static_cast<uint16_t>(ext + (vary ? 2 + s.length : s.length));
      fixed = static_cast<uint16_t>(fixed + (vary ? 4 : s.length));
      if (vary) varying = static_cast<uint16_t>(varying + s.length);
      pointers_.push_back(&c);
    }
    DIR_TBLDEF_FIELDS& f = def.fields;
    f.flags = MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_VARYING;
    f.columnCount = static_cast<uint16_t>(cols_.size());
    f.nullVecLen = kNullVector;
    f.prefixLength = kNullVector;
    f.intFixLen = fixed;
    f.extRowLen = static_cast<uint16_t>((ext + 7) & ~7);
    f.intRowLen = static_cast<uint16_t>((fixed + varying + 7) & ~7);
    f.cntVaryCol = 3;
    f.cntNullCol = 2;
    def.columns = pointers_.data();
  }
  SampleRow(const SampleRow&) = delete;
  SampleRow& operator=(const SampleRow&) = delete;

  // Row `n` of a repeating set of values, typical of business rows: small
  // numbers, short texts, a null now and then.
  void Fill(uint8_t* image, uint32_t n) const {
    std::memset(image, 0, def.fields.extRowLen);
    const int32_t id = static_cast<int32_t>(n);
    const int16_t qty = static_cast<int16_t>(n % 50);
    const int64_t total = 1000 + n * 7;
    const double price = 9.99 + n % 10;
    Put(image, 0, &id, 4);
    Put(image, 1, &qty, 2);
    Put(image, 2, &total, 8);
    Put(image, 3, &price, 8);
    Put(image, 4, "ART-0000042 ", 12);
    PutText(image, 5, n % 2 ? "Hardware & Sons Ltd" : "Miller Supplies");
    if (n % 3 == 0) {
      SetNull(image, 6);
    } else {
      PutText(image, 6, "deliver to the back door, ring twice");
    }
    if (n % 4 == 0) {
      SetNull(image, 7);
    } else {
      Put(image, 7, "Springfield         ", 20);
    }
    const int32_t day = 20240101 + static_cast<int32_t>(n % 28);
    Put(image, 8, &day, 4);
    PutText(image, 9, "standard");
  }

  DIR_TBLDEF def{};

 private:
  void Put(uint8_t* image, int c, const void* bytes, std::size_t n) const {
    std::memcpy(image + cols_[c].extOffset, bytes, n);
  }
  void PutText(uint8_t* image, int c, std::string_view text) const {
    const auto n = static_cast<uint16_t>(text.size());
    std::memcpy(image + cols_[c].extOffset, &n, 2);
    std::memcpy(image + cols_[c].extOffset + 2, text.data(), n);
  }
  void SetNull(uint8_t* image, int c) const { image[cols_[c].nullByte] |= cols_[c].nullBit; }

  std::vector<DIR_TBLCOL> cols_;
  std::vector<DIR_TBLCOL*> pointers_;
};

}  // namespace mds::testing

// Test helper: a key table (MDS_RRS_PARM) whose elements are the columns
// ColumnSpecs describe, made as the store bridge makes one: ONE C-heap
// block holding the header, the element records, their names and the
// parameter buffer (its null vector first, then each value 8-byte aligned,
// a varying one behind its 2-byte length). No store operation fills a
// definition, so the drivers' tests build their own.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <vector>

#include "nds/testing/exchange_row.h"
#include "spi/row_table.h"

namespace nds::testing {

class KeyDefinition {
 public:
  explicit KeyDefinition(const std::vector<ColumnSpec>& specs) {
    // The element records as a row of these columns would hold them.
    ExchangeRow shape(specs);
    const std::size_t n = specs.size();
    std::size_t nullable = 0;
    for (const ColumnSpec& s : specs) nullable += (s.options & MDS_COLOPT_NULLABLE) != 0;
    const std::size_t nullVecLen = Up8((nullable + 7) / 8);
    std::size_t bufLen = nullVecLen;
    for (const ColumnSpec& s : specs) bufLen = Up8(bufLen + Prefix(s.options) + s.length);
    const std::size_t head = Up8(sizeof(MDS_RRS_PARM) + n * (sizeof(MDS_RRS_COL) + kNameRoom));
    auto* base = static_cast<uint8_t*>(std::calloc(1, head + bufLen));
    parm_ = reinterpret_cast<MDS_RRS_PARM*>(base);
    parm_->FMTID = MDS_RRS_PARM_FMTID;
    parm_->bufLen = static_cast<uint32_t>(bufLen);
    parm_->nullVecLen = static_cast<uint16_t>(nullVecLen);
    parm_->peleCnt = static_cast<uint16_t>(n);
    parm_->peleSet = reinterpret_cast<MDS_RRS_COL*>(base + sizeof(MDS_RRS_PARM));
    parm_->pBuf = base + head;
    char* names = reinterpret_cast<char*>(parm_->peleSet + n);
    std::size_t at = nullVecLen;
    unsigned nullIndex = 0;
    for (std::size_t i = 0; i < n; ++i) {
      MDS_RRS_COL e = shape.col(i);
      e.name = names + i * kNameRoom;
      std::snprintf(e.name, kNameRoom, "K%zu", i + 1);
      e.valOff = static_cast<uint16_t>(at);
      e.value = parm_->pBuf + at;
      e.nullByte = nullptr;
      e.mapBit = 0;
      if ((e.options & MDS_COLOPT_NULLABLE) != 0) {
        e.nullByte = parm_->pBuf + nullIndex / 8;
        e.mapBit = static_cast<uint8_t>(0x80 >> (nullIndex % 8));
        ++nullIndex;
        ++parm_->cntNullEle;
      }
      if ((e.options & MDS_COLOPT_VARYING) != 0) ++parm_->cntVaryEle;
      if ((e.options & MDS_COLOPT_SPECIAL) != 0) ++parm_->cntSpecEle;
      at = Up8(at + Prefix(e.options) + e.valLen);
      parm_->peleSet[i] = e;
    }
  }
  ~KeyDefinition() { std::free(parm_); }
  KeyDefinition(const KeyDefinition&) = delete;
  KeyDefinition& operator=(const KeyDefinition&) = delete;

  MDS_RRS_PARM* get() { return parm_; }
  MDS_RRS_COL& element(std::size_t i) { return parm_->peleSet[i]; }

 private:
  static constexpr std::size_t kNameRoom = 8;
  static std::size_t Up8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
  static std::size_t Prefix(uint32_t options) {
    return (options & MDS_COLOPT_VARYING) != 0 ? 2 : 0;
  }
  MDS_RRS_PARM* parm_ = nullptr;
};

}  // namespace nds::testing

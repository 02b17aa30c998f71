// Test helper: a row table built by hand for the SQL Server back end's data
// exchange, with the row image laid out as the store lays it out (a null
// vector, then each value, varying ones behind a 2-byte length, LOB ones a
// 4-byte slot), and the prepared-statement and query descriptors that the
// binding routines take, holding statement handles a test made itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mds/convert/img_cvtdesc.h"
#include "nds/framework/nds_layouts.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/sqlserver_blocks.h"
#include "spi/row_table.h"

namespace nds::testing {

struct ColumnSpec {
  uint8_t adt;
  uint8_t category;
  uint16_t length;       // of the value; for a varying one, of its data
  uint32_t options = 0;  // MDS_COLOPT_*
  int16_t native = 0;
  int16_t precision = 0;
  int16_t scale = 0;
};

// One column's (or parameter element's) value in its slot, and its null bit.
inline void PutBytes(MDS_RRS_COL& c, std::string_view bytes) {
  std::memcpy(c.value, bytes.data(), bytes.size());
}
template <typename T>
void PutNumber(MDS_RRS_COL& c, T v) {
  std::memcpy(c.value, &v, sizeof v);
}
inline void PutVaryingBytes(MDS_RRS_COL& c, std::string_view data) {
  const auto n = static_cast<uint16_t>(data.size());
  std::memcpy(c.value, &n, 2);
  std::memcpy(c.value + 2, data.data(), data.size());
}
inline void SetNullBit(MDS_RRS_COL& c, bool null) {
  if (null) *c.nullByte |= c.mapBit; else *c.nullByte &= static_cast<uint8_t>(~c.mapBit);
}

// The row image's decimal: precision, scale, sign (1 positive), and a
// 16-byte little-endian magnitude.
inline std::string NumericImage(uint8_t precision, int8_t scale, bool positive,
                                uint64_t magnitude) {
  std::string s(19, '\0');
  s[0] = static_cast<char>(precision);
  s[1] = static_cast<char>(scale);
  s[2] = positive ? 1 : 0;
  std::memcpy(s.data() + 3, &magnitude, sizeof magnitude);
  return s;
}

class ExchangeRow {
 public:
  // `tightEnd`: the last value ends the row buffer, with nothing after it
  // but a guard the driver must leave alone.
  explicit ExchangeRow(std::vector<ColumnSpec> specs, bool tightEnd = false)
      : cols_(specs.size()) {
    std::size_t offset = 8;  // the null vector
    int nullable = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const ColumnSpec& s = specs[i];
      MDS_RRS_COL& c = cols_[i];
      c.seqNo = static_cast<uint16_t>(i + 1);
      c.colIndex = static_cast<uint16_t>(i);
      c.adtCat = s.category;
      c.mdsAdt = s.adt;
      c.ntvAdt = s.native;
      c.decP = s.precision;
      c.decS = s.scale;
      c.options = s.options;
      c.valLen = s.length;
      c.valOff = static_cast<uint16_t>(offset);
      const bool varying = (s.options & MDS_COLOPT_VARYING) != 0;
      // Room for a terminator the driver writes behind a full value.
      const bool last = i + 1 == specs.size();
      offset += tightEnd && last ? (varying ? 2 : 0) + s.length
                                 : ((varying ? 2 : 0) + s.length + 2 + 7) / 8 * 8;
      if ((s.options & MDS_COLOPT_NULLABLE) != 0) {
        c.mapBit = static_cast<uint8_t>(1u << (nullable % 8));
        nullBytes_.push_back({i, nullable / 8});
        ++nullable;
        ++table_.cntNullCol;
      }
      if (varying) ++table_.cntVaryCol;
      if (s.category == MDS_CAT_LOB) ++table_.cntLobCol;
      if ((s.options & MDS_COLOPT_SPECIAL) != 0) ++table_.cntSpecCol;
    }
    rowLength_ = offset;
    buffer_.assign(offset + kGuard, kGuardByte);
    Clear();
    for (MDS_RRS_COL& c : cols_) c.value = buffer_.data() + c.valOff;
    for (auto [column, byte] : nullBytes_) cols_[column].nullByte = buffer_.data() + byte;
    table_.FMTID = MDS_RRS_TBL_GEN_FMTID;
    table_.vcolCnt = static_cast<uint16_t>(cols_.size());
    table_.vcolSet = cols_.data();
    table_.pRowBuf = buffer_.data();
    table_.rowLen = static_cast<uint16_t>(rowLength_);
  }
  ExchangeRow(const ExchangeRow&) = delete;
  ExchangeRow& operator=(const ExchangeRow&) = delete;

  MDS_RRS_TBL* table() { return &table_; }
  MDS_RRS_COL& col(std::size_t i) { return cols_[i]; }
  uint8_t* value(std::size_t i) { return cols_[i].value; }

  void Clear() { std::fill(buffer_.begin(), buffer_.begin() + rowLength_, 0); }
  bool GuardIntact() const {
    return std::all_of(buffer_.begin() + rowLength_, buffer_.end(),
                       [](uint8_t b) { return b == kGuardByte; });
  }
  void SetNull(std::size_t i, bool null) { SetNullBit(cols_[i], null); }
  bool IsNull(std::size_t i) const { return (*cols_[i].nullByte & cols_[i].mapBit) != 0; }
  void Put(std::size_t i, std::string_view bytes) { PutBytes(cols_[i], bytes); }
  template <typename T>
  void PutValue(std::size_t i, T v) { PutNumber(cols_[i], v); }
  template <typename T>
  T Value(std::size_t i) const {
    T v;
    std::memcpy(&v, cols_[i].value, sizeof v);
    return v;
  }
  std::string Bytes(std::size_t i, std::size_t n) const {
    return {reinterpret_cast<const char*>(cols_[i].value), n};
  }
  void PutVarying(std::size_t i, std::string_view data) { PutVaryingBytes(cols_[i], data); }
  std::string Varying(std::size_t i) const {
    uint16_t n;
    std::memcpy(&n, cols_[i].value, 2);
    return {reinterpret_cast<const char*>(cols_[i].value + 2), n};
  }

 private:
  std::vector<MDS_RRS_COL> cols_;
  std::vector<std::pair<std::size_t, int>> nullBytes_;
  static constexpr std::size_t kGuard = 8;
  static constexpr uint8_t kGuardByte = 0xA5;
  std::size_t rowLength_ = 0;
  std::vector<uint8_t> buffer_;
  MDS_RRS_TBL table_{};
};

// The two descriptors the routines take, zeroed, on a session.
struct ExchangeDescriptors {
  ExchangeDescriptors(NDS_SES_DSC* ses, MDS_RRS_TBL* table) {
    psm.Head.FMTID = SES_PSM_DSC_FMTID;
    psm.Head.pSes = ses;
    psm.pRTbl = table;
    qry.Head.FMTID = SES_QRY_DSC_FMTID;
    qry.Head.pSes = ses;
    qry.pRTbl = table;
  }
  ~ExchangeDescriptors() {
    sqlserver::ReleaseColumnBuffers(&qryBlock());
    for (sqlserver::EDL_BIND_REC* record : {&psmBlock().bind, &psmBlock().alternateBind,
                                            &qryBlock().bind, &qryBlock().updateBind}) {
      sqlserver::ReleaseParamBuffers(*record);
    }
  }
  ExchangeDescriptors(const ExchangeDescriptors&) = delete;
  ExchangeDescriptors& operator=(const ExchangeDescriptors&) = delete;
  sqlserver::EDL_PSM_DSC& psmBlock() {
    return *reinterpret_cast<sqlserver::EDL_PSM_DSC*>(psm.EdlPsm);
  }
  sqlserver::EDL_QRY_DSC& qryBlock() {
    return *reinterpret_cast<sqlserver::EDL_QRY_DSC*>(qry.EdlQry);
  }
  SES_PSM_DSC psm{};
  SES_QRY_DSC qry{};
};

}  // namespace nds::testing

#include "nds/oracle/testing/ora_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mds/convert/img_cvt.h"
#include "mds/testing/table_input.h"
#include "nds/oracle/testing/ora_columns.h"
#include "nds/oracle/testing/ora_limits.h"
#include "nds/testing/row_values.h"
#include "spi/feedback_testing.h"

namespace nds::oracle::testing {
namespace {

using nds::testing::Failed;
using nds::testing::IsNull;

constexpr char kContainer[] = "ORAW";
constexpr uint8_t kDsOracle = 0x13;  // category 1, type 3

mds::testing::TableSketch Sketch(OraTable table) {
  std::vector<mds::testing::ColumnSketch> columns;
  for (const Column& c : ColumnsOf(table)) {
    columns.push_back({c.name, c.type, c.length, columns.empty() ? 0u : 0x1u, c.precision,
                       c.scale});
  }
  mds::testing::TableSketch sketch = mds::testing::Table(
      "S", table == OraTable::kWide ? "ORAWIDE" : "ORALONG", std::move(columns));
  sketch.ds = kDsOracle;
  sketch.key = mds::testing::KeySketch{table == OraTable::kWide ? "PK_ORAWIDE" : "PK_ORALONG",
                                       {1}};
  return sketch;
}

// A column of a store row through the instance's value conversion.
std::string Converted(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, Kind kind) {
  MDS_HOST_TIMESTAMP host{};
  MDS_HOST_DECIMAL decimal{};
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  const int32_t rc =
      kind == Kind::kDate
          ? nds::testing::ToHostImage(hdl, table, col, MDS_ADT_HOST_TIMESTAMP, &host, sizeof host,
                                      &fb)
          : nds::testing::ToHostImage(hdl, table, col, MDS_ADT_HOST_DECIMAL, &decimal,
                                      sizeof decimal, &fb);
  if (rc != 0) return Failed("Mds_ImgCvt", rc, fb);
  if (kind == Kind::kDate) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", host.year, host.month,
                  host.day, host.hour, host.minute, host.second);
    return text;
  }
  // Sign, big-endian magnitude of any length, scale: the magnitude's
  // decimal digits by long division.
  std::vector<uint8_t> magnitude(decimal.magnitude, decimal.magnitude + decimal.magLen);
  std::string digits;
  do {
    unsigned remainder = 0;
    bool zero = true;
    for (uint8_t& byte : magnitude) {
      const unsigned value = remainder * 256 + byte;
      byte = static_cast<uint8_t>(value / 10);
      remainder = value % 10;
      zero = zero && byte == 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    if (zero) break;
  } while (true);
  if (decimal.scale < 0 && digits != "0") {
    digits.append(static_cast<std::size_t>(-decimal.scale), '0');
  }
  if (decimal.scale > 0) {
    while (digits.size() <= static_cast<std::size_t>(decimal.scale)) digits.insert(0, "0");
    digits.insert(digits.size() - static_cast<std::size_t>(decimal.scale), ".");
  }
  return PlainDecimal((decimal.sign == 0 ? "-" : "") + digits);
}

}  // namespace

std::string OraStore::Create(const std::string& location) {
  std::vector<mds::testing::TableSketch> tables = {Sketch(OraTable::kWide),
                                                   Sketch(OraTable::kLong)};
  for (const nds::testing::LiteralTable& table : OraLimitTables()) {
    tables.push_back(
        nds::testing::LiteralTableSketch(kDsOracle, "S", table.name, table.columns));
  }
  return StoreTables::Create(location, {kContainer, std::move(tables)});
}

std::vector<OraRow> OraStore::ReadAll(OraTable table, std::string* error) {
  std::vector<OraRow> rows;
  const std::span<const Column> columns = ColumnsOf(table);
  ReadEach(At(table), error, [&](MDS_STBL_QUERY& q) {
    MDS_RRS_COL* cols = q.head.columns;
    OraRow row;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      MDS_RRS_COL& col = cols[c];
      if (IsNull(col)) {
        row.emplace_back();
        continue;
      }
      const uint8_t* value = col.value;
      uint16_t n = 0;
      switch (columns[c].kind) {
        case Kind::kNumber:
        case Kind::kDate:
          row.emplace_back(Converted(instance(), q.head.table, &col, columns[c].kind));
          break;
        case Kind::kDouble: {
          double v = 0;
          std::memcpy(&v, value, sizeof v);
          row.emplace_back(Double(v));
          break;
        }
        case Kind::kTimestamp:
          row.emplace_back(TimestampImageText(value));
          break;
        case Kind::kText:
        case Kind::kBytes:
        case Kind::kNText:
          if ((col.options & MDS_COLOPT_VARYING) == 0) {
            row.emplace_back(std::string(reinterpret_cast<const char*>(value),
                                         static_cast<std::size_t>(col.valLen)));
            break;
          }
          std::memcpy(&n, value, 2);
          row.emplace_back(columns[c].kind == Kind::kNText
                               ? nds::testing::Utf8OfUtf16Be(value + 2, n)
                               : std::string(reinterpret_cast<const char*>(value + 2), n));
          break;
        case Kind::kLob:
        case Kind::kNLob: {
          const std::string bytes = *nds::testing::LobValue(col, error);
          row.emplace_back(columns[c].kind == Kind::kNLob
                               ? nds::testing::Utf8OfUtf16Be(
                                     reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
                               : bytes);
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  });
  // The store reads in its key order, not the IDs' numeric order.
  std::sort(rows.begin(), rows.end(), [](const OraRow& a, const OraRow& b) {
    return std::stoll(a[0].value_or("0")) < std::stoll(b[0].value_or("0"));
  });
  return rows;
}

}  // namespace nds::oracle::testing

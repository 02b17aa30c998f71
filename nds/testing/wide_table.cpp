#include "nds/testing/wide_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "mds/convert/img_cvt.h"
#include "mds/testing/table_input.h"
#include "nds/testing/row_values.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

constexpr char kContainer[] = "WIDE";
enum Column { kId, kVc, kNv, kAmt, kDt, kSdt, kTx, kIm, kColumns };

mds::testing::TableSketch Wide() {
  using mds::testing::ColumnSketch;
  mds::testing::TableSketch sketch =
      mds::testing::Table("S", "WIDE",
                          {ColumnSketch{"ID", "INTEGER"},
                           ColumnSketch{"VC", "VARCHAR", 8000, 0x1},
                           ColumnSketch{"NV", "NVARCHAR", 4000, 0x1},
                           ColumnSketch{"AMT", "DECIMAL", 0, 0x1, 12, 2},
                           ColumnSketch{"DT", "DATETIME", 0, 0x1},
                           ColumnSketch{"SDT", "SMALLDATETIME", 0, 0x1},
                           ColumnSketch{"TX", "TEXT", 0, 0x1},
                           ColumnSketch{"IM", "IMAGE", 0, 0x1}});
  sketch.ds = kSqlServerSource;
  sketch.key = mds::testing::KeySketch{"PK_WIDE", {1}};
  return sketch;
}

std::string Reversed(const uint8_t* value, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(value), n);
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

std::string DescribeDifference(const std::vector<WideRow>& expected,
                               const std::vector<WideRow>& actual) {
  return DescribeRows(expected, actual, [](std::ostream& out, const WideRow& e, const WideRow& a) {
    out << "row " << e.id << " (found " << a.id << "):";
    if (e.vc != a.vc) out << " VC " << Show(e.vc) << " vs " << Show(a.vc);
    if (e.nv != a.nv) out << " NV " << Show(e.nv) << " vs " << Show(a.nv);
    if (e.amt != a.amt) {
      out << " AMT " << (e.amt ? std::to_string(*e.amt) : "NULL") << " vs "
          << (a.amt ? std::to_string(*a.amt) : "NULL");
    }
    if (e.dt != a.dt) out << " DT differs";
    if (e.sdt != a.sdt) out << " SDT differs";
    if (e.tx != a.tx) out << " TX " << Show(e.tx) << " vs " << Show(a.tx);
    if (e.im != a.im) out << " IM " << Show(e.im) << " vs " << Show(a.im);
  });
}

int64_t HundredthsOfImage(const uint8_t* value) {
  uint64_t magnitude = 0;
  std::memcpy(&magnitude, value + 3, sizeof magnitude);
  auto v = static_cast<int64_t>(magnitude);
  for (int s = value[1]; s < 2; ++s) v *= 10;
  for (int s = value[1]; s > 2; --s) v /= 10;
  return value[2] == 1 ? v : -v;
}

std::string DecimalImage(int64_t hundredths) {
  std::string image(19, '\0');
  image[0] = 12;
  image[1] = 2;
  image[2] = hundredths < 0 ? 0 : 1;
  const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths)
                                            : static_cast<uint64_t>(hundredths);
  std::memcpy(image.data() + 3, &magnitude, sizeof magnitude);
  return image;
}

std::vector<WideRow> WideRows(int32_t count) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string nvMax;
  for (int i = 0; i < 4000; ++i) nvMax += i % 3 == 0 ? "\xC3\xA9" : "n";  // e-acute
  // 2024-06-30 13:45:10 as DATETIME (days since 1900, 1/300 s ticks) and
  // 13:45 as SMALLDATETIME (days, minutes), in the order they are sent.
  const std::string dt("\x00\xe2\xa3\x88\x00\x00\xb1\x9f", 8);
  const std::string sdt("\x03\x39\xb1\x9f", 4);
  std::vector<WideRow> rows = {
      {1, {}, {}, {}, {}, {}, {}, {}},
      {2, Pattern(8000, 1, true), nvMax, 0, dt, sdt, "", ""},
      {3, "", "", -5, dt, sdt, Pattern(32704, 3, true), Pattern(32705, 4, false)},
      {4, "four", "vier", 999999999999, dt, sdt, Pattern(32705, 5, true), Pattern(kMiB, 6, false)},
      {5, "five", "f\xC3\xBCnf", -999999999999, dt, sdt, Pattern(kMiB, 7, true),
       Pattern(32704, 8, false)},
  };
  for (int32_t id = 6; id <= count; ++id) {
    rows.push_back({id, "row " + std::to_string(id), "n" + std::to_string(id), id * 101, dt, sdt,
                    "t" + std::to_string(id), Pattern(static_cast<std::size_t>(id), 9, false)});
  }
  return rows;
}

std::string SqliteWideTable(const std::string& name) {
  return "CREATE TABLE " + name +
         " (ID INTEGER PRIMARY KEY, VC VARCHAR(8000), NV NVARCHAR(4000), AMT BLOB,"
         " DT BLOB, SDT BLOB, TX TEXT, IM BLOB)";
}

std::string PostgresWideTable(const std::string& name) {
  return "CREATE TABLE " + name +
         " (ID INTEGER PRIMARY KEY, VC VARCHAR(8000), NV VARCHAR(4000), AMT NUMERIC(12,2),"
         " DT BYTEA, SDT BYTEA, TX TEXT, IM BYTEA)";
}

MDS_EXT_TBLREF WideStore::TableReference() { return mds::testing::TableRef(Wide()); }

std::string WideStore::Create(const std::string& location,
                              const std::vector<mds::testing::TableSketch>& more) {
  return StoreTables::Create(location, {kContainer, {Wide()}, more});
}

namespace {

// The column's value as the instance's value conversion gives it to Java:
// a host timestamp image, written out.
std::string CalendarOf(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col) {
  if (IsNull(*col)) return "NULL";
  MDS_HOST_TIMESTAMP host{};
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (int32_t rc = ToHostImage(hdl, table, col, MDS_ADT_HOST_TIMESTAMP, &host, sizeof host, &fb);
      rc != 0) {
    return Failed("Mds_ImgCvt", rc, fb);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", host.year, host.month,
                host.day, host.hour, host.minute, host.second);
  return text;
}

}  // namespace

std::vector<WideRow> WideStore::ReadAll(std::string* error, std::vector<std::string>* calendars) {
  std::vector<WideRow> rows;
  std::vector<std::pair<int32_t, std::string>> dated;
  ReadEach(0, error, [&](MDS_STBL_QUERY& q) {
    const MDS_RRS_COL* cols = q.head.columns;
    WideRow row;
    std::memcpy(&row.id, cols[kId].value, sizeof row.id);
    row.vc = VaryingValue(cols[kVc]);
    if (std::optional<std::string> nv = VaryingValue(cols[kNv])) {
      row.nv = Utf8OfUtf16Le(reinterpret_cast<const uint8_t*>(nv->data()), nv->size());
    }
    if (!IsNull(cols[kAmt])) row.amt = HundredthsOfImage(cols[kAmt].value);
    if (!IsNull(cols[kDt])) row.dt = Reversed(cols[kDt].value, 8);
    if (!IsNull(cols[kSdt])) row.sdt = Reversed(cols[kSdt].value, 4);
    row.tx = LobValue(cols[kTx], error);
    row.im = LobValue(cols[kIm], error);
    if (calendars != nullptr) {
      dated.emplace_back(row.id, CalendarOf(instance(), q.head.table, &q.head.columns[kDt]) +
                                     " / " +
                                     CalendarOf(instance(), q.head.table, &q.head.columns[kSdt]));
    }
    rows.push_back(std::move(row));
  });
  // The store reads in its key order, which is not the IDs' numeric order.
  std::sort(rows.begin(), rows.end(),
            [](const WideRow& a, const WideRow& b) { return a.id < b.id; });
  std::sort(dated.begin(), dated.end());
  for (auto& [id, text] : dated) calendars->push_back(std::move(text));
  return rows;
}

}  // namespace nds::testing

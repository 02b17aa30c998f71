#include "nds/testing/wide_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/convert/img_cvt.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/session_open.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

constexpr char kContainer[] = "WIDE";
constexpr uint8_t kDsVersion = 1;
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

std::string Failed(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  return std::string(step) + ": rc " + std::to_string(rc) + " " + fb.MdsTxt + " " + fb.IntTxt;
}

template <typename Fn>
Fn SesSlot(MDS_SES_HDL* ses, int position) {
  return reinterpret_cast<Fn>(MdsSesSlot(*ses, position));
}

std::string Pattern(std::size_t n, uint8_t seed, bool text) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    s[i] = text ? static_cast<char>('a' + b % 26) : static_cast<char>(b);
  }
  return s;
}

// UTF-16LE (the row image's NVARCHAR) to UTF-8, within the basic plane.
std::string Utf8(const uint8_t* units, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned u = units[i] | (units[i + 1] << 8);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string Reversed(const uint8_t* value, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(value), n);
  std::reverse(s.begin(), s.end());
  return s;
}

bool IsNull(const MDS_RRS_COL& col) {
  return col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0;
}

std::string Show(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  if (v->size() > 24) return std::to_string(v->size()) + " bytes";
  return "'" + *v + "'";
}

}  // namespace

std::string DescribeDifference(const std::vector<WideRow>& expected,
                               const std::vector<WideRow>& actual) {
  std::ostringstream out;
  if (expected.size() != actual.size()) {
    out << expected.size() << " rows expected, " << actual.size() << " found; ";
  }
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    const WideRow& e = expected[i];
    const WideRow& a = actual[i];
    if (e == a) continue;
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
    out << "; ";
  }
  return out.str();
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

WideStore::~WideStore() { Close(); }

MDS_EXT_TBLREF WideStore::TableReference() { return mds::testing::TableRef(Wide()); }

MDS_RRS_TBL* WideStore::statementTable() const { return stmt_->head.table; }

std::string WideStore::AddTable(const mds::testing::TableSketch& table) {
  auto input = mds::testing::MakeCreateInput(table);
  MDS_INP_CTS cts{};
  cts.container.nameLength = sizeof kContainer - 1;
  std::memcpy(cts.container.name, kContainer, sizeof kContainer - 1);
  cts.table = mds::testing::TableRef(table);
  cts.dsVersion = kDsVersion;
  cts.charsetLength = 5;
  std::memcpy(cts.charset, "UTF-8", 5);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (int32_t rc = AdmCreTbl(hdl_, input.get(), &fb, 0); rc >= 2) return Failed("table", rc, fb);
  if (int32_t rc = AdmAddCTS(hdl_, &cts, &fb, 0); rc >= 2) return Failed("table set", rc, fb);
  return "";
}

std::string WideStore::Create(const std::string& location,
                              const std::vector<mds::testing::TableSketch>& more) {
  const std::string uri = mds::instance::testing::CreateUri("prv", location, "opt=dsk;");
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (int32_t rc = mds::instance::testing::Start(uri, &hdl_, &fb); rc >= 2) {
    hdl_ = nullptr;
    return Failed("instance create", rc, fb);
  }
  MDS_INP_CTN ctn{};
  ctn.name.nameLength = sizeof kContainer - 1;
  std::memcpy(ctn.name.name, kContainer, sizeof kContainer - 1);
  ctn.locationLength = static_cast<uint16_t>(location.size());
  std::memcpy(ctn.location, location.data(), location.size());
  if (int32_t rc = AdmCreCtn(hdl_, &ctn, &fb, 0); rc >= 2) return Failed("container", rc, fb);
  if (std::string error = AddTable(Wide()); !error.empty()) return error;
  for (const mds::testing::TableSketch& sketch : more) {
    if (std::string error = AddTable(sketch); !error.empty()) return error;
  }
  const std::string options = std::string("wqlmds:") + kContainer + ";";
  if (int32_t rc = Mds_SesOpen(hdl_, static_cast<uint16_t>(options.size()), options.data(), &ses_,
                               &fb, 0);
      rc >= 2) {
    ses_ = nullptr;
    return Failed("session open", rc, fb);
  }
  const MDS_EXT_TBLREF ref = TableReference();
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_STATEMENT);
  if (int32_t rc = acquire(ses_, &ref, kDsVersion, &stmt_, &fb, 0); rc >= 2) {
    stmt_ = nullptr;
    return Failed("statement acquire", rc, fb);
  }
  return "";
}

std::string WideStore::Close() {
  std::string error;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  for (MDS_STBL_QUERY* q : queries_) q->release(q, &fb, MDS_QRY_RELEASE_FORCED);
  queries_.clear();
  if (stmt_ != nullptr) {
    if (int32_t rc = stmt_->release(stmt_, &fb, 0); rc >= 2) error = Failed("release", rc, fb);
    stmt_ = nullptr;
  }
  if (ses_ != nullptr) {
    if (int32_t rc = SesSlot<PFN_MdsSesClose>(ses_, MDS_SES_SLOT_CLOSE)(ses_, &fb, 0);
        rc >= 2 && error.empty()) {
      error = Failed("session close", rc, fb);
    }
    ses_ = nullptr;
  }
  if (hdl_ != nullptr) {
    if (int32_t rc = mds::instance::testing::Terminate(hdl_, &fb); rc >= 2 && error.empty()) {
      error = Failed("instance end", rc, fb);
    }
    hdl_ = nullptr;
  }
  return error;
}

MDS_STBL_QUERY* WideStore::Query() {
  const MDS_EXT_TBLREF ref = TableReference();
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_QUERY);
  MDS_STBL_QUERY* q = nullptr;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (acquire(ses_, &ref, kDsVersion, &q, &fb, 0) >= 2) return nullptr;
  queries_.push_back(q);
  return q;
}

// The column's value as the instance's value conversion gives it to Java:
// a host timestamp image, written out.
std::string CalendarOf(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col) {
  if (IsNull(*col)) return "NULL";
  MDS_HOST_TIMESTAMP host{};
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.OModeId = 2;
  req.InpValue = table;
  req.InpColumn = col;
  req.OutValue = &host;
  req.OutLen = sizeof host;
  req.OutCat = MDS_CAT_HOST;
  req.OutAdt = MDS_ADT_HOST_TIMESTAMP;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  auto convert = reinterpret_cast<PFN_Mds_ImgCvt>(hdl->slots[MDS_CTL_SLOT_IMGCVT]);
  if (int32_t rc = convert(hdl, 3, &req, &fb, 0); rc != 0) return Failed("Mds_ImgCvt", rc, fb);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", host.year, host.month,
                host.day, host.hour, host.minute, host.second);
  return text;
}

std::vector<WideRow> WideStore::ReadAll(std::string* error, std::vector<std::string>* calendars) {
  std::vector<WideRow> rows;
  std::vector<std::pair<int32_t, std::string>> dated;
  MDS_STBL_QUERY* q = Query();
  if (q == nullptr) {
    *error = "query acquire failed";
    return rows;
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  int32_t rc = q->open(q, &fb);
  if (rc >= 2) *error = Failed("query open", rc, fb);
  while (rc < 2) {
    fb = spi::testing::NewFeedback();
    rc = q->fetch(q, &fb);
    if (rc != 0) {
      if (rc >= 2 || fb.WCode != 2) *error = Failed("fetch", rc, fb);
      break;
    }
    const MDS_RRS_COL* cols = q->head.columns;
    WideRow row;
    std::memcpy(&row.id, cols[kId].value, sizeof row.id);
    auto varying = [&](int c) -> std::optional<std::string> {
      if (IsNull(cols[c])) return std::nullopt;
      uint16_t n = 0;
      std::memcpy(&n, cols[c].value, 2);
      return std::string(reinterpret_cast<const char*>(cols[c].value + 2), n);
    };
    auto lob = [&](int c) -> std::optional<std::string> {
      if (IsNull(cols[c])) return std::nullopt;
      std::string bytes;
      MDS_STBL_LOBL* list = cols[c].pLobRead;
      for (;;) {
        MDS_FEEDBACK lobFb = spi::testing::NewFeedback();
        const int32_t read = list->read(list, &lobFb, 0);
        if (read != 0) {
          if (read >= 2) *error = Failed("LOB read", read, lobFb);
          break;
        }
        bytes.append(reinterpret_cast<const char*>(list->exchange), list->exchangeLength);
      }
      return bytes;
    };
    row.vc = varying(kVc);
    if (std::optional<std::string> nv = varying(kNv)) {
      row.nv = Utf8(reinterpret_cast<const uint8_t*>(nv->data()), nv->size());
    }
    if (!IsNull(cols[kAmt])) row.amt = HundredthsOfImage(cols[kAmt].value);
    if (!IsNull(cols[kDt])) row.dt = Reversed(cols[kDt].value, 8);
    if (!IsNull(cols[kSdt])) row.sdt = Reversed(cols[kSdt].value, 4);
    row.tx = lob(kTx);
    row.im = lob(kIm);
    if (calendars != nullptr) {
      dated.emplace_back(row.id, CalendarOf(hdl_, q->head.table, &q->head.columns[kDt]) + " / " +
                                     CalendarOf(hdl_, q->head.table, &q->head.columns[kSdt]));
    }
    rows.push_back(std::move(row));
    if (!error->empty()) break;
  }
  fb = spi::testing::NewFeedback();
  q->close(q, &fb);
  // The store reads in its key order, which is not the IDs' numeric order.
  std::sort(rows.begin(), rows.end(),
            [](const WideRow& a, const WideRow& b) { return a.id < b.id; });
  std::sort(dated.begin(), dated.end());
  for (auto& [id, text] : dated) calendars->push_back(std::move(text));
  return rows;
}

}  // namespace nds::testing

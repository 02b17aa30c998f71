#include "nds/oracle/testing/ora_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/convert/img_cvt.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/session_open.h"
#include "mds/testing/table_input.h"
#include "nds/oracle/testing/ora_columns.h"
#include "spi/feedback_testing.h"

namespace nds::oracle::testing {
namespace {

constexpr char kContainer[] = "ORAW";
constexpr uint8_t kDsOracle = 0x13;  // category 1, type 3
constexpr uint8_t kDsVersion = 1;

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

std::string Failed(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  return std::string(step) + ": rc " + std::to_string(rc) + " " + fb.MdsTxt + " " + fb.IntTxt;
}

template <typename Fn>
Fn SesSlot(MDS_SES_HDL* ses, int position) {
  return reinterpret_cast<Fn>(MdsSesSlot(*ses, position));
}

// UTF-16 (big-endian, as the client hands national data over) to UTF-8,
// within the basic plane.
std::string Utf8OfUtf16(const uint8_t* units, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const unsigned u = (units[i] << 8) | units[i + 1];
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

bool IsNull(const MDS_RRS_COL& col) {
  return col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0;
}

// A column of a store row through the instance's value conversion.
std::string Converted(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_RRS_COL* col, Kind kind) {
  MDS_HOST_TIMESTAMP host{};
  MDS_HOST_DECIMAL decimal{};
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.OModeId = 2;
  req.InpValue = table;
  req.InpColumn = col;
  req.OutCat = MDS_CAT_HOST;
  if (kind == Kind::kDate) {
    req.OutValue = &host;
    req.OutLen = sizeof host;
    req.OutAdt = MDS_ADT_HOST_TIMESTAMP;
  } else {
    req.OutValue = &decimal;
    req.OutLen = sizeof decimal;
    req.OutAdt = MDS_ADT_HOST_DECIMAL;
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  auto convert = reinterpret_cast<PFN_Mds_ImgCvt>(hdl->slots[MDS_CTL_SLOT_IMGCVT]);
  if (int32_t rc = convert(hdl, 3, &req, &fb, 0); rc != 0) return Failed("Mds_ImgCvt", rc, fb);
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

OraStore::~OraStore() { Close(); }

MDS_STBL_STMT* OraStore::statement(OraTable table) const {
  return stmts_[static_cast<int>(table)];
}
MDS_RRS_TBL* OraStore::statementTable(OraTable table) const {
  return statement(table)->head.table;
}

std::string OraStore::Create(const std::string& location) {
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
  for (OraTable table : {OraTable::kWide, OraTable::kLong}) {
    const mds::testing::TableSketch sketch = Sketch(table);
    auto input = mds::testing::MakeCreateInput(sketch);
    MDS_INP_CTS cts{};
    cts.container.nameLength = sizeof kContainer - 1;
    std::memcpy(cts.container.name, kContainer, sizeof kContainer - 1);
    cts.table = mds::testing::TableRef(sketch);
    cts.dsVersion = kDsVersion;
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    if (int32_t rc = AdmCreTbl(hdl_, input.get(), &fb, 0); rc >= 2) return Failed("table", rc, fb);
    if (int32_t rc = AdmAddCTS(hdl_, &cts, &fb, 0); rc >= 2) return Failed("table set", rc, fb);
  }
  const std::string options = std::string("wqlmds:") + kContainer + ";";
  if (int32_t rc = Mds_SesOpen(hdl_, static_cast<uint16_t>(options.size()), options.data(), &ses_,
                               &fb, 0);
      rc >= 2) {
    ses_ = nullptr;
    return Failed("session open", rc, fb);
  }
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_STATEMENT);
  for (OraTable table : {OraTable::kWide, OraTable::kLong}) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(Sketch(table));
    MDS_STBL_STMT*& stmt = stmts_[static_cast<int>(table)];
    if (int32_t rc = acquire(ses_, &ref, kDsVersion, &stmt, &fb, 0); rc >= 2) {
      stmt = nullptr;
      return Failed("statement acquire", rc, fb);
    }
  }
  return "";
}

std::string OraStore::Close() {
  std::string error;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  for (MDS_STBL_QUERY* q : queries_) q->release(q, &fb, MDS_QRY_RELEASE_FORCED);
  queries_.clear();
  for (MDS_STBL_STMT*& stmt : stmts_) {
    if (stmt == nullptr) continue;
    if (int32_t rc = stmt->release(stmt, &fb, 0); rc >= 2) error = Failed("release", rc, fb);
    stmt = nullptr;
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

MDS_STBL_QUERY* OraStore::Query(OraTable table) {
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(Sketch(table));
  auto acquire = SesSlot<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                     MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
      ses_, MDS_SES_SLOT_QUERY);
  MDS_STBL_QUERY* q = nullptr;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (acquire(ses_, &ref, kDsVersion, &q, &fb, 0) >= 2) return nullptr;
  queries_.push_back(q);
  return q;
}

std::vector<OraRow> OraStore::ReadAll(OraTable table, std::string* error) {
  std::vector<OraRow> rows;
  MDS_STBL_QUERY* q = Query(table);
  if (q == nullptr) {
    *error = "query acquire failed";
    return rows;
  }
  const std::span<const Column> columns = ColumnsOf(table);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  int32_t rc = q->open(q, &fb);
  if (rc >= 2) *error = Failed("query open", rc, fb);
  while (rc < 2 && error->empty()) {
    fb = spi::testing::NewFeedback();
    rc = q->fetch(q, &fb);
    if (rc != 0) {
      if (rc >= 2 || fb.WCode != 2) *error = Failed("fetch", rc, fb);
      break;
    }
    MDS_RRS_COL* cols = q->head.columns;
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
          row.emplace_back(Converted(hdl_, q->head.table, &col, columns[c].kind));
          break;
        case Kind::kDouble: {
          double v = 0;
          std::memcpy(&v, value, sizeof v);
          row.emplace_back(Double(v));
          break;
        }
        case Kind::kTimestamp:
          row.emplace_back(Hex(value, 11));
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
                               ? Utf8OfUtf16(value + 2, n)
                               : std::string(reinterpret_cast<const char*>(value + 2), n));
          break;
        case Kind::kLob:
        case Kind::kNLob: {
          std::string bytes;
          MDS_STBL_LOBL* list = col.pLobRead;
          for (;;) {
            MDS_FEEDBACK lobFb = spi::testing::NewFeedback();
            const int32_t read = list->read(list, &lobFb, 0);
            if (read != 0) {
              if (read >= 2) *error = Failed("LOB read", read, lobFb);
              break;
            }
            bytes.append(reinterpret_cast<const char*>(list->exchange), list->exchangeLength);
          }
          row.emplace_back(columns[c].kind == Kind::kNLob
                               ? Utf8OfUtf16(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size())
                               : bytes);
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  fb = spi::testing::NewFeedback();
  q->close(q, &fb);
  // The store reads in its key order, not the IDs' numeric order.
  std::sort(rows.begin(), rows.end(), [](const OraRow& a, const OraRow& b) {
    return std::stoll(a[0].value_or("0")) < std::stoll(b[0].value_or("0"));
  });
  return rows;
}

}  // namespace nds::oracle::testing

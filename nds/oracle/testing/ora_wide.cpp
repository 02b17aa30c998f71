#include "nds/oracle/testing/ora_wide.h"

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

namespace nds::oracle::testing {
namespace {

constexpr char kContainer[] = "ORAW";
constexpr uint8_t kDsOracle = 0x13;  // category 1, type 3
constexpr uint8_t kDsVersion = 1;

// How a column is compared.
enum class Kind { kNumber, kDouble, kDate, kTimestamp, kText, kNText, kBytes, kLob, kNLob };

struct Column {
  const char* name;
  const char* type;  // the store's Oracle type name
  int32_t length;
  int16_t precision, scale;
  const char* physical;  // the stand-in table's declared type
  Kind kind;
};

constexpr Column kWide[] = {
    {"ID", "NUMBER", 0, 10, 0, "number primary key", Kind::kNumber},
    {"AMT", "NUMBER", 0, 12, 2, "number", Kind::kNumber},
    {"BD", "BINARY_DOUBLE", 0, 0, 0, "binary_double", Kind::kDouble},
    {"DT", "DATE", 0, 0, 0, "date", Kind::kDate},
    {"TS", "TIMESTAMP", 0, 0, 0, "timestamp", Kind::kTimestamp},
    {"VC", "VARCHAR2", 4000, 0, 0, "varchar2(4000)", Kind::kText},
    {"NV", "NVARCHAR2", 2000, 0, 0, "nvarchar2(2000)", Kind::kNText},
    {"CH", "CHAR", 10, 0, 0, "char(10)", Kind::kText},
    {"RW", "RAW", 2000, 0, 0, "raw(2000)", Kind::kBytes},
    {"CL", "CLOB", 0, 0, 0, "clob", Kind::kLob},
    {"NC", "NCLOB", 0, 0, 0, "nclob", Kind::kNLob},
    {"BL", "BLOB", 0, 0, 0, "blob", Kind::kLob},
};
constexpr Column kLong[] = {
    {"ID", "NUMBER", 0, 10, 0, "number primary key", Kind::kNumber},
    {"LR", "LONG RAW", 0, 0, 0, "long raw", Kind::kLob},
};

std::span<const Column> ColumnsOf(OraTable table) {
  if (table == OraTable::kWide) return kWide;
  return kLong;
}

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

std::string Pattern(std::size_t n, uint8_t seed, bool text) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    s[i] = text ? static_cast<char>('a' + b % 26) : static_cast<char>(b);
  }
  return s;
}

std::string Hex(const uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Decimal text without trailing zeros after the point, "-0" as "0".
std::string PlainDecimal(std::string text) {
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text.empty() || text == "-0") return "0";
  if (text.starts_with("-.")) text.insert(1, "0");
  if (text.starts_with(".")) text.insert(0, "0");
  return text;
}

std::string Double(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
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

std::string Show(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  if (v->size() > 24) return std::to_string(v->size()) + " bytes";
  return "'" + *v + "'";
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
  // Sign, big-endian magnitude, scale: the magnitude fits 64 bits here.
  unsigned __int128 magnitude = 0;
  for (int i = 0; i < decimal.magLen; ++i) magnitude = magnitude * 256 + decimal.magnitude[i];
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (decimal.scale > 0) {
    while (digits.size() <= static_cast<std::size_t>(decimal.scale)) digits.insert(0, "0");
    digits.insert(digits.size() - static_cast<std::size_t>(decimal.scale), ".");
  }
  return PlainDecimal((decimal.sign == 0 ? "-" : "") + digits);
}

}  // namespace

const char* OraColumns(OraTable table) {
  return table == OraTable::kWide ? "ID, AMT, BD, DT, TS, VC, NV, CH, RW, CL, NC, BL" : "ID, LR";
}

int OraColumnCount(OraTable table) { return static_cast<int>(ColumnsOf(table).size()); }

std::vector<OraRow> OraRows(OraTable table, int32_t count) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::vector<OraRow> rows;
  if (table == OraTable::kLong) {
    const std::optional<std::string> kSizes[] = {std::nullopt, std::string(), Pattern(32704, 1, false),
                                                 Pattern(32705, 2, false), Pattern(kMiB, 3, false)};
    for (int32_t id = 1; id <= count; ++id) {
      rows.push_back({std::to_string(id), id <= 5 ? kSizes[id - 1]
                                                   : Pattern(static_cast<std::size_t>(id), 4, false)});
    }
    return rows;
  }
  std::string nvMax;
  for (int i = 0; i < 2000; ++i) nvMax += i % 3 == 0 ? "\xC3\xA9" : "n";  // e-acute
  const std::string dt = "2024-06-30 13:45:10";
  // 2024-06-30 13:45:10.123456789 as the client's TIMESTAMP image.
  const uint8_t tsImage[11] = {120, 124, 6, 30, 14, 46, 11, 0x07, 0x5B, 0xCD, 0x15};
  const std::string ts = Hex(tsImage, sizeof tsImage);
  const std::string raw = Pattern(2000, 11, false);
  // Oracle has no empty string: an empty text is a NULL.
  rows.push_back({"1", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
  rows.push_back({"2", "0", Double(0.5), dt, ts, Pattern(4000, 1, true), nvMax, "abcdefghij",
                  raw, "", "", ""});
  rows.push_back({"3", "-0.05", Double(-1e300), dt, ts, "x", "y", "k         ", Pattern(1, 2, false),
                  Pattern(32704, 3, true), Pattern(32705, 4, true), Pattern(32705, 5, false)});
  rows.push_back({"4", "9999999999.99", Double(3.141592653589793), dt, ts, "four", "vier",
                  "four      ", Pattern(7, 3, false), Pattern(32705, 5, true), Pattern(kMiB, 6, true),
                  Pattern(32704, 6, false)});
  rows.push_back({"5", "-9999999999.99", Double(-2.5e-300), dt, ts, "five", "f\xC3\xBCnf",
                  "five      ", Pattern(5, 4, false), Pattern(kMiB, 7, true), Pattern(32704, 8, true),
                  Pattern(kMiB, 8, false)});
  for (int32_t id = 6; id <= count; ++id) {
    const std::string n = std::to_string(id);
    rows.push_back({n, PlainDecimal(std::to_string(id * 101) + ".25"), Double(id * 0.125), dt, ts,
                    "row " + n, "n" + n, "c" + n + std::string(9 - n.size(), ' '),
                    Pattern(static_cast<std::size_t>(id % 200 + 1), 9, false), "t" + n, "nc" + n,
                    Pattern(static_cast<std::size_t>(id) * 3, 10, false)});
  }
  return rows;
}

std::string DescribeDifference(const std::vector<OraRow>& expected,
                               const std::vector<OraRow>& actual) {
  std::ostringstream out;
  if (expected.size() != actual.size()) {
    out << expected.size() << " rows expected, " << actual.size() << " found; ";
  }
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    const OraRow& e = expected[i];
    const OraRow& a = actual[i];
    if (e == a) continue;
    out << "row " << Show(e[0]) << " (found " << Show(a[0]) << "):";
    for (std::size_t c = 1; c < std::min(e.size(), a.size()); ++c) {
      if (e[c] != a[c]) out << " column " << c + 1 << " " << Show(e[c]) << " vs " << Show(a[c]);
    }
    out << "; ";
  }
  return out.str();
}

std::string OraCreateTable(OraTable table, const std::string& name, const std::string& check) {
  std::string sql = "CREATE TABLE \"alice." + name + "\" (";
  bool first = true;
  for (const Column& c : ColumnsOf(table)) {
    if (!first) sql += ", ";
    first = false;
    sql += std::string(c.name) + " " + c.physical;
  }
  if (!check.empty()) sql += ", " + check;
  return sql + ");";
}

namespace {

// One connection for one call, so that no lock outlives it.
struct Database {
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) error = sqlite3_errmsg(db);
    sqlite3_busy_timeout(db, 5000);
  }
  ~Database() { sqlite3_close(db); }
  sqlite3* db = nullptr;
  std::string error;
};

}  // namespace

std::string OraWrite(const std::string& path, OraTable table, const std::string& name,
                     const std::vector<OraRow>& rows) {
  Database d(path);
  if (!d.error.empty()) return d.error;
  const std::span<const Column> columns = ColumnsOf(table);
  std::string sql = "INSERT INTO \"alice." + name + "\" VALUES (";
  for (std::size_t c = 0; c < columns.size(); ++c) sql += c == 0 ? "?" : ", ?";
  sql += ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(d.db);
  }
  sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
  std::string error;
  for (const OraRow& row : rows) {
    sqlite3_reset(stmt);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int at = static_cast<int>(c + 1);
      const std::optional<std::string>& v = row[c];
      if (!v) {
        sqlite3_bind_null(stmt, at);
        continue;
      }
      switch (columns[c].kind) {
        case Kind::kDouble:
          sqlite3_bind_double(stmt, at, std::stod(*v));
          break;
        case Kind::kTimestamp: {
          std::string bytes;
          for (std::size_t i = 0; i + 1 < v->size(); i += 2) {
            bytes += static_cast<char>(std::stoi(v->substr(i, 2), nullptr, 16));
          }
          sqlite3_bind_blob(stmt, at, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT);
          break;
        }
        case Kind::kBytes:
          sqlite3_bind_blob(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          break;
        case Kind::kLob:
          // A BLOB's and a LONG RAW's bytes; a CLOB's characters.
          if (std::strcmp(columns[c].type, "CLOB") == 0) {
            sqlite3_bind_text(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          } else {
            sqlite3_bind_blob(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
          }
          break;
        default:
          sqlite3_bind_text(stmt, at, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      error = sqlite3_errmsg(d.db);
      break;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(d.db, error.empty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

std::vector<OraRow> OraRead(const std::string& path, OraTable table, const std::string& name,
                            std::string* error) {
  std::vector<OraRow> rows;
  Database d(path);
  if (!d.error.empty()) {
    *error = d.error;
    return rows;
  }
  const std::span<const Column> columns = ColumnsOf(table);
  const std::string sql =
      "SELECT " + std::string(OraColumns(table)) + " FROM \"alice." + name + "\" ORDER BY ID";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(d.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(d.db);
    return rows;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    OraRow row;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const int at = static_cast<int>(c);
      if (sqlite3_column_type(stmt, at) == SQLITE_NULL) {
        row.emplace_back();
        continue;
      }
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, at));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, at));
      switch (columns[c].kind) {
        case Kind::kNumber:
          row.emplace_back(PlainDecimal(reinterpret_cast<const char*>(sqlite3_column_text(stmt, at))));
          break;
        case Kind::kDouble:
          row.emplace_back(Double(sqlite3_column_double(stmt, at)));
          break;
        case Kind::kTimestamp:
          row.emplace_back(Hex(bytes, n));
          break;
        default:
          row.emplace_back(std::string(reinterpret_cast<const char*>(bytes), n));
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(d.db);
  sqlite3_finalize(stmt);
  return rows;
}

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

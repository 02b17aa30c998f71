// libkyoc1603.so loaded as a bridge loads it, moving a table that holds
// every type of the Morvane type map at its limits, made and filled with
// the client's own DDL and literals (booleans, dates and LOBs bound as
// host values, as an application sends them), through copy into the store
// and return, and through transfer, in a UTF-8 session on a database whose
// locale is ISO-8859-1. Each target table is compared with the source cell
// for cell as SQLite holds it (storage class and every byte), by a reader
// that shares no code with the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/mrv/mrvc.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "nds/testing/store_tables.h"

namespace nds::morvane::testing {
namespace {

using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;
using nds::testing::Pattern;

constexpr char kColumns[] =
    "ID, SI, II, I8, SF, FL, DE, MO, BO, DA, DT, YM, DS, CH, NC, VC, NV, LV, TX, BY, CL, BL";
constexpr char kMarkers[] = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";

std::string TableDdl(const std::string& name) {
  return "CREATE TABLE " + name +
         " (ID SERIAL NOT NULL, SI SMALLINT, II INTEGER, I8 INT8, SF SMALLFLOAT, FL FLOAT,"
         " DE DECIMAL(32,10), MO MONEY(32,2), BO BOOLEAN, DA DATE,"
         " DT DATETIME YEAR TO FRACTION(5), YM INTERVAL YEAR(9) TO MONTH,"
         " DS INTERVAL DAY(9) TO FRACTION(5), CH CHAR(100), NC NCHAR(50), VC VARCHAR(255),"
         " NV NVARCHAR(255), LV LVARCHAR(2000), TX TEXT, BY BYTE, CL CLOB, BL BLOB,"
         " PRIMARY KEY (ID))";
}

mds::testing::TableSketch Sketch() {
  mds::testing::TableSketch sketch = mds::testing::Table(
      "M", "W",
      {{"ID", "SERIAL"},
       {"SI", "SMALLINT", 0, 1},
       {"II", "INTEGER", 0, 1},
       {"I8", "INT8", 0, 1},
       {"SF", "SMALLFLOAT", 0, 1},
       {"FL", "FLOAT", 0, 1},
       {"DE", "DECIMAL", 0, 1, 32, 10},
       {"MO", "MONEY", 0, 1, 32, 2},
       {"BO", "BOOLEAN", 0, 1},
       {"DA", "DATE", 0, 1},
       // YEAR TO FRACTION(5): start 0, end 0x0C, 5 fraction digits
       {"DT", "DATETIME YEAR TO FRACTION", 0, 1, 0x0C, 5},
       // YEAR(9) TO MONTH: start YEAR, end MONTH, 9 leading digits
       {"YM", "INTERVAL YEAR TO MONTH", 0, 1, 0x02, 0x90},
       // DAY(9) TO FRACTION(5)
       {"DS", "INTERVAL DAY TO FRACTION", 0, 1, 0x4C, 0x95},
       {"CH", "CHAR", 100, 1},
       {"NC", "NCHAR", 50, 1},
       {"VC", "VARCHAR", 255, 1},
       {"NV", "NVARCHAR", 255, 1},
       {"LV", "LVARCHAR", 2000, 1},
       {"TX", "TEXT", 0, 1},
       {"BY", "BYTE", 0, 1},
       {"CL", "CLOB", 0, 1},
       {"BL", "BLOB", 0, 1}});
  sketch.ds = 0x16;  // Morvane
  sketch.key = mds::testing::KeySketch{"PK_W", {1}};
  return sketch;
}

// `n` bytes of "abcdefgé\n" over and over, cut at a character's end.
std::string AccentedText(std::size_t n) {
  static const std::string kLine = "abcdefg\xC3\xA9\n";
  std::string text;
  while (text.size() + kLine.size() <= n) text += kLine;
  return text;
}

// The rows' literals: all NULL; each type at the top of its range (or its
// longest); at the bottom (or its shortest); ordinary values. A CHAR is
// written as long as it is declared, blank-padded as the server keeps it.
std::string Literals(const std::string& table) {
  const std::string insert = "INSERT INTO " + table +
                             " (ID, SI, II, I8, SF, FL, DE, MO, DT, YM, DS, CH, NC, VC, NV, LV)"
                             " VALUES ";
  return "INSERT INTO " + table + " (ID) VALUES (1);" + insert +
         "(2, 32767, 2147483647, 9223372036854775807, 3.4028234663852886e38,"
         " 1.7976931348623157e308, 9999999999999999999999.9999999999,"
         " 999999999999999999999999999999.99, '9999-12-31 23:59:59.99999', '999999999-11',"
         " '999999999 23:59:59.99999', '" + std::string(100, 'c') + "', '" +
         std::string(45, 'n') + "\xEF\xBD\xB1\xC3\xA9', '" + std::string(253, 'v') +
         "\xC3\xA9', '" + std::string(251, 'w') + "\xEF\xBD\xB1', '" + std::string(2000, 'l') +
         "');" + insert +
         "(3, -32767, -2147483647, -9223372036854775807, -1.1754943508222875e-38,"
         " -2.2250738585072014e-308, -9999999999999999999999.9999999999,"
         " -999999999999999999999999999999.99, '0001-01-01 00:00:00.00000', '-999999999-11',"
         " '-999999999 23:59:59.99999', '" + std::string(100, ' ') + "', '" +
         std::string(50, ' ') + "', '', '', '');" + insert +
         "(4, 7, -7, 7, 1.5, 0.1, 12345678901234567890.0000000001, -0.01,"
         " '2000-02-29 12:34:56.78901', '1-02', '3 04:05:06.00007', 'abc" +
         std::string(97, ' ') + "', '\xEF\xBD\xB1" + std::string(47, ' ') +
         "', 'v\xC3\xA9', 'n', 'l');";
}

// A TEXT or BYTE parameter the client reads from `bytes`.
struct ReadLocator {
  mrvc_user_locator locator{};
  std::string bytes;
  std::size_t at = 0;

  ReadLocator(int32_t type, std::string value) : bytes(std::move(value)) {
    locator.kind = MRVC_LOC_USER;
    locator.type = type;
    locator.size = static_cast<int32_t>(bytes.size());
    locator.user = this;
    locator.open = Open;
    locator.close = [](mrvc_user_locator*) -> int32_t { return 0; };
    locator.read = [](mrvc_user_locator* l, char* buffer, int32_t size) -> int32_t {
      auto* self = static_cast<ReadLocator*>(l->user);
      const std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(size), self->bytes.size() - self->at);
      std::memcpy(buffer, self->bytes.data() + self->at, n);
      self->at += n;
      return static_cast<int32_t>(n);
    };
  }
  static int32_t Open(mrvc_user_locator*, int16_t, ...) { return 0; }
};

// A smart LOB holding `bytes`, made aside for a row to take.
bool MakeSmartLob(const std::string& bytes, mrvc_smart_locator& locator) {
  mrvc_lo_create_options* options = nullptr;
  int32_t error = 0;
  if (lo_def_create_spec(&options) != 0) return false;
  const int32_t lob = lo_create(options, MRVC_LO_WRITE, &locator, &error);
  bool good = lob >= 0;
  for (std::size_t at = 0; good && at < bytes.size(); at += 32704) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(32704, bytes.size() - at));
    good = lo_write(lob, bytes.data() + at, n, &error) == n;
  }
  if (lob >= 0) good = lo_close(lob) == 0 && good;
  lo_spec_free(options);
  return good;
}

struct HostValues {
  int32_t id;
  bool boolean;
  int32_t day;  // the client's DATE: 1 for 1900-01-01
  std::string text, bytes, clob, blob;
};

// Rows 2 to 4's booleans, dates and LOBs, bound as host values through the
// client on its own connection to ldb: "" or what failed.
std::string PutHostValues(const std::string& table, const std::vector<HostValues>& rows) {
  auto code = [] { return *Mrvc_SqlcodeAddr(); };
  Mrvc_PutEnv("CLIENT_LOCALE=en_US.utf8");
  mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", std::string(kAlicePassword).c_str());
  Mrvc_Connect(MRVC_VERSION, 0, "ldb@s1", "hostvalues", info, 1);
  Mrvc_UserInfoFree(&info);
  if (code() < 0) return "connect " + std::to_string(code());
  std::string error;
  const std::string sql =
      "UPDATE " + table + " SET BO = ?, DA = ?, TX = ?, BY = ?, CL = ?, BL = ? WHERE ID = ?";
  Mrvc_Prepare(MRVC_VERSION, "hv", sql.c_str(), 0, 0, -1, 0, 0);
  if (code() < 0) error = "prepare " + std::to_string(code());
  for (const HostValues& row : rows) {
    if (!error.empty()) break;
    ReadLocator text(MRVC_LOC_CHARACTER, row.text);
    ReadLocator bytes(MRVC_LOC_BINARY, row.bytes);
    mrvc_smart_locator clob{}, blob{};
    if (!MakeSmartLob(row.clob, clob) || !MakeSmartLob(row.blob, blob)) {
      error = "smart LOB";
      break;
    }
    char boolean = row.boolean ? 1 : 0;
    int32_t day = row.day;
    int32_t id = row.id;
    struct Entry {
      int16_t type;
      void* data;
      int32_t length;
      int32_t xid;
    };
    const Entry entries[] = {{MRVC_HOST_BOOLEAN, &boolean, 1, 0},
                             {MRVC_HOST_DATE, &day, 4, 0},
                             {MRVC_HOST_LOCATOR, &text.locator, 64, 0},
                             {MRVC_HOST_LOCATOR, &bytes.locator, 64, 0},
                             {MRVC_HOST_SMART_LOB, &clob, MRVC_SMART_LOCATOR_SIZE, MRVC_XID_CLOB},
                             {MRVC_HOST_SMART_LOB, &blob, MRVC_SMART_LOCATOR_SIZE, MRVC_XID_BLOB},
                             {MRVC_HOST_INTEGER, &id, 4, 0}};
    constexpr int kCount = static_cast<int>(std::size(entries));
    std::vector<std::byte> block(sizeof(mrvc_sqlda) + sizeof(mrvc_sqlvar) * kCount);
    auto* da = reinterpret_cast<mrvc_sqlda*>(block.data());
    da->count = kCount;
    da->entries = reinterpret_cast<mrvc_sqlvar*>(block.data() + sizeof(mrvc_sqlda));
    int16_t indicators[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
      da->entries[i].type = entries[i].type;
      da->entries[i].data = entries[i].data;
      da->entries[i].length = entries[i].length;
      da->entries[i].xid = entries[i].xid;
      da->entries[i].indicator = &indicators[i];
    }
    Mrvc_Execute(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, "hv", MRVC_NAME_EXECUTE), da, 0, 0,
                 0, 0, 0, 0);
    if (code() < 0) error = "row " + std::to_string(row.id) + ": " + std::to_string(code());
  }
  Mrvc_Free(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, "hv", MRVC_NAME_FREE));
  Mrvc_Disconnect(MRVC_DISCONNECT_ONE, "hostvalues", 0, 0);
  return error;
}

std::vector<HostValues> Rows() {
  return {{2, true, 2958464, AccentedText(1 << 20), Pattern(1 << 20, 2, false),
           AccentedText(5 << 20), Pattern(1 << 20, 3, false)},
          {3, false, -693594, "x", std::string(1, '\0'), "\xEF\xBD\xB1", std::string(1, '\0')},
          {4, true, 36584, AccentedText(32705), Pattern(32705, 4, false), AccentedText(32704),
           Pattern(32704, 5, false)}};
}

class MorvaneTypeMapMoves : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  void SetUp() override {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch_);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1603.so"));
    con_ = Connect("ldb@s1", "UTF-8", "alice", kAlicePassword);
    ASSERT_NE(con_, nullptr);
  }
  void TearDown() override {
    Detach({con_});
    EXPECT_EQ(store_.Close(), "");
  }
  std::vector<std::string> Cells(const std::string& table) {
    std::string error;
    std::vector<std::string> rows = nds::testing::SqliteCells(
        scratch_.PathOf("ldb.sqlite"),
        std::string("SELECT ") + kColumns + " FROM \"" + table + "\" ORDER BY ID", &error);
    EXPECT_EQ(error, "");
    return rows;
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  nds::testing::StoreTables store_;
  NDS_CONN_HDL* con_ = nullptr;
};

// Copy into the store committing both sides every 2 rows, return into an
// empty twin: every cell as the source holds it, the 5 MiB CLOB of
// accented text and the NCHAR of a character past ISO-8859-1 included.
// Then the same through a transfer committing both sides.
TEST_F(MorvaneTypeMapMoves, EveryTypeAtItsLimitsCrossesCellForCell) {
  for (const char* table : {"M.W", "M.W2"}) Exec(con_, TableDdl(table));
  Exec(con_, Literals("M.W"));
  ASSERT_EQ(PutHostValues("M.W", Rows()), "");
  ASSERT_EQ(store_.Create(location_.path(), {"MW", {Sketch()}}), "");
  const std::vector<std::string> source = Cells("M.W");
  ASSERT_EQ(source.size(), 4u);
  // The source holds the characters the client was given, encoded once.
  EXPECT_NE(source[3].find("| text:v\\xC3\\xA9 |"), std::string::npos) << source[3];
  EXPECT_NE(source[3].find("| text:\\xEF\\xBD\\xB1 "), std::string::npos) << source[3];

  const std::string select = std::string("SELECT ") + kColumns + " FROM M.W ORDER BY ID";
  const std::string insert =
      std::string("INSERT INTO M.W2 (") + kColumns + ") VALUES (" + kMarkers + ")";
  EXPECT_EQ(CopyStep(con_, store_, 0, select, 2, 2, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, 1),
            0)
      << StepTexts();
  EXPECT_EQ(ReturnStep(con_, store_, 0, insert, 2, NDS_MOVE_COMMIT_N), 0) << StepTexts();
  EXPECT_EQ(Cells("M.W2"), source);

  Exec(con_, "DELETE FROM M.W2");
  EXPECT_EQ(TransferStep(con_, select, con_, insert, store_.statementTable(), 3, 2,
                         NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR, 1),
            0)
      << StepTexts();
  EXPECT_EQ(Cells("M.W2"), source);
}

}  // namespace
}  // namespace nds::morvane::testing

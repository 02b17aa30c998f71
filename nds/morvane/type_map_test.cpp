// libkyoc1603.so loaded as a bridge loads it, moving tables that hold
// every type of the Morvane type map at its limits, made and filled with
// the client's own DDL and literals (LOBs bound as host values, as an
// application sends them), through copy into the store and return, and
// through transfer, committing both sides every two rows, in a UTF-8
// session on a database whose locale is ISO-8859-1 and on one whose locale
// is UTF-8 (the characters ISO-8859-1 lacks). Each target table is
// compared with the source cell for cell as SQLite holds it (storage class
// and every byte), by a reader that shares no code with the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/mrv/mrvc.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/limit_literals.h"
#include "nds/testing/literal_table.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "nds/testing/store_tables.h"

namespace nds::morvane::testing {
namespace {

using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;
using nds::standin::testing::Repeated;
using nds::testing::kBigintLimits;
using nds::testing::kDoubleLimits;
using nds::testing::kEAcute;
using nds::testing::kHalfWidthA;
using nds::testing::kRealLimits;
using nds::testing::LiteralColumn;
using nds::testing::LiteralRow;
using nds::testing::LiteralTable;
using nds::testing::NullRow;
using nds::testing::Pattern;
using nds::testing::Quoted;

constexpr uint8_t kDsMorvane = 0x16;

// Qualifiers as the store declares them: the precision byte holds the
// first and last field, the scale byte the leading digits (high nibble)
// and the fraction's digits.
constexpr LiteralColumn kScalars[] = {
    {"ID", "SERIAL NOT NULL PRIMARY KEY", "SERIAL"},
    {"SI", "SMALLINT", "SMALLINT"},
    {"II", "INTEGER", "INTEGER"},
    {"I8", "INT8", "INT8"},
    {"S8", "SERIAL8", "SERIAL8"},
    {"SF", "SMALLFLOAT", "SMALLFLOAT"},
    {"FL", "FLOAT", "FLOAT"},
    {"DE", "DECIMAL(32,10)", "DECIMAL", 0, 32, 10},
    {"DF", "DECIMAL(16)", "DECIMAL", 0, 16, 0},  // a floating decimal to the client
    {"MO", "MONEY(32,2)", "MONEY", 0, 32, 2},
    {"BO", "BOOLEAN", "BOOLEAN"},
    {"DA", "DATE", "DATE"},
    {"DT", "DATETIME YEAR TO FRACTION(5)", "DATETIME YEAR TO FRACTION", 0, 0x0C, 5},
    {"DD", "DATETIME YEAR TO DAY", "DATETIME YEAR TO DAY", 0, 0x04, 0},
    {"DH", "DATETIME HOUR TO SECOND", "DATETIME HOUR TO SECOND", 0, 0x6A, 0},
    {"YM", "INTERVAL YEAR(9) TO MONTH", "INTERVAL YEAR TO MONTH", 0, 0x02, 0x90},
    {"DS", "INTERVAL DAY(9) TO FRACTION(5)", "INTERVAL DAY TO FRACTION", 0, 0x4C, 0x95},
    {"HS", "INTERVAL HOUR(9) TO SECOND", "INTERVAL HOUR TO SECOND", 0, 0x6A, 0x90},
    {"VC", "VARCHAR(255)", "VARCHAR", 255},
    {"NV", "NVARCHAR(255)", "NVARCHAR", 255},
    {"TX", "TEXT", "TEXT"},
    {"BY", "BYTE", "BYTE"},
    {"CL", "CLOB", "CLOB"},
    {"BL", "BLOB", "BLOB"},
};
// The long character types, each in a table of its own as long as a store
// row holds it beside the key (their own longest, 32,767 and 32,739, pass
// the row's 32,704 bytes).
constexpr int32_t kLongestChar = 32691;
constexpr int32_t kLongestLvarchar = 32688;
constexpr LiteralColumn kChar[] = {{"ID", "SERIAL NOT NULL PRIMARY KEY", "SERIAL"},
                                   {"CH", "CHAR(32691)", "CHAR", kLongestChar}};
constexpr LiteralColumn kNchar[] = {{"ID", "SERIAL NOT NULL PRIMARY KEY", "SERIAL"},
                                    {"NC", "NCHAR(32691)", "NCHAR", kLongestChar}};
constexpr LiteralColumn kLvarchar[] = {{"ID", "SERIAL NOT NULL PRIMARY KEY", "SERIAL"},
                                       {"LV", "LVARCHAR(32688)", "LVARCHAR", kLongestLvarchar}};
// The national types in a UTF-8 database, holding a character past
// ISO-8859-1 (kHalfWidthA; kEAcute is in it).
constexpr LiteralColumn kNational[] = {{"ID", "SERIAL NOT NULL PRIMARY KEY", "SERIAL"},
                                       {"NC", "NCHAR(50)", "NCHAR", 50},
                                       {"NV", "NVARCHAR(255)", "NVARCHAR", 255}};

// `n` bytes of "abcdefgé\n" over and over, cut at a character's end.
std::string AccentedText(std::size_t n) {
  static const std::string kLine = "abcdefg\xC3\xA9\n";
  std::string text;
  while (text.size() + kLine.size() <= n) text += kLine;
  return text;
}

// The rows: all NULL; each type at the top of its range (or its longest);
// at the bottom (or its shortest); ordinary values. A CHAR is written as
// long as it is declared, and shorter (the server keeps it blank-padded).
// DATETIME and INTERVAL values are written as the strings the client
// reads, and as typed literals.
std::vector<LiteralTable> LocaleTables() {
  return {
      {"MSCALARS",
       kScalars,
       {NullRow(std::size(kScalars)),
        {"2", "32767", "2147483647", kBigintLimits.greatest, kBigintLimits.greatest,
         kRealLimits.greatest, kDoubleLimits.greatest, "9999999999999999999999.9999999999",
         "9999999999999999", "999999999999999999999999999999.99", "'t'", "'12/31/9999'",
         "'9999-12-31 23:59:59.99999'", "'9999-12-31'", "'23:59:59'", "'999999999-11'",
         "'999999999 23:59:59.99999'", "'999999999:59:59'",
         Quoted(std::string(253, 'v') + kEAcute), Quoted(std::string(253, 'w') + kEAcute),
         "NULL", "NULL", "NULL", "NULL"},
        {"3", "-32767", "-2147483647", "-9223372036854775807", "1", kRealLimits.least,
         kDoubleLimits.least, "-9999999999999999999999.9999999999", "-9999999999999999",
         "-999999999999999999999999999999.99", "'f'", "'01/01/0001'",
         "'0001-01-01 00:00:00.00000'", "'0001-01-01'", "'00:00:00'", "'-999999999-11'",
         "'-999999999 23:59:59.99999'", "'-999999999:59:59'", "''", "''", "NULL", "NULL",
         "NULL", "NULL"},
        {"4", "7", "-7", "7", "7", "1.5", "0.1", "12345678901234567890.0000000001", "0",
         "-0.01", "'t'", "'02/29/2000'", "'2000-02-29 12:34:56.78901'", "'2000-02-29'",
         "'12:34:56'", "'1-02'", "'3 04:05:06.00007'", "'1:02:03'", Quoted("v" + kEAcute),
         "'n'", "NULL", "NULL", "NULL", "NULL"},
        // DATETIME and INTERVAL as typed literals with their qualifiers.
        {"5", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
         "NULL", "DATETIME (2000-02-29 12:34:56.78901) YEAR TO FRACTION(5)",
         "DATETIME (2000-02-29) YEAR TO DAY", "DATETIME (12:34:56) HOUR TO SECOND",
         "INTERVAL (-1-02) YEAR(9) TO MONTH", "INTERVAL (3 04:05:06.00007) DAY(9) TO FRACTION(5)",
         "INTERVAL (1:02:03) HOUR(9) TO SECOND", "NULL", "NULL", "NULL", "NULL", "NULL",
         "NULL"}}},
      {"MCHAR",
       kChar,
       {NullRow(2),
        {"2", Quoted(std::string(kLongestChar, 'c'))},
        {"3", Quoted(std::string(kLongestChar, ' '))},
        {"4", Quoted("abc" + std::string(kLongestChar - 3, ' '))},
        {"5", "'abc'"}}},  // kept blank-padded
      {"MNCHAR",
       kNchar,
       {NullRow(2),
        {"2", Quoted(std::string(kLongestChar - 2, 'n') + kEAcute)},
        {"3", Quoted(std::string(kLongestChar, ' '))},
        {"4", Quoted(kEAcute + std::string(kLongestChar - 2, ' '))},
        {"5", Quoted(kEAcute)}}},  // kept blank-padded
      {"MLVARCHAR",
       kLvarchar,
       {NullRow(2), {"2", Quoted(std::string(kLongestLvarchar, 'l'))}, {"3", "''"}, {"4", "'l'"}}},
  };
}
LiteralTable NationalTable() {
  return {"MNATIONAL",
          kNational,
          {NullRow(3),
           {"2", Quoted(std::string(45, 'n') + kHalfWidthA + kEAcute),
            Quoted(std::string(252, 'w') + kHalfWidthA)},
           {"3", Quoted(std::string(50, ' ')), "''"},
           {"4", Quoted(kHalfWidthA + std::string(47, ' ')), Quoted(kHalfWidthA)}}};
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

// The LOBs of MSCALARS' rows 2 to 4.
struct LobValues {
  int32_t id;
  std::string text, bytes, clob, blob;
};
std::vector<LobValues> Lobs() {
  return {{2, AccentedText(1 << 20), Pattern(1 << 20, 2, false), AccentedText(5 << 20),
           Pattern(1 << 20, 3, false)},
          {3, "x", std::string(1, '\0'), "\xC3\xA9", std::string(1, '\0')},
          {4, AccentedText(32705), Pattern(32705, 4, false), AccentedText(32704),
           Pattern(32704, 5, false)}};
}

// The LOBs bound as host values through the client on its own connection
// to ldb: "" or what failed.
std::string PutLobs(const std::string& table) {
  auto code = [] { return *Mrvc_SqlcodeAddr(); };
  Mrvc_PutEnv("CLIENT_LOCALE=en_US.utf8");
  mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", std::string(kAlicePassword).c_str());
  Mrvc_Connect(MRVC_VERSION, 0, "ldb@s1", "hostvalues", info, 1);
  Mrvc_UserInfoFree(&info);
  if (code() < 0) return "connect " + std::to_string(code());
  std::string error;
  const std::string sql = "UPDATE " + table + " SET TX = ?, BY = ?, CL = ?, BL = ? WHERE ID = ?";
  Mrvc_Prepare(MRVC_VERSION, "hv", sql.c_str(), 0, 0, -1, 0, 0);
  if (code() < 0) error = "prepare " + std::to_string(code());
  for (const LobValues& row : Lobs()) {
    if (!error.empty()) break;
    ReadLocator text(MRVC_LOC_CHARACTER, row.text);
    ReadLocator bytes(MRVC_LOC_BINARY, row.bytes);
    mrvc_smart_locator clob{}, blob{};
    if (!MakeSmartLob(row.clob, clob) || !MakeSmartLob(row.blob, blob)) {
      error = "smart LOB";
      break;
    }
    int32_t id = row.id;
    struct Entry {
      int16_t type;
      void* data;
      int32_t length;
      int32_t xid;
    };
    const Entry entries[] = {{MRVC_HOST_LOCATOR, &text.locator, 64, 0},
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

class MorvaneTypeMapMoves : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  void SetUp() override {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch_);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1603.so"));
    ldb_ = Connect("ldb@s1", "UTF-8", "alice", kAlicePassword);
    xdb_ = Connect("xdb@s1", "UTF-8", "alice", kAlicePassword);
    ASSERT_NE(ldb_, nullptr);
    ASSERT_NE(xdb_, nullptr);
  }
  void TearDown() override {
    Detach({ldb_, xdb_});
    EXPECT_EQ(store_.Close(), "");
  }
  // Tables of one database, each "M.<name>", moved into "M.<name>2".
  nds::testing::LiteralRun RunOn(NDS_CONN_HDL* con, const std::string& file) {
    return {.source = con,
            .target = con,
            .sourceFile = scratch_.PathOf(file),
            .targetFile = scratch_.PathOf(file),
            .sourceName = [](const std::string& name) { return "M." + name; },
            .targetName = [](const std::string& name) { return "M." + name + "2"; },
            .insert =
                [](const std::string& name, std::span<const LiteralColumn> columns) {
                  return nds::testing::MarkedInsert(name, columns,
                                                    [](std::size_t) { return "?"; });
                },
            .commitEvery = 2,
            .prepareFlags = 1};
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  nds::testing::StoreTables store_;
  NDS_CONN_HDL* ldb_ = nullptr;
  NDS_CONN_HDL* xdb_ = nullptr;
};

// Copy into the store, return into an empty twin: every cell as the source
// holds it, the 5 MiB CLOB of accented text included. Then the same
// through a transfer. The national types' characters past ISO-8859-1 move
// in the UTF-8 database.
TEST_F(MorvaneTypeMapMoves, EveryTypeAtItsLimitsCrossesCellForCell) {
  std::vector<LiteralTable> tables = LocaleTables();
  tables.push_back(NationalTable());
  std::vector<mds::testing::TableSketch> sketches;
  for (const LiteralTable& table : tables) {
    sketches.push_back(
        nds::testing::LiteralTableSketch(kDsMorvane, "M", table.name, table.columns));
  }
  ASSERT_EQ(store_.Create(location_.path(), {"MW", std::move(sketches)}), "");
  nds::testing::LiteralRun ldb = RunOn(ldb_, "ldb.sqlite");
  ldb.bindRest = [](const std::string& name) {
    return name == "M.MSCALARS" ? PutLobs(name) : std::string();
  };
  for (std::size_t t = 0; t + 1 < tables.size(); ++t) {
    ASSERT_NO_FATAL_FAILURE(CrossesEveryMoveCellForCell(tables[t], store_, t, ldb));
  }
  ASSERT_NO_FATAL_FAILURE(CrossesEveryMoveCellForCell(tables.back(), store_, tables.size() - 1,
                                                      RunOn(xdb_, "xdb.sqlite")));
}

// A character the database's code set lacks is refused at the INSERT, as
// the server refuses it, and nothing of the row stays.
TEST_F(MorvaneTypeMapMoves, ACharacterTheDatabasesCodeSetLacksIsRefused) {
  Exec(ldb_, nds::testing::LiteralTableDdl("M.LATIN", kNational));
  NDS_TOKEN tok{};
  NDS_FEEDBACK fb = nds::testing::DriverFeedback();
  const std::string insert = "INSERT INTO M.LATIN (ID, NC) VALUES (1, '" + kHalfWidthA + "')";
  EXPECT_GE(ldb_->Slots.Nds_CmdExecute(ldb_, static_cast<int32_t>(insert.size()), insert.c_str(),
                                       &tok, &fb, 0),
            2);
  ldb_->Slots.Nds_CmdFree(ldb_, tok, &fb, 0);
  std::string error;
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("ldb.sqlite"),
                                      "SELECT count(*) FROM \"M.LATIN\"", &error),
            nds::testing::Cells{{"integer:0"}});
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace nds::morvane::testing

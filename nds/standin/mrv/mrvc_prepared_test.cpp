// The Morvane stand-in's prepared statements, cursors and LOBs through its
// exports, as the back end drives them: values read and written in place
// through descriptors, TEXT and BYTE values streamed through the caller's
// locator functions, smart LOBs through lo_*, cursors with and without
// hold. Every stored value is checked with an independent SQLite read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrvc.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"

namespace nds::standin::mrv {
namespace {

using testing::kAlicePassword;
using testing::MakeMrvDatabases;
using testing::StandinScratch;

int32_t Code() { return *Mrvc_SqlcodeAddr(); }

int32_t Exec(const char* sql) {
  Mrvc_ExecuteImmediate(sql);
  return Code();
}

// A descriptor block as the back end lays it out: header, then entries.
class Descriptor {
 public:
  explicit Descriptor(int n)
      : block_(sizeof(mrvc_sqlda) + sizeof(mrvc_sqlvar) * static_cast<std::size_t>(n)),
        indicators_(static_cast<std::size_t>(n), 0) {
    da()->count = static_cast<int16_t>(n);
    da()->entries = reinterpret_cast<mrvc_sqlvar*>(block_.data() + sizeof(mrvc_sqlda));
  }
  mrvc_sqlda* da() { return reinterpret_cast<mrvc_sqlda*>(block_.data()); }
  mrvc_sqlvar& operator[](int i) { return da()->entries[i]; }
  int16_t& indicator(int i) { return indicators_[static_cast<std::size_t>(i)]; }
  void Set(int i, int16_t type, void* data, int32_t length, int32_t xid = 0) {
    mrvc_sqlvar& e = (*this)[i];
    e.type = type;
    e.data = data;
    e.length = length;
    e.xid = xid;
    e.indicator = &indicators_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::byte> block_;
  std::vector<int16_t> indicators_;
};

// A user-defined locator with the caller's functions: reads come from
// `source`, writes go to `sink`; each function fails when told.
struct TestLob {
  mrvc_user_locator locator{};
  std::string source;
  std::size_t read_at = 0;
  std::string sink;
  std::vector<int16_t> opened;  // the flags of each open
  int reads = 0;
  int writes = 0;
  int closes = 0;
  bool fail_open = false;
  int fail_read_at = -1;   // the read (from 0) that answers -1
  int fail_write_at = -1;  // the write (from 0) that answers -1
  bool fail_close = false;

  explicit TestLob(int32_t type) {
    locator.kind = MRVC_LOC_USER;
    locator.type = type;
    locator.user = this;
    locator.open = Open;
    locator.close = [](mrvc_user_locator* l) -> int32_t {
      auto* self = static_cast<TestLob*>(l->user);
      ++self->closes;
      return self->fail_close ? -1 : 0;
    };
    locator.read = [](mrvc_user_locator* l, char* buffer, int32_t size) -> int32_t {
      auto* self = static_cast<TestLob*>(l->user);
      if (self->reads++ == self->fail_read_at) return -1;
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size),
                                                  self->source.size() - self->read_at);
      std::memcpy(buffer, self->source.data() + self->read_at, n);
      self->read_at += n;
      return static_cast<int32_t>(n);
    };
    locator.write = [](mrvc_user_locator* l, char* buffer, int32_t size) -> int32_t {
      auto* self = static_cast<TestLob*>(l->user);
      if (self->writes++ == self->fail_write_at) return -1;
      self->sink.append(buffer, static_cast<std::size_t>(size));
      return size;
    };
  }
  static int32_t Open(mrvc_user_locator* l, int16_t flags, ...) {
    auto* self = static_cast<TestLob*>(l->user);
    self->opened.push_back(flags);
    return self->fail_open ? -1 : 0;
  }
  void ForRead(std::string value) {
    source = std::move(value);
    locator.size = static_cast<int32_t>(source.size());
  }
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

constexpr mrvc_fetch_request kNext{0, 1, 0};

class MrvcPreparedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeMrvDatabases(scratch_);
    Mrvc_PutEnv("DELIMIDENT=y");
    Mrvc_PutEnv("CLIENT_LOCALE=en_US.819");
    mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", std::string(kAlicePassword).c_str());
    Mrvc_Connect(MRVC_VERSION, 0, "ldb@s1", "c1", info, 1);
    Mrvc_UserInfoFree(&info);
    ASSERT_EQ(Code(), 0);
  }
  void TearDown() override {
    Mrvc_Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0);
    Mrvc_PutEnv("DB_LOCALE=");  // a test's database locale ends with it
  }

  std::string Read(const char* sql) const { return scratch_.ReadOne("ldb.sqlite", sql); }
  // A whole stored value, read past the client.
  std::string ReadBytes(const char* sql) const {
    sqlite3* db = nullptr;
    std::string bytes = "<error>";
    if (sqlite3_open_v2(scratch_.PathOf("ldb.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        bytes = sqlite3_column_type(st, 0) == SQLITE_NULL
                    ? "<null>"
                    : std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return bytes;
  }

  int32_t Prepare(const char* name, const char* text) {
    Mrvc_Prepare(MRVC_VERSION, name, text, 0, 0, -1, 0, 0);
    return Code();
  }
  int32_t Execute(const char* name, mrvc_sqlda* da) {
    const int32_t id = Mrvc_LocateName(MRVC_VERSION, name, MRVC_NAME_EXECUTE);
    if (id == 0) return Code();
    Mrvc_Execute(MRVC_VERSION, id, da, 0, 0, 0, 0, 0, 0);
    return Code();
  }
  // Prepares `text` as "s_<cursor>", declares and opens `cursor` on it.
  int32_t Open(const char* cursor, const char* text, int32_t option = 0,
               mrvc_sqlda* in = nullptr) {
    const std::string source = std::string("s_") + cursor;
    if (Prepare(source.c_str(), text) != 0) return Code();
    const int32_t statement = Mrvc_LocateName(MRVC_VERSION, source.c_str(),
                                              MRVC_NAME_CURSOR_SOURCE);
    const int32_t id = Mrvc_LocateName(MRVC_VERSION, cursor, MRVC_NAME_DECLARE);
    Mrvc_DeclareCursor(MRVC_VERSION, id, cursor, statement, option, 0);
    if (Code() != 0) return Code();
    Mrvc_OpenCursor(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, cursor, MRVC_NAME_CURSOR), in,
                    0, 0, in != nullptr ? 1 : 0, 0);
    return Code();
  }
  int32_t Fetch(const char* cursor, mrvc_sqlda* row) {
    const int32_t id = Mrvc_LocateName(MRVC_VERSION, cursor, MRVC_NAME_CURSOR);
    if (id == 0) return Code();
    Mrvc_Fetch(MRVC_VERSION, id, 0, row, 0, &kNext);
    return Code();
  }

  StandinScratch scratch_;
};

TEST_F(MrvcPreparedTest, ScalarValuesAreReadAndWrittenInPlaceWithinTheirLengths) {
  ASSERT_EQ(Exec("create table v (c char(6), vc varchar(20), s smallint, i integer, "
                 "f float, r real, b8 int8, bn byte, fb blob, vb blob)"),
            0);
  ASSERT_EQ(Prepare("ins", "insert into v values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), 0);
  struct Row {
    char c[7];
    char vc[21];
    int16_t s;
    int32_t i;
    double f;
    float r;
    mrvc_int8 b8;
    char bn;
    char fb[4];
    char vb[6];
  };
  const struct {
    const char* c;
    const char* vc;
    int16_t s;
    int32_t i;
    int64_t b8;
    const char* stored;  // an independent read of c (kept blank-padded), vc, b8
  } cases[] = {
      {"ab", "hello", 7, -8, INT64_MAX, "ab    |hello|9223372036854775807"},
      {"abcdef", "", -32767, INT32_MAX, INT64_MIN + 1, "abcdef||-9223372036854775807"},
      {"x", "y z", 0, 0, -5, "x     |y z|-5"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Row row{};
    std::strcpy(row.c, c.c);
    std::strcpy(row.vc, c.vc);
    row.s = c.s;
    row.i = c.i;
    row.f = 2.5;
    row.r = 0.25f;
    const uint64_t magnitude = c.b8 < 0 ? 0 - static_cast<uint64_t>(c.b8) : uint64_t(c.b8);
    row.b8 = {static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32),
              static_cast<int16_t>(c.b8 < 0 ? -1 : 1), 0};
    row.bn = 1;
    std::memcpy(row.fb, "\x01\x00\x02\x03", 4);
    std::memcpy(row.vb, "\xff\x00\xfe", 3);
    Descriptor d(10);
    d.Set(0, MRVC_HOST_CHAR, row.c, 7);
    d.Set(1, MRVC_HOST_VARCHAR, row.vc, 21);
    d.Set(2, MRVC_HOST_SMALLINT, &row.s, 2);
    d.Set(3, MRVC_HOST_INTEGER, &row.i, 4);
    d.Set(4, MRVC_HOST_FLOAT, &row.f, 8);
    d.Set(5, MRVC_HOST_SMALLFLOAT, &row.r, 4);
    d.Set(6, MRVC_HOST_INT8, &row.b8, 12);
    d.Set(7, MRVC_HOST_BOOLEAN, &row.bn, 1);
    d.Set(8, MRVC_HOST_FIXBINARY, row.fb, 4);
    d.Set(9, MRVC_HOST_VARBINARY, row.vb, 3);
    ASSERT_EQ(Execute("ins", d.da()), 0) << c.stored;
    EXPECT_EQ(Mrvc_SqlcaAddr()->sqlerrd[2], 1);
    const std::string where = " from v where rowid = " + std::to_string(++n);
    EXPECT_EQ(Read(("select c || '|' || vc || '|' || b8" + where).c_str()), c.stored);
    EXPECT_EQ(Read(("select hex(fb) || hex(vb) || s || i || f || r || bn" + where).c_str()),
              "01000203FF00FE" + std::to_string(c.s) + std::to_string(c.i) + "2.50.251");
  }

  ASSERT_EQ(Open("cv", "select c, vc, s, i, f, r, b8, bn, fb, vb from v order by rowid"), 0);
  for (const auto& c : cases) {
    Row row;
    std::memset(&row, 0x5a, sizeof row);
    Descriptor d(10);
    d.Set(0, MRVC_HOST_CHAR, row.c, 7);
    d.Set(1, MRVC_HOST_VARCHAR, row.vc, 21);
    d.Set(2, MRVC_HOST_SMALLINT, &row.s, 2);
    d.Set(3, MRVC_HOST_INTEGER, &row.i, 4);
    d.Set(4, MRVC_HOST_FLOAT, &row.f, 8);
    d.Set(5, MRVC_HOST_SMALLFLOAT, &row.r, 4);
    d.Set(6, MRVC_HOST_INT8, &row.b8, 12);
    d.Set(7, MRVC_HOST_BOOLEAN, &row.bn, 1);
    d.Set(8, MRVC_HOST_FIXBINARY, row.fb, 4);
    d.Set(9, MRVC_HOST_VARBINARY, row.vb, 6);
    ASSERT_EQ(Fetch("cv", d.da()), 0) << c.stored;
    std::string padded = std::string(c.c) + std::string(6 - std::strlen(c.c), ' ');
    EXPECT_EQ(std::string(row.c, 7), padded + '\0');  // blank-padded, then terminated
    EXPECT_STREQ(row.vc, c.vc);
    EXPECT_EQ(row.s, c.s);
    EXPECT_EQ(row.i, c.i);
    EXPECT_EQ(row.f, 2.5);
    EXPECT_EQ(row.r, 0.25f);
    const uint64_t magnitude = (uint64_t{row.b8.high} << 32) | row.b8.low;
    EXPECT_EQ(row.b8.sign, c.b8 < 0 ? -1 : 1);
    EXPECT_EQ(row.b8.sign < 0 ? static_cast<int64_t>(0 - magnitude)
                              : static_cast<int64_t>(magnitude),
              c.b8);
    EXPECT_EQ(row.bn, 1);
    EXPECT_EQ(std::string(row.fb, 4), std::string("\x01\x00\x02\x03", 4));
    void* vb = row.vb;
    EXPECT_EQ(Mrvc_VarLength(&vb), 3);
    EXPECT_EQ(std::string(row.vb, 3), std::string("\xff\x00\xfe", 3));
    EXPECT_EQ(row.vb[3], 0x5a);  // nothing past the value's bytes
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.indicator(i), 0) << i;
  }
  Descriptor end(0);
  EXPECT_EQ(Fetch("cv", end.da()), MRVC_SQLCODE_NOT_FOUND);
}

TEST_F(MrvcPreparedTest, NullsGoInByIndicatorAndComeBackAsIndicatorAndNullForm) {
  ASSERT_EQ(Exec("create table n (vc varchar(5), b8 int8, t text)"), 0);
  ASSERT_EQ(Prepare("ins", "insert into n values (?, ?, ?)"), 0);
  char vc[6] = "abc";
  mrvc_int8 b8{5, 0, 1, 0};
  TestLob text(MRVC_LOC_CHARACTER);
  text.ForRead("never read");
  Descriptor d(3);
  d.Set(0, MRVC_HOST_VARCHAR, vc, 6);
  d.Set(1, MRVC_HOST_INT8, &b8, 12);
  d.Set(2, MRVC_HOST_LOCATOR, &text.locator, 64);
  for (int i = 0; i < 3; ++i) d.indicator(i) = -1;
  ASSERT_EQ(Execute("ins", d.da()), 0);
  EXPECT_TRUE(text.opened.empty());  // a null TEXT calls no function
  EXPECT_EQ(Read("select quote(vc) || quote(b8) || quote(t) from n"), "NULLNULLNULL");

  ASSERT_EQ(Open("cn", "select vc, b8, t from n"), 0);
  TestLob sink(MRVC_LOC_CHARACTER);
  mrvc_int8 fetched{9, 9, 1, 0};
  Descriptor r(3);
  r.Set(0, MRVC_HOST_VARCHAR, vc, 6);
  r.Set(1, MRVC_HOST_INT8, &fetched, 12);
  r.Set(2, MRVC_HOST_LOCATOR, &sink.locator, 64);
  ASSERT_EQ(Fetch("cn", r.da()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.indicator(i), -1) << i;
  EXPECT_EQ(fetched.sign, 0);
  EXPECT_EQ(sink.locator.indicator, -1);
  EXPECT_TRUE(sink.opened.empty());
}

TEST_F(MrvcPreparedTest, AValueCutToItsPlaceWarnsAndTheRowIsDelivered) {
  ASSERT_EQ(Exec("create table w (c char(8), vc varchar(8))"), 0);
  ASSERT_EQ(Exec("insert into w values ('abcdefgh', 'abcdefgh')"), 0);
  ASSERT_EQ(Open("cw", "select c, vc from w"), 0);
  char c[5];
  char vc[4];
  std::memset(c, 0x5a, sizeof c);
  Descriptor d(2);
  d.Set(0, MRVC_HOST_CHAR, c, 4);
  d.Set(1, MRVC_HOST_VARCHAR, vc, 3);
  ASSERT_EQ(Fetch("cw", d.da()), 0);
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlwarn[0], 'W');
  EXPECT_EQ(Mrvc_SqlcaAddr()->sqlwarn[1], 'W');
  EXPECT_STREQ(c, "abc");  // length less one characters, then the terminator
  EXPECT_EQ(c[4], 0x5a);   // nothing past the entry's length
  EXPECT_STREQ(vc, "ab");
  EXPECT_EQ(d.indicator(0), 8);  // the whole length
  EXPECT_EQ(d.indicator(1), 8);
}

// TEXT and BYTE values of each size go in through the read function and
// come back through the write function.
TEST_F(MrvcPreparedTest, TextAndByteValuesStreamThroughTheLocatorFunctions) {
  ASSERT_EQ(Exec("create table l (id integer, t text, b byte)"), 0);
  ASSERT_EQ(Prepare("ins", "insert into l values (?, ?, ?)"), 0);
  const std::size_t sizes[] = {0, 32704, 32705, 1048576};
  int32_t id = 0;
  for (const std::size_t size : sizes) {
    TestLob text(MRVC_LOC_CHARACTER);
    TestLob bytes(MRVC_LOC_BINARY);
    text.ForRead(Pattern(size));
    std::string binary = Pattern(size);
    if (size > 0) binary[0] = '\0';
    bytes.ForRead(binary);
    ++id;
    Descriptor d(3);
    d.Set(0, MRVC_HOST_INTEGER, &id, 4);
    d.Set(1, MRVC_HOST_LOCATOR, &text.locator, 64);
    d.Set(2, MRVC_HOST_LOCATOR, &bytes.locator, 64);
    ASSERT_EQ(Execute("ins", d.da()), 0) << size;
    EXPECT_EQ(text.opened, std::vector<int16_t>{MRVC_LOC_READ});
    EXPECT_EQ(text.locator.open_flags, MRVC_LOC_READ);
    EXPECT_EQ(text.closes, 1);
    EXPECT_EQ(text.read_at, size);
    const std::string where = " from l where id = " + std::to_string(id);
    EXPECT_EQ(ReadBytes(("select t" + where).c_str()), text.source) << size;
    EXPECT_EQ(ReadBytes(("select b" + where).c_str()), binary) << size;
    EXPECT_EQ(Read(("select typeof(t) || typeof(b)" + where).c_str()), "textblob");
  }
  ASSERT_EQ(Open("cl", "select t, b from l order by id"), 0);
  for (const std::size_t size : sizes) {
    TestLob text(MRVC_LOC_CHARACTER);
    TestLob bytes(MRVC_LOC_BINARY);
    text.locator.size = bytes.locator.size = 0x7FFFFFFF;
    Descriptor d(2);
    d.Set(0, MRVC_HOST_LOCATOR, &text.locator, 64);
    d.Set(1, MRVC_HOST_LOCATOR, &bytes.locator, 64);
    ASSERT_EQ(Fetch("cl", d.da()), 0) << size;
    EXPECT_EQ(text.opened, std::vector<int16_t>{MRVC_LOC_WRITE});
    EXPECT_EQ(bytes.locator.open_flags, MRVC_LOC_WRITE);
    EXPECT_EQ(text.closes, 1);
    EXPECT_EQ(text.sink, Pattern(size));
    EXPECT_EQ(bytes.sink.size(), size);
    EXPECT_EQ(text.writes, static_cast<int>((size + 32703) / 32704)) << size;
    EXPECT_EQ(d.indicator(0), 0);
    EXPECT_EQ(text.locator.indicator, 0);
  }
}

// A locator function answering -1 fails the call; the statement leaves no
// row behind, in or out of a transaction.
TEST_F(MrvcPreparedTest, ALocatorFunctionAnsweringMinusOneFailsTheCallAndLeavesNothing) {
  ASSERT_EQ(Exec("create table f (id integer, b byte)"), 0);
  ASSERT_EQ(Prepare("ins", "insert into f values (?, ?)"), 0);
  enum Failing { kOpen, kFirstRead, kLaterRead, kClose };
  for (const bool in_transaction : {false, true}) {
    for (const Failing failing : {kOpen, kFirstRead, kLaterRead, kClose}) {
      if (in_transaction) Mrvc_BeginWork(MRVC_VERSION);
      TestLob lob(MRVC_LOC_BINARY);
      lob.ForRead(Pattern(100000));
      lob.fail_open = failing == kOpen;
      lob.fail_read_at = failing == kFirstRead ? 0 : failing == kLaterRead ? 2 : -1;
      lob.fail_close = failing == kClose;
      int32_t id = 1;
      Descriptor d(2);
      d.Set(0, MRVC_HOST_INTEGER, &id, 4);
      d.Set(1, MRVC_HOST_LOCATOR, &lob.locator, 64);
      EXPECT_LT(Execute("ins", d.da()), 0) << failing << in_transaction;
      if (in_transaction) Mrvc_CommitWork();
      EXPECT_EQ(Read("select count(*) from f"), "0") << failing << in_transaction;
    }
  }
  // A write refused mid-value fails the fetch.
  {
    int32_t id = 1;
    std::string zeros(100000, '\0');
    Descriptor d(2);
    d.Set(0, MRVC_HOST_INTEGER, &id, 4);
    d.Set(1, MRVC_HOST_VARBINARY, zeros.data(), static_cast<int32_t>(zeros.size()));
    ASSERT_EQ(Execute("ins", d.da()), 0);
  }
  ASSERT_EQ(Open("cf", "select b from f"), 0);
  TestLob sink(MRVC_LOC_BINARY);
  sink.fail_write_at = 1;
  Descriptor r(1);
  r.Set(0, MRVC_HOST_LOCATOR, &sink.locator, 64);
  EXPECT_EQ(Fetch("cf", r.da()), kPieceFailed);
  EXPECT_EQ(sink.closes, 0);
}

// A smart LOB's bytes are the database's own both ways, never converted
// from or to the client's code set (here ISO-8859-1): a CLOB ending in
// UTF-8's "é" lands and reads back as those bytes.
std::string SmartValue(std::size_t size) {
  std::string value = Pattern(size);
  if (size >= 2) value.replace(size - 2, 2, "\xC3\xA9");
  return value;
}

TEST_F(MrvcPreparedTest, SmartLobsLandWhenTheirRowIsWrittenAndFetchedOnesReadThroughLocators) {
  ASSERT_EQ(Exec("create table s (id integer, c clob, b blob)"), 0);
  ASSERT_EQ(Prepare("ins", "insert into s values (?, ?, ?)"), 0);
  const std::size_t sizes[] = {0, 32704, 32705, 1048576};
  int32_t id = 0;
  for (const std::size_t size : sizes) {
    mrvc_smart_locator clob{};
    mrvc_smart_locator blob{};
    const std::string value = SmartValue(size);
    for (mrvc_smart_locator* locator : {&clob, &blob}) {
      mrvc_lo_create_options* createOptions = nullptr;
      ASSERT_EQ(lo_def_create_spec(&createOptions), 0);
      int32_t error = 1;
      const int32_t lob = lo_create(createOptions, MRVC_LO_WRITE, locator, &error);
      ASSERT_GE(lob, 0);
      EXPECT_EQ(error, 0);
      for (std::size_t at = 0; at < size; at += 32704) {
        const auto n = static_cast<int32_t>(std::min<std::size_t>(32704, size - at));
        ASSERT_EQ(lo_write(lob, value.data() + at, n, &error), n);
      }
      EXPECT_EQ(lo_close(lob), 0);
      EXPECT_EQ(lo_spec_free(createOptions), 0);
    }
    ++id;
    Descriptor d(3);
    d.Set(0, MRVC_HOST_INTEGER, &id, 4);
    d.Set(1, MRVC_HOST_SMART_LOB, &clob, 72, MRVC_XID_CLOB);
    d.Set(2, MRVC_HOST_SMART_LOB, &blob, 72, MRVC_XID_BLOB);
    ASSERT_EQ(Execute("ins", d.da()), 0) << size;
    const std::string where = " from s where id = " + std::to_string(id);
    EXPECT_TRUE(ReadBytes(("select c" + where).c_str()) == value) << size;
    EXPECT_TRUE(ReadBytes(("select b" + where).c_str()) == value) << size;
    EXPECT_EQ(Read(("select typeof(c) || typeof(b)" + where).c_str()), "textblob");
  }
  ASSERT_EQ(Open("cs", "select c, b from s order by id"), 0);
  for (const std::size_t size : sizes) {
    mrvc_smart_locator clob{};
    mrvc_smart_locator blob{};
    Descriptor d(2);
    d.Set(0, MRVC_HOST_SMART_LOB, &clob, 72, MRVC_XID_CLOB);
    d.Set(1, MRVC_HOST_SMART_LOB, &blob, 72, MRVC_XID_BLOB);
    ASSERT_EQ(Fetch("cs", d.da()), 0) << size;
    for (mrvc_smart_locator* locator : {&clob, &blob}) {
      int32_t error = 1;
      const int32_t lob = lo_open(locator, MRVC_LO_READ, &error);
      ASSERT_GE(lob, 0);
      std::string got;
      std::vector<char> buffer(32704);
      int32_t n = 0;
      while ((n = lo_read(lob, buffer.data(), 32704, &error)) > 0) got.append(buffer.data(), n);
      EXPECT_EQ(n, 0);
      EXPECT_TRUE(got == SmartValue(size)) << size << ": " << got.size() << " bytes";
      EXPECT_EQ(lo_close(lob), 0);
    }
  }
  // A locator that names nothing, and a closed descriptor, are refused.
  mrvc_smart_locator none{};
  int32_t error = 0;
  EXPECT_EQ(lo_open(&none, MRVC_LO_READ, &error), -1);
  EXPECT_EQ(error, kInvalidLocator);
  char byte;
  EXPECT_EQ(lo_read(999999, &byte, 1, &error), -1);
  EXPECT_EQ(lo_close(999999), -1);
}

TEST_F(MrvcPreparedTest, CursorsCloseAtTheEndOfWorkUnlessDeclaredWithHold) {
  ASSERT_EQ(Exec("insert into t values (1, 'one'), (2, 'two')"), 0);
  int32_t id = 0;
  Descriptor row(1);
  row.Set(0, MRVC_HOST_INTEGER, &id, 4);
  for (const bool commit : {true, false}) {
    Mrvc_BeginWork(MRVC_VERSION);
    ASSERT_EQ(Open("plain", "select id from t order by id"), 0);
    ASSERT_EQ(Open("held", "select id from t order by id", MRVC_CURSOR_HOLD), 0);
    ASSERT_EQ(Fetch("plain", row.da()), 0);
    ASSERT_EQ(Fetch("held", row.da()), 0);
    commit ? Mrvc_CommitWork() : Mrvc_RollbackWork();
    ASSERT_EQ(Code(), 0);
    EXPECT_EQ(Fetch("plain", row.da()), kCursorNotOpen) << commit;
    EXPECT_EQ(Fetch("held", row.da()), 0) << commit;
    EXPECT_EQ(id, 2);
    for (const char* name : {"plain", "held", "s_plain", "s_held"}) {
      Mrvc_Free(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, name, MRVC_NAME_FREE));
      EXPECT_EQ(Code(), 0) << name;
    }
  }
}

TEST_F(MrvcPreparedTest, PositionedRowValueUpdatesWriteTheCurrentRow) {
  ASSERT_EQ(Exec("create table p (id integer, vc varchar(10), b8 int8, t text)"), 0);
  ASSERT_EQ(Exec("insert into p values (1, 'old', 1, 'x'), (2, 'keep', 2, 'y')"), 0);
  Mrvc_BeginWork(MRVC_VERSION);
  ASSERT_EQ(Open("cu", "select id from p order by id for update"), 0);
  ASSERT_EQ(Prepare("upd", "update p set (vc, b8, t) = (?, ?, ?) where current of cu"), 0);
  int32_t id = 0;
  Descriptor row(1);
  row.Set(0, MRVC_HOST_INTEGER, &id, 4);
  ASSERT_EQ(Fetch("cu", row.da()), 0);
  char vc[11] = "ab";
  mrvc_int8 b8{5, 0, -1, 0};
  TestLob text(MRVC_LOC_CHARACTER);
  text.ForRead(Pattern(1048576));
  Descriptor d(3);
  d.Set(0, MRVC_HOST_VARCHAR, vc, 11);
  d.Set(1, MRVC_HOST_INT8, &b8, 12);
  d.Set(2, MRVC_HOST_LOCATOR, &text.locator, 64);
  d.indicator(0) = -1;
  ASSERT_EQ(Execute("upd", d.da()), 0);
  ASSERT_EQ(Fetch("cu", row.da()), 0);
  d.indicator(0) = 0;
  text.ForRead("");
  text.read_at = 0;
  ASSERT_EQ(Execute("upd", d.da()), 0);
  Mrvc_CommitWork();
  EXPECT_EQ(Read("select quote(vc) || b8 || length(t) from p where id = 1"), "NULL-51048576");
  EXPECT_EQ(ReadBytes("select t from p where id = 1"), Pattern(1048576));
  EXPECT_EQ(Read("select vc || b8 || quote(t) from p where id = 2"), "ab-5''");
}

TEST_F(MrvcPreparedTest, BadNamesAndDescriptorsGetTheClientsCodes) {
  EXPECT_EQ(Mrvc_LocateName(MRVC_VERSION, "nothing", MRVC_NAME_EXECUTE), 0);
  EXPECT_EQ(Code(), kNotPrepared);
  EXPECT_EQ(Mrvc_LocateName(MRVC_VERSION, "nothing", MRVC_NAME_CURSOR), 0);
  EXPECT_EQ(Code(), kUnknownCursor);
  EXPECT_EQ(Prepare("bad", "select from where"), kSyntaxError);
  ASSERT_EQ(Prepare("two", "insert into t values (?, ?)"), 0);
  int32_t id = 1;
  Descriptor one(1);
  one.Set(0, MRVC_HOST_INTEGER, &id, 4);
  EXPECT_LT(Execute("two", one.da()), 0);  // a marker left without a value
  Descriptor three(3);
  for (int i = 0; i < 3; ++i) three.Set(i, MRVC_HOST_INTEGER, &id, 4);
  EXPECT_EQ(Execute("two", three.da()), kBadArgument);
  Descriptor odd(2);
  odd.Set(0, MRVC_HOST_INTEGER, &id, 4);
  odd.Set(1, 999, &id, 4);
  EXPECT_EQ(Execute("two", odd.da()), kBadArgument);
  EXPECT_EQ(Read("select count(*) from t"), "0");
  const mrvc_fetch_request backwards{0, 2, 0};
  ASSERT_EQ(Open("c", "select id from t"), 0);
  Mrvc_Fetch(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, "c", MRVC_NAME_CURSOR), 0, one.da(), 0,
             &backwards);
  EXPECT_EQ(Code(), kBadArgument);
  void* unknown = &id;
  EXPECT_EQ(Mrvc_VarLength(&unknown), -1);
}

// The client converts every statement text and character value it sends
// into the database's code set (DB_LOCALE; without it, the client's own):
// a character that set lacks is refused, in a literal or a bound value,
// prepared or run at once, or streamed as TEXT, and nothing is written.
TEST_F(MrvcPreparedTest, ACharacterTheDatabasesCodeSetLacksIsRefused) {
  const std::string kHalfWidthA = "\xEF\xBD\xB1";  // past ISO-8859-1
  const std::string kEAcute = "\xC3\xA9";          // in it
  enum class Way { kImmediate, kPrepared, kBound, kTextLocator };
  const struct {
    const char* database_locale;
    std::string value;
    Way way;
    int32_t code;
  } cases[] = {
      {"en_US.819", kEAcute, Way::kImmediate, 0},
      {"en_US.819", kEAcute, Way::kBound, 0},
      {"en_US.819", kHalfWidthA, Way::kImmediate, kConversionFailed},
      {"en_US.819", kHalfWidthA, Way::kPrepared, kConversionFailed},
      {"en_US.819", kHalfWidthA, Way::kBound, kConversionFailed},
      {"en_US.819", kEAcute, Way::kTextLocator, 0},
      {"en_US.819", std::string(70000, 'a') + kHalfWidthA, Way::kTextLocator, kConversionFailed},
      {"en_US.utf8", kHalfWidthA, Way::kImmediate, 0},
      {"en_US.utf8", kHalfWidthA, Way::kBound, 0},
      {"en_US.utf8", std::string(70000, 'a') + kHalfWidthA, Way::kTextLocator, 0},
      {"", kHalfWidthA, Way::kImmediate, 0},
      {"", kHalfWidthA, Way::kBound, 0},
  };
  Mrvc_PutEnv("CLIENT_LOCALE=en_US.utf8");
  int n = 0;
  for (const auto& c : cases) {
    const std::string label = std::string(c.database_locale) + " " + std::to_string(n);
    Mrvc_PutEnv(("DB_LOCALE=" + std::string(c.database_locale)).c_str());
    const std::string name = "d" + std::to_string(++n);
    mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", std::string(kAlicePassword).c_str());
    Mrvc_Connect(MRVC_VERSION, 0, "ldb@s1", name.c_str(), info, 1);
    Mrvc_UserInfoFree(&info);
    ASSERT_EQ(Code(), 0) << label;
    const std::string literal =
        "INSERT INTO t VALUES (" + std::to_string(n) + ", '" + c.value + "')";
    const std::string marked = "INSERT INTO t VALUES (" + std::to_string(n) + ", ?)";
    std::string value = c.value;
    Descriptor none(0);
    Descriptor d(1);
    d.Set(0, MRVC_HOST_CHAR, value.data(), static_cast<int32_t>(value.size() + 1));
    TestLob text(MRVC_LOC_CHARACTER);
    text.ForRead(c.value);
    Descriptor with_text(1);
    with_text.Set(0, MRVC_HOST_LOCATOR, &text.locator, 64);
    int32_t code = 0;
    switch (c.way) {
      case Way::kImmediate: code = Exec(literal.c_str()); break;
      case Way::kPrepared:
        code = Prepare("ins", literal.c_str());
        if (code == 0) code = Execute("ins", none.da());
        break;
      case Way::kBound:
        code = Prepare("ins", marked.c_str());
        if (code == 0) code = Execute("ins", d.da());
        break;
      case Way::kTextLocator:  // TEXT, streamed in pieces
        code = Prepare("ins", marked.c_str());
        if (code == 0) code = Execute("ins", with_text.da());
        break;
    }
    EXPECT_EQ(code, c.code) << label;
    EXPECT_EQ(Read(("SELECT count(*) FROM t WHERE id = " + std::to_string(n)).c_str()),
              c.code == 0 ? "1" : "0")
        << label;
  }
}

}  // namespace
}  // namespace nds::standin::mrv

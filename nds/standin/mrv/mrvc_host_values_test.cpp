// The stand-in's DECIMAL, MONEY, DATE, DATETIME and INTERVAL host values
// through its exports: each written by an execute from its row form, read
// back with an independent SQLite read, and fetched into a place exactly
// as long as its row form, which must come back byte for byte with
// nothing written behind it. Rounding, literals of other qualifiers,
// nulls, and every refused length and value with its code.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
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

using Bytes = std::vector<uint8_t>;
// Fill byte for every fetch place; the bytes after the row form's room must still hold it after a
// fetch, which shows that nothing was written past the room.
constexpr uint8_t kGuard = 0xAB;
// The only fetch request the client serves, per the header: the next row.
constexpr mrvc_fetch_request kNext{0, 1, 0};

// Reads the calling thread's SQLCODE, which each client call overwrites. Every helper must read it
// right after the call it checks.
int32_t Code() { return *Mrvc_SqlcodeAddr(); }

// Writes the low 16 bits of `v` in host byte order, so -1 becomes the two bytes 0xFF 0xFF. The
// caller must already have sized `b` to hold `at` + 2 bytes.
void Put16(Bytes& b, std::size_t at, int v) {
  const auto u = static_cast<uint16_t>(v);
  std::memcpy(&b[at], &u, 2);
}

// The decimal structure: exponent, sign, digit count, base-100 digits.
Bytes Dec(int exponent, int sign, std::initializer_list<uint8_t> digits) {
  // A 6-byte header of exponent, sign and digit count, then one byte per base-100 digit. For
  // example, Dec(4, 1, {12, 34, 56, 78, 91}) has 11 bytes, and the round-trip table expects it to
  // be stored as "12345678.91".
  Bytes b(6 + digits.size());
  Put16(b, 0, exponent);
  Put16(b, 2, sign);
  // The digit count always comes from the list's size. A test that needs another count has to
  // overwrite these two bytes afterwards.
  Put16(b, 4, static_cast<int>(digits.size()));
  std::copy(digits.begin(), digits.end(), b.begin() + 6);
  return b;
}
// A DATETIME or INTERVAL: the qualifier before the decimal structure, the
// digits' room (the row form's length) cleared.
Bytes Qual(int qualifier, int exponent, int sign, std::initializer_list<uint8_t> digits) {
  // The room comes from the qualifier's high byte, capped at 16. For kDatetimeYearToFraction3 the
  // high byte is 13 + 4 = 17, which gives min(16, 20 / 2) = 10. The vector is then 8 + 10 = 18
  // bytes: 2 bytes of qualifier, 6 of decimal header and 10 of digit room.
  const int room = std::min(16, ((qualifier >> 8) + 3) / 2);
  // Zero-filled, so digit bytes past the given list are cleared. The list must not be longer than
  // the room.
  Bytes b(8 + static_cast<std::size_t>(room), 0);
  Put16(b, 0, qualifier);
  const Bytes d = Dec(exponent, sign, digits);
  std::copy(d.begin(), d.end(), b.begin() + 2);
  return b;
}
// The day number as 4 native bytes. In the tables, day 1 is 1900-01-01 and day 0 is 1899-12-31.
Bytes Date(int32_t day) {
  Bytes b(4);
  std::memcpy(b.data(), &day, 4);
  return b;
}

// Row-form lengths: the decimal structure's room for a precision and
// scale, and the qualified value's for a qualifier.
std::size_t DecRoom(int32_t length) {
  // `p` is the precision and `s` the scale; a scale of 255 marks a floating DECIMAL and adds no
  // odd-scale digit. Worked cases: kDecimal10_2 gives (10 + 0 + 3) / 2 = 6, so 12 bytes. 32 << 8 |
  // 31 gives min(16, 36 / 2) = 16, so 22 bytes.
  const int p = length >> 8, s = length & 0xFF;
  return 6 + static_cast<std::size_t>(std::min(16, (p + (s == 255 ? 0 : s & 1) + 3) / 2));
}
// The byte count a fetch may fill for the type and length code. DATE is always 4 bytes, DECIMAL
// and MONEY use DecRoom, and any other type is treated as qualified with Qual's room.
std::size_t RoomOf(int16_t type, int32_t length) {
  if (type == MRVC_HOST_DATE) return 4;
  if (type == MRVC_HOST_DECIMAL || type == MRVC_HOST_MONEY) return DecRoom(length);
  return 8 + static_cast<std::size_t>(std::min(16, ((length >> 8) + 3) / 2));
}

constexpr int kDecimal10_2 = 10 << 8 | 2;
// High byte 17 is the digit count, which Qual and RoomOf turn into 10 bytes of room.
constexpr int kDatetimeYearToFraction3 = (13 + 4) << 8 | 0x0D;
constexpr int kDatetimeYearToSecond = 3594;
// High byte 4, which gives a room of (4 + 3) / 2 = 3 digit bytes, 11 bytes in all.
constexpr int kDatetimeHourToMinute = (8 - 6 + 2) << 8 | 0x68;
constexpr int kIntervalDay3ToSecond = 2378;

// A descriptor of one id and one value, laid out as the back end lays it.
struct OneValue {
  // The entries point at `id`, `indicators` and `e` inside this same object. A copy would still
  // point into the original, so the object must stay where it was built while the client reads it.
  mrvc_sqlda da{};
  mrvc_sqlvar e[2]{};
  int32_t id = 0;
  int16_t indicators[2] = {};
  OneValue(int16_t type, int32_t length, void* data) {
    da.count = 2;
    da.entries = e;
    // Entry 0 is always the 4-byte integer id, matching the first ? of the prepared insert; entry
    // 1 carries the value under test.
    e[0] = {.type = MRVC_HOST_INTEGER, .length = 4, .data = &id, .indicator = &indicators[0]};
    e[1] = {.type = type, .length = length, .data = data, .indicator = &indicators[1]};
  }
};

class MrvcHostValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from freshly made databases in its own scratch directory before the
    // connect.
    MakeMrvDatabases(scratch_);
    // The settings go into the client's environment before the connect, which is the point where a
    // connection can take them.
    Mrvc_PutEnv("DELIMIDENT=y");
    Mrvc_PutEnv("CLIENT_LOCALE=en_US.819");
    mrvc_userinfo* info = Mrvc_UserInfoAlloc("alice", std::string(kAlicePassword).c_str());
    Mrvc_Connect(MRVC_VERSION, 0, "ldb@s1", "c1", info, 1);
    // The client's user record is no longer needed after the connect; the free also nulls `info`.
    Mrvc_UserInfoFree(&info);
    ASSERT_EQ(Code(), 0);
    // Text affinity: every digit is kept as written.
    Mrvc_ExecuteImmediate("create table h (id integer, v text, n decimal(10,2))");
    ASSERT_EQ(Code(), 0);
    // The insert is prepared once per test; Insert looks up its identifier by name on each call.
    Mrvc_Prepare(MRVC_VERSION, "ins", "insert into h (id, v) values (?, ?)", 0, 0, -1, 0, 0);
    ASSERT_EQ(Code(), 0);
  }
  // Drops every connection, so the next test's SetUp can connect again under the name "c1".
  void TearDown() override { Mrvc_Disconnect(MRVC_DISCONNECT_ALL, nullptr, 0, 0); }

  // The id and value go through the prepared insert. An `indicator` of -1 asks for a null
  // regardless of the bytes at `data`. Answers the execute's SQLCODE.
  int32_t Insert(int32_t id, int16_t type, int32_t length, void* data, int16_t indicator = 0) {
    OneValue one(type, length, data);
    one.id = id;
    one.indicators[1] = indicator;
    Mrvc_Execute(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, "ins", MRVC_NAME_EXECUTE), &one.da, 0,
                 0, 0, 0, 0, 0);
    return Code();
  }
  // Reads through SQLite directly, bypassing the client's conversions. A stored SQL NULL reads as
  // "<null>", which keeps a null row apart from a refused insert's missing row.
  std::string Stored(int32_t id, const char* column = "v") const {
    return scratch_.ReadOne("ldb.sqlite",
                            "select coalesce(" + std::string(column) +
                                ", '<null>') from h where id = " + std::to_string(id));
  }
  // Fetches `column` of row `id` into `place`; answers the SQLCODE.
  int32_t Fetch(int32_t id, int16_t type, int32_t length, uint8_t* place, int16_t& indicator,
                const char* column = "v") {
    const std::string select =
        "select " + std::string(column) + " from h where id = " + std::to_string(id);
    Mrvc_Prepare(MRVC_VERSION, "sel", select.c_str(), 0, 0, -1, 0, 0);
    const int32_t statement = Mrvc_LocateName(MRVC_VERSION, "sel", MRVC_NAME_CURSOR_SOURCE);
    const int32_t cursor = Mrvc_LocateName(MRVC_VERSION, "cur", MRVC_NAME_DECLARE);
    Mrvc_DeclareCursor(MRVC_VERSION, cursor, "cur", statement, 0, 0);
    Mrvc_OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
    // An open failure is answered before any fetch, so a refusal there never touches `place`.
    if (Code() != 0) return Code();
    mrvc_sqlvar entry{.type = type, .length = length, .data = place, .indicator = &indicator};
    mrvc_sqlda da{.count = 1, .entries = &entry};
    Mrvc_Fetch(MRVC_VERSION, cursor, 0, &da, 0, &kNext);
    // Taken before the close, because Mrvc_CloseCursor replaces the thread's SQLCODE.
    const int32_t code = Code();
    Mrvc_CloseCursor(MRVC_VERSION, cursor);
    return code;
  }
  // Stores `text` as a literal through the client, so the fetch side converts a text the client's
  // own host-value conversion did not produce.
  void Put(int32_t id, const char* text) {
    const std::string sql =
        "insert into h (id, v) values (" + std::to_string(id) + ", '" + text + "')";
    Mrvc_ExecuteImmediate(sql.c_str());
    ASSERT_EQ(Code(), 0) << sql;
  }

  StandinScratch scratch_;
};

// One host value: its type and length code, the row form written in, and the exact text SQLite
// must hold for it afterwards.
struct RoundTrip {
  const char* label;
  int16_t type;
  int32_t length;
  Bytes value;
  const char* stored;
};

// The rows are inserted in order under ids 1, 2 and so on, and each row is read back by its own
// id.
const RoundTrip kRoundTrips[] = {
    {"DECIMAL(10,2)", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(4, 1, {12, 34, 56, 78, 91}),
     "12345678.91"},
    {"DECIMAL(32) floating, 32 nines", MRVC_HOST_DECIMAL, 32 << 8 | 255,
     Dec(16, 1, {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}),
     "99999999999999999999999999999999"},
    {"DECIMAL(32,32) negative", MRVC_HOST_DECIMAL, 32 << 8 | 32,
     Dec(0, 0, {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}),
     "-0.99999999999999999999999999999999"},
    {"DECIMAL(32,31) odd scale", MRVC_HOST_DECIMAL, 32 << 8 | 31,
     Dec(1, 1, {1, 23, 45, 67, 89, 1, 23, 45, 67, 89, 1, 23, 45, 67, 89, 1}),
     "1.234567890123456789012345678901"},
    {"DECIMAL(5,2) small negative", MRVC_HOST_DECIMAL, 5 << 8 | 2, Dec(0, 0, {5}), "-0.05"},
    {"DECIMAL zero", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(-64, 1, {}), "0"},
    {"DECIMAL(16) floating, tiny", MRVC_HOST_DECIMAL, 16 << 8 | 255, Dec(-30, 1, {15}), "1.5e-61"},
    {"MONEY(10,2) negative", MRVC_HOST_MONEY, kDecimal10_2, Dec(2, 0, {12, 34, 56}), "-1234.56"},
    {"MONEY(10,0) negative", MRVC_HOST_MONEY, 10 << 8, Dec(1, 0, {5}), "-5"},
    {"DATE 1900-01-01", MRVC_HOST_DATE, 4, Date(1), "1900-01-01"},
    {"DATE 1899-12-31", MRVC_HOST_DATE, 4, Date(0), "1899-12-31"},
    {"DATE first", MRVC_HOST_DATE, 4, Date(-693594), "0001-01-01"},
    {"DATE last", MRVC_HOST_DATE, 4, Date(2958464), "9999-12-31"},
    {"DATE leap day", MRVC_HOST_DATE, 4, Date(45350), "2024-02-29"},
    {"DATETIME YEAR TO FRACTION(3)", MRVC_HOST_DATETIME, kDatetimeYearToFraction3,
     Qual(kDatetimeYearToFraction3, 7, 1, {20, 24, 2, 29, 13, 45, 10, 12, 30}),
     "2024-02-29 13:45:10.123"},
    {"DATETIME YEAR TO SECOND last", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
     Qual(kDatetimeYearToSecond, 7, 1, {99, 99, 12, 31, 23, 59, 59}), "9999-12-31 23:59:59"},
    {"DATETIME YEAR TO DAY first", MRVC_HOST_DATETIME, 8 << 8 | 0x04,
     Qual(8 << 8 | 0x04, 6, 1, {1, 1, 1}), "0001-01-01"},
    {"DATETIME HOUR TO SECOND midnight", MRVC_HOST_DATETIME, 6 << 8 | 0x6A,
     Qual(6 << 8 | 0x6A, -64, 1, {}), "00:00:00"},
    {"DATETIME SECOND TO FRACTION(5)", MRVC_HOST_DATETIME, 7 << 8 | 0xAF,
     Qual(7 << 8 | 0xAF, 1, 1, {7, 12, 34, 50}), "07.12345"},
    {"DATETIME MONTH TO DAY", MRVC_HOST_DATETIME, 4 << 8 | 0x24, Qual(4 << 8 | 0x24, 5, 1, {2, 29}),
     "02-29"},
    {"INTERVAL DAY(3) TO SECOND", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
     Qual(kIntervalDay3ToSecond, 5, 1, {1, 23, 4, 5, 6}), "123 04:05:06"},
    {"INTERVAL DAY(3) TO SECOND negative", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
     Qual(kIntervalDay3ToSecond, 4, 0, {5, 10, 11, 12}), "-5 10:11:12"},
    {"INTERVAL YEAR(4) TO MONTH", MRVC_HOST_INTERVAL, 0x0602, Qual(0x0602, 6, 1, {2, 3}), "2-03"},
    {"INTERVAL DAY(2) TO FRACTION(5)", MRVC_HOST_INTERVAL, 13 << 8 | 0x4F,
     Qual(13 << 8 | 0x4F, 4, 1, {1, 2, 3, 4, 56, 78, 90}), "1 02:03:04.56789"},
    {"INTERVAL YEAR(9) TO YEAR widest", MRVC_HOST_INTERVAL, 9 << 8 | 0x00,
     Qual(9 << 8 | 0x00, 10, 0, {9, 99, 99, 99, 99}), "-999999999"},
};

TEST_F(MrvcHostValuesTest, EachTypeGoesInAsItsTextAndComesBackByteForByte) {
  int32_t id = 0;
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.label);
    // A mutable copy, because the insert takes a non-const pointer.
    Bytes in = c.value;
    ASSERT_EQ(Insert(++id, c.type, c.length, in.data()), 0);
    EXPECT_EQ(Stored(id), c.stored);
    const std::size_t room = RoomOf(c.type, c.length);
    // Checks that the expected bytes fit the room the fetch is given, so the prefix comparison
    // below reads only bytes inside the room.
    ASSERT_GE(room, c.value.size());
    Bytes place(room + 8, kGuard);
    // Starts at 5, neither 0 nor -1, so a fetch that leaves the indicator unset is caught.
    int16_t indicator = 5;
    ASSERT_EQ(Fetch(id, c.type, c.length, place.data(), indicator), 0);
    EXPECT_EQ(indicator, 0);
    // Only the row form's own bytes are compared. The rest of the room is not checked.
    EXPECT_EQ(Bytes(place.begin(), place.begin() + static_cast<long>(c.value.size())), c.value);
    // The 8 guard bytes behind the room must be unchanged.
    EXPECT_EQ(Bytes(place.begin() + static_cast<long>(room), place.end()), Bytes(8, kGuard))
        << "written past the row form";
  }
}

struct Fetched {
  const char* label;
  const char* stored;
  int16_t type;
  int32_t length;
  Bytes value;
};

// Values are placed as literal texts and only fetched. For example, "1.005" fetched as
// DECIMAL(5,2) must come back as Dec(1, 1, {1, 1}), which is 1.01.
TEST_F(MrvcHostValuesTest, FetchedValuesAreRoundedAndTakenFromOtherLiterals) {
  const Fetched cases[] = {
      {"DECIMAL(5,2) rounds half up", "1.005", MRVC_HOST_DECIMAL, 5 << 8 | 2, Dec(1, 1, {1, 1})},
      {"DECIMAL(5,0) rounds away from zero", "-2.5", MRVC_HOST_DECIMAL, 5 << 8, Dec(1, 0, {3})},
      {"DECIMAL(3) floating keeps 3 digits", "123456", MRVC_HOST_DECIMAL, 3 << 8 | 255,
       Dec(3, 1, {12, 30})},
      {"DECIMAL(5,2) carry to the next power", "99.999", MRVC_HOST_DECIMAL, 5 << 8 | 2,
       Dec(2, 1, {1})},
      {"DECIMAL below its scale is zero", "0.001", MRVC_HOST_DECIMAL, 5 << 8 | 2, Dec(-64, 1, {})},
      {"DECIMAL from a real's exponent form", "1.5e+20", MRVC_HOST_DECIMAL, 32 << 8 | 255,
       Dec(11, 1, {1, 50})},
      {"DATE with a time behind it", "2024-02-29 13:45:10", MRVC_HOST_DATE, 4, Date(45350)},
      {"DATETIME from an ISO timestamp", "2024-02-29T13:45:10.123456", MRVC_HOST_DATETIME,
       kDatetimeYearToFraction3,
       Qual(kDatetimeYearToFraction3, 7, 1, {20, 24, 2, 29, 13, 45, 10, 12, 30})},
      {"DATETIME HOUR TO MINUTE from a whole timestamp", "2024-02-29 13:45:10", MRVC_HOST_DATETIME,
       kDatetimeHourToMinute, Qual(kDatetimeHourToMinute, 3, 1, {13, 45})},
      {"DATETIME HOUR TO MINUTE from its own literal", "13:45", MRVC_HOST_DATETIME,
       kDatetimeHourToMinute, Qual(kDatetimeHourToMinute, 3, 1, {13, 45})},
      {"DATETIME fraction missing is zero", "2024-02-29 13:45:10", MRVC_HOST_DATETIME,
       kDatetimeYearToFraction3, Qual(kDatetimeYearToFraction3, 7, 1, {20, 24, 2, 29, 13, 45, 10})},
  };
  // Ids start above the round-trip range, so these rows never share an id with those.
  int32_t id = 100;
  for (const Fetched& c : cases) {
    SCOPED_TRACE(c.label);
    Put(++id, c.stored);
    const std::size_t room = RoomOf(c.type, c.length);
    Bytes place(room + 8, kGuard);
    int16_t indicator = 5;
    ASSERT_EQ(Fetch(id, c.type, c.length, place.data(), indicator), 0);
    EXPECT_EQ(indicator, 0);
    EXPECT_EQ(Bytes(place.begin(), place.begin() + static_cast<long>(c.value.size())), c.value);
    EXPECT_EQ(Bytes(place.begin() + static_cast<long>(room), place.end()), Bytes(8, kGuard));
  }
}

// A DECIMAL(10,2) of the client's DDL keeps the number's exact text.
TEST_F(MrvcHostValuesTest, ADecimalColumnKeepsTheNumbersExactText) {
  Bytes in = Dec(2, 0, {12, 34, 50});  // -1234.5
  OneValue one(MRVC_HOST_DECIMAL, kDecimal10_2, in.data());
  one.id = 1;
  Mrvc_Prepare(MRVC_VERSION, "insn", "insert into h (id, n) values (?, ?)", 0, 0, -1, 0, 0);
  Mrvc_Execute(MRVC_VERSION, Mrvc_LocateName(MRVC_VERSION, "insn", MRVC_NAME_EXECUTE), &one.da, 0,
               0, 0, 0, 0, 0);
  ASSERT_EQ(Code(), 0);
  // typeof shows that SQLite kept the value as text and did not turn it into a number.
  EXPECT_EQ(scratch_.ReadOne("ldb.sqlite", "select typeof(n) || ' ' || n from h"), "text -1234.5");
  // Exactly the 12 bytes of DecRoom, with no guard tail, so a write past the room would fall
  // outside the vector.
  Bytes place(DecRoom(kDecimal10_2), kGuard);
  int16_t indicator = 5;
  ASSERT_EQ(Fetch(1, MRVC_HOST_DECIMAL, kDecimal10_2, place.data(), indicator, "n"), 0);
  // 9 bytes, the 6-byte header plus three digits of `in`.
  EXPECT_EQ(Bytes(place.begin(), place.begin() + 9), in);
}

TEST_F(MrvcHostValuesTest, NullsGoInByIndicatorOrNullFormAndComeBackAsBoth) {
  struct NullCase {
    const char* label;
    int16_t type;
    int32_t length;
    Bytes value;
    int16_t indicator;
    // For DECIMAL, MONEY and the qualified types this has sign -1 and no digits. For DATE the case
    // expects the guard bytes, meaning a fetched null leaves those 4 bytes untouched.
    Bytes null_form;  // what a fetched null leaves at the start of the place
  };
  const NullCase cases[] = {
      {"DECIMAL by indicator", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(1, 1, {7}), -1, Dec(0, -1, {})},
      {"DECIMAL by sign -1", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(1, -1, {7}), 0, Dec(0, -1, {})},
      {"MONEY by indicator", MRVC_HOST_MONEY, kDecimal10_2, Dec(1, 1, {7}), -1, Dec(0, -1, {})},
      {"DATE by indicator", MRVC_HOST_DATE, 4, Date(1), -1, Bytes(4, kGuard)},
      {"DATETIME by sign -1", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
       Qual(kDatetimeYearToSecond, 7, -1, {20, 24}), 0, Qual(kDatetimeYearToSecond, 0, -1, {})},
      {"INTERVAL by indicator", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
       Qual(kIntervalDay3ToSecond, 4, 1, {5}), -1, Qual(kIntervalDay3ToSecond, 0, -1, {})},
  };
  int32_t id = 200;
  for (const NullCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes in = c.value;
    // The two kinds of null: by indicator -1, or by a sign of -1 in the value itself with the
    // indicator at 0.
    ASSERT_EQ(Insert(++id, c.type, c.length, in.data(), c.indicator), 0);
    EXPECT_EQ(Stored(id), "<null>");
    const std::size_t room = RoomOf(c.type, c.length);
    Bytes place(room + 8, kGuard);
    int16_t indicator = 5;
    ASSERT_EQ(Fetch(id, c.type, c.length, place.data(), indicator), 0);
    // A fetched null must set the indicator to -1, whichever way it went in.
    EXPECT_EQ(indicator, -1);
    EXPECT_EQ(Bytes(place.begin(), place.begin() + static_cast<long>(c.null_form.size())),
              c.null_form);
    EXPECT_EQ(Bytes(place.begin() + static_cast<long>(room), place.end()), Bytes(8, kGuard));
  }
}

TEST_F(MrvcHostValuesTest, BadLengthsAndValuesAreRefusedWithTheirCodesAndWriteNothing) {
  struct Refused {
    const char* label;
    int16_t type;
    int32_t length;
    Bytes value;
    int32_t code;
  };
  const Refused cases[] = {
      {"DECIMAL precision 33", MRVC_HOST_DECIMAL, 33 << 8, Dec(1, 1, {1}), kBadArgument},
      {"DECIMAL precision 0", MRVC_HOST_DECIMAL, 0 << 8 | 255, Dec(1, 1, {1}), kBadArgument},
      {"DECIMAL scale above precision", MRVC_HOST_DECIMAL, 10 << 8 | 11, Dec(1, 1, {1}),
       kBadArgument},
      {"DECIMAL digit 100", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(1, 1, {100}), kConversionFailed},
      {"DECIMAL sign 2", MRVC_HOST_DECIMAL, kDecimal10_2, Dec(1, 2, {1}), kConversionFailed},
      {"DECIMAL more digits than its room", MRVC_HOST_DECIMAL, 2 << 8, Dec(3, 1, {1, 2, 3}),
       kConversionFailed},
      {"MONEY digit count -1", MRVC_HOST_MONEY, kDecimal10_2, Dec(1, 1, {}), kConversionFailed},
      {"DATE past 9999", MRVC_HOST_DATE, 4, Date(2958465), kConversionFailed},
      {"DATE before 0001", MRVC_HOST_DATE, 4, Date(-693595), kConversionFailed},
      {"DATETIME qualifier with a wrong digit count", MRVC_HOST_DATETIME, 9 << 8 | 0x0A,
       Qual(kDatetimeYearToSecond, 7, 1, {20}), kBadArgument},
      {"DATETIME qualifier starting in the fraction", MRVC_HOST_DATETIME, 3 << 8 | 0xBD,
       Qual(kDatetimeYearToSecond, 7, 1, {20}), kBadArgument},
      {"DATETIME ending before it starts", MRVC_HOST_DATETIME, 0 << 8 | 0x64,
       Qual(kDatetimeYearToSecond, 7, 1, {20}), kBadArgument},
      {"DATETIME month 13", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
       Qual(kDatetimeYearToSecond, 7, 1, {20, 24, 13, 1}), kConversionFailed},
      {"DATETIME February 29 of 2023", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
       Qual(kDatetimeYearToSecond, 7, 1, {20, 23, 2, 29}), kConversionFailed},
      {"DATETIME value of an INTERVAL's qualifier", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
       Qual(kIntervalDay3ToSecond, 5, 1, {1}), kConversionFailed},
      {"INTERVAL year-month class to DAY", MRVC_HOST_INTERVAL, 8 << 8 | 0x04,
       Qual(kIntervalDay3ToSecond, 5, 1, {1}), kBadArgument},
      {"INTERVAL leading 1000 in DAY(3)", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
       Qual(kIntervalDay3ToSecond, 5, 1, {10, 0}), kConversionFailed},
      {"INTERVAL hour 24", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
       Qual(kIntervalDay3ToSecond, 4, 1, {1, 24}), kConversionFailed},
  };
  int32_t id = 300;
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes in = c.value;
    // Dec always writes the list's size as the count, so this case forces the digit count to -1
    // afterwards.
    if (std::string_view(c.label) == "MONEY digit count -1") Put16(in, 4, -1);
    // Failures are expected either at length checking (kBadArgument) or at value conversion
    // (kConversionFailed).
    EXPECT_EQ(Insert(++id, c.type, c.length, in.data()), c.code);
    EXPECT_EQ(Stored(id), "<none>") << "a row was written";
  }
}

TEST_F(MrvcHostValuesTest, StoredTextsThatAreNoValueOfTheTypeAreRefused) {
  struct Refused {
    const char* label;
    const char* stored;
    int16_t type;
    int32_t length;
    int32_t code;
  };
  const Refused cases[] = {
      {"DECIMAL past its precision", "123456789.5", MRVC_HOST_DECIMAL, kDecimal10_2,
       kConversionFailed},
      {"DECIMAL rounded past its precision", "99999999.995", MRVC_HOST_DECIMAL, kDecimal10_2,
       kConversionFailed},
      {"DECIMAL of words", "twelve", MRVC_HOST_DECIMAL, kDecimal10_2, kConversionFailed},
      {"DECIMAL text longer than any DECIMAL's",
       "0.0000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000001",
       MRVC_HOST_DECIMAL, 32 << 8 | 255, kConversionFailed},
      {"DATE February 30", "2024-02-30", MRVC_HOST_DATE, 4, kConversionFailed},
      {"DATE of five-digit year", "10000-01-01", MRVC_HOST_DATE, 4, kConversionFailed},
      {"DATETIME without its seconds", "2024-02-29 13:45", MRVC_HOST_DATETIME,
       kDatetimeYearToSecond, kConversionFailed},
      {"DATETIME hour 24", "2024-02-29 24:00:00", MRVC_HOST_DATETIME, kDatetimeYearToSecond,
       kConversionFailed},
      {"INTERVAL leading field past DAY(3)", "1000 01:02:03", MRVC_HOST_INTERVAL,
       kIntervalDay3ToSecond, kConversionFailed},
      {"INTERVAL of another qualifier", "01:02:03", MRVC_HOST_INTERVAL, kIntervalDay3ToSecond,
       kConversionFailed},
      {"DATETIME bad length at fetch", "13:45", MRVC_HOST_DATETIME, 0x0A68, kBadArgument},
  };
  int32_t id = 400;
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    Put(++id, c.stored);
    // A fixed 40-byte place, since only the answered code is checked here.
    Bytes place(40, kGuard);
    int16_t indicator = 5;
    // Each text was stored without complaint, so the refusal must come from the fetch. The last
    // case is refused for its length code rather than its text.
    EXPECT_EQ(Fetch(id, c.type, c.length, place.data(), indicator), c.code);
  }
}

}  // namespace
}  // namespace nds::standin::mrv

// The number operations' own rules: the worked examples, the sign rules of
// the two divisions, integer construction, the failure answers, the room a
// result gets, and the caller-built forms that must not allocate.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_num.h"
#include "mds/convert/dsm_ops.h"
#include "mds/convert/dsm_testing.h"
#include "mds/convert/dsm_text.h"
#include "spi/crt_alloc.h"

namespace {

using namespace mds::convert;
using namespace mds::convert::testing;

void* NoMemory(std::size_t) { return nullptr; }

// Each test gets one feedback record, fb_, which every call in that test writes its answer and
// detail text into, so each EXPECT_STREQ on fb_.MdsTxt reads the last failing call's detail.
class DsmNum : public ::testing::Test {
 protected:
  MDS_FEEDBACK fb_ = NewFeedback();

  // Uses EXPECT rather than ASSERT, so a text that fails to parse is reported with the text itself
  // and the test goes on with whatever Own makes of the null output.
  HeapNum Dec(const char* text) {
    VUM_DSMNUM* out = nullptr;
    EXPECT_EQ(Mds_DsmFromDecStr(nullptr, text, &out, &fb_), MDS_RET_OK) << text;
    return Own(out);
  }
};

// Each length, up to the 16-bit maximum 65535, gives exactly that room. The value is zero because
// Alloc sets used length 1 and sign +1 over cleared bytes.
TEST_F(DsmNum, AllocGivesZeroedNumberOfTheLength) {
  for (uint16_t n : {1, 4, 17, 65535}) {
    VUM_DSMNUM* num = nullptr;
    ASSERT_EQ(Mds_DsmAlloc(n, &num, &fb_), MDS_RET_OK);
    HeapNum owned = Own(num);
    EXPECT_EQ(num->allocLen, n);
    // num + 1 is the first byte past the VUM_DSMNUM header, so header and magnitude sit in the
    // single block that Mds_DsmFree releases.
    EXPECT_EQ(num->mag, reinterpret_cast<uint8_t*>(num + 1));  // one block
    EXPECT_EQ(ToHex(num), "0");
  }
  // A number always has its one byte.
  VUM_DSMNUM* num = nullptr;
  // Asking for 0 bytes still yields room 1, since zero needs its byte 0.
  ASSERT_EQ(Mds_DsmAlloc(0, &num, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(num)->allocLen, 1);
  Mds_DsmFree(nullptr);
}

// The room follows the source width, not the value: every 32-bit source gets 4 bytes and every
// 64-bit source 8, even for 0 or -1.
TEST_F(DsmNum, FromIntegers) {
  struct Case {
    const char* name;
    int32_t (*make)(VUM_DSMNUM**, MDS_FEEDBACK*);
    const char* hex;
    uint16_t room;
  };
  // Mds_DsmFromInt64 takes the low word first, so high 0x01234567 and low 0x89ABCDEF give
  // 0x0123456789ABCDEF, printed as 123456789abcdef. The same words 0 and 0x80000000 read as signed
  // give -2^63, and read as unsigned give +2^63. INT32_MIN's magnitude 0x80000000 still fits its 4
  // bytes.
  const Case cases[] = {
      {"int32 0", [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt32(nullptr, 0, o, f); }, "0", 4},
      {"int32 min", [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt32(nullptr, INT32_MIN, o, f); },
       "-80000000", 4},
      {"int32 max", [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt32(nullptr, INT32_MAX, o, f); },
       "7fffffff", 4},
      {"int32 -1", [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt32(nullptr, -1, o, f); }, "-1", 4},
      {"int64 min",
       [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt64(nullptr, 0, 0x80000000u, o, f); },
       "-8000000000000000", 8},
      {"int64 -2",
       [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt64(nullptr, 0xFFFFFFFEu, 0xFFFFFFFFu, o, f); },
       "-2", 8},
      {"int64 words",
       [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromInt64(nullptr, 0x89ABCDEFu, 0x01234567u, o, f); },
       "123456789abcdef", 8},
      {"uint64 max",
       [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromUint64(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, o, f); },
       "ffffffffffffffff", 8},
      {"uint64 2^63",
       [](VUM_DSMNUM** o, MDS_FEEDBACK* f) { return Mds_DsmFromUint64(nullptr, 0, 0x80000000u, o, f); },
       "8000000000000000", 8},
  };
  for (const auto& c : cases) {
    VUM_DSMNUM* num = nullptr;
    ASSERT_EQ(c.make(&num, &fb_), MDS_RET_OK) << c.name;
    HeapNum owned = Own(num);
    EXPECT_EQ(ToHex(num), c.hex) << c.name;
    EXPECT_EQ(num->allocLen, c.room) << c.name;
  }
}

// -7 / 2 and its sign variants: Mds_DsmDiv floors; Mds_DsmDivRem truncates
// and gives the remainder the quotient's sign, so q x b + r misses the
// dividend when the divisor is negative.
TEST_F(DsmNum, DivisionSignRules) {
  // identity says whether q x b + r rebuilds a. For 7, -2 the truncating quotient -3 and remainder
  // -1 give 6 - 1 = 5, not 7. For -7, -2 they give 3 x -2 + 1 = -5. For -1, 5 they give 0 x 5 - 1
  // = -1, which holds. For the zero divisor, 0 x 0 + 0 is not 7.
  const struct {
    const char* a;
    const char* b;
    const char* floor;
    const char* quotient;
    const char* remainder;
    bool identity;  // q x b + r == a
  } cases[] = {
      {"-7", "2", "-4", "-3", "-1", true},
      {"7", "-2", "-4", "-3", "-1", false},
      {"-7", "-2", "3", "3", "1", false},
      {"7", "2", "3", "3", "1", true},
      {"-8", "2", "-4", "-4", "0", true},
      {"-1", "5", "-1", "0", "-1", true},
      {"7", "0", "0", "0", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    HeapNum a = Dec(c.a);
    HeapNum b = Dec(c.b);
    VUM_DSMNUM* f = nullptr;
    ASSERT_EQ(Mds_DsmDiv(nullptr, a.get(), b.get(), &f, &fb_), MDS_RET_OK);
    HeapNum ownF = Own(f);
    VUM_DSMNUM* q = nullptr;
    VUM_DSMNUM* r = nullptr;
    ASSERT_EQ(Mds_DsmDivRem(nullptr, a.get(), b.get(), &q, &r, &fb_), MDS_RET_OK);
    HeapNum ownQ = Own(q);
    HeapNum ownR = Own(r);
    // Each expectation goes through Dec and ToHex as well, so both sides are compared in the same
    // printed form.
    EXPECT_EQ(ToHex(f), ToHex(Dec(c.floor).get()));
    EXPECT_EQ(ToHex(q), ToHex(Dec(c.quotient).get()));
    EXPECT_EQ(ToHex(r), ToHex(Dec(c.remainder).get()));
    // Room: the quotient as the dividend, the remainder as the divisor.
    EXPECT_EQ(f->allocLen, a->usedLen);
    // |r| < |b| for any non-zero divisor, so the divisor's used length bounds the remainder. For
    // the zero divisor that is one byte holding 0.
    EXPECT_EQ(r->allocLen, b->usedLen);

    VUM_DSMNUM* product = nullptr;
    VUM_DSMNUM* back = nullptr;
    // Multiplies back and adds the remainder. A change to DivRem's sign rule flips the identity
    // column for the cases with a negative divisor.
    ASSERT_EQ(Mds_DsmMul(nullptr, q, b.get(), &product, &fb_), MDS_RET_OK);
    HeapNum ownP = Own(product);
    ASSERT_EQ(Mds_DsmAdd(nullptr, product, r, &back, &fb_), MDS_RET_OK);
    HeapNum ownB = Own(back);
    EXPECT_EQ(ToHex(back) == ToHex(a.get()), c.identity);
  }
}

// 0^0 gives 0, not 1. Odd and even powers of -1 check that the sign is set from the exponent's
// parity. used checks that the result is normalised: 10^40 prints as 34 hex digits, which is 17
// bytes.
TEST_F(DsmNum, PowerExamples) {
  const struct {
    const char* a;
    const char* b;
    const char* result;
    uint16_t used;
  } cases[] = {
      {"10", "0", "1", 1},    {"0", "0", "0", 1},    {"-1", "3", "-1", 1}, {"-1", "4", "1", 1},
      {"10", "1", "a", 1},    {"-2", "3", "-8", 1},  {"0", "7", "0", 1},
      {"10", "40", "1d6329f1c35ca4bfabb9f5610000000000", 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ^ " + c.b);
    HeapNum a = Dec(c.a);
    HeapNum b = Dec(c.b);
    VUM_DSMNUM* out = nullptr;
    ASSERT_EQ(Mds_DsmPow(nullptr, a.get(), b.get(), &out, &fb_), MDS_RET_OK);
    HeapNum owned = Own(out);
    EXPECT_EQ(ToHex(out), c.result);
    EXPECT_EQ(out->usedLen, c.used);
  }
}

TEST_F(DsmNum, BoundsFailures) {
  HeapNum two = Dec("2");
  HeapNum minusOne = Dec("-1");
  VUM_DSMNUM* out = nullptr;
  // The detail names which bound failed: yIsNeg for a negative exponent, sIsNeg for a negative
  // shift.
  EXPECT_EQ(Mds_DsmPow(nullptr, two.get(), minusOne.get(), &out, &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSMVALBND(440)  Signed Magnitude bounds (yIsNeg)");
  EXPECT_EQ(Mds_DsmShiftRight(nullptr, two.get(), -1, &out, &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSMVALBND(440)  Signed Magnitude bounds (sIsNeg)");

  // A result beyond the 16-bit length is refused, not wrapped.
  HeapNum big = Dec("524280");  // 2^524280 needs 65536 bytes
  // 524280 = 8 x 65535, so 2^524280 has its bit in byte 65535 and needs 65536 bytes. The detail
  // reports that needed count.
  EXPECT_EQ(Mds_DsmPow(nullptr, two.get(), big.get(), &out, &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSMVALBND(440)  Signed Magnitude bounds (MagLen=65536)");
  // An exponent above 2^32 is refused with the same 440, and out is left null.
  HeapNum huge = Dec("99999999999");
  EXPECT_EQ(Mds_DsmPow(nullptr, two.get(), huge.get(), &out, &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_EQ(out, nullptr);
  // The largest power that fits is made.
  HeapNum fits = Dec("524279");
  ASSERT_EQ(Mds_DsmPow(nullptr, two.get(), fits.get(), &out, &fb_), MDS_RET_OK);
  HeapNum ownFits = Own(out);
  EXPECT_EQ(out->usedLen, 65535);
  EXPECT_EQ(out->mag[65534], 0x80);

  // The maximal number is built by hand. Setting the top byte and then usedLen keeps the invariant
  // that the used length is the highest non-zero byte plus 1.
  VUM_DSMNUM* longest = nullptr;
  ASSERT_EQ(Mds_DsmAlloc(65535, &longest, &fb_), MDS_RET_OK);
  HeapNum ownLongest = Own(longest);
  longest->mag[65534] = 1;
  longest->usedLen = 65535;
  VUM_DSMNUM* sum = nullptr;
  // Add reserves the longer operand's length plus a carry byte, 65535 + 1, before adding. So it
  // answers 440 here even though 256^65534 + 2 has no carry out.
  EXPECT_EQ(Mds_DsmAdd(nullptr, longest, two.get(), &sum, &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSMVALBND(440)  Signed Magnitude bounds (MagLen=65536)");
  EXPECT_EQ(sum, nullptr);
}

// The record check comes before any parsing or allocation. FMTID 0 and a null record both get 11,
// out stays null, and the bad record's RCode 77 is not overwritten.
TEST_F(DsmNum, FeedbackRecordIsCheckedFirst) {
  HeapNum one = Dec("1");
  MDS_FEEDBACK wrong = NewFeedback();
  wrong.FMTID = 0;
  wrong.RCode = 77;
  VUM_DSMNUM* out = nullptr;
  EXPECT_EQ(Mds_DsmAdd(nullptr, one.get(), one.get(), &out, &wrong), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_DsmFromDecStr(nullptr, "1", &out, nullptr), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_DsmFromNumText(nullptr, "1", &out, 0, 0, 0, &wrong), MDS_RET_IVL_EHR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(wrong.RCode, 77);
}

// Every heap operation answers 800 "VUM_DSMNUM" without memory and hands
// out nothing; its inputs stay as they were.
TEST_F(DsmNum, NoMemory) {
  // A 30-digit negative operand makes each operation work over several bytes and both signs.
  HeapNum a = Dec("-123456789012345678901234567890");
  HeapNum b = Dec("98765");
  HeapNum three = Dec("3");
  const std::string aHex = ToHex(a.get());
  // out starts at a non-null pointer, so "hands out nothing" is checked as *out unchanged, not
  // merely null. DivRem is given the same out for both results for the same check.
  VUM_DSMNUM* sentinel = a.get();
  const struct {
    const char* name;
    std::function<int32_t(VUM_DSMNUM**)> op;
  } ops[] = {
      {"Alloc", [&](VUM_DSMNUM** o) { return Mds_DsmAlloc(8, o, &fb_); }},
      {"FromInt32", [&](VUM_DSMNUM** o) { return Mds_DsmFromInt32(nullptr, 5, o, &fb_); }},
      {"FromInt64", [&](VUM_DSMNUM** o) { return Mds_DsmFromInt64(nullptr, 5, 0, o, &fb_); }},
      {"FromUint64", [&](VUM_DSMNUM** o) { return Mds_DsmFromUint64(nullptr, 5, 0, o, &fb_); }},
      {"FromDecStr", [&](VUM_DSMNUM** o) { return Mds_DsmFromDecStr(nullptr, "42", o, &fb_); }},
      {"FromNumText", [&](VUM_DSMNUM** o) { return Mds_DsmFromNumText(nullptr, "4.2", o, 5, 3, 0, &fb_); }},
      {"Add", [&](VUM_DSMNUM** o) { return Mds_DsmAdd(nullptr, a.get(), b.get(), o, &fb_); }},
      {"AddInt32", [&](VUM_DSMNUM** o) { return Mds_DsmAddInt32(nullptr, a.get(), -4, o, &fb_); }},
      {"Sub", [&](VUM_DSMNUM** o) { return Mds_DsmSub(nullptr, a.get(), b.get(), o, &fb_); }},
      {"Mul", [&](VUM_DSMNUM** o) { return Mds_DsmMul(nullptr, a.get(), b.get(), o, &fb_); }},
      {"Div", [&](VUM_DSMNUM** o) { return Mds_DsmDiv(nullptr, a.get(), b.get(), o, &fb_); }},
      {"DivRem", [&](VUM_DSMNUM** o) { return Mds_DsmDivRem(nullptr, a.get(), b.get(), o, o, &fb_); }},
      {"Pow", [&](VUM_DSMNUM** o) { return Mds_DsmPow(nullptr, a.get(), three.get(), o, &fb_); }},
      {"ShiftRight", [&](VUM_DSMNUM** o) { return Mds_DsmShiftRight(nullptr, a.get(), 3, o, &fb_); }},
  };
  // The guard is installed only after a, b and three were built, so only the operations' own
  // allocations are refused.
  spi::CrtAllocHookGuard guard(&NoMemory);
  for (const auto& c : ops) {
    VUM_DSMNUM* out = sentinel;
    EXPECT_EQ(c.op(&out), MDS_RET_SYS_MALLOC) << c.name;
    EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (VUM_DSMNUM)") << c.name;
    EXPECT_EQ(out, sentinel) << c.name;
  }
  // None of the failing operations changed the operand a.
  EXPECT_EQ(ToHex(a.get()), aHex);
}

// The second allocation of a two-number operation fails: the first is freed
// (the leak checker sees it otherwise) and nothing is handed out.
TEST_F(DsmNum, DivRemSecondAllocationFails) {
  HeapNum a = Dec("1000");
  HeapNum b = Dec("7");
  // The hook is a lambda without captures, so the call count lives in a static. It is reset so
  // that each run starts from the first allocation.
  static int calls;
  calls = 0;
  spi::CrtAllocHookGuard guard([](std::size_t size) -> void* {
    // The first allocation succeeds and the second fails. Both outs must stay null, so the block
    // already allocated cannot be handed out.
    return ++calls == 2 ? nullptr : std::malloc(size);
  });
  VUM_DSMNUM* q = nullptr;
  VUM_DSMNUM* r = nullptr;
  EXPECT_EQ(Mds_DsmDivRem(nullptr, a.get(), b.get(), &q, &r, &fb_), MDS_RET_SYS_MALLOC);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(r, nullptr);
}

// Room rules traced on 8-byte a and 3-byte b (0x010000). Mul reserves 8 + 3 = 11 bytes. Add and
// Sub reserve the longer length plus a carry byte, 9, even when the result is negative. A right
// shift by 17 leaves 64 - 17 = 47 bits, so 6 bytes, and a shift by 64 leaves room 1.
TEST_F(DsmNum, ResultRoom) {
  HeapNum a = Dec("18446744073709551615");  // 8 bytes
  HeapNum b = Dec("65536");                 // 3 bytes
  VUM_DSMNUM* out = nullptr;
  ASSERT_EQ(Mds_DsmMul(nullptr, a.get(), b.get(), &out, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->allocLen, 11);
  ASSERT_EQ(Mds_DsmAdd(nullptr, a.get(), b.get(), &out, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->allocLen, 9);
  ASSERT_EQ(Mds_DsmSub(nullptr, b.get(), a.get(), &out, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->allocLen, 9);
  ASSERT_EQ(Mds_DsmShiftRight(nullptr, a.get(), 17, &out, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->allocLen, 6);
  ASSERT_EQ(Mds_DsmShiftRight(nullptr, a.get(), 64, &out, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->allocLen, 1);
  // The text parsers: four bits per digit.
  HeapNum text = Dec("0000123456789");
  // Leading zeros are skipped, so 9 digits x 4 bits = 36 bits, rounded up to 5 bytes, though
  // 123456789 itself fits in 4.
  EXPECT_EQ(text->allocLen, 5);
}

// TestNum reads hex here, unlike Dec: 80000000 plus INT32_MIN is 2^31 - 2^31 = 0. The case -5 + 5
// must print 0, not -0, since zero keeps sign +1. The carry out of 8 bytes of ff grows the sum to
// 9 bytes.
TEST_F(DsmNum, AddInt32) {
  const struct {
    const char* a;
    int32_t b;
    const char* sum;
  } cases[] = {
      {"0", INT32_MIN, "-80000000"},
      {"-1", INT32_MIN, "-80000001"},
      {"80000000", INT32_MIN, "0"},
      {"ffffffffffffffff", 1, "10000000000000000"},
      {"-5", 5, "0"},
  };
  for (const auto& c : cases) {
    TestNum a(c.a);
    VUM_DSMNUM* out = nullptr;
    ASSERT_EQ(Mds_DsmAddInt32(nullptr, a.get(), c.b, &out, &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(Own(out).get()), c.sum) << c.a;
  }
}

// Integer leading zeros are not counted ("-000.1" counts 1), but fraction zeros are (".05" counts
// 2, with 1 significant). A zero value, and even empty text, counts one significant digit. A
// second point does not restart the fraction ("1.2.3" has 2), and "," is skipped.
TEST_F(DsmNum, FractionDigitsAreCounted) {
  const struct {
    const char* text;
    int count;
    int fraction;
    int significant;
  } cases[] = {
      {"12.50", 4, 2, 4}, {".05", 2, 2, 1}, {"0.00", 2, 2, 1}, {"", 1, 0, 1},
      {"-000.1", 1, 1, 1}, {"1,000", 4, 0, 4}, {"1.2.3", 3, 2, 3},
  };
  for (const auto& c : cases) {
    NumTextScan scan;
    ASSERT_EQ(ScanNumText(c.text, &scan, &fb_), MDS_RET_OK) << c.text;
    EXPECT_EQ(scan.count, c.count) << c.text;
    EXPECT_EQ(scan.fraction, c.fraction) << c.text;
    EXPECT_EQ(scan.significant, c.significant) << c.text;
  }
  // With precision 0, 12.50 is the integer 1250: no fitting.
  VUM_DSMNUM* out = nullptr;
  // With precision 0 no fitting happens and the point is dropped, leaving 1250 = 0x4e2.
  ASSERT_EQ(Mds_DsmFromNumText(nullptr, "12.50", &out, 0, 0, 0, &fb_), MDS_RET_OK);
  EXPECT_EQ(ToHex(Own(out).get()), "4e2");
}

// The 240-digit area is never written past: 100000 digits are counted, and
// refused with their count capped to what the detail's field shows.
TEST_F(DsmNum, DigitsCountedBeforeStored) {
  // 241 digits is one past the 240 kept, and the detail gives the count.
  std::string text(241, '7');
  VUM_DSMNUM* out = nullptr;
  EXPECT_EQ(Mds_DsmFromNumText(nullptr, text.c_str(), &out, 0, 0, 0, &fb_), MDS_RET_IMGSDSTRVAL);
  EXPECT_STREQ(fb_.MdsTxt,
               "MDS_RET_IMGSDSTRVAL(443)  Signed Decimal String value (Too many digits=241)");
  text.assign(100000, '9');
  // The count stops at 32767, the largest value the %hd field shows.
  EXPECT_EQ(Mds_DsmFromNumText(nullptr, text.c_str(), &out, 0, 0, 0, &fb_), MDS_RET_IMGSDSTRVAL);
  EXPECT_STREQ(fb_.MdsTxt,
               "MDS_RET_IMGSDSTRVAL(443)  Signed Decimal String value (Too many digits=32767)");
  // A bad character anywhere wins over the count.
  text += 'x';
  // The trailing x is reported instead of the digit count, so the whole text is checked for
  // characters first.
  EXPECT_EQ(Mds_DsmFromNumText(nullptr, text.c_str(), &out, 0, 0, 0, &fb_), MDS_RET_IMGSDSTRVAL);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSDSTRVAL(443)  Signed Decimal String value (Bad char=x)");
  EXPECT_EQ(out, nullptr);
  // Leading zeros and separators are not digits kept.
  text = std::string(500, '0') + std::string(240, '1') + " , ";
  // 500 leading zeros and the trailing blank and comma are not counted. The 240 ones, about
  // 1.1e239 or 795 bits, take 100 bytes.
  ASSERT_EQ(Mds_DsmFromNumText(nullptr, text.c_str(), &out, 0, 0, 0, &fb_), MDS_RET_OK);
  EXPECT_EQ(Own(out)->usedLen, 100);
}

// The caller-built forms do their work without the heap for numbers of the
// system's sizes, and refuse a result that does not fit the caller's number.
TEST_F(DsmNum, CallerBuiltFormsNeedNoHeap) {
  // In hex, 199 f's is 16^199 - 1, which has 240 decimal digits in 100 bytes, and b is 50 bytes.
  // So a product fits in DsmLocal<200>.
  TestNum a("-" + std::string(199, 'f'));  // 240 digits
  TestNum b(std::string(100, '9'));
  spi::CrtAllocHookGuard guard(&NoMemory);
  DsmLocal<200> out;
  DsmLocal<200> rem;
  EXPECT_EQ(DsmMulTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(DsmAddTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(DsmSubTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(DsmDivTo(*a, *b, false, out.get(), rem.get(), &fb_), MDS_RET_OK);
  // a x 10^240 is about 2^796 x 2^797.3, or 1594 bits, inside the 1600 that 200 bytes give.
  EXPECT_EQ(DsmMulPow10To(*a, 240, out.get(), &fb_), MDS_RET_OK);
  bool inexact = false;
  EXPECT_EQ(DsmDivPow10To(*a, 30, out.get(), &inexact, &fb_), MDS_RET_OK);
  // 16^199 - 1 ends in the decimal digit 5, so dropping 30 digits loses non-zero digits and sets
  // inexact.
  EXPECT_TRUE(inexact);
  EXPECT_EQ(DsmFromDigitsTo(std::string(240, '9').c_str(), 240, true, out.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(DsmDigits(*out), 240);
}

TEST_F(DsmNum, CallerBuiltResultTooLong) {
  TestNum a("ffffffffffffffff");
  DsmLocal<8> out;
  // out starts as -77 (0x4d) so that the refused calls can be seen to leave it as it was.
  ASSERT_EQ(DsmSetU64(out.get(), 77, -1, &fb_), MDS_RET_OK);
  // 8 bytes times 8 bytes needs 16, beyond out's 8, and the detail reports 16.
  EXPECT_EQ(DsmMulTo(*a, *a, out.get(), &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IMGSMVALBND(440)  Signed Magnitude bounds (MagLen=16)");
  EXPECT_EQ(ToHex(out.get()), "-4d");  // as it was
  DsmLocal<8> rem;
  TestNum big(std::string(40, 'f'));
  // 160 bits divided by 64 leaves a quotient of about 96 bits, too long for 8 bytes. Both out and
  // rem keep their prior values.
  EXPECT_EQ(DsmDivTo(*big, *a, false, out.get(), rem.get(), &fb_), MDS_RET_IMGSMVALBND);
  EXPECT_EQ(ToHex(out.get()), "-4d");
  EXPECT_EQ(ToHex(rem.get()), "0");
  // A result that fits is taken however large the operands' room was.
  TestNum roomy("3", 50);
  // Only the result's size is judged against out's room: 3 x 3 = 9 fits however much room the
  // operand had.
  EXPECT_EQ(DsmMulTo(*roomy, *roomy, out.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(ToHex(out.get()), "9");
}

// Numbers longer than the work limbs kept on the stack take the heap for
// their work areas.
TEST_F(DsmNum, LongNumbers) {
  HeapNum a = Dec("3");
  HeapNum b = Dec("10000");
  VUM_DSMNUM* out = nullptr;
  // 10000 x log2 3 is about 15849.6 bits, which is 1982 bytes. 10000 x log10 3 is about 4771.2,
  // which is 4772 digits, and both digit counters must agree.
  ASSERT_EQ(Mds_DsmPow(nullptr, a.get(), b.get(), &out, &fb_), MDS_RET_OK);
  HeapNum owned = Own(out);
  EXPECT_EQ(out->usedLen, 1982);
  EXPECT_EQ(DsmDigits(*out), 4772);
  EXPECT_EQ(Mds_DsmMagDigits(out->usedLen, out->mag), 4772);
  // 3^10000 mod 10^4 is 1.
  DsmLocal<2000> q;
  // The quotient is under 1982 bytes, so it fits 2000. The remainder is below 0x2710 = 10000, so
  // it fits 8.
  DsmLocal<8> r;
  TestNum tenThousand("2710");
  ASSERT_EQ(DsmDivTo(*out, *tenThousand, false, q.get(), r.get(), &fb_), MDS_RET_OK);
  EXPECT_EQ(ToHex(r.get()), "1");
}

}  // namespace

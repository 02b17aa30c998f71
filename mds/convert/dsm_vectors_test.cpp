// The number operations against results computed outside them, with
// Python's integers (testdata/make_dsm_vectors.py): arithmetic at the limits
// 0, 1, 2^63, 2^64, 10^38 and 10^240 in every sign combination, shifts,
// powers, integer conversions, text in and text out.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_num.h"
#include "mds/convert/dsm_ops.h"
#include "mds/convert/dsm_testing.h"

namespace {

using namespace mds::convert;
using namespace mds::convert::testing;

// One binary row: the expected signed hex of each operation on a and b, plus Mds_DsmCompareMag's
// result.
struct DsmBinaryCase {
  const char* a;
  const char* b;
  const char* sum;
  const char* difference;
  const char* product;
  const char* floorQuotient;
  const char* quotient;
  const char* remainder;
  int compare;
};
struct DsmShiftCase {
  const char* a;
  int bits;
  const char* result;
};
struct DsmPowCase {
  const char* a;
  const char* b;
  const char* result;
};
struct DsmToIntCase {
  const char* a;
  int32_t to32;
  int64_t to64;
  uint64_t toU64;
};
struct DsmDecStrCase {
  const char* text;
  const char* value;  // null: "StringEmpty"
  // The expected digit count, checked against both Mds_DsmMagDigits and DsmDigits.
  int digits;
};
struct DsmNumTextCase {
  const char* text;
  int precision;
  int scale;
  // `code` is the expected return value and RCode. Codes above 1 carry `detail`, and code 1
  // expects the MDS_RET_WARN_SDTRUNC warning.
  int code;
  const char* detail;
  const char* value;
};
struct DsmFormatCase {
  const char* magnitude;
  int point;
  uint32_t flags;
  const char* text;
};

#include "mds/convert/testdata/dsm_vectors.inc"

class DsmVectors : public ::testing::Test {
 protected:
  MDS_FEEDBACK fb_ = NewFeedback();

  // Runs a heap operation and answers its result's hex, or "rc=N".
  template <typename Op>
  std::string Heap(Op op) {
    // Ownership is taken before the rc check, so an output made on a failing path is freed too.
    VUM_DSMNUM* out = nullptr;
    const int32_t rc = op(&out);
    HeapNum owned = Own(out);
    if (rc != MDS_RET_OK) return "rc=" + std::to_string(rc);
    return ToHex(out);
  }
};

TEST_F(DsmVectors, HeapArithmetic) {
  for (const auto& c : kDsmBinary) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    TestNum a(c.a);
    TestNum b(c.b);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmAdd(nullptr, a.get(), b.get(), o, &fb_); }), c.sum);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmSub(nullptr, a.get(), b.get(), o, &fb_); }),
              c.difference);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmMul(nullptr, a.get(), b.get(), o, &fb_); }),
              c.product);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmDiv(nullptr, a.get(), b.get(), o, &fb_); }),
              c.floorQuotient);
    VUM_DSMNUM* q = nullptr;
    VUM_DSMNUM* r = nullptr;
    ASSERT_EQ(Mds_DsmDivRem(nullptr, a.get(), b.get(), &q, &r, &fb_), MDS_RET_OK);
    HeapNum ownQ = Own(q);
    HeapNum ownR = Own(r);
    EXPECT_EQ(ToHex(q), c.quotient);
    EXPECT_EQ(ToHex(r), c.remainder);
    EXPECT_EQ(Mds_DsmCompareMag(a.get(), b.get()), c.compare);
  }
}

// The caller-built forms, with tight operands (no spare byte) and results
// written over their own first operand.
TEST_F(DsmVectors, CallerBuiltArithmetic) {
  for (const auto& c : kDsmBinary) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    TestNum a(c.a);
    TestNum b(c.b);
    // One `out` is reused across the operations. ToHex then confirms that each write cleared the
    // bytes left by the previous, possibly longer, result.
    DsmLocal<512> out;
    ASSERT_EQ(DsmAddTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.sum);
    ASSERT_EQ(DsmSubTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.difference);
    ASSERT_EQ(DsmMulTo(*a, *b, out.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.product);
    // The floor quotient is computed with no remainder output.
    ASSERT_EQ(DsmDivTo(*a, *b, true, out.get(), nullptr, &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.floorQuotient);
    DsmLocal<512> rem;
    ASSERT_EQ(DsmDivTo(*a, *b, false, out.get(), rem.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.quotient);
    EXPECT_EQ(ToHex(rem.get()), c.remainder);

    // Operands with room beyond their value (read a limb pair at a time).
    TestNum ra(c.a, 16);
    // With 16 spare bytes, allocLen is at least 16. Low128 then reads two whole limbs, and
    // DsmMulTo's operand-room test can pass for one-limb values.
    TestNum rb(c.b, 16);
    ASSERT_EQ(DsmDivTo(*ra, *rb, false, out.get(), rem.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.quotient);
    EXPECT_EQ(ToHex(rem.get()), c.remainder);
    ASSERT_EQ(DsmMulTo(*ra, *rb, out.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(out.get()), c.product);

    // 300 spare bytes let the product fit in the first operand's own area. The call checks that
    // the operands are read before `out` is written.
    TestNum x(c.a, 300);  // the result replaces the operand
    ASSERT_EQ(DsmMulTo(*x, *b, x.get(), &fb_), MDS_RET_OK);
    EXPECT_EQ(ToHex(x.get()), c.product);
    TestNum y(c.a, 120);
    // On failure, the feedback text is printed.
    ASSERT_EQ(DsmAddTo(*y, *b, y.get(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_EQ(ToHex(y.get()), c.sum);
  }
}

// The byte-level routines under the same cases, on the magnitudes.
TEST_F(DsmVectors, MagnitudeRoutines) {
  for (const auto& c : kDsmBinary) {
    SCOPED_TRACE(std::string(c.a) + " , " + c.b);
    // The spare bytes make allocLen exceed usedLen, so the magnitude routines get lengths with
    // zero bytes on top.
    TestNum a(Unsigned(c.a), 3);  // spare zero bytes above the value
    TestNum b(Unsigned(c.b));
    const uint16_t la = a->allocLen;
    const uint16_t lb = b->allocLen;
    // The 0xEE fill exposes any byte that the routine leaves unwritten.
    std::vector<uint8_t> product(la + lb, 0xEE);
    EXPECT_EQ(Mds_DsmMagMul(product.data(), la, a->mag, lb, b->mag), 0u);
    EXPECT_EQ(MagHex(product.data(), la + lb), Unsigned(c.product));

    std::vector<uint8_t> q(la, 0xEE);
    std::vector<uint8_t> r(lb, 0xEE);
    // One extra byte allows the work area to start at an odd address.
    std::vector<uint8_t> work(MdsDsmMagDivWorkBytes(la, lb) + 1);
    // A zero divisor is expected to return 0 and leave the quotient's 0xEE fill in place.
    const bool zeroDivisor = std::string(c.b) == "0";
    // An odd work address: the routine aligns inside the area.
    EXPECT_EQ(Mds_DsmMagDiv(la, q.data(), a->mag, lb, b->mag, r.data(), work.data() + 1),
              zeroDivisor ? 0 : 1);
    if (!zeroDivisor) {
      EXPECT_EQ(MagHex(q.data(), la), Unsigned(c.quotient));
      EXPECT_EQ(MagHex(r.data(), lb), Unsigned(c.remainder));
    } else {
      EXPECT_EQ(q, std::vector<uint8_t>(la, 0xEE));
    }
    // The used length found in the padded area matches the one TestNum computed.
    EXPECT_EQ(Mds_DsmMagUsedLen(la, a->mag), a->usedLen);
  }
}

TEST_F(DsmVectors, ShiftRight) {
  for (const auto& c : kDsmShift) {
    SCOPED_TRACE(std::string(c.a) + " >> " + std::to_string(c.bits));
    TestNum a(c.a);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmShiftRight(nullptr, a.get(), c.bits, o, &fb_); }),
              c.result);
    std::vector<uint8_t> out(a->usedLen, 0xEE);
    // The same shift on the bare magnitude, whose output is exactly usedLen bytes long.
    Mds_DsmMagShiftRight(a->usedLen, out.data(), a->usedLen, a->mag, c.bits, 0);
    EXPECT_EQ(MagHex(out.data(), a->usedLen), Unsigned(c.result));
  }
}

TEST_F(DsmVectors, Power) {
  for (const auto& c : kDsmPow) {
    SCOPED_TRACE(std::string(c.a) + " ^ " + c.b);
    TestNum a(c.a);
    TestNum b(c.b);
    EXPECT_EQ(Heap([&](VUM_DSMNUM** o) { return Mds_DsmPow(nullptr, a.get(), b.get(), o, &fb_); }),
              c.result);
  }
}

TEST_F(DsmVectors, ToIntegers) {
  for (const auto& c : kDsmToInt) {
    SCOPED_TRACE(c.a);
    TestNum a(c.a);
    int32_t v32 = 0;
    int64_t v64 = 0;
    uint64_t u64 = 0;
    EXPECT_EQ(Mds_DsmToInt32(a.get(), &v32), MDS_RET_OK);
    EXPECT_EQ(Mds_DsmToInt64(a.get(), &v64), MDS_RET_OK);
    EXPECT_EQ(Mds_DsmToUint64(a.get(), &u64), MDS_RET_OK);
    EXPECT_EQ(v32, c.to32);
    EXPECT_EQ(v64, c.to64);
    EXPECT_EQ(u64, c.toU64);
  }
}

TEST_F(DsmVectors, TextIn) {
  for (const auto& c : kDsmDecStr) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    VUM_DSMNUM* out = nullptr;
    const int32_t rc = Mds_DsmFromDecStr(nullptr, c.text, &out, &fb_);
    HeapNum owned = Own(out);
    // A null value marks a text expected to fail as an empty string with no output.
    if (c.value == nullptr) {
      EXPECT_EQ(rc, MDS_RET_IMGSDSTRVAL);
      EXPECT_STREQ(fb_.MdsTxt,
                   "MDS_RET_IMGSDSTRVAL(443)  Signed Decimal String value (StringEmpty)");
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(rc, MDS_RET_OK);
    EXPECT_EQ(ToHex(out), c.value);
    EXPECT_EQ(Mds_DsmMagDigits(out->allocLen, out->mag), c.digits);
    EXPECT_EQ(DsmDigits(*out), c.digits);
  }
}

TEST_F(DsmVectors, NumberText) {
  for (const auto& c : kDsmNumText) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" p=" + std::to_string(c.precision) +
                 " s=" + std::to_string(c.scale));
    VUM_DSMNUM* out = nullptr;
    const int32_t rc = Mds_DsmFromNumText(nullptr, c.text, &out, static_cast<int16_t>(c.precision),
                                          static_cast<int16_t>(c.scale), 0, &fb_);
    HeapNum owned = Own(out);
    ASSERT_EQ(rc, c.code) << fb_.MdsTxt;
    EXPECT_EQ(fb_.RCode, c.code);
    // A failure code expects no output, no warning, and the detail in parentheses at the end of
    // the text.
    if (c.code > 1) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(fb_.WCode, 0);
      EXPECT_TRUE(std::string(fb_.MdsTxt).ends_with(std::string("(") + c.detail + ")"))
          << fb_.MdsTxt;
      continue;
    }
    // Code 1 is success with the truncation warning; code 0 expects none.
    EXPECT_EQ(fb_.WCode, c.code == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    EXPECT_EQ(ToHex(out), c.value);
  }
}

TEST_F(DsmVectors, TextOut) {
  for (const auto& c : kDsmFormat) {
    SCOPED_TRACE(std::string(c.magnitude) + " p=" + std::to_string(c.point) +
                 " flags=" + std::to_string(c.flags));
    const std::size_t n = std::strlen(c.text);
    TestNum m(c.magnitude, 5);
    // The area has four bytes beyond the text, with a `#` fill that shows any bytes written beyond
    // them.
    std::string area(n + 4, '#');

    // One byte short: nothing but a NUL written, the magnitude kept.
    EXPECT_EQ(Mds_DsmMagFormat(area.data(), static_cast<uint32_t>(n), m->allocLen, m->mag, 0,
                               c.point, c.flags),
              -1);
    // When the area is one byte short, the call returns -1, writes only a NUL, and keeps the
    // magnitude.
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(area.substr(1), std::string(n + 3, '#'));
    EXPECT_EQ(ToHex(m.get()), c.magnitude);

    // With room for the text and its NUL, the call returns the text length and leaves the last
    // three bytes untouched.
    ASSERT_EQ(Mds_DsmMagFormat(area.data(), static_cast<uint32_t>(n + 1), m->allocLen, m->mag, 0,
                               c.point, c.flags),
              static_cast<int32_t>(n));
    EXPECT_STREQ(area.c_str(), c.text);
    EXPECT_EQ(area.substr(n + 1), "###");
    // A successful format leaves the magnitude reading as zero.
    EXPECT_EQ(MagHex(m->mag, m->allocLen), "0");  // consumed
  }
}

}  // namespace

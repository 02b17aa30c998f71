// Numbers read from the texts drivers write: each C type at both ends of
// its range and one past each, the forms drivers use (SQLite's exponents,
// PostgreSQL's long numerics and infinities), and texts that are none.
#include "nds/sqlserver/number_text.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace nds::sqlserver {
namespace {

constexpr uint8_t kUntouched = 0xAA;

struct IntegerCase {
  const char* text;
  SQLSMALLINT cType;
  NumericFit fit;
  int64_t value;  // read back in the type's width and signedness
  bool cut = false;
};

int64_t ReadBack(const uint8_t* out, SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_BIT:
    case SQL_C_UTINYINT: return out[0];
    case SQL_C_SSHORT: { int16_t v; std::memcpy(&v, out, 2); return v; }
    case SQL_C_USHORT: { uint16_t v; std::memcpy(&v, out, 2); return v; }
    case SQL_C_SLONG: { int32_t v; std::memcpy(&v, out, 4); return v; }
    case SQL_C_ULONG: { uint32_t v; std::memcpy(&v, out, 4); return v; }
    default: { int64_t v; std::memcpy(&v, out, 8); return v; }
  }
}

constexpr NumericFit kExact = NumericFit::kExact;
constexpr NumericFit kCut = NumericFit::kTruncated;
constexpr NumericFit kOver = NumericFit::kOverflow;
constexpr NumericFit kNaN = NumericFit::kNotANumber;

const std::string kLongDigits(70, '7');
// The starts of "000...0001" and "1.000...000e+50".
const std::string kLeadingZeros(70, '0');
const std::string kExponentCut = "1." + std::string(70, '0');

TEST(NumberText, IntegersFitTheirCTypeOrAreRefused) {
  const IntegerCase cases[] = {
      {"0", SQL_C_UTINYINT, kExact, 0},
      {"255", SQL_C_UTINYINT, kExact, 255},
      {"256", SQL_C_UTINYINT, kOver, 0},
      {"-1", SQL_C_UTINYINT, kOver, 0},
      {"-32768", SQL_C_SSHORT, kExact, -32768},
      {"32767", SQL_C_SSHORT, kExact, 32767},
      {"32768", SQL_C_SSHORT, kOver, 0},
      {"-32769", SQL_C_SSHORT, kOver, 0},
      {"65535", SQL_C_USHORT, kExact, 65535},
      {"65536", SQL_C_USHORT, kOver, 0},
      {"-1", SQL_C_USHORT, kOver, 0},
      {"-2147483648", SQL_C_SLONG, kExact, INT32_MIN},
      {"2147483647", SQL_C_SLONG, kExact, INT32_MAX},
      {"2147483648", SQL_C_SLONG, kOver, 0},
      {"-2147483649", SQL_C_SLONG, kOver, 0},
      {"4294967295", SQL_C_ULONG, kExact, UINT32_MAX},
      {"4294967296", SQL_C_ULONG, kOver, 0},
      {"-9223372036854775808", SQL_C_SBIGINT, kExact, INT64_MIN},
      {"9223372036854775807", SQL_C_SBIGINT, kExact, INT64_MAX},
      {"9223372036854775808", SQL_C_SBIGINT, kOver, 0},
      {"-9223372036854775809", SQL_C_SBIGINT, kOver, 0},
      {"18446744073709551615", SQL_C_UBIGINT, kExact, -1},
      {"18446744073709551616", SQL_C_UBIGINT, kOver, 0},
      {"-1", SQL_C_UBIGINT, kOver, 0},
      {"-0", SQL_C_UBIGINT, kExact, 0},
      {"0", SQL_C_BIT, kExact, 0},
      {"1", SQL_C_BIT, kExact, 1},
      {"2", SQL_C_BIT, kOver, 0},
      {"-1", SQL_C_BIT, kOver, 0},
      // The forms drivers write.
      {" +42 ", SQL_C_SLONG, kExact, 42},
      {"2.000", SQL_C_SLONG, kExact, 2},
      {"1.5", SQL_C_SLONG, kCut, 1},
      {"-1.5", SQL_C_SSHORT, kCut, -1},
      {"-0.5", SQL_C_UTINYINT, kCut, 0},
      {".5", SQL_C_BIT, kCut, 0},
      {"1.5e1", SQL_C_SLONG, kExact, 15},
      {"1e-5", SQL_C_SLONG, kCut, 0},
      {"0e99999", SQL_C_SLONG, kExact, 0},
      {"1.84467440737096e+19", SQL_C_UBIGINT, kOver, 0},
      {"9.22337203685478e+18", SQL_C_SBIGINT, kOver, 0},
      {"1e+300", SQL_C_SBIGINT, kOver, 0},
      {"Infinity", SQL_C_SLONG, kOver, 0},
      {"-inf", SQL_C_SLONG, kOver, 0},
      // Cut by the driver: what was cut may hold more digits or an
      // exponent, whatever the start shows.
      {kLongDigits.c_str(), SQL_C_UBIGINT, kOver, 0, true},
      {kLeadingZeros.c_str(), SQL_C_SLONG, kOver, 0, true},
      {kExponentCut.c_str(), SQL_C_SLONG, kOver, 0, true},
      {"12.000000", SQL_C_SLONG, kOver, 0, true},
      // No number.
      {"NaN", SQL_C_SLONG, kNaN, 0},
      {"abc", SQL_C_SLONG, kNaN, 0},
      {"", SQL_C_SLONG, kNaN, 0},
      {".", SQL_C_SLONG, kNaN, 0},
      {"1e", SQL_C_SLONG, kNaN, 0},
      {"1.2.3", SQL_C_SLONG, kNaN, 0},
      {"1", SQL_C_CHAR, kNaN, 0},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.text << "' as " << c.cType);
    uint8_t out[8];
    std::memset(out, kUntouched, sizeof out);
    EXPECT_EQ(IntegerFromText(c.text, c.cut, c.cType, out), c.fit);
    if (c.fit == kExact || c.fit == kCut) {
      EXPECT_EQ(ReadBack(out, c.cType), c.value);
    } else {
      EXPECT_EQ(out[0], kUntouched);
    }
  }
}

struct RealCase {
  const char* text;
  SQLSMALLINT cType;
  NumericFit fit;
  double value;  // read back in the type's width
  bool cut = false;
};

TEST(NumberText, RealsFitTheirCTypeOrAreRefused) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr SQLSMALLINT kFloat = SQL_C_FLOAT;
  constexpr SQLSMALLINT kDouble = SQL_C_DOUBLE;
  const std::string kDoubleMax = "1" + std::string(308, '0');  // the digits of 1e308
  const std::string kPastDoubleMax = "1" + std::string(309, '0');
  const RealCase cases[] = {
      {"3.4028235e+38", kFloat, kExact, FLT_MAX},  // PostgreSQL's shortest form
      {"-3.4028235e+38", kFloat, kExact, -FLT_MAX},
      {"3.40282346638529e+38", kFloat, kExact, FLT_MAX},  // SQLite's 15 digits
      {"1.17549435e-38", kFloat, kExact, FLT_MIN},
      {"1e-45", kFloat, kExact, std::numeric_limits<float>::denorm_min()},
      {"1.5", kFloat, kExact, 1.5},
      {" -0.25 ", kFloat, kExact, -0.25},
      {"1e+300", kFloat, kOver, 0},
      {"-1e300", kFloat, kOver, 0},
      {"3.5e38", kFloat, kOver, 0},
      // Too small for the type: 0, as a cut fraction is.
      {"1e-50", kFloat, kCut, 0},
      {"-1e-46", kFloat, kCut, -0.0},
      {"0e-50", kFloat, kExact, 0},
      {"Infinity", kFloat, kExact, kInf},
      {"-Infinity", kFloat, kExact, -kInf},
      {"1.7976931348623157e+308", kDouble, kExact, DBL_MAX},
      {"-1.7976931348623157e308", kDouble, kExact, -DBL_MAX},
      {"2.2250738585072014e-308", kDouble, kExact, DBL_MIN},
      {"5e-324", kDouble, kExact, std::numeric_limits<double>::denorm_min()},
      {"0.1", kDouble, kExact, 0.1},
      {"1e300", kDouble, kExact, 1e300},
      {kDoubleMax.c_str(), kDouble, kExact, 1e308},  // a numeric's 309 digits
      {kPastDoubleMax.c_str(), kDouble, kOver, 0},
      {"1e309", kDouble, kOver, 0},
      {"-1e309", kDouble, kOver, 0},
      // SQLite's 15 digits of the largest double lie past it.
      {"1.79769313486232e+308", kDouble, kOver, 0},
      {"1e-400", kDouble, kCut, 0},
      {"-inf", kDouble, kExact, -kInf},
      {"Infinity", kDouble, kExact, kInf},
      {kLongDigits.c_str(), kFloat, kOver, 0, true},
      {kExponentCut.c_str(), kDouble, kOver, 0, true},
      {"abc", kFloat, kNaN, 0},
      {"", kDouble, kNaN, 0},
      {"1.5", SQL_C_CHAR, kNaN, 0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.text << "' as " << c.cType);
    uint8_t out[8];
    std::memset(out, kUntouched, sizeof out);
    EXPECT_EQ(RealFromText(c.text, c.cut, c.cType, out), c.fit);
    if (c.fit == kExact || c.fit == kCut) {
      double value;
      if (c.cType == kFloat) {
        float f;
        std::memcpy(&f, out, sizeof f);
        value = f;
      } else {
        std::memcpy(&value, out, sizeof value);
      }
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    } else {
      EXPECT_EQ(out[0], kUntouched);
    }
  }
  for (const SQLSMALLINT cType : {kFloat, kDouble}) {
    uint8_t out[8];
    ASSERT_EQ(RealFromText("NaN", false, cType, out), kExact);
    float f;
    double d;
    std::memcpy(&f, out, sizeof f);
    std::memcpy(&d, out, sizeof d);
    EXPECT_TRUE(cType == kFloat ? std::isnan(f) : std::isnan(d));
  }
}

TEST(NumberText, UnsignedValuesAreWrittenWhole) {
  char text[kUnsignedTextBytes];
  for (const auto& [value, expected] :
       {std::pair<uint64_t, const char*>{0, "0"}, {UINT64_MAX, "18446744073709551615"}}) {
    EXPECT_EQ(UnsignedToText(value, text), std::strlen(expected));
    EXPECT_STREQ(text, expected);
  }
}

}  // namespace
}  // namespace nds::sqlserver

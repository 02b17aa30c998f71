// Dates, money and exact numerics through the Open Client stand-in: each
// image type fetched from a value SQL wrote, sent as a parameter and read
// back in plain SQL, and the values that do not fit refused per row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/standin/ct/cts_test_base.h"

namespace nds::standin::ct::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le32(int32_t v) {
  Bytes b(4);
  memcpy(b.data(), &v, 4);
  return b;
}
Bytes Le16Pair(uint16_t a, uint16_t b) {
  Bytes out(4);
  memcpy(out.data(), &a, 2);
  memcpy(out.data() + 2, &b, 2);
  return out;
}
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Money(int64_t count) {
  return Concat(Le32(static_cast<int32_t>(static_cast<uint64_t>(count) >> 32)),
                Le32(static_cast<int32_t>(static_cast<uint32_t>(count))));
}

// 2000-01-01 is day 36524 after 1900-01-01; 13:45:30.500 is 14,859,150
// ticks of 1/300 s.
constexpr int32_t kDay2000 = 36524;
constexpr int32_t kTicks134530500 = (13 * 3600 + 45 * 60 + 30) * 300 + 150;

struct ImageCase {
  const char* declared;  // the column's type in the table
  const char* stored;    // the SQL literal stored
  CS_INT datatype;
  CS_INT precision;
  CS_INT scale;
  Bytes image;
  const char* read_back;  // what plain SQL reads after the image is sent
};

const std::vector<ImageCase>& Cases() {
  static const std::vector<ImageCase> cases = {
      {"datetime", "'2000-01-01 13:45:30.500'", CS_DATETIME_TYPE, 0, 0,
       Concat(Le32(kDay2000), Le32(kTicks134530500)), "2000-01-01 13:45:30.500"},
      {"datetime", "'1753-01-01 00:00:00.003'", CS_DATETIME_TYPE, 0, 0,
       Concat(Le32(-53690), Le32(1)), "1753-01-01 00:00:00.003"},
      {"datetime", "'9999-12-31 23:59:59.997'", CS_DATETIME_TYPE, 0, 0,
       Concat(Le32(2958463), Le32(25919999)), "9999-12-31 23:59:59.997"},
      {"smalldatetime", "'2079-06-06 23:59:00'", CS_DATETIME4_TYPE, 0, 0,
       Le16Pair(65535, 1439), "2079-06-06 23:59:00.000"},
      {"date", "'1900-01-01'", CS_DATE_TYPE, 0, 0, Le32(0), "1900-01-01"},
      {"time", "'1900-01-01 13:45:30.500'", CS_TIME_TYPE, 0, 0, Le32(kTicks134530500),
       "13:45:30.500"},
      {"money", "1234.56", CS_MONEY_TYPE, 0, 0, Money(12345600), "1234.56"},
      {"money", "-1.0001", CS_MONEY_TYPE, 0, 0, Money(-10001), "-1.0001"},
      {"text", "'-922337203685477.5808'", CS_MONEY_TYPE, 0, 0, Money(INT64_MIN),
       "-922337203685477.5808"},
      {"smallmoney", "-214748.3648", CS_MONEY4_TYPE, 0, 0, Le32(INT32_MIN), "-214748.3648"},
      {"numeric(12,2)", "1234.56", CS_DECIMAL_TYPE, 12, 2, {12, 2, 0, 0, 0, 0x01, 0xE2, 0x40},
       "1234.56"},
      {"numeric(12,2)", "-0.5", CS_DECIMAL_TYPE, 12, 2, {12, 2, 1, 0, 0, 0, 0, 50}, "-0.5"},
      {"numeric(5,0)", "0", CS_DECIMAL_TYPE, 5, 0, {5, 0, 0, 0, 0, 0}, "0"},
      {"text", "'99999999999999999999999999999999999999'", CS_DECIMAL_TYPE, 38, 0,
       {38, 0, 0, 0x4B, 0x3B, 0x4C, 0xA8, 0x5A, 0x86, 0xC4, 0x7A, 0x09, 0x8A, 0x22, 0x3F, 0xFF,
        0xFF, 0xFF, 0xFF},
       "99999999999999999999999999999999999999"},
  };
  return cases;
}

class CtsImagesTest : public CtsTest {
 protected:
  void SetUp() override {
    CtsTest::SetUp();
    connection_ = Connect();
    ASSERT_NE(connection_, nullptr);
    command_ = Command(connection_);
  }
  static CS_DATAFMT Format(const ImageCase& c) {
    CS_DATAFMT format{};
    format.datatype = c.datatype;
    format.precision = c.precision;
    format.scale = c.scale;
    format.maxlength = static_cast<CS_INT>(c.image.size());
    return format;
  }
  // Fetches the single value of `select`, bound as `c` says.
  CS_RETCODE FetchOne(const std::string& select, const ImageCase& c, Bytes& image,
                      CS_SMALLINT& indicator) {
    EXPECT_EQ(Send(command_, select), CS_SUCCEED);
    EXPECT_EQ(Next(command_).type, CS_ROW_RESULT);
    CS_DATAFMT format = Format(c);
    image.assign(c.image.size() + 4, 0xEE);  // four guard bytes
    CS_INT copied = -1;
    EXPECT_EQ(cts_ct_bind(command_, 1, &format, image.data(), &copied, &indicator), CS_SUCCEED);
    const CS_RETCODE rc = cts_ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr);
    EXPECT_EQ(Bytes(image.end() - 4, image.end()), Bytes(4, 0xEE)) << "written past the image";
    image.resize(c.image.size());
    if (rc == CS_SUCCEED && indicator == 0) EXPECT_EQ(copied, static_cast<CS_INT>(c.image.size()));
    cts_ct_cancel(nullptr, command_, CS_CANCEL_ALL);
    return rc;
  }
  CS_CONNECTION* connection_ = nullptr;
  CS_COMMAND* command_ = nullptr;
};

TEST_F(CtsImagesTest, StoredValuesFetchIntoTheirImages) {
  int n = 0;
  for (const ImageCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.declared) + " " + c.stored);
    const std::string table = "f" + std::to_string(++n);
    ASSERT_EQ(Run(command_, "create table " + table + " (x " + c.declared + "); insert into " +
                                table + " values (" + c.stored + ")")
                  .back()
                  .rc,
              CS_END_RESULTS);
    Bytes image;
    CS_SMALLINT indicator = -2;
    EXPECT_EQ(FetchOne("select x from " + table, c, image, indicator), CS_SUCCEED);
    EXPECT_EQ(indicator, 0);
    EXPECT_EQ(image, c.image);
    // A NULL leaves the indicator at -1.
    EXPECT_EQ(FetchOne("select null", c, image, indicator), CS_SUCCEED);
    EXPECT_EQ(indicator, -1);
  }
}

TEST_F(CtsImagesTest, ImagesSentAsParametersReadBackInPlainSql) {
  int n = 0;
  for (const ImageCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.declared) + " " + c.stored);
    const std::string table = "p" + std::to_string(++n);
    ASSERT_EQ(Run(command_, "create table " + table + " (x " + c.declared + ")").back().rc,
              CS_END_RESULTS);
    std::string id = "ins" + table;
    std::string text = "insert into " + table + " values (?)";
    ASSERT_EQ(cts_ct_dynamic(command_, CS_PREPARE, id.data(), CS_NULLTERM, text.data(),
                             CS_NULLTERM),
              CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command_), CS_SUCCEED);
    ASSERT_EQ(Drain(command_).back().rc, CS_END_RESULTS);
    ASSERT_EQ(cts_ct_dynamic(command_, CS_EXECUTE, id.data(), CS_NULLTERM, nullptr, CS_UNUSED),
              CS_SUCCEED);
    CS_DATAFMT format = Format(c);
    Bytes image = c.image;
    CS_INT length = static_cast<CS_INT>(image.size());
    ASSERT_EQ(cts_ct_setparam(command_, &format, image.data(), &length, nullptr), CS_SUCCEED);
    ASSERT_EQ(cts_ct_send(command_), CS_SUCCEED);
    ASSERT_EQ(Drain(command_).back().rc, CS_END_RESULTS);
    EXPECT_EQ(Read("db1.sqlite", "select x from " + table), c.read_back);
  }
}

TEST_F(CtsImagesTest, ValuesThatDoNotFitFailTheirRow) {
  const struct {
    const char* stored;
    CS_INT datatype;
    CS_INT precision;
    CS_INT scale;
    std::size_t size;
  } cases[] = {
      {"'2079-06-07 00:00:00'", CS_DATETIME4_TYPE, 0, 0, 4},  // past the last small day
      {"'1899-12-31 23:59:00'", CS_DATETIME4_TYPE, 0, 0, 4},  // before the first
      {"'2000-01-01 10:00:30'", CS_DATETIME4_TYPE, 0, 0, 4},  // seconds cut
      {"'no date'", CS_DATETIME_TYPE, 0, 0, 8},
      {"'922337203685477.5808'", CS_MONEY_TYPE, 0, 0, 8},     // one above the highest
      {"214748.3648", CS_MONEY4_TYPE, 0, 0, 4},
      {"1.00001", CS_MONEY_TYPE, 0, 0, 8},                    // a fifth decimal cut
      {"'abc'", CS_MONEY_TYPE, 0, 0, 8},
      {"123.45", CS_DECIMAL_TYPE, 4, 2, 5},                   // too many integer digits
      {"1.234", CS_DECIMAL_TYPE, 12, 2, 8},                   // a digit cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    received.clear();
    const ImageCase image_case{"", c.stored, c.datatype, c.precision, c.scale,
                               Bytes(c.size, 0), ""};
    Bytes image;
    CS_SMALLINT indicator = 0;
    EXPECT_EQ(FetchOne(std::string("select ") + c.stored, image_case, image, indicator),
              CS_ROW_FAIL);
    EXPECT_EQ(indicator, -1);
    EXPECT_TRUE(AnyClientMessage());
  }
}

TEST_F(CtsImagesTest, AParameterImageHoldingNoValueIsRefusedAtTheSend) {
  ASSERT_EQ(Run(command_, "create table r (x numeric(12,2))").back().rc, CS_END_RESULTS);
  std::string id = "r";
  std::string text = "insert into r values (?)";
  ASSERT_EQ(cts_ct_dynamic(command_, CS_PREPARE, id.data(), CS_NULLTERM, text.data(), CS_NULLTERM),
            CS_SUCCEED);
  ASSERT_EQ(cts_ct_send(command_), CS_SUCCEED);
  ASSERT_EQ(Drain(command_).back().rc, CS_END_RESULTS);
  const Bytes bad[] = {
      {12, 2, 2, 0, 0, 0, 0, 1},              // a sign byte of 2
      {12, 13, 0, 0, 0, 0, 0, 1},             // a scale above the precision
      {2, 0, 0, 100},                         // 100 in two digits
      {0, 0, 0, 0},                           // no precision
  };
  for (const Bytes& image : bad) {
    received.clear();
    ASSERT_EQ(cts_ct_dynamic(command_, CS_EXECUTE, id.data(), CS_NULLTERM, nullptr, CS_UNUSED),
              CS_SUCCEED);
    CS_DATAFMT format{};
    format.datatype = CS_DECIMAL_TYPE;
    Bytes copy = image;
    ASSERT_EQ(cts_ct_setparam(command_, &format, copy.data(), nullptr, nullptr), CS_SUCCEED);
    EXPECT_EQ(cts_ct_send(command_), CS_FAIL);
    EXPECT_TRUE(AnyClientMessage());
  }
  EXPECT_EQ(Read("db1.sqlite", "select count(*) from r"), "0");
}

}  // namespace
}  // namespace nds::standin::ct::testing

// The DECIMAL fix-up: the client's shortest texts into the store's form in
// the column's field, and texts that would not fit or are no number
// refused.
#include "nds/kz4cli/decimal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nds::kz4cli {
namespace {

struct DecimalCase {
  const char* fetched;
  std::size_t field;
  int scale;
  bool fits;
  const char* stored;  // the field afterwards
};

TEST(Kz4DecimalText, FetchedTextsBecomeSignedZeroFilledAndScaled) {
  const DecimalCase cases[] = {
      {"12.5", 9, 2, true, "+00012.50"},
      {"-3", 9, 2, true, "-00003.00"},
      {"4,25", 9, 2, true, "+00004.25"},
      {"1.999", 9, 2, true, "+00001.99"},   // surplus places dropped
      {"-0.05", 15, 2, true, "-00000000000.05"},
      {"7", 5, 0, true, "+007."},
      {"-9999999999.99", 15, 2, true, "-09999999999.99"},
      // Padded to the scale, "1234567.5" needs 11 bytes: it does not fit.
      {"1234567.5", 10, 2, false, "1234567.5"},
      {"99999.5", 8, 2, false, "99999.5"},
      // An exponent moves the point; a text that is no number is refused,
      // never read as the digits before what it cannot read.
      {"1.2345678901234568e+20", 34, 10, true, "+0123456789012345680000.0000000000"},
      {"-5E-3", 9, 2, true, "-00000.00"},
      {"1.5e+2", 9, 2, true, "+00150.00"},
      {"2.5E1", 6, 0, true, "+0025."},
      {"1e+30", 9, 2, false, "1e+30"},
      {"1.5e", 9, 2, false, "1.5e"},
      {"12a", 9, 2, false, "12a"},
      {"", 9, 2, false, ""},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(c.fetched);
    std::string field(c.field, '\0');
    const std::string fetched = c.fetched;
    field.replace(0, fetched.size(), fetched);
    const bool fits = FixDecimalText(
        {reinterpret_cast<uint8_t*>(field.data()), field.size()}, fetched.size(), c.scale);
    EXPECT_EQ(fits, c.fits);
    if (c.fits) {
      EXPECT_EQ(field, c.stored);
    } else {
      EXPECT_EQ(field.substr(0, fetched.size()), c.stored);
    }
  }
}

TEST(Kz4DecimalText, AFullFieldIsLeftAsFetched) {
  std::string field = "+00012.50";
  EXPECT_TRUE(FixDecimalText({reinterpret_cast<uint8_t*>(field.data()), field.size()},
                             field.size(), 2));
  EXPECT_EQ(field, "+00012.50");
}

}  // namespace
}  // namespace nds::kz4cli

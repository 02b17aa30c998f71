/*
 * Holds the error and warning tables to the layout return_codes.h promises: 269 named rows in
 * strictly ascending code order closed by an empty row, texts whose blanks are part of their
 * wording, and lookups that fall back to the stand-apart rows.
 */
#include "spi/return_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string_view>

namespace {

TEST(MdsErrTable, HoldsTheCodesInAscendingOrderAndEndsWithAnEmptyRow) {
  std::set<std::string_view> names;
  for (int i = 0; i < 269; ++i) {
    const MDS_ERR_ROW& row = MdsErr[i];
    ASSERT_NE(row.name, nullptr) << "row " << i;
    ASSERT_NE(row.text, nullptr) << "row " << i;
    if (i > 0) {
      // Strictly less, so codes are also unique and Find's first match is the only one.
      EXPECT_LT(MdsErr[i - 1].code, row.code) << row.name;
    }
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(std::string_view(row.name).starts_with("MDS_RET_")) << row.name;
    EXPECT_FALSE(std::string_view(row.text).empty()) << row.name;
    // 304 must stay out because the Lookup test uses it as a code in no row.
    EXPECT_NE(row.code, 304);
    EXPECT_NE(row.code, 1061);
  }
  EXPECT_EQ(MdsErr[0].code, -1);
  EXPECT_EQ(MdsErr[268].code, 9999);
  // The end row has code 0 like MDS_RET_OK; FindErrRow(0) answers the OK row only because that row
  // comes first.
  EXPECT_EQ(MdsErr[269].code, 0);
  EXPECT_EQ(MdsErr[269].name, nullptr);
  EXPECT_EQ(MdsErr[269].text, nullptr);
}

TEST(MdsErrTable, TextsKeepTheirBlanks) {
  const struct {
    int32_t code;
    std::string_view text;
  } cases[] = {
      {42, "Must be in  range 1..1024"},
      {314, "LOB Control Action invalid "},
      {321, "CTS ZLIB deflate init "},
      {322, "CTS ZLIB deflate proc "},
      {323, "CTS ZLIB deflate term "},
      {324, "CTS ZLIB inflate init "},
      {325, "CTS ZLIB inflate proc "},
      {326, "CTS ZLIB inflate term "},
      {400, "Convert Action invalid "},
  };
  // The listed texts keep their doubled or trailing blanks, so trimming them fails here.
  for (const auto& c : cases) EXPECT_EQ(spi::FindErrRow(c.code).text, c.text) << c.code;

  // No other text starts or ends with a blank or holds two in a row.
  for (int i = 0; i < 269; ++i) {
    const std::string_view t = MdsErr[i].text;
    const int32_t code = MdsErr[i].code;
    if (code == 42 || code == 314 || code == 400 || (code >= 321 && code <= 326)) continue;
    // The cast keeps negative char values away from isspace, where they are undefined.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(t.front()))) << code;
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(t.back()))) << code;
    EXPECT_EQ(t.find("  "), std::string_view::npos) << code;
  }
}

TEST(MdsErrTable, EnumMatchesTheRows) {
  EXPECT_STREQ(spi::FindErrRow(MDS_RET_SSM_DBFCSRC).name, "MDS_RET_SSM_DBFCSRC");
  EXPECT_EQ(MDS_RET_SSM_DBFCSRC, 1071);
  EXPECT_EQ(MDS_RET_SRV_NSUP, 9999);
  EXPECT_EQ(MDS_RET_OK, 0);
}

TEST(MdsWarnTable, HoldsEightReasonsAndAnEndRow) {
  const int32_t codes[] = {1, 2, 3, 400, 401, 402, 403, 480};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MdsWarn[i].code, codes[i]);
  EXPECT_EQ(MdsWarn[8].code, 0);
  EXPECT_EQ(MdsWarn[8].name, nullptr);
}

TEST(Lookup, UnknownCodesAnswerTheStandApartRows) {
  EXPECT_EQ(spi::FindErrRow(304).code, MDS_RET_UNKNOWN);
  EXPECT_EQ(spi::FindErrRow(-2).code, MDS_RET_UNKNOWN);
  EXPECT_EQ(spi::FindErrRow(0).code, MDS_RET_OK);  // the end row never answers
  // In MdsWarn, 0 hits only the end row, whose null name makes Find report not found.
  EXPECT_EQ(spi::FindWarnRow(0).code, MDS_RET_WARN_UNKNOWN);
  EXPECT_EQ(spi::FindWarnRow(404).code, MDS_RET_WARN_UNKNOWN);
  EXPECT_STREQ(spi::FindWarnRow(-5).text, "WCode not in MdsWarn");
}

}  // namespace

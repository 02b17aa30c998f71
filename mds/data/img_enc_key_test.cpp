#include "mds/data/img_enc_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mds/registry/adt_attributes.h"
#include "mds/registry/ds_registry.h"
#include "mds/testing/key_row.h"
#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using mds::testing::KeyRow;
using spi::testing::DetailOf;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kSigned = MDS_NDT_SIGNED;
constexpr uint32_t kTwoByte = MDS_COLOPT_DOUBLED;

// A column of `adt` in its own category.
MDS_INP_TCOL Col(uint8_t adt, int32_t len, uint32_t options = 0, int16_t p = 0, int16_t s = 0) {
  return mds::testing::TypedColumn(mds::AdtCategory(adt), adt, len, options, p, s);
}

template <typename T>
Bytes HostBytes(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

// One column of every kind of key, through the layout the store gives its
// type: the image its value becomes.
TEST(ImgEncKey, EveryKindOfColumn) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::function<void(KeyRow&)> set;
    Bytes want;
  };
  const Case cases[] = {
      {"INTEGER 1", Col(3, 4, kSigned), [](KeyRow& r) { r.SetNumber<int32_t>(0, 1); },
       {0x80, 0, 0, 1}},
      {"unsigned SMALLINT 258", Col(2, 2), [](KeyRow& r) { r.SetNumber<uint16_t>(0, 258); },
       {0x01, 0x02}},
      {"BIGINT -2", Col(4, 8, kSigned), [](KeyRow& r) { r.SetNumber<int64_t>(0, -2); },
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"IEEE FLOAT 1.0", Col(11, 4), [](KeyRow& r) { r.SetNumber(0, 1.0f); },
       {0xBF, 0x80, 0, 0}},
      {"IEEE DOUBLE -2.0", Col(12, 8), [](KeyRow& r) { r.SetNumber(0, -2.0); },
       {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"T840 FLOAT 1.0", Col(13, 4), [](KeyRow& r) { r.SetNumber<uint32_t>(0, 0x41100000); },
       {0xBF, 0x80, 0, 0}},
      {"T840 DOUBLE 1.0", Col(14, 8),
       [](KeyRow& r) { r.SetNumber<uint64_t>(0, 0x4110000000000000); },
       {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"NUMBER(5) 1.5: a 6-byte slot", Col(25, 22, 0, 5),
       [](KeyRow& r) { r.Set(0, Bytes{0x03, 0xC1, 0x02, 0x33}); },
       {0xC1, 0x02, 0x33, 1, 1, 0}},
      {"FLOAT(10) -1", Col(24, 22, 0, 10),
       [](KeyRow& r) { r.Set(0, Bytes{0x03, 0x3E, 0x64, 0x66}); },
       {0x3E, 0x64, 0x66, 101, 101, 101, 101, 101, 0}},
      {"MONEY 1", Col(27, 8), [](KeyRow& r) { r.Set(0, Cat({HostBytes(0), HostBytes(1u)})); },
       {0x80, 0, 0, 0, 0, 0, 0, 1}},
      {"SMALLMONEY -2", Col(31, 4), [](KeyRow& r) { r.SetNumber<int32_t>(0, -2); },
       {0x7F, 0xFF, 0xFF, 0xFE}},
      {"BOOLEAN", Col(51, 1), [](KeyRow& r) { r.Set(0, Bytes{1}); }, {1}},
      {"CHAR(3)", Col(111, 3), [](KeyRow& r) { r.Set(0, Text("abc")); }, {'a', 'b', 'c'}},
      {"time stamp bytes (ADT 57)", Col(57, 7),
       [](KeyRow& r) { r.Set(0, Bytes{120, 124, 5, 17, 12, 1, 1}); },
       {120, 124, 5, 17, 12, 1, 1}},
      {"TIMESTAMP WITH TIME ZONE", Col(58, 13),
       [](KeyRow& r) { r.Set(0, Bytes{120, 124, 5, 17, 12, 1, 1, 0, 0, 0, 0, 22, 75}); },
       {120, 124, 5, 17, 12, 1, 1, 0, 0, 0, 0, 20, 60}},
      {"DATE 2024-02-29", Col(66, 6),
       [](KeyRow& r) {
         r.Set(0, Cat({HostBytes<int16_t>(2024), HostBytes<uint16_t>(2), HostBytes<uint16_t>(29)}));
       },
       {0x87, 0xE8, 0, 2, 0, 29}},
      {"NCHAR(3) 'a\u00e9' padded", Col(121, 3, kTwoByte),
       [](KeyRow& r) { r.SetNational(0, u"a\u00e9"); }, {'a', 0xC3, 0xA9, ' '}},
      {"NVARCHAR(4) 'ab'", Col(141, 4, kTwoByte), [](KeyRow& r) { r.SetNational(0, u"ab"); },
       {'a', 'b', 0, 0, 0, 0, 0, 0, 2}},
      {"VARCHAR(10) 'abc' in an 18-byte slot", Col(131, 10),
       [](KeyRow& r) { r.SetText(0, "abc"); },
       Cat({Text("abc"), Bytes(5, 0), Bytes{3}, Bytes(9, 0)})},
      {"VARBINARY(8)", Col(126, 8), [](KeyRow& r) { r.SetVarying(0, Bytes{0x00, 0xFF}); },
       {0x00, 0xFF, 0, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({c.col}, {1});
    ASSERT_EQ(row.setupError(), "");
    c.set(row);
    MDS_FEEDBACK fb = spi::testing::StaleFeedback();
    ASSERT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(fb.RCode, MDS_RET_OK);
    EXPECT_EQ(row.Image(), c.want);
    EXPECT_EQ(row.BeyondKey(), Bytes(8, 0xEE));
  }
}

TEST(ImgEncKey, NullableIntegerFlagByte) {
  KeyRow row({Col(3, 4, kNull | kSigned)}, {1});
  ASSERT_EQ(row.setupError(), "");
  row.SetNull(0);
  EXPECT_EQ(row.EncodedImage(), (Bytes{0xFF, 0, 0, 0, 0}));
  row.SetNumber<int32_t>(0, 1);
  EXPECT_EQ(row.EncodedImage(), (Bytes{0x00, 0x80, 0, 0, 1}));
  row.SetNumber<int32_t>(0, -1);
  EXPECT_EQ(row.EncodedImage(), (Bytes{0x00, 0x7F, 0xFF, 0xFF, 0xFF}));
}

TEST(ImgEncKey, GroupedStringsInTheirSlot) {
  struct Case {
    std::string value;
    Bytes want;  // in a VARCHAR(16): a 18-byte slot
  };
  const Case cases[] = {
      {"", Cat({Bytes{8}, Bytes(17, 0)})},
      {"abcdefgh", Cat({Text("abcdefgh"), Bytes{8}, Bytes(9, 0)})},
      {"abcdefghi", Cat({Text("abcdefgh"), Bytes{0xFF}, Text("i"), Bytes(7, 0), Bytes{1}})},
      {"abcdefghij", Cat({Text("abcdefgh"), Bytes{0xFF}, Text("ij"), Bytes(6, 0), Bytes{2}})},
  };
  KeyRow row({Col(131, 16)}, {1});
  ASSERT_EQ(row.setupError(), "");
  for (const Case& c : cases) {
    row.SetText(0, c.value);
    EXPECT_EQ(row.EncodedImage(), c.want) << '"' << c.value << '"';
  }
}

// A null takes its flag and the first element's length (a grouped string
// 8) in zero bytes; the next column follows at once.
TEST(ImgEncKey, NullColumnsAndTheColumnAfter) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::size_t nullBytes;
  };
  const Case cases[] = {
      {"INTEGER", Col(3, 4, kNull | kSigned), 4},
      {"VARCHAR(20)", Col(131, 20, kNull), 8},
      {"NVARCHAR(8): its conversion's length", Col(141, 8, kNull | kTwoByte), 16},
      {"NCHAR(3)", Col(121, 3, kNull | kTwoByte), 6},
      {"T840 DOUBLE", Col(14, 8, kNull), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({c.col, Col(2, 2)}, {1, 2});
    ASSERT_EQ(row.setupError(), "");
    row.SetNull(0);
    row.SetNumber<uint16_t>(1, 0x1234);
    EXPECT_EQ(row.EncodedImage(), Cat({Bytes{0xFF}, Bytes(c.nullBytes, 0), Bytes{0x12, 0x34}}));
  }
}

// Two-column keys (nullable text, then integer) order as their values:
// the text first, a null after every text, the integer where texts tie.
TEST(ImgEncKey, TwoColumnImagesKeepRowOrder) {
  struct Row {
    const char* text;  // null when the column is null
    int32_t n;
  };
  const Row ascending[] = {{"", 5},         {"a", -3},      {"a", 7},       {"ab", -100},
                           {"abcdefgh", 0}, {"abcdefghi", 0}, {"b", 0},     {nullptr, -1},
                           {nullptr, 2}};
  KeyRow row({Col(131, 12, kNull), Col(3, 4, kSigned)}, {1, 2});
  ASSERT_EQ(row.setupError(), "");
  Bytes previous;
  for (const Row& r : ascending) {
    if (r.text == nullptr) {
      row.SetNull(0);
    } else {
      row.SetText(0, r.text);
    }
    row.SetNumber(1, r.n);
    const Bytes image = row.EncodedImage();
    EXPECT_LT(previous, image) << (r.text ? r.text : "null") << ", " << r.n;
    previous = image;
  }
}

// A key image ends where its key length does: reached exactly it is built,
// passed by one byte it answers 450 and nothing lands past the buffer.
TEST(ImgEncKey, KeyLengthReachedAndPassed) {
  struct Case {
    const char* label;
    std::vector<MDS_INP_TCOL> cols;
    uint16_t fits;  // the image's length
    const char* passedDetail;
  };
  const Case cases[] = {
      {"INTEGER", {Col(3, 4, kSigned)}, 4, "I[-1]D[0]L[4]M[3]"},
      {"nullable INTEGER: the flag byte counts", {Col(3, 4, kSigned | kNull)}, 5,
       "I[-1]D[0]L[5]M[4]"},
      {"INTEGER, VARCHAR(8)", {Col(3, 4, kSigned), Col(131, 8)}, 13, "I[-1]D[1]L[13]M[12]"},
      {"NUMBER(5)", {Col(25, 22, 0, 5)}, 6, "I[-1]D[0]L[6]M[5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<int16_t> seq;
    for (std::size_t i = 0; i < c.cols.size(); ++i) seq.push_back(static_cast<int16_t>(i + 1));
    KeyRow row(c.cols, seq);
    ASSERT_EQ(row.setupError(), "");
    row.SetNumber<int32_t>(0, 7);
    if (c.cols.size() > 1) row.SetText(1, "x");
    if (c.cols[0].mdsAdt == 25) row.Set(0, Bytes{0x02, 0xC1, 0x08});

    row.SetKeyLength(c.fits);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(row.entry().imageLength, c.fits);

    row.SetKeyLength(static_cast<uint16_t>(c.fits - 1));
    EXPECT_EQ(row.Encode(&fb), MDS_RET_IMGENCMAXROW);
    EXPECT_EQ(DetailOf(fb), c.passedDetail);
    EXPECT_EQ(row.entry().imageLength, 0);
    EXPECT_EQ(row.BeyondKey(), Bytes(8, 0xEE));
  }
}

// National text becomes UTF-8: each CJK character 3 bytes where the key
// length counts 2. A CJK key fits while its UTF-8 does.
TEST(ImgEncKey, CjkNationalKeysAtTheLimit) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::u16string fits;
    std::u16string passes;
    uint16_t keyLength;
  };
  const Case cases[] = {
      // NCHAR(8): 16 key bytes; 4 CJK characters and 4 blanks take 16, 5
      // and 3 take 18.
      {"NCHAR(8)", Col(121, 8, kTwoByte), u"\u4e00\u4e8c\u4e09\u56db",
       u"\u4e00\u4e8c\u4e09\u56db\u4e94", 16},
      // NVARCHAR(8): 18 bytes grouped, 24 as rounded; 5 CJK characters
      // (15 bytes, grouped 18) fit, 6 (18 bytes, grouped 27) do not.
      {"NVARCHAR(8)", Col(141, 8, kTwoByte), u"\u4e00\u4e8c\u4e09\u56db\u4e94",
       u"\u4e00\u4e8c\u4e09\u56db\u4e94\u516d", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({c.col}, {1}, /*index=*/false);
    ASSERT_EQ(row.setupError(), "");
    EXPECT_EQ(row.keyLength(), c.keyLength);
    row.SetNational(0, c.fits);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
    row.SetNational(0, c.passes);
    EXPECT_EQ(row.Encode(&fb), MDS_RET_IMGENCMAXROW);
    EXPECT_EQ(row.BeyondKey(), Bytes(8, 0xEE));
  }
}

// The UTF-8 of a national column takes the bytes it has, shorter or longer
// than the column's two-byte length; the next column starts after them.
TEST(ImgEncKey, NationalTextTakesItsUtf8Bytes) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::u16string text;
    Bytes want;  // then the integer 80 00 00 07
  };
  const Case cases[] = {
      {"NCHAR(2), shorter", Col(121, 2, kTwoByte), u"\u00e9a", {0xC3, 0xA9, 'a'}},
      {"NCHAR(2), longer", Col(121, 2, kTwoByte), u"\u4e00\u4e8c",
       {0xE4, 0xB8, 0x80, 0xE4, 0xBA, 0x8C}},
      {"NCHAR(2), a surrogate pair", Col(121, 2, kTwoByte), u"\U0001F600",
       {0xF0, 0x9F, 0x98, 0x80}},
      // The grouped form of the 12 UTF-8 bytes, not of the 8 bytes the
      // column holds.
      {"NVARCHAR(4), longer", Col(141, 4, kTwoByte), u"\u4e00\u4e8c\u4e09\u56db",
       {0xE4, 0xB8, 0x80, 0xE4, 0xBA, 0x8C, 0xE4, 0xB8, 0xFF, 0x89, 0xE5, 0x9B, 0x9B, 0, 0, 0, 0,
        4}},
      {"NVARCHAR(4), shorter", Col(141, 4, kTwoByte), u"ab", {'a', 'b', 0, 0, 0, 0, 0, 0, 2}},
      {"NVARCHAR(4), empty", Col(141, 4, kTwoByte), u"", {8}},
      {"NVARCHAR(4), an unpaired surrogate at the end", Col(141, 4, kTwoByte), u"a\xD800",
       {'a', 0xED, 0xA0, 0x80, 0, 0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({c.col, Col(3, 4, kSigned)}, {1, 2});
    ASSERT_EQ(row.setupError(), "");
    row.SetKeyLength(32);
    row.SetNational(0, c.text);
    row.SetNumber<int32_t>(1, 7);
    EXPECT_EQ(row.EncodedImage(), Cat({c.want, Bytes{0x80, 0, 0, 7}}));
  }
}

// A number form whose value is longer than its element holds answers 450:
// a cut value would be another number's key.
TEST(ImgEncKey, NumberLongerThanItsElement) {
  KeyRow row({Col(25, 22, 0, 5)}, {1});  // 6-byte slot: exponent and 4 more bytes
  ASSERT_EQ(row.setupError(), "");
  row.Set(0, Bytes{0x05, 0xC3, 0x02, 0x03, 0x04, 0x66});
  EXPECT_EQ(row.EncodedImage(), (Bytes{0xC3, 0x02, 0x03, 0x04, 0x66, 0}));
  row.Set(0, Bytes{0x06, 0xC3, 0x02, 0x03, 0x04, 0x05, 0x06});
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(row.Encode(&fb), MDS_RET_IMGENCMAXROW);
  EXPECT_EQ(DetailOf(fb), "I[-1]D[0]L[7]M[6]");  // the element ends at 6
  row.Set(0, Bytes{0x00, 0xC1});
  EXPECT_EQ(row.Encode(&fb), MDS_RET_IMGENCMAXROW);
}

TEST(ImgEncKey, VaryingValueLongerThanItsColumn) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    uint16_t length;
    const char* detail;
  };
  const Case cases[] = {
      {"VARCHAR(10)", Col(131, 10), 11, "I[-1]D[0]L[11]M[10]"},
      {"VARCHAR(10) past its grouped slot", Col(131, 10), 17, "I[-1]D[0]L[17]M[10]"},
      {"NVARCHAR(4): 9 bytes", Col(141, 4, kTwoByte), 9, "I[-1]D[0]L[9]M[8]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({c.col}, {1});
    ASSERT_EQ(row.setupError(), "");
    row.SetVarying(0, Bytes(c.length, 'x'));
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(row.Encode(&fb), MDS_RET_SESVARYLEN);
    EXPECT_EQ(DetailOf(fb), c.detail);
  }
}

// Elements the builder cannot follow answer 10 with the element's place.
TEST(ImgEncKey, DamagedElements) {
  struct Case {
    const char* label;
    std::function<void(MDS_KEY_ENTRY&)> damage;
    const char* detail;
  };
  // T840 FLOAT (a conversion, then its IEEE form), then INTEGER.
  const Case cases[] = {
      {"column past the row", [](MDS_KEY_ENTRY& e) { e.elements[1].elem.colIndex = 9; },
       "KEY_ELEM[1]"},
      {"integer of 3 bytes", [](MDS_KEY_ENTRY& e) { e.elements[2].elem.length = 3; },
       "KEY_ELEM[2]"},
      {"kind 0 after a conversion", [](MDS_KEY_ENTRY& e) { e.elements[1].elem.kind = 0; },
       "KEY_ELEM[1]"},
      {"reads a conversion that was not made",
       [](MDS_KEY_ENTRY& e) { e.elements[2].elem.flags |= MDS_KEF_PREVIOUS; }, "KEY_ELEM[2]"},
      {"a conversion nobody reads", [](MDS_KEY_ENTRY& e) { e.cntElem = 1; }, "KEY_ELEM[1]"},
      {"an IEEE form of another width than its conversion",
       [](MDS_KEY_ENTRY& e) { e.elements[1].elem.length = 8; }, "KEY_ELEM[1]"},
      {"no input", [](MDS_KEY_ENTRY& e) { e.elements[0].input = nullptr; }, "KEY_ELEM[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KeyRow row({Col(13, 4), Col(3, 4)}, {1, 2});
    ASSERT_EQ(row.setupError(), "");
    c.damage(row.entry());
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(row.Encode(&fb), MDS_RET_IVL_REF);
    EXPECT_EQ(DetailOf(fb), c.detail);
    EXPECT_EQ(row.entry().imageLength, 0);
  }
}

TEST(ImgEncKey, Refusals) {
  KeyRow row({Col(3, 4)}, {1});
  ASSERT_EQ(row.setupError(), "");
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_ImgEncKey(nullptr, row.cols(), row.colCount(), &row.work(), nullptr, &fb),
            MDS_RET_IVL_REF);
  EXPECT_EQ(DetailOf(fb), "MDS_KEY_ENTRY");
  EXPECT_EQ(Mds_ImgEncKey(nullptr, nullptr, 0, &row.work(), &row.entry(), &fb), MDS_RET_IVL_REF);
  EXPECT_EQ(Mds_ImgEncKey(nullptr, row.cols(), row.colCount(), &row.work(), &row.entry(), nullptr),
            MDS_RET_IVL_EHR);
}

// A null decimal (decimal text, the KZ4 sources' DECIMAL among them, and
// the Morvane, packed and numeric forms, and the Morvane date-times and
// intervals) takes its flag and the zero bytes of its number form: its
// share of the key length. Its first element's length is its input's: the
// P + 2 bytes of a text would run past the key (450) and shift the column
// after it.
TEST(ImgEncKey, NullDecimalsTakeTheirShareOfTheKey) {
  struct Case {
    const char* label;
    MDS_INP_TCOL col;
    std::size_t nullBytes;  // (P + 2) / 2 + 3, at most 22
  };
  const Case cases[] = {
      {"ZONED DECIMAL(9,2)", Col(22, 11, kNull, 9, 2), 8},
      {"ZONED DECIMAL(31,0)", Col(22, 33, kNull, 31, 0), 19},
      {"Morvane DECIMAL(9,2)", Col(32, 12, kNull, 9, 2), 8},
      {"Morvane MONEY(5)", Col(33, 10, kNull, 5, 0), 6},
      {"packed DECIMAL(9,2)", Col(21, 5, kNull, 9, 2), 8},
      {"SQL Server NUMERIC(9,2)", Col(29, 19, kNull, 9, 2), 8},
      {"Sybase NUMERIC(9,2)", Col(26, 7, kNull, 9, 2), 8},
      {"Morvane DATETIME YEAR TO SECOND", Col(65, 24, kNull, 0x0A, 0), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // Alone: the key is as long as the flag and the number form.
      KeyRow row({c.col}, {1});
      ASSERT_EQ(row.setupError(), "");
      row.SetNull(0);
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      ASSERT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
      EXPECT_EQ(row.Image(), Cat({Bytes{0xFF}, Bytes(c.nullBytes, 0)}));
      EXPECT_EQ(row.BeyondKey(), Bytes(8, 0xEE));
    }
    KeyRow row({c.col, Col(2, 2)}, {1, 2});
    ASSERT_EQ(row.setupError(), "");
    row.SetNull(0);
    row.SetNumber<uint16_t>(1, 0x1234);
    EXPECT_EQ(row.EncodedImage(), Cat({Bytes{0xFF}, Bytes(c.nullBytes, 0), Bytes{0x12, 0x34}}));
  }
}

// A Morvane date-time or interval value (ADT 65, 88, 89) is its 16-bit
// qualifier and then the Morvane decimal structure: the key
// is the structure's number, the qualifier skipped. Values order as they
// compare, negative intervals included, and no two share an image.
TEST(ImgEncKey, MorvaneDateTimesAndIntervals) {
  // qualifier, exponent, sign (1 non-negative), base-100 digits
  auto value = [](uint16_t qualifier, int16_t exponent, int16_t sign, Bytes digits) {
    return Cat({HostBytes(qualifier), HostBytes(exponent), HostBytes(sign),
                HostBytes<int16_t>(static_cast<int16_t>(digits.size())), digits});
  };
  {
    // DATETIME YEAR TO SECOND 2024-06-30 13:45:10.
    KeyRow row({Col(65, 24, 0, 0x0A, 0)}, {1});
    ASSERT_EQ(row.setupError(), "");
    row.Set(0, value(0x0E0A, 7, 1, {20, 24, 6, 30, 13, 45, 10}));
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    ASSERT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
    const Bytes image = row.Image();
    ASSERT_GE(image.size(), 8u);
    // 20240630134510 as a number form: exponent 0xC1 + 6, digits + 1.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0xC7, 21, 25, 7, 31, 14, 46, 11}));
  }
  {
    // INTERVAL YEAR(4) TO MONTH, ascending.
    const std::vector<std::pair<const char*, Bytes>> ascending = {
        {"-3-11", value(0x0602, 6, 0, {3, 11})}, {"-1-00", value(0x0602, 6, 0, {1})},
        {"-0-01", value(0x0602, 5, 0, {1})},     {"0", value(0x0602, -64, 1, {})},
        {"+0-01", value(0x0602, 5, 1, {1})},     {"+1-00", value(0x0602, 6, 1, {1})},
        {"+3-11", value(0x0602, 6, 1, {3, 11})},
    };
    KeyRow row({Col(88, 24, 0, 0x02, 0x40)}, {1});
    ASSERT_EQ(row.setupError(), "");
    Bytes previous;
    for (const auto& [label, bytes] : ascending) {
      SCOPED_TRACE(label);
      row.Set(0, bytes);
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      ASSERT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
      const Bytes image = row.Image();
      EXPECT_LT(previous, image);
      previous = image;
    }
  }
  {
    // INTERVAL DAY(3) TO SECOND: -12 days 05:06:07 below 12 days 05:06:07
    // below 12 days 05:06:08.
    KeyRow row({Col(89, 24, 0, 0x4A, 0x30)}, {1});
    ASSERT_EQ(row.setupError(), "");
    std::vector<Bytes> images;
    for (const Bytes& v : {value(0x094A, 4, 0, {12, 5, 6, 7}), value(0x094A, 4, 1, {12, 5, 6, 7}),
                           value(0x094A, 4, 1, {12, 5, 6, 8})}) {
      row.Set(0, v);
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      ASSERT_EQ(row.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
      images.push_back(row.Image());
    }
    ASSERT_EQ(images.size(), 3u);
    EXPECT_LT(images[0], images[1]);
    EXPECT_LT(images[1], images[2]);
  }
}

// 123.45, -123.45 and 0 in every decimal format of precision 5 and scale
// 2: one number form each, in a 6-byte slot.
TEST(ImgEncKey, DecimalsOfEveryFormatGiveOneImage) {
  struct Format {
    const char* label;
    MDS_INP_TCOL col;
    Bytes positive, negative, zero;
  };
  auto mss = [](uint8_t sign, uint16_t magnitude) {
    Bytes b = {5, 2, sign};
    Bytes m(16, 0);
    std::memcpy(m.data(), &magnitude, 2);
    return Cat({b, m});
  };
  const Format formats[] = {
      {"packed", Col(21, 3, 0, 5, 2), {0x12, 0x34, 0x5C}, {0x12, 0x34, 0x5D}, {0, 0, 0x0C}},
      {"decimal text", Col(22, 7, 0, 5, 2), Text("+123.45"), Text("-123.45"), Text("+000.00")},
      {"Sybase numeric", Col(26, 6, 0, 5, 2), {5, 2, 0, 0, 0x30, 0x39}, {5, 2, 1, 0, 0x30, 0x39},
       {5, 2, 0, 0, 0, 0}},
      {"SQL Server numeric", Col(29, 19, 0, 5, 2), mss(1, 12345), mss(0, 12345), mss(1, 0)},
      {"Morvane DECIMAL", Col(32, 22, 0, 5, 2), {2, 0, 1, 0, 3, 0, 1, 23, 45},
       {2, 0, 0, 0, 3, 0, 1, 23, 45}, {0xC0, 0xFF, 1, 0, 0, 0}},
      {"Morvane MONEY", Col(33, 22, 0, 5, 2), {2, 0, 1, 0, 3, 0, 1, 23, 45},
       {2, 0, 0, 0, 3, 0, 1, 23, 45}, {0xC0, 0xFF, 1, 0, 0, 0}},
  };
  const Bytes positive = {0xC2, 0x02, 0x18, 0x2E, 1, 0};
  const Bytes negative = {0x3D, 0x64, 0x4E, 0x38, 0x66, 0};
  const Bytes zero = {0x80, 1, 1, 1, 1, 0};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.label);
    KeyRow row({f.col}, {1});
    ASSERT_EQ(row.setupError(), "");
    row.Set(0, f.positive);
    EXPECT_EQ(row.EncodedImage(), positive);
    row.Set(0, f.negative);
    EXPECT_EQ(row.EncodedImage(), negative);
    row.Set(0, f.zero);
    EXPECT_EQ(row.EncodedImage(), zero);
  }
}

TEST(ImgEncKey, PackedDecimalsKeepOrder) {
  const std::vector<std::pair<const char*, Bytes>> ascending = {
      {"-999.99", {0x99, 0x99, 0x9D}}, {"-123.45", {0x12, 0x34, 0x5D}},
      {"-1.00", {0x00, 0x10, 0x0D}},   {"-0.01", {0x00, 0x00, 0x1D}},
      {"0", {0x00, 0x00, 0x0C}},       {"0.01", {0x00, 0x00, 0x1C}},
      {"1.00", {0x00, 0x10, 0x0C}},    {"1.01", {0x00, 0x10, 0x1C}},
      {"123.45", {0x12, 0x34, 0x5C}},  {"999.99", {0x99, 0x99, 0x9C}},
  };
  KeyRow row({Col(21, 3, kNull, 5, 2), Col(3, 4, kSigned)}, {1, 2});
  ASSERT_EQ(row.setupError(), "");
  row.SetNumber<int32_t>(1, 0);
  Bytes previous;
  for (const auto& [label, packed] : ascending) {
    row.Set(0, packed);
    const Bytes image = row.EncodedImage();
    EXPECT_LT(previous, image) << label;
    previous = image;
  }
}

// A decimal whose number form would lose digits answers 450, not a cut
// image another value shares; a reader's refusal passes through.
TEST(ImgEncKey, DecimalsThatCannotBeKeys) {
  KeyRow wide({Col(21, 21, 0, 41)}, {1});  // 41 digits: up to 21 base-100 digits
  ASSERT_EQ(wide.setupError(), "");
  Bytes digits(20, 0x11);
  wide.Set(0, Cat({digits, Bytes{0x1C}}));  // 41 ones
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(wide.Encode(&fb), MDS_RET_IMGENCMAXROW);
  EXPECT_EQ(fb.WCode, 0);
  wide.Set(0, Cat({Bytes(19, 0x11), Bytes{0x10, 0x0C}}));  // ends in 00: 20 base-100 digits
  EXPECT_EQ(wide.Encode(&fb), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(wide.entry().imageLength, 22);

  KeyRow packed({Col(21, 3, 0, 5, 2)}, {1});
  ASSERT_EQ(packed.setupError(), "");
  packed.Set(0, Bytes{0x12, 0x3A, 0x5C});
  EXPECT_EQ(packed.Encode(&fb), MDS_RET_IMGSDSTRVAL);
  EXPECT_THAT(fb.MdsTxt, ::testing::HasSubstr("443"));
}

}  // namespace

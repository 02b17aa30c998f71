/*
 * Tests the five whole-text conversion services through a fixture that owns one vector, one
 * feedback record and one reusable request. Each helper points the request at a cached converter,
 * sets source and target with limits exactly behind the length and the capacity, runs the service,
 * leaves the return code in `rc_` and returns the target trimmed to the result length. The tests
 * cover round trips across character sets, termination, how the pivot services advance the
 * request, reports of bad input, targets that are too small, the length bounds and refused
 * requests. After the UTF-8 services, several tests check that no converter stays open on the
 * vector's UTF-8 character set.
 */
#include "spi/icu_convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "spi/charset_table.h"
#include "spi/feedback_testing.h"
#include "spi/icu_charset.h"

namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

using Service = int32_t (*)(MDS_SPI_DSC*, MDS_SPI_ICPC*, MDS_FEEDBACK*);

// UTF-16 text to UTF-8 through ICU, used for expected values. Each UTF-16 unit needs at most three
// bytes and a surrogate pair four, so four bytes per unit plus one is always enough room. The
// error code is not checked; `n` gives the length written.
std::string Utf8Of(std::u16string_view text) {
  std::string out(4 * text.size() + 1, '\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
              static_cast<int32_t>(text.size()), &err);
  out.resize(n);
  return out;
}

class IcuConvertTest : public ::testing::Test {
 protected:
  // Id words go first, or the services refuse the vector and the request. The UTF-8 character set
  // stored in `dsc_.pCsUtf8` is what the UTF-8 services need (see the last test).
  IcuConvertTest() {
    dsc_.FMTID = MDS_SPI_DSC_FMTID;
    req_.FMTID = MDS_SPI_ICPC_FMTID;
    EXPECT_EQ(Spi_Icu_OpenCharset(&dsc_, "UTF-8", &dsc_.pCsUtf8, &fb_, 0), MDS_RET_OK);
  }
  // Closes every converter opened through `Cvt`; the character-set records are not closed, since
  // they live for the process.
  ~IcuConvertTest() override {
    for (auto& [name, h] : converters_) Spi_Icu_CloseConverter(&dsc_, h, &fb_, 0);
  }

  // One converter per character set for the whole test.
  MDS_SPI_ICVT* Cvt(const char* charset) {
    // `operator[]` inserts a null entry on first use, so the open below writes the handle straight
    // into the map, and later calls return the cached one.
    MDS_SPI_ICVT*& h = converters_[charset];
    if (h == nullptr) {
      MDS_SPI_ICSR* cs = nullptr;
      EXPECT_EQ(Spi_Icu_OpenCharset(&dsc_, charset, &cs, &fb_, 0), MDS_RET_OK) << charset;
      EXPECT_EQ(Spi_Icu_OpenConverter(&dsc_, cs, &h, &fb_, 0), MDS_RET_OK) << charset;
    }
    return h;
  }

  // Source and target, limits exactly behind the length and capacity.
  template <typename Unit>
  void Source(const Unit* text, std::size_t length) {
    // `SourceLen` counts units, while the limit is a byte address. A 3-unit UTF-16 source
    // therefore puts the limit 6 bytes behind `pSource`.
    req_.pSource = reinterpret_cast<const char*>(text);
    req_.SourceLen = static_cast<int32_t>(length);
    req_.pSourceLimit = req_.pSource + length * sizeof(Unit);
  }
  template <typename Unit>
  void Target(Unit* room, std::size_t capacity) {
    // Same rule for the target: `TargetCap` counts units and the limit lies `capacity *
    // sizeof(Unit)` bytes on.
    req_.pTarget = reinterpret_cast<char*>(room);
    req_.TargetCap = static_cast<int32_t>(capacity);
    req_.pTargetLimit = req_.pTarget + capacity * sizeof(Unit);
  }

  int32_t Run(Service service) { return service(&dsc_, &req_, &fb_); }

  // The five conversions; each returns the text written, the code in `rc_`.
  std::u16string MbdsToUt16(const char* cs, const std::string& bytes, std::size_t cap = 64) {
    req_.pFromCvtr = Cvt(cs);
    Source(bytes.data(), bytes.size());
    // Filled with 0xFFFF so unwritten units stand out. The clamp matters because a too-small
    // target reports the length it needs: capacity 3 and a 6-unit result leave `out` at 3 units,
    // not grown to 6.
    std::u16string out(cap, u'\xFFFF');
    Target(out.data(), cap);
    rc_ = Run(Spi_Icu_MbdsToUt16);
    out.resize(std::clamp<int32_t>(req_.ResultLen, 0, static_cast<int32_t>(cap)));
    return out;
  }
  std::string Ut16ToMbds(const char* cs, std::u16string_view text, std::size_t cap = 64) {
    req_.pToCvtr = Cvt(cs);
    Source(text.data(), text.size());
    std::string out(cap, '\xFF');
    Target(out.data(), cap);
    rc_ = Run(Spi_Icu_Ut16ToMbds);
    out.resize(std::clamp<int32_t>(req_.ResultLen, 0, static_cast<int32_t>(cap)));
    return out;
  }
  // Shared by the three pivot services; the caller sets the converters before this call.
  std::string ThroughPivot(Service service, const std::string& bytes, std::size_t cap = 64) {
    Source(bytes.data(), bytes.size());
    std::string out(cap, '\xFF');
    Target(out.data(), cap);
    rc_ = Run(service);
    // Not clamped: this relies on the pivot services keeping `ResultLen` within the capacity, as
    // the too-small test expects (4 for capacity 4).
    out.resize(req_.ResultLen);
    return out;
  }
  std::string MbdsToMbds(const char* from, const char* to, const std::string& bytes) {
    req_.pFromCvtr = Cvt(from);
    req_.pToCvtr = Cvt(to);
    return ThroughPivot(Spi_Icu_MbdsToMbds, bytes);
  }
  std::string MbdsToUt08(const char* cs, const std::string& bytes, std::size_t cap = 64) {
    req_.pFromCvtr = Cvt(cs);
    return ThroughPivot(Spi_Icu_MbdsToUt08, bytes, cap);
  }
  std::string Ut08ToMbds(const char* cs, const std::string& utf8, std::size_t cap = 64) {
    req_.pToCvtr = Cvt(cs);
    return ThroughPivot(Spi_Icu_Ut08ToMbds, utf8, cap);
  }

  // Converters open on the vector's UTF-8 character set. The pivot services open their own and
  // must close them again, so the tests expect 0.
  int32_t Utf8ConverterCount() const { return dsc_.pCsUtf8->pCsd->CvtCount; }
  std::string Text() const { return fb_.MdsTxt; }

  MDS_SPI_DSC dsc_{};
  // A valid feedback record, so the services pass their first check.
  MDS_FEEDBACK fb_ = spi::testing::NewFeedback();
  MDS_SPI_ICPC req_{};
  // -1 until a helper has run a service.
  int32_t rc_ = -1;
  std::map<std::string, MDS_SPI_ICVT*> converters_;
};

TEST_F(IcuConvertTest, ConvertsEveryWayAcrossCharacterSets) {
  struct Case {
    const char* charset;
    std::u16string text;
    std::string bytes;
  };
  // The `s` suffix keeps the embedded NULs of the UTF-16 byte forms; a plain literal would end the
  // string at the first NUL.
  const Case cases[] = {
      {"UTF-8", u"h\u00E9\u65E5", "h\xC3\xA9\xE6\x97\xA5"},
      {"UTF-16BE", u"A\u00E9", "\0A\0\xE9"s},
      {"UTF-16LE", u"A\u00E9", "A\0\xE9\0"s},
      {"ISO-8859-1", u"caf\u00E9", "caf\xE9"},
      {"windows-1252", u"\u20AC5", "\x80" "5"},
      {"Shift_JIS", u"\u65E5\u672C", "\x93\xFA\x96\x7B"},  // double-byte
      {"EUC-KR", u"\uD55C!", "\xC7\xD1!"},
  };
  // Each character set goes through all four services that have one converter. `fb_.RCode` must
  // stay OK, because the record is not cleared between runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string utf8 = Utf8Of(c.text);
    EXPECT_EQ(Ut16ToMbds(c.charset, c.text), c.bytes);
    EXPECT_EQ(rc_, MDS_RET_OK) << Text();
    EXPECT_EQ(MbdsToUt16(c.charset, c.bytes), c.text);
    EXPECT_EQ(rc_, MDS_RET_OK) << Text();
    EXPECT_EQ(MbdsToUt08(c.charset, c.bytes), utf8);
    EXPECT_EQ(rc_, MDS_RET_OK) << Text();
    EXPECT_EQ(Ut08ToMbds(c.charset, utf8), c.bytes);
    EXPECT_EQ(rc_, MDS_RET_OK) << Text();
    EXPECT_EQ(fb_.RCode, MDS_RET_OK);
  }
  // Two multi-byte character sets through the pivot; only the last outcome's code is checked.
  EXPECT_EQ(MbdsToMbds("Shift_JIS", "EUC-JP", "\x93\xFA\x96\x7B"), "\xC6\xFC\xCB\xDC");
  EXPECT_EQ(MbdsToMbds("windows-1252", "ISO-8859-1", "caf\xE9"), "caf\xE9");
  EXPECT_EQ(rc_, MDS_RET_OK);
}

// Capacity 3 for 3 characters: OK, but no unit is left for a NUL.
TEST_F(IcuConvertTest, TerminatesWholeStringTargetsOnlyWhenThereIsRoom) {
  std::u16string out = MbdsToUt16("ISO-8859-1", "abc", 3);
  EXPECT_EQ(rc_, MDS_RET_OK);
  EXPECT_EQ(req_.ResultLen, 3);
  EXPECT_EQ(out, u"abc");

  // A room of 4 units leaves one behind the 3 written, and the service puts the NUL there.
  char16_t room[4] = {u'x', u'x', u'x', u'x'};
  Target(room, 4);
  ASSERT_EQ(Run(Spi_Icu_MbdsToUt16), MDS_RET_OK);
  EXPECT_EQ(req_.ResultLen, 3);
  EXPECT_EQ(room[3], u'\0');
}

TEST_F(IcuConvertTest, PivotConversionsAdvanceTheRequestAndDoNotTerminate) {
  const std::string utf8 = "0123456789";
  // Two bytes more than the capacity given below, so `room[10]` shows whether anything is written
  // past the text.
  char room[12];
  std::fill(std::begin(room), std::end(room), '#');
  req_.pToCvtr = Cvt("ISO-8859-1");
  Source(utf8.data(), utf8.size());
  Target(room, 10);
  ASSERT_EQ(Run(Spi_Icu_Ut08ToMbds), MDS_RET_OK) << Text();
  EXPECT_EQ(req_.ResultLen, 10);
  // The pivot services move the request's source and target pointers past all 10 bytes read and
  // written.
  EXPECT_EQ(req_.pSource, utf8.data() + 10);
  EXPECT_EQ(req_.pTarget, room + 10);
  EXPECT_EQ(std::string(room, 10), utf8);
  EXPECT_EQ(room[10], '#');
  EXPECT_EQ(Utf8ConverterCount(), 0);  // its own UTF-8 converter is closed again
}

TEST_F(IcuConvertTest, StopsOnBadInputAndReportsTheOffendingUnits) {
  struct Case {
    const char* what;
    std::function<void()> run;
    int32_t code;
    uint32_t bit;
    std::vector<char16_t> units;
    std::string bytes;
    int32_t written;
  };
  // `written` is the result length at the stop. It is 0 where ICU still holds the converted units
  // in the pivot, and `units` or `bytes` is what ICU reports as not convertible on the UTF-16 or
  // the byte side.
  const Case cases[] = {
      {"byte Shift_JIS lacks", [this] { MbdsToUt16("Shift_JIS", "a\x80z"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_INVALID_CHAR, {}, "\x80", 1},
      {"same byte towards UTF-8", [this] { MbdsToUt08("Shift_JIS", "ab\x80"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_INVALID_CHAR, {}, "\x80", 0},  // "ab" still in the pivot
      {"malformed UTF-8", [this] { Ut08ToMbds("ISO-8859-1", "a\xFFz"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_ILLEGAL_CHAR, {}, "\xFF", 1},
      {"character the target lacks",
       [this] { MbdsToMbds("Shift_JIS", "ISO-8859-1", "a\x93\xFA"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_INVALID_CHAR, {u'\u65E5'}, "", 1},
      {"unpaired surrogate", [this] { Ut16ToMbds("Shift_JIS", u"a\xD800z"); },
       MDS_RET_SPIICUBADUTF, SPI_ICPC_ERR_ILLEGAL_CHAR, {u'\xD800'}, "", 1},
      {"truncated character", [this] { MbdsToUt16("Shift_JIS", "a\x93"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_TRUNCATED_CHAR, {}, "\x93", 1},
      // The pivot conversions end with the source: a character split there
      // is reported, not kept back in the converter.
      {"truncated towards UTF-8", [this] { MbdsToUt08("Shift_JIS", "a\x93"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_TRUNCATED_CHAR, {}, "\x93", 0},  // "a" in the pivot
      {"truncated UTF-8", [this] { Ut08ToMbds("ISO-8859-1", "a\xE2\x91"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_TRUNCATED_CHAR, {}, "\xE2\x91", 1},
      {"truncated between character sets",
       [this] { MbdsToMbds("Shift_JIS", "EUC-JP", "a\x93"); },
       MDS_RET_SPIICUBADMBD, SPI_ICPC_ERR_TRUNCATED_CHAR, {}, "\x93", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    req_.Flags = 0x1;  // a caller's own bit survives
    c.run();
    EXPECT_EQ(rc_, c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    // A stop adds `SPI_ICPC_ERR_ICU` and exactly one specific bit to the caller's bits.
    EXPECT_EQ(req_.Flags, 0x1 | SPI_ICPC_ERR_ICU | c.bit);
    EXPECT_EQ(req_.ResultLen, c.written);
    // The reported units and bytes are compared in full, counts included; an empty vector or
    // string means none were kept.
    EXPECT_EQ(std::vector<char16_t>(req_.InvalidUnits, req_.InvalidUnits + req_.InvalidUnitCount),
              c.units);
    EXPECT_EQ(std::string(req_.InvalidBytes, req_.InvalidByteCount), c.bytes);
    // The message text embeds ICU's error name, which also sits in `IntTxt`.
    EXPECT_THAT(Text(), HasSubstr("(ICUTxt=" + std::string(fb_.IntTxt) + ")"));
    EXPECT_THAT(fb_.IntTxt, HasSubstr("_CHAR_FOUND"));
  }
  // Even after failures, the UTF-8 services close the converters they opened.
  EXPECT_EQ(Utf8ConverterCount(), 0);

  // The converter keeps its outcome; the next success clears it and the bits.
  MbdsToUt16("Shift_JIS", "a\x80");
  // The converter's descriptor keeps ICU's error code after the call.
  EXPECT_EQ(Cvt("Shift_JIS")->pCvd->LastError, U_INVALID_CHAR_FOUND);
  MbdsToUt16("Shift_JIS", "ok");
  EXPECT_EQ(rc_, MDS_RET_OK);
  EXPECT_EQ(Cvt("Shift_JIS")->pCvd->LastError, U_ZERO_ERROR);
  EXPECT_EQ(req_.Flags & SPI_ICPC_ERR_BITS, 0u);
}

TEST_F(IcuConvertTest, TargetTooSmallIsReportedAsTooSmall) {
  // 6 bytes into 3 units: code 73, and `ResultLen` gives the 6 units the target would need.
  MbdsToUt16("ISO-8859-1", "abcdef", 3);
  EXPECT_EQ(rc_, MDS_RET_SPIICUPARMT);
  EXPECT_THAT(Text(), HasSubstr("(TCap.UT16=3 too small)"));
  EXPECT_STREQ(fb_.IntTxt, "U_BUFFER_OVERFLOW_ERROR");
  EXPECT_EQ(req_.ResultLen, 6);  // the room it needs
  // A short room sets only the ICU bit and reports no invalid units or bytes.
  EXPECT_EQ(req_.Flags, SPI_ICPC_ERR_ICU);
  EXPECT_EQ(req_.InvalidUnitCount + req_.InvalidByteCount, 0);

  // The two ideographs need 4 bytes in Shift_JIS, one more than the capacity.
  Ut16ToMbds("Shift_JIS", u"\u65E5\u672C", 3);
  EXPECT_EQ(rc_, MDS_RET_SPIICUPARMT);
  EXPECT_EQ(req_.ResultLen, 4);

  // The pivot service writes what fits, 4 of 10 bytes, and its result length stays at 4.
  EXPECT_EQ(Ut08ToMbds("ISO-8859-1", "0123456789", 4), "0123");
  EXPECT_EQ(rc_, MDS_RET_SPIICUPARMT);
  EXPECT_THAT(Text(), HasSubstr("(TCap.MBDS=4 too small)"));
  EXPECT_EQ(Utf8ConverterCount(), 0);

  // The circled digit's two bytes do not fit behind 'A'.
  Ut16ToMbds("ibm-33722", u"A\u2460", 2);
  // 'A' takes one byte and the circled digit two, so the needed length is 3.
  EXPECT_EQ(rc_, MDS_RET_SPIICUPARMT);
  EXPECT_EQ(req_.ResultLen, 3);
}

// Slots 83 and 84 count on once the target is full; bad input met only
// then lies behind the room, and the answer is still the short room, so
// that the code agrees with a result length beyond the capacity.
TEST_F(IcuConvertTest, ARoomFilledBeforeBadInputIsTooSmall) {
  struct Case {
    const char* what;
    std::function<void()> run;
    int32_t code;
    int32_t written;
  };
  const Case cases[] = {
      {"bytes, bad after the room", [this] { MbdsToUt16("Shift_JIS", "abcdef\x80", 3); },
       MDS_RET_SPIICUPARMT, 6},
      {"UTF-16, bad after the room", [this] { Ut16ToMbds("Shift_JIS", u"abcdef\xD800", 3); },
       MDS_RET_SPIICUPARMT, 6},
      {"bytes, bad just behind a full room", [this] { MbdsToUt16("Shift_JIS", "abc\x80", 3); },
       MDS_RET_SPIICUBADMBD, 3},
      {"UTF-16, bad just behind a full room", [this] { Ut16ToMbds("Shift_JIS", u"abc\xD800", 3); },
       MDS_RET_SPIICUBADUTF, 3},
  };
  // For "abcdef\x80" into 3 units, ICU fills the room, counts on to 6, and only then meets the bad
  // byte. The answer is 73 with length 6. For "abc\x80" the bad byte comes right where the room
  // ends: length 3 does not pass the capacity, so the bad input is reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    EXPECT_EQ(rc_, c.code) << Text();
    EXPECT_EQ(req_.ResultLen, c.written);
    // Only the too-small outcomes carry the overflow detail checked below.
    if (c.code != MDS_RET_SPIICUPARMT) continue;
    EXPECT_THAT(Text(), HasSubstr("(TCap."));
    EXPECT_STREQ(fb_.IntTxt, "U_BUFFER_OVERFLOW_ERROR");
    EXPECT_EQ(req_.Flags, SPI_ICPC_ERR_ICU);
    EXPECT_EQ(req_.InvalidUnitCount + req_.InvalidByteCount, 0);
  }
}

TEST_F(IcuConvertTest, EucJpWritesCircledDigits) {
  // ibm-33722 maps the first and the twentieth circled digit.
  EXPECT_EQ(Ut16ToMbds("ibm-33722", u"\u2460\u2473"), "\xAD\xA1\xAD\xB4");
  EXPECT_EQ(rc_, MDS_RET_OK);
  EXPECT_EQ(Ut08ToMbds("ibm-33722", "\xE2\x91\xA0"), "\xAD\xA1");  // U+2460 in UTF-8
  EXPECT_EQ(rc_, MDS_RET_OK);

  // The next circled digit has no mapping there, so the UTF-16 side reports code 72 with that unit
  // kept.
  Ut16ToMbds("ibm-33722", u"\u2474");
  EXPECT_EQ(rc_, MDS_RET_SPIICUBADUTF);
  EXPECT_EQ(req_.InvalidUnitCount, 1);
  EXPECT_EQ(req_.InvalidUnits[0], u'\u2474');
}

TEST_F(IcuConvertTest, AcceptsTheBoundsOfLengthsAndCapacities) {
  // A source of exactly the byte bound is accepted; one byte more is refused in the next test.
  const std::string big(SPI_ICPC_MAX_BYTES, 'a');
  std::string out(SPI_ICPC_MAX_BYTES, '\0');
  req_.pFromCvtr = Cvt("ISO-8859-1");
  req_.pToCvtr = Cvt("ISO-8859-1");
  // Both converters are ISO-8859-1, so the 1048576 bytes come back unchanged.
  Source(big.data(), big.size());
  Target(out.data(), out.size());
  ASSERT_EQ(Run(Spi_Icu_MbdsToMbds), MDS_RET_OK) << Text();
  EXPECT_EQ(req_.ResultLen, SPI_ICPC_MAX_BYTES);
  EXPECT_EQ(out, big);

  // A wide target of exactly the unit bound is accepted even for a 3-byte source.
  std::u16string wide(SPI_ICPC_MAX_UNITS, u'\0');
  Source(big.data(), 3);
  Target(wide.data(), wide.size());
  ASSERT_EQ(Run(Spi_Icu_MbdsToUt16), MDS_RET_OK) << Text();
  EXPECT_EQ(req_.ResultLen, 3);
}

// Each case starts from a valid request for its service and spoils one thing.
TEST_F(IcuConvertTest, RefusesBadRequestsWithTheirDetail) {
  const std::string bytes = "abc";
  const std::u16string units = u"abc";
  char room[8];
  char16_t wideRoom[8];
  // Zeroed, so its id word is wrong: a handle the services refuse with code 12.
  MDS_SPI_ICVT fake{};

  struct Case {
    Service service;
    std::function<void(MDS_SPI_ICPC&)> spoil;
    int32_t code;
    std::string detail;
  };
  const Case cases[] = {
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.FMTID = 0; }, MDS_RET_IVL_HDL, "(MDS_SPI_ICPC)"},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pFromCvtr = nullptr; }, MDS_RET_IVL_REF,
       "(null pFCvtr)"},
      {Spi_Icu_Ut08ToMbds, [](MDS_SPI_ICPC& r) { r.pToCvtr = nullptr; }, MDS_RET_IVL_REF,
       "(null pTCvtr)"},
      {Spi_Icu_MbdsToMbds, [&](MDS_SPI_ICPC& r) { r.pFromCvtr = &fake; }, MDS_RET_IVL_HDL,
       "(From MDS_SPI_ICVT)"},
      {Spi_Icu_MbdsToMbds, [&](MDS_SPI_ICPC& r) { r.pToCvtr = &fake; }, MDS_RET_IVL_HDL,
       "(To MDS_SPI_ICVT)"},
      {Spi_Icu_Ut16ToMbds, [&](MDS_SPI_ICPC& r) { r.pToCvtr = &fake; }, MDS_RET_IVL_HDL,
       "(MDS_SPI_ICVT)"},
      {Spi_Icu_MbdsToUt16, [&](MDS_SPI_ICPC& r) { r.pFromCvtr = &fake; }, MDS_RET_IVL_HDL,
       "(MDS_SPI_ICVT)"},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pSource = nullptr; }, MDS_RET_SPIICUPARMF,
       "(SBuf.MBDS)"},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.SourceLen = 0; }, MDS_RET_SPIICUPARMF,
       "(SLen.MBDS=0)"},
      {Spi_Icu_MbdsToUt16, [](MDS_SPI_ICPC& r) { r.SourceLen = SPI_ICPC_MAX_BYTES + 1; },
       MDS_RET_SPIICUPARMF, "(SLen.MBDS=1048577)"},
      {Spi_Icu_Ut16ToMbds, [](MDS_SPI_ICPC& r) { r.SourceLen = SPI_ICPC_MAX_UNITS + 1; },
       MDS_RET_SPIICUPARMF, "(SLen.UT16=524289)"},
      {Spi_Icu_Ut08ToMbds, [](MDS_SPI_ICPC& r) { r.pSourceLimit = nullptr; },
       MDS_RET_SPIICUPARMF, "(SLim.UT08)"},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pSourceLimit -= 1; }, MDS_RET_SPIICUPARMF,
       "MBDS buf="},
      {Spi_Icu_Ut16ToMbds, [](MDS_SPI_ICPC& r) { r.pSourceLimit -= 1; }, MDS_RET_SPIICUPARMF,
       "UT16 buf="},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pSourceLimit = r.pSource - 8; },
       MDS_RET_SPIICUPARMF, "MBDS buf="},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pTarget = nullptr; }, MDS_RET_SPIICUPARMT,
       "(TBuf.MBDS)"},
      {Spi_Icu_MbdsToUt08, [](MDS_SPI_ICPC& r) { r.TargetCap = 0; }, MDS_RET_SPIICUPARMT,
       "(TCap.UT08=0)"},
      {Spi_Icu_MbdsToUt16, [](MDS_SPI_ICPC& r) { r.TargetCap = SPI_ICPC_MAX_UNITS + 1; },
       MDS_RET_SPIICUPARMT, "(TCap.UT16=524289)"},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.pTargetLimit = nullptr; },
       MDS_RET_SPIICUPARMT, "(TLim.MBDS)"},
      {Spi_Icu_MbdsToUt16, [](MDS_SPI_ICPC& r) { r.pTargetLimit -= 1; }, MDS_RET_SPIICUPARMT,
       "UT16 buf="},
      {Spi_Icu_MbdsToMbds, [](MDS_SPI_ICPC& r) { r.Flags = SPI_ICPC_STREAMING; },
       MDS_RET_SPIICUPARMF, "(Streaming mode not valid)"},
      {Spi_Icu_MbdsToUt08, [](MDS_SPI_ICPC& r) { r.Flags = SPI_ICPC_STREAMING; },
       MDS_RET_SPIICUPARMF, "(Streaming mode not valid)"},
      {Spi_Icu_Ut08ToMbds, [](MDS_SPI_ICPC& r) { r.Flags = SPI_ICPC_STREAMING; },
       MDS_RET_SPIICUPARMF, "(Streaming mode not valid)"},
  };
  // The pivot conversions advance the request, so each run starts afresh.
  auto prepare = [&](Service service) {
    // Resets the whole request, work fields and outputs included, because an earlier run moved its
    // pointers.
    req_ = MDS_SPI_ICPC{};
    req_.FMTID = MDS_SPI_ICPC_FMTID;
    req_.pFromCvtr = Cvt("ISO-8859-1");
    req_.pToCvtr = Cvt("ISO-8859-1");
    // Only slot 84 reads a UTF-16 source and only slot 83 writes a UTF-16 target; the others use
    // byte buffers.
    if (service == Spi_Icu_Ut16ToMbds) {
      Source(units.data(), units.size());
    } else {
      Source(bytes.data(), bytes.size());
    }
    if (service == Spi_Icu_MbdsToUt16) {
      Target(wideRoom, std::size(wideRoom));
    } else {
      Target(room, sizeof room);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    prepare(c.service);
    // The unspoiled request must succeed first, so each failure below comes from the one spoiled
    // field alone.
    ASSERT_EQ(Run(c.service), MDS_RET_OK) << "the valid request: " << Text();
    prepare(c.service);
    c.spoil(req_);
    EXPECT_EQ(Run(c.service), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_THAT(Text(), HasSubstr(c.detail));
    // A refused request leaves no UTF-8 converter open either.
    EXPECT_EQ(Utf8ConverterCount(), 0);
  }

  // Checks that come before the request's fields: a null request gives 13, and a zeroed vector
  // fails its id word check with 12.
  EXPECT_EQ(Spi_Icu_MbdsToMbds(&dsc_, nullptr, &fb_), MDS_RET_IVL_REF);
  EXPECT_THAT(Text(), HasSubstr("(null pCReq)"));
  MDS_SPI_DSC unbound{};
  EXPECT_EQ(Spi_Icu_MbdsToUt16(&unbound, &req_, &fb_), MDS_RET_IVL_HDL);
  EXPECT_THAT(Text(), HasSubstr("(MDS_SPI_DSC)"));
  // With no feedback record the service answers 11 and writes nothing.
  EXPECT_EQ(Spi_Icu_Ut16ToMbds(&dsc_, &req_, nullptr), MDS_RET_IVL_EHR);
}

TEST_F(IcuConvertTest, UtfEightServicesNeedTheVectorsUtf8CharacterSet) {
  // The UTF-8 services refuse a vector that has no UTF-8 character set, with a null reference
  // detail.
  dsc_.pCsUtf8 = nullptr;
  Ut08ToMbds("ISO-8859-1", "abc");
  EXPECT_EQ(rc_, MDS_RET_IVL_REF);
  EXPECT_THAT(Text(), HasSubstr("(null pCset)"));
}

}  // namespace

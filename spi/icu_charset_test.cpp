/*
 * Exercises the character set services through the services vector: one record per name, refusal
 * of bad feedback records and vectors with their codes and texts, silent internal closes, sharing
 * across threads, and the EUC-JP from-Unicode callback, whose conversions run directly on the ICU
 * converter inside each handle.
 */
#include "spi/icu_charset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <thread>
#include <vector>

#include "spi/charset_table.h"
#include "spi/feedback_testing.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using spi::testing::NewFeedback;

class IcuCharsetTest : public ::testing::Test {
 protected:
  // Only the format id is set; a zeroed vector without it, like the unbound one below, is refused
  // with MDS_RET_IVL_HDL.
  IcuCharsetTest() {
    dsc_.FMTID = MDS_SPI_DSC_FMTID;
  }

  MDS_SPI_DSC dsc_{};
  // NewFeedback yields a record that the services accept, unlike the zeroed record called foreign
  // below.
  MDS_FEEDBACK fb_ = NewFeedback();
};

TEST_F(IcuCharsetTest, OpensTheFourStandardSetsOnce) {
  struct Case {
    const char* name;
    uint32_t flags;
  };
  const Case cases[] = {{"$OSPD$", SPI_ICU_OPEN_OS_DEFAULT},
                        {"UTF-8", 0},
                        {"UTF-16BE", 0},
                        {"UTF-16LE", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_SPI_ICSR* first = nullptr;
    MDS_SPI_ICSR* again = nullptr;
    ASSERT_EQ(Spi_Icu_OpenCharset(&dsc_, c.name, &first, &fb_, c.flags), MDS_RET_OK);
    ASSERT_EQ(Spi_Icu_OpenCharset(&dsc_, c.name, &again, &fb_, c.flags), MDS_RET_OK);
    // A second open of a name returns the same record, and that record's Name equals the name
    // passed in.
    EXPECT_EQ(first, again);
    EXPECT_STREQ(first->Name, c.name);
  }
}

TEST_F(IcuCharsetTest, ChecksFeedbackAndVectorFirst) {
  MDS_SPI_ICSR* cs = nullptr;
  ASSERT_EQ(Spi_Icu_OpenCharset(&dsc_, "UTF-8", &cs, &fb_, 0), MDS_RET_OK);
  MDS_SPI_ICVT* h = nullptr;
  ASSERT_EQ(Spi_Icu_OpenConverter(&dsc_, cs, &h, &fb_, 0), MDS_RET_OK);

  MDS_FEEDBACK foreign{};
  // A null or zeroed feedback record gets MDS_RET_IVL_EHR from each service, and the zeroed record
  // keeps RCode 0.
  EXPECT_EQ(Spi_Icu_OpenCharset(&dsc_, "UTF-8", &cs, nullptr, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(Spi_Icu_OpenConverter(&dsc_, cs, &h, &foreign, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(Spi_Icu_CloseConverter(&dsc_, h, &foreign, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(foreign.RCode, 0);

  MDS_SPI_DSC unbound{};
  EXPECT_EQ(Spi_Icu_OpenCharset(&unbound, "UTF-8", &cs, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(MDS_SPI_DSC)"));
  // A null vector pointer is refused in the same way as a vector without its format id.
  EXPECT_EQ(Spi_Icu_OpenConverter(nullptr, cs, &h, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Spi_Icu_CloseConverter(&unbound, h, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.RCode, MDS_RET_IVL_HDL);

  // The record is not cleared on entry: success stores only its code.
  EXPECT_EQ(Spi_Icu_CloseConverter(&dsc_, h, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(fb_.RCode, MDS_RET_OK);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(MDS_SPI_DSC)"));
}

TEST_F(IcuCharsetTest, InternalCloseWritesNothing) {
  MDS_SPI_ICSR* cs = nullptr;
  ASSERT_EQ(Spi_Icu_OpenCharset(&dsc_, "UTF-8", &cs, &fb_, 0), MDS_RET_OK);
  MDS_SPI_ICVT* h = nullptr;
  ASSERT_EQ(Spi_Icu_OpenConverter(&dsc_, cs, &h, &fb_, 0), MDS_RET_OK);
  // CvtCount counts the converters open on the character set; an internal close still lowers it by
  // one.
  const int32_t before = cs->pCsd->CvtCount;
  fb_.RCode = 4711;
  EXPECT_EQ(Spi_Icu_CloseConverter(&dsc_, h, &fb_, SPI_ICU_CLOSE_INTERNAL), MDS_RET_OK);
  EXPECT_EQ(fb_.RCode, 4711);
  EXPECT_EQ(cs->pCsd->CvtCount, before - 1);
  // Closing twice is refused either way.
  EXPECT_EQ(Spi_Icu_CloseConverter(&dsc_, h, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(MDS_SPI_ICVT)"));
}

TEST_F(IcuCharsetTest, ThreadsShareOneRecordAndEachGetsItsOwnConverters) {
  constexpr int kThreads = 8;
  std::vector<MDS_SPI_ICSR*> records(kThreads);
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MDS_FEEDBACK fb = NewFeedback();
      for (int i = 0; i < 50; ++i) {
        MDS_SPI_ICVT* h = nullptr;
        // Each non-zero result adds one, because the comparison converts to 0 or 1.
        failures[t] += Spi_Icu_OpenCharset(&dsc_, "ISO-8859-2", &records[t], &fb, 0) != 0;
        failures[t] += Spi_Icu_OpenConverter(&dsc_, records[t], &h, &fb, 0) != 0;
        failures[t] += Spi_Icu_CloseConverter(&dsc_, h, &fb, 0) != 0;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    // All threads must see one record for the name, and once every converter is closed its count
    // is back to 0.
    EXPECT_EQ(records[t], records[0]);
  }
  EXPECT_EQ(records[0]->pCsd->CvtCount, 0);
}

// Converts `text` with a converter of `charset` opened through the services
// vector; the bytes written, and the ICU error in `err`.
std::vector<uint8_t> Encode(MDS_SPI_DSC* dsc, const char* charset, std::u16string_view text,
                            UErrorCode* err, int32_t capacity = 32) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_SPI_ICSR* cs = nullptr;
  MDS_SPI_ICVT* h = nullptr;
  EXPECT_EQ(Spi_Icu_OpenCharset(dsc, charset, &cs, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(Spi_Icu_OpenConverter(dsc, cs, &h, &fb, 0), MDS_RET_OK);
  std::vector<char> out(capacity);
  *err = U_ZERO_ERROR;
  // The handle's pCvd->pConverter is the ICU converter itself, so whatever callback the character
  // set's converters carry takes part.
  const int32_t n = ucnv_fromUChars(h->pCvd->pConverter, out.data(), capacity, text.data(),
                                    static_cast<int32_t>(text.size()), err);
  EXPECT_EQ(Spi_Icu_CloseConverter(dsc, h, &fb, 0), MDS_RET_OK);
  // ucnv_fromUChars returns the full output length even when the target ran out, so the result is
  // cut to what fits: with capacity 2 it holds 0x41 and 0xAD.
  out.resize(std::min(n, capacity));
  return {out.begin(), out.end()};
}

TEST_F(IcuCharsetTest, EucJpConvertersWriteTheCircledDigits) {
  UErrorCode err;
  // "ibm-33722" (CCSID 33722, stored as 954) carries the callback.
  EXPECT_THAT(Encode(&dsc_, "ibm-33722", u"A\u2460\u2473B", &err),
              ElementsAre(0x41, 0xAD, 0xA1, 0xAD, 0xB4, 0x42));
  // The callback leaves no error behind when it has written the digits.
  EXPECT_EQ(err, U_ZERO_ERROR);

  // Beyond twenty the conversion stops as with ICU's stop callback.
  EXPECT_THAT(Encode(&dsc_, "ibm-33722", u"A\u2474", &err), ElementsAre(0x41));
  EXPECT_EQ(err, U_INVALID_CHAR_FOUND);

  // A full target is too small, not bad input; the digit's bytes are not lost.
  EXPECT_THAT(Encode(&dsc_, "ibm-33722", u"A\u2461", &err, 2), ElementsAre(0x41, 0xAD));
  EXPECT_EQ(err, U_BUFFER_OVERFLOW_ERROR);

  // Other character sets keep ICU's stop callback.
  EXPECT_THAT(Encode(&dsc_, "Shift_JIS", u"A\u2460", &err), ElementsAre(0x41, 0x87, 0x40));
  EXPECT_THAT(Encode(&dsc_, "ISO-8859-1", u"A\u2460", &err), ElementsAre(0x41));
  EXPECT_EQ(err, U_INVALID_CHAR_FOUND);
}

TEST_F(IcuCharsetTest, CallbackIgnoresResetAndCloseCalls) {
  UErrorCode err = U_INVALID_CHAR_FOUND;
  const UChar unit = 0x2460;
  for (UConverterCallbackReason reason : {UCNV_RESET, UCNV_CLOSE, UCNV_CLONE}) {
    // Null args are passed: for reset, close and clone the callback must return without reading
    // them and must leave err as it came in.
    SPI_ICU_FROM_U_CALLBACK_QUENBY954(nullptr, nullptr, &unit, 1, unit, reason, &err);
    EXPECT_EQ(err, U_INVALID_CHAR_FOUND);
  }
}

}  // namespace

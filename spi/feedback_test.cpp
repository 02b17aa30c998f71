/*
 * Checks the message builder against whole expected lines for known, unknown and warning codes,
 * cut lines and unterminated details. It then checks the entry check and each failure, warning and
 * optional-record helper. Every record starts from GarbageRecord, so a helper that relied on
 * zeroed bytes beyond the first byte of each text would produce wrong lines.
 */
#include "spi/feedback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "spi/feedback_testing.h"

namespace {

// Garbage everywhere the builder and the helpers must not care about.
MDS_FEEDBACK GarbageRecord() {
  MDS_FEEDBACK fb;
  // Every byte gets one non-zero fill; only the id word and the first byte of each text are then
  // made valid, so the rest of each text field holds no NUL.
  std::memset(&fb, 0xAB, sizeof fb);
  fb.FMTID = MDS_FEEDBACK_FMTID;
  fb.MdsTxt[0] = fb.MdsWrn[0] = fb.IntTxt[0] = '\0';
  return fb;
}

struct ErrTextCase {
  const char* label;
  int32_t rcode;
  int32_t wcode;
  std::string detail;
  std::string wantTxt;
  std::string wantWrn;
};

// Lets gtest name a failing case by its label instead of printing its bytes.
void PrintTo(const ErrTextCase& c, std::ostream* os) { *os << c.label; }

class ErrTextTest : public testing::TestWithParam<ErrTextCase> {};

TEST_P(ErrTextTest, BuildsLines) {
  const ErrTextCase& c = GetParam();
  MDS_FEEDBACK fb = GarbageRecord();
  // IntTxt is set so that the builder can be shown to leave it alone.
  std::strcpy(fb.IntTxt, "untouched");
  fb.RCode = c.rcode;
  fb.WCode = c.wcode;
  std::strcpy(fb.MdsWrn, c.detail.c_str());
  Mds_ErrText(&fb);
  EXPECT_EQ(fb.MdsTxt, c.wantTxt);
  EXPECT_EQ(fb.MdsWrn, c.wantWrn);
  EXPECT_STREQ(fb.IntTxt, "untouched");
  EXPECT_EQ(fb.RCode, c.rcode);
  EXPECT_EQ(fb.WCode, c.wcode);
}

const std::string k95(95, 'x');

// The rows cover codes without a table row, which fall back to the unknown row; a WCode that is
// ignored when RCode is not 1; blanks inside and at the end of a row's text, kept as stored; and
// cutTo95, where the 37-character head plus 95 x is cut to 95, dropping the closing parenthesis.
INSTANTIATE_TEST_SUITE_P(
    MessageBuilder, ErrTextTest,
    testing::Values(
        ErrTextCase{"detail", 800, 0, "EOS_DSC", "MDS_RET_SYS_MALLOC(800)  CRT malloc (EOS_DSC)", ""},
        ErrTextCase{"noDetail", 31, 0, "", "MDS_RET_SPIDSCFMID(31)  SPI DSC FMID invalid", ""},
        ErrTextCase{"negative", -1, 0, "", "MDS_RET_FAIL(-1)  Illogical general failure", ""},
        ErrTextCase{"gap304", 304, 0, "", "MDS_RET_UNKNOWN(304)  RCode not in MdsErr", ""},
        ErrTextCase{"gap1061", 1061, 0, "x", "MDS_RET_UNKNOWN(1061)  RCode not in MdsErr (x)", ""},
        ErrTextCase{"warning", 1, 2, "", "MDS_RET_WARN(1)  Request succeeded with warning",
                    "MDS_RET_WARN_EOD(2)  End-Of-Data"},
        ErrTextCase{"unknownWarning", 1, 7, "", "MDS_RET_WARN(1)  Request succeeded with warning",
                    "MDS_RET_WARN_UNKNOWN(7)  WCode not in MdsWarn"},
        ErrTextCase{"warningZero", 1, 0, "", "MDS_RET_WARN(1)  Request succeeded with warning", ""},
        ErrTextCase{"failureIgnoresWCode", 2, 2, "", "MDS_RET_UNKNOWN(2)  RCode not in MdsErr", ""},
        ErrTextCase{"innerBlanksKept", 42, 0, "", "MDS_RET_SPIHOBSIZE(42)  Must be in  range 1..1024",
                    ""},
        ErrTextCase{"trailingBlankKept", 314, 0, "",
                    "MDS_RET_SESLOBACTION(314)  LOB Control Action invalid ", ""},
        ErrTextCase{"trailingBlankBeforeDetail", 400, 0, "d",
                    "MDS_RET_IMGCVTACTION(400)  Convert Action invalid  (d)", ""},
        ErrTextCase{"cutTo95", 800, 0, k95,
                    ("MDS_RET_SYS_MALLOC(800)  CRT malloc (" + k95).substr(0, 95), ""}),
    [](const testing::TestParamInfo<ErrTextCase>& info) { return info.param.label; });

TEST(MessageBuilder, DetailOf45Characters) {
  MDS_FEEDBACK fb = GarbageRecord();
  spi::Fail(&fb, MDS_RET_SYS_MALLOC, "EOS_DSC");
  // 18 characters of name, 5 of code, 2 blanks, 10 of text, " (", 7 of detail and ")" make 45, and
  // MdsWrn is emptied once the line is built.
  EXPECT_EQ(std::strlen(fb.MdsTxt), 45u);
  EXPECT_EQ(fb.MdsWrn[0], '\0');
}

TEST(MessageBuilder, UnterminatedDetailIsReadWithinItsField) {
  MDS_FEEDBACK fb = GarbageRecord();
  // All 96 bytes are non-NUL, so the detail is read as 96 characters and the line, longer than 95,
  // is cut to exactly 95.
  std::memset(fb.MdsWrn, 'y', sizeof fb.MdsWrn);  // no NUL at all
  fb.RCode = MDS_RET_SYS_MALLOC;
  Mds_ErrText(&fb);
  EXPECT_EQ(std::strlen(fb.MdsTxt), 95u);
}

TEST(FeedbackEntry, RefusesMissingOrForeignRecordWithoutWriting) {
  EXPECT_EQ(spi::EnterFeedback(nullptr), MDS_RET_IVL_EHR);
  for (uint32_t bit = 0; bit < 32; ++bit) {
    MDS_FEEDBACK fb = GarbageRecord();
    // Each of the 32 bits of the id word is flipped in turn, so the record differs from a valid
    // one by a single bit; none may be cleared, and RCode 77 must survive.
    fb.FMTID ^= 1u << bit;
    fb.RCode = 77;
    const MDS_FEEDBACK before = fb;
    EXPECT_EQ(spi::EnterFeedback(&fb), MDS_RET_IVL_EHR) << "bit " << bit;
    EXPECT_EQ(std::memcmp(&fb, &before, sizeof fb), 0) << "bit " << bit;
  }
}

TEST(FeedbackEntry, ClearsCodesAndTextsOnly) {
  MDS_FEEDBACK fb = GarbageRecord();
  fb.RCode = fb.WCode = fb.ICode = 9;
  fb.SmtField1 = fb.QryField2 = fb.DscRet = 5;
  fb.DscDur = 6;
  std::strcpy(fb.MdsTxt, "a");
  std::strcpy(fb.MdsWrn, "b");
  std::strcpy(fb.IntTxt, "c");
  ASSERT_EQ(spi::EnterFeedback(&fb), MDS_RET_OK);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_EQ(fb.WCode, 0);
  EXPECT_EQ(fb.ICode, 0);
  EXPECT_EQ(fb.MdsTxt[0], '\0');
  EXPECT_EQ(fb.MdsWrn[0], '\0');
  EXPECT_EQ(fb.IntTxt[0], '\0');
  EXPECT_EQ(fb.SmtField1, 5);
  EXPECT_EQ(fb.QryField2, 5);
  EXPECT_EQ(fb.DscRet, 5);
  EXPECT_EQ(fb.DscDur, 6u);
}

TEST(FeedbackHelpers, FailWarnAndReport) {
  MDS_FEEDBACK fb = GarbageRecord();
  EXPECT_EQ(spi::FailF(&fb, MDS_RET_SPITOKIVL, "S=%d", 7), MDS_RET_SPITOKIVL);
  EXPECT_EQ(fb.RCode, MDS_RET_SPITOKIVL);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SPITOKIVL(32)  Opaque Token is invalid (S=7)");

  std::strcpy(fb.MdsWrn, "stale detail");
  // Fail with no detail writes an empty MdsWrn, so the stale text set just above does not appear.
  EXPECT_EQ(spi::Fail(&fb, MDS_RET_IVL_REF), MDS_RET_IVL_REF);  // no detail: none shown
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_REF(10)  Required Handle missing");

  spi::ClearFeedback(&fb);
  EXPECT_EQ(spi::Warn(&fb, MDS_RET_WARN_SSM_RESP), MDS_RET_WARN);
  EXPECT_EQ(fb.WCode, MDS_RET_WARN_SSM_RESP);
  EXPECT_STREQ(fb.MdsWrn, "MDS_RET_WARN_SSM_RESP(480)  SSM returned response");

  // A failure caused by a lock conflict keeps the conflict's reason.
  spi::ClearFeedback(&fb);
  EXPECT_EQ(spi::FailKeepingWarning(&fb, MDS_RET_SSM_DBFPUT, MDS_RET_WARN_SSM_RESP),
            MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(fb.WCode, MDS_RET_WARN_SSM_RESP);
  // RCode is not 1, so no warning line is built and the reason stays readable only in WCode.
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SSM_DBFPUT(1065)  FILE put");

  spi::ClearFeedback(&fb);
  EXPECT_EQ(spi::Report(&fb, MDS_RET_OK), MDS_RET_OK);
  EXPECT_EQ(fb.MdsTxt[0], '\0');  // success builds no line

  spi::SetIntTextF(&fb, "SRet=%d %s", -30993, std::string(200, 'z').c_str());
  EXPECT_EQ(std::strlen(fb.IntTxt), 95u);
}

// A step names where the check it ran failed: the check's own detail
// stays behind the step's prefix, a failure without detail gets the prefix
// alone, and a detail cut at the line's end is kept as far as it was shown.
TEST(FeedbackHelpers, PrefixDetail) {
  struct Case {
    std::string detail;
    std::string expected;
  };
  const Case cases[] = {
      {"seqno[3]", "tidx[2] seqno[3]"},
      {"", "tidx[2]"},
      {"Dup seqno[1]", "tidx[2] Dup seqno[1]"},
  };
  for (const Case& c : cases) {
    MDS_FEEDBACK fb = GarbageRecord();
    spi::ClearFeedback(&fb);
    // Fail puts the detail into MdsTxt, and PrefixDetail must take it back out of that line; an
    // empty detail gives a line without parentheses, so only the prefix is used.
    spi::Fail(&fb, MDS_RET_ADMIDXCOLSEQ, c.detail);
    EXPECT_EQ(spi::PrefixDetail(&fb, "tidx[2]"), MDS_RET_ADMIDXCOLSEQ);
    EXPECT_EQ(fb.RCode, MDS_RET_ADMIDXCOLSEQ);
    EXPECT_EQ(std::string(fb.MdsTxt),
              spi::testing::FailureLine(MDS_RET_ADMIDXCOLSEQ, c.expected)) << c.detail;
  }
  MDS_FEEDBACK fb = GarbageRecord();
  spi::ClearFeedback(&fb);
  spi::Fail(&fb, MDS_RET_ADMIDXCOLSEQ, std::string(90, 'd'));
  // The 90-character detail leaves the line cut without its closing parenthesis; the prefix goes
  // in front of the part that was shown, and the new line is cut to 95 again.
  spi::PrefixDetail(&fb, "tidx[2]");
  const std::string line = fb.MdsTxt;
  EXPECT_EQ(line.size(), 95u);
  EXPECT_NE(line.find("(tidx[2] ddd"), std::string::npos);
}

// The services whose record is optional: a null record receives nothing,
// a record gets what Report, FailF and StoreCode would write.
TEST(FeedbackHelpers, OptionalRecord) {
  // A null record is accepted here, and each helper still returns the code.
  EXPECT_EQ(spi::ReportIfAny(nullptr, MDS_RET_IVL_REF, "x"), MDS_RET_IVL_REF);
  EXPECT_EQ(spi::FailIfAnyF(nullptr, MDS_RET_IVL_REF, "%d", 1), MDS_RET_IVL_REF);
  EXPECT_EQ(spi::StoreCodeIfAny(nullptr, MDS_RET_IVL_REF), MDS_RET_IVL_REF);
  EXPECT_EQ(spi::StoreFailureIfAnyF(nullptr, MDS_RET_IVL_REF, "%d", 1), MDS_RET_IVL_REF);

  MDS_FEEDBACK fb = GarbageRecord();
  std::strcpy(fb.MdsTxt, "earlier");
  EXPECT_EQ(spi::ReportIfAny(&fb, MDS_RET_OK), MDS_RET_OK);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_STREQ(fb.MdsTxt, "earlier") << "success builds no line";
  EXPECT_EQ(spi::ReportIfAny(&fb, MDS_RET_SYS_MALLOC, "EOS_DSC"), MDS_RET_SYS_MALLOC);
  EXPECT_EQ(fb.RCode, MDS_RET_SYS_MALLOC);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (EOS_DSC)");
  EXPECT_EQ(spi::FailIfAnyF(&fb, MDS_RET_EOS_FUNCERR, "W32 GetCwd=%lu", 2ul), 802);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_EOS_FUNCERR(802)  KyoEos OpSys Error (W32 GetCwd=2)");

  // A fresh record has an empty MdsTxt, which shows that the store-only helpers build no line.
  fb = GarbageRecord();
  EXPECT_EQ(spi::StoreFailureIfAnyF(&fb, MDS_RET_SPITOKSEQ, "Tok=%08X", 0x10001u), 35);
  EXPECT_EQ(fb.RCode, MDS_RET_SPITOKSEQ);
  EXPECT_STREQ(fb.MdsWrn, "Tok=00010001");
  EXPECT_STREQ(fb.MdsTxt, "") << "the lines are the caller's";
  // StoreCodeIfAny writes RCode alone, so the stored detail stays for the caller.
  EXPECT_EQ(spi::StoreCodeIfAny(&fb, MDS_RET_OK), MDS_RET_OK);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_STREQ(fb.MdsWrn, "Tok=00010001");
}

TEST(ReturnConvention, BelowTwoIsSuccess) {
  // Codes 0 and 1 count as success, while 2 and negative codes count as failure.
  EXPECT_TRUE(spi::IsSuccess(0));
  EXPECT_TRUE(spi::IsSuccess(1));
  EXPECT_FALSE(spi::IsSuccess(2));
  EXPECT_FALSE(spi::IsSuccess(-1));
}

}  // namespace

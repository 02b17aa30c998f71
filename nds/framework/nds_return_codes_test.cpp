/*
 * Runs Nds_ErrText on fresh feedback records from nds::PrivateFeedback and compares the texts it
 * writes into NdsTxt and NdsWrn. A case table covers items, warning reasons, unknown codes and
 * exact table wording. Further tests check that the message is cut at 95 characters, that an
 * unterminated item is read only within its field, and that a null record is ignored. The lookup
 * tests pin the first-match rule, the end row and the 73 real rows of NdsErr.
 */
#include "nds/framework/nds_return_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"

namespace {

// One call's inputs and answers: rcode, wcode and item are placed in the record, and wantTxt and
// wantWrn are the expected NdsTxt and NdsWrn after Nds_ErrText.
struct MessageCase {
  const char* label;
  int32_t rcode;
  int32_t wcode;
  const char* item;
  const char* wantTxt;
  const char* wantWrn;
};

// The message builder's table of answers, from the codes' own rows and the
// two stand-apart rows.
const MessageCase kMessages[] = {
    {"item", 10, 0, "ppHdl", "NDS_RET_IVL_REF(10)  Required Handle missing (ppHdl)", ""},
    {"warning with reason", 1, 2, "", "NDS_RET_WARN(1)  Request succeeded with warning",
     "NDS_RET_WARN_EOD(2)  End-Of-Data"},
    {"warning without reason", 1, 0, "", "NDS_RET_WARN(1)  Request succeeded with warning", ""},
    {"unknown reason", 1, 9, "", "NDS_RET_WARN(1)  Request succeeded with warning",
     "NDS_RET_WARN_UNKNOWN(9)  WCode not in NdsWarn"},
    {"unknown code", 4711, 0, "", "NDS_RET_UNKNOWN(4711)  RCode not in NdsErr", ""},
    {"failure ignores the reason", 12, 2, "", "NDS_RET_IVL_HDL(12)  Required Handle bad FMTID", ""},
    {"first row of -1", -1, 0, "", "NDS_RET_FAIL(-1)  Illogical abrupt failure", ""},
    {"misspelt text kept", 1010, 0, "", "NDS_RET_EDS_CONTXNA(1010)  Connecction Txn Abort", ""},
};

TEST(NdsErrText, WordsEachCaseFromItsRows) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.label);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    fb.RCode = c.rcode;
    fb.WCode = c.wcode;
    // The item goes in through NdsWrn, which Nds_ErrText reads and then overwrites. An empty item
    // gives the form without the parenthesised part.
    std::strcpy(fb.NdsWrn, c.item);
    Nds_ErrText(&fb, 0);
    EXPECT_STREQ(fb.NdsTxt, c.wantTxt);
    EXPECT_STREQ(fb.NdsWrn, c.wantWrn);
  }
}

// Untrimmed, the text would be 46 characters of name, code, text and " (", plus 80 x's and ")",
// which is 127. snprintf stops at the field, leaving 95.
TEST(NdsErrText, CutsTheMessageToNinetyFiveCharacters) {
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  fb.RCode = NDS_RET_IVL_REF;
  std::memset(fb.NdsWrn, 'x', 80);
  Nds_ErrText(&fb, 0);
  EXPECT_EQ(std::strlen(fb.NdsTxt), 95u);
}

TEST(NdsErrText, ReadsAnUnterminatedItemWithinItsField) {
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  fb.RCode = NDS_RET_IVL_REF;
  // With no NUL in NdsWrn, strnlen stops at 95 characters, so the z's in IntTxt never reach the
  // message. The y's alone still fill it to 95.
  std::memset(fb.NdsWrn, 'y', sizeof fb.NdsWrn);  // no NUL anywhere
  std::memset(fb.IntTxt, 'z', sizeof fb.IntTxt);  // what lies behind it
  Nds_ErrText(&fb, 0);
  EXPECT_EQ(std::string(fb.NdsTxt).find('z'), std::string::npos);
  EXPECT_EQ(std::strlen(fb.NdsTxt), 95u);
}

TEST(NdsErrText, IgnoresANullRecord) { Nds_ErrText(nullptr, 0); }

TEST(NdsErrTables, FirstMatchWinsAndTheEndRowMatchesNothing) {
  // Code 0 reaches NDS_RET_OK before the end row. NdsWarn has no row for 0, and the end row stops
  // the search, so 0 gives the stand-apart row.
  EXPECT_STREQ(nds::FindErrRow(0).name, "NDS_RET_OK");
  EXPECT_STREQ(nds::FindErrRow(9999).name, "NDS_RET_SRV_NSUP");
  EXPECT_STREQ(nds::FindWarnRow(0).name, "NDS_RET_WARN_UNKNOWN");
  EXPECT_STREQ(nds::FindWarnRow(5).name, "NDS_RET_WARN_IXDUP");
  std::size_t rows = 0;
  while (NdsErr[rows].name != nullptr) ++rows;
  // 73 rows from NDS_ERR_ROWS, followed by the end row of code 0.
  EXPECT_EQ(rows, 73u);
  EXPECT_EQ(NdsErr[rows].code, 0);
}

// The expected value holds 2 in each 16-bit half.
TEST(NdsQueryVR, AnswersVersionTwoReleaseTwo) { EXPECT_EQ(NDS_QueryVR(), 0x00020002u); }

}  // namespace

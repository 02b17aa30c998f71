// EdsZqf_DiagCollect over a client whose answer the test writes itself
// (the import table's seam), and the message template it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/token_pool.h"
#include "nds/morvane/message_template.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/testing/morvane_fixture.h"

namespace nds::morvane::testing {
namespace {

// Each case fills a buffer of room bytes first set to '#', so only a terminated result compares
// equal; the answer is the filled length.
TEST(MorvaneTemplateTest, PutsTheParameterAtTheFirstPercentSOnly) {
  const struct {
    const char* templ;
    const char* parameter;
    std::size_t room;
    const char* filled;
  } cases[] = {
      {"Table %s is missing.", "t1", 64, "Table t1 is missing."},
      {"%d%n%s and %%", "p", 64, "%d%np and %"},
      {"%s then %s", "a", 64, "a then %s"},
      {"no parameter", "p", 64, "no parameter"},
      {"trailing %", "p", 64, "trailing %"},
      {"Table %s is missing.", "long-name", 10, "Table lon"},
  };
  // Only the first %s takes the parameter, and %% becomes %. %d, %n, a second %s and a lone
  // trailing % stay as text. With 10 bytes of room, "Table %s is missing." stops at the 9
  // characters "Table lon".
  for (const auto& c : cases) {
    std::vector<char> out(c.room, '#');
    const std::size_t n = FillTemplate(c.templ, c.parameter, out);
    EXPECT_STREQ(out.data(), c.filled) << c.templ;
    EXPECT_EQ(n, std::strlen(c.filled));
  }
}

// The list stores a text not given as an empty one.
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// The client answer the crafted imports give.
struct Exception {
  // reported_length is given apart from the text, so a test can report a length the message does
  // not have.
  const char* sqlstate;
  int32_t native;
  std::string message;
  int32_t reported_length;
};
struct CraftedClient {
  int32_t sqlcode = 0;
  char sqlstate[6] = "00000";
  mrvc_sqlca ca{};
  std::string templ;
  std::vector<Exception> exceptions;
};
// It is one global because the crafted functions are plain function pointers that get no context;
// SetUp resets it before each test.
CraftedClient crafted;

int32_t* CraftedCode() { return &crafted.sqlcode; }
char* CraftedState() { return crafted.sqlstate; }
mrvc_sqlca* CraftedCa() { return &crafted.ca; }
// Copies at most size - 1 bytes, terminates them and always answers 0, so the collector fills the
// template whenever it asks for one.
int32_t CraftedErrText(int32_t, char* buffer, int32_t size, int32_t* length) {
  const std::size_t n = std::min<std::size_t>(crafted.templ.size(), size - 1);
  std::memcpy(buffer, crafted.templ.data(), n);
  buffer[n] = '\0';
  *length = static_cast<int32_t>(n);
  return 0;
}
void CraftedDiagnostics(int32_t, mrvc_diag_item* items, int32_t selector) {
  // Walks the items up to the first one with null data, which is the zeroed entry the collector
  // ends its list with.
  for (mrvc_diag_item* item = items; item->data != nullptr; ++item) {
    // For the statement selector only the number of exceptions is answered; any other selector is
    // a 1-based exception number, and one past the list throws from at().
    if (selector == MRVC_DIAG_STATEMENT) {
      if (item->item == MRVC_DIAG_NUMBER) {
        *static_cast<int32_t*>(item->data) = static_cast<int32_t>(crafted.exceptions.size());
      }
      continue;
    }
    const Exception& e = crafted.exceptions.at(static_cast<std::size_t>(selector) - 1);
    switch (item->item) {
      case MRVC_DIAG_RETURNED_SQLSTATE: std::strcpy(static_cast<char*>(item->data), e.sqlstate); break;
      case MRVC_DIAG_NATIVE_CODE: *static_cast<int32_t*>(item->data) = e.native; break;
      case MRVC_DIAG_MESSAGE_TEXT: {
        // Fills the whole buffer without a terminator when the text is long.
        const std::size_t n = std::min<std::size_t>(e.message.size(), item->length);
        std::memcpy(item->data, e.message.data(), n);
        break;
      }
      case MRVC_DIAG_MESSAGE_LENGTH: *static_cast<int32_t*>(item->data) = e.reported_length; break;
    }
  }
}

// Replaces the five entries the collector reads with the crafted functions.
void Crafted(MrvcImports& table) {
  table.SqlcodeAddr = &CraftedCode;
  table.SqlstateAddr = &CraftedState;
  table.SqlcaAddr = &CraftedCa;
  table.ErrText = &CraftedErrText;
  table.GetDiagnostics = &CraftedDiagnostics;
}

class MorvaneDiagCollectTest : public MorvaneTest {
 protected:
  void SetUp() override {
    MorvaneTest::SetUp();
    // The connection is made before the patch, over the client as loaded; only then are the
    // crafted answers reset and patched in.
    con_ = Connect("ndb@s1");
    ASSERT_EQ(rc_, 0);
    ses_ = con_->pSes;
    crafted = CraftedClient{};
    std::memset(crafted.ca.sqlerrp, ' ', 8);
    std::memset(crafted.ca.sqlwarn, ' ', 8);
    // The patch takes effect when the imports are loaded again, so LoadImports must follow it.
    SetImportPatch(&Crafted);
    LoadImports();
  }
  void TearDown() override {
    ClientLog::Install();
    MorvaneTest::TearDown();
  }
  std::vector<const EDS_DIAG_REC*> Records(const SES_DIAG_LIST& list) const {
    std::vector<const EDS_DIAG_REC*> records;
    for (const SES_DIAG_DSC* d = list.pFirst; d != nullptr; d = d->pNext) records.push_back(&d->Rec);
    return records;
  }
  int32_t Collect(int16_t operation, NDS_DSC_HEAD* dsc = nullptr, uint32_t flags = 0) {
    // Each collection gets a fresh private feedback; results are read from the lists, not from the
    // feedback.
    NDS_FEEDBACK fb = PrivateFeedback();
    return EdsZqf_DiagCollect(ses_, dsc, operation, &fb, flags);
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

TEST_F(MorvaneDiagCollectTest, AFailureWithoutExceptionsGivesOneRecordFromTheSqlcode) {
  crafted.sqlcode = -100;
  std::strcpy(crafted.sqlstate, "IX000");
  // Records are counted from before, since the session's list may already hold records of its own.
  const std::size_t before = Records(ses_->Diag).size();
  // Operation 15 is "Select Into". With no exceptions, the record's native code and state come
  // from SQLCODE -100 and state IX000.
  EXPECT_EQ(Collect(15), 0);
  const auto records = Records(ses_->Diag);
  ASSERT_EQ(records.size(), before + 1);
  const EDS_DIAG_REC& rec = *records.back();
  EXPECT_EQ(rec.NtvErr, -100);
  EXPECT_EQ(rec.Options & 0x1, 0x1);
  EXPECT_EQ(std::string(rec.SqlState, 5), "IX000");
  EXPECT_STREQ(rec.pApiName, "Select Into");
  EXPECT_EQ(rec.Ordinal, 1);
}

TEST_F(MorvaneDiagCollectTest, ThreeExceptionsGiveThreeRecordsAndOnlyTheFirstCarriesTheCall) {
  crafted.sqlcode = -2239;
  std::strcpy(crafted.sqlstate, "23000");
  crafted.templ = "Duplicate in %s.";
  std::memcpy(crafted.ca.sqlerrm, "idx_t", 5);
  // Entries 1, 2 and 4 of sqlerrd reach OpsErr, RowNum and PrsLine, and entry 2 also reaches
  // AncErr[2].
  crafted.ca.sqlerrd[1] = -2100;
  crafted.ca.sqlerrd[2] = 3;
  crafted.ca.sqlerrd[4] = 9;
  crafted.exceptions = {{"23000", -2239, "first", 5}, {"IX000", -2100, "second", 6},
                        {"01000", 7, "third", 5}};
  const std::size_t before = Records(ses_->Diag).size();
  Collect(8);
  const auto records = Records(ses_->Diag);
  ASSERT_EQ(records.size(), before + 3);
  const EDS_DIAG_REC& first = *records[before];
  EXPECT_STREQ(first.pApiName, "Execute Immediate");
  EXPECT_STREQ(first.pSupText, "Duplicate in idx_t.");
  EXPECT_STREQ(first.pMsgText, "first");
  EXPECT_EQ(first.OpsErr, -2100);
  EXPECT_EQ(first.RowNum, 3);
  EXPECT_EQ(first.PrsLine, 9);
  EXPECT_EQ(first.AncErr[2], 3);
  EXPECT_NE(first.pPrcName, nullptr);
  for (int n = 2; n <= 3; ++n) {
    const EDS_DIAG_REC& rec = *records[before + n - 1];
    EXPECT_EQ(rec.Ordinal, n);
    EXPECT_TRUE(Empty(rec.pApiName));
    EXPECT_TRUE(Empty(rec.pPrcName));
    EXPECT_TRUE(Empty(rec.pSupText));
    EXPECT_EQ(rec.Validity & EDS_DIAG_ANCERR, 0u);
  }
  // The second exception's native code -2100 is negative and sets option 0x1; the third's 7 leaves
  // it clear.
  EXPECT_EQ(records[before + 1]->NtvErr, -2100);
  EXPECT_EQ(records[before + 1]->Options & 0x1, 0x1);
  EXPECT_EQ(records[before + 2]->Options & 0x1, 0);  // a warning
}

TEST_F(MorvaneDiagCollectTest, OperationNumbersOutsideTheTableAreUnknown) {
  crafted.sqlcode = -1;
  // 0, 27 and -1 fall outside 1 to 26, while 26 is the table's last entry.
  for (const int16_t operation : {0, 27, -1}) {
    Collect(operation);
    EXPECT_STREQ(Records(ses_->Diag).back()->pApiName, "Unknown") << operation;
  }
  Collect(26);
  EXPECT_STREQ(Records(ses_->Diag).back()->pApiName, "lo_close");
}

TEST_F(MorvaneDiagCollectTest, TheOriginTextShowsControlCharactersAsBlanks) {
  crafted.sqlcode = -1;
  // sqlerrp shows as "EXEC" and four blanks and sqlwarn as "W W" and five blanks, so the text is 5
  // + 8 + 6 + 8 = 27 characters.
  std::memcpy(crafted.ca.sqlerrp, "EXEC\0\1\2\x1F", 8);
  std::memcpy(crafted.ca.sqlwarn, "W\0W\n    ", 8);
  Collect(7);
  const char* origin = Records(ses_->Diag).back()->pPrcName;
  ASSERT_NE(origin, nullptr);
  EXPECT_STREQ(origin, "errp=EXEC     warn=W W     ");
  EXPECT_EQ(std::strlen(origin), 27u);
}

// The template is no format: its "%d" and "%n" stay as text, and the
// 72-byte message parameter, full and without a terminator, is read
// within its field.
TEST_F(MorvaneDiagCollectTest, ATemplateIsFilledNotFormatted) {
  crafted.sqlcode = -5;
  crafted.templ = "%d%n%s and %%";
  // All 72 bytes of sqlerrm are 'p', so a read past the field would bring in the X's of sqlerrp.
  std::memset(crafted.ca.sqlerrm, 'p', sizeof crafted.ca.sqlerrm);
  std::memcpy(crafted.ca.sqlerrp, "XXXXXXXX", 8);  // right behind the parameter
  Collect(6);
  // Only %s is filled: "%d%n" stays, the 72 p's follow it, and "%%" turns into "%".
  EXPECT_EQ(std::string(Records(ses_->Diag).back()->pSupText),
            "%d%n" + std::string(72, 'p') + " and %");
}

TEST_F(MorvaneDiagCollectTest, AWarningOnlyCallHasNoSupplementAndLongTextsAreCut) {
  // SQLCODE 0 means no template is asked for, though one is set; the 9000-character message,
  // reported as 9000, is cut to 8190.
  crafted.sqlcode = 0;
  crafted.templ = "never %s";
  crafted.exceptions = {{"01004", 0, std::string(9000, 'm'), 9000}};
  std::strcpy(crafted.sqlstate, "01004");
  Collect(16);
  const EDS_DIAG_REC& rec = *Records(ses_->Diag).back();
  EXPECT_TRUE(Empty(rec.pSupText));
  ASSERT_NE(rec.pMsgText, nullptr);
  EXPECT_EQ(std::strlen(rec.pMsgText), 8190u);
  // Native 0 from the exception: the call's SQLCODE and SQLSTATE stand.
  EXPECT_EQ(rec.NtvErr, 0);
  EXPECT_EQ(std::string(rec.SqlState, 5), "01004");
}

TEST_F(MorvaneDiagCollectTest, OnlyFlagTwoSendsTheRecordsToTheDescriptor) {
  // A failed command leaves a descriptor to collect for.
  ClientLog::Install();
  NDS_TOKEN tok = 0;
  // The command into a missing table fails with 1016 and leaves a statement descriptor on its
  // token.
  ASSERT_EQ(Command(con_, "INSERT INTO missing VALUES (1)", &tok), 1016);
  // The crafted imports are patched and loaded again after the command, before Collect reads them.
  SetImportPatch(&Crafted);
  LoadImports();
  NDS_FEEDBACK fb = PrivateFeedback();
  SES_TOK_ELE* element = nullptr;
  ASSERT_EQ(Nds_Tok_Resolve(ses_, tok, -1, &element, &fb,
                            NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN),
            0);
  auto* head = static_cast<NDS_DSC_HEAD*>(element->pDsc);
  crafted.sqlcode = -3;
  const int32_t on_element = element->Diag.Count;
  const std::size_t on_session = Records(ses_->Diag).size();
  // Without kCollectToDescriptor the record goes to the session's list, and the element's count
  // stays the same.
  Collect(7, head, 0);
  EXPECT_EQ(element->Diag.Count, on_element);
  EXPECT_EQ(Records(ses_->Diag).size(), on_session + 1);
  Collect(7, head, kCollectToDescriptor);
  EXPECT_EQ(element->Diag.Count, on_element + 1);
  // With 0x20 the local text goes along when the descriptor holds one.
  auto* stm = reinterpret_cast<SES_STM_DSC*>(head);
  char text[] = "local text";
  stm->pDiagText = text;
  // sizeof counts the terminator, so the length is 11, and RawLen must match it.
  stm->DiagTextLen = sizeof text;
  Collect(7, head, kCollectToDescriptor | kCollectWithText);
  // The descriptor is cleared at once, since text is a local array that ends with the test.
  stm->pDiagText = nullptr;
  stm->DiagTextLen = 0;
  const EDS_DIAG_REC* last = nullptr;
  for (const SES_DIAG_DSC* d = element->Diag.pFirst; d != nullptr; d = d->pNext) last = &d->Rec;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->RawLen, static_cast<int32_t>(sizeof text));
  EXPECT_EQ(last->Options & 0x20, 0x20);
}

}  // namespace
}  // namespace nds::morvane::testing

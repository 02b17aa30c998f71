// The message callbacks, with crafted records and through real failures:
// their filters, severities and cuts, and where their records go.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "nds/framework/diag_list.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/standin/ct/ct_profile.h"
#include "nds/sybase/message_callbacks.h"
#include "nds/sybase/sybase_fixture.h"

namespace nds::sybase::testing {
namespace {

class SybaseCallbacks : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK);
    con_ = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK);
    Nds_DiagFree(con_->pSes, nullptr);
  }
  CS_CONTEXT* context() const { return GlobalOf(con_->pSes->pAttHdl->pCtl)->context; }
  CS_CONNECTION* connection() const { return Block(con_)->connection; }

  static std::unique_ptr<CS_CLIENTMSG> Client(CS_INT severity, CS_INT number,
                                              const std::string& text = "a client message") {
    auto m = std::make_unique<CS_CLIENTMSG>();
    memset(m.get(), 0, sizeof *m);
    m->severity = severity;
    m->msgnumber = (1 << 24) | (1 << 16) | (severity << 8) | number;
    memcpy(m->msgstring, text.data(), std::min(text.size(), sizeof m->msgstring));
    m->msgstringlen = static_cast<CS_INT>(text.size());
    return m;
  }
  static std::unique_ptr<CS_SERVERMSG> Server(CS_INT number, CS_INT severity,
                                              const std::string& text = "a server message") {
    auto m = std::make_unique<CS_SERVERMSG>();
    memset(m.get(), 0, sizeof *m);
    m->msgnumber = number;
    m->severity = severity;
    memcpy(m->text, text.data(), std::min(text.size(), sizeof m->text));
    m->textlen = static_cast<CS_INT>(text.size());
    memcpy(m->svrname, "srv1", 4);
    m->svrnlen = 4;
    return m;
  }
  std::size_t Count() { return SessionDiags(con_).size(); }

  NDS_CONN_HDL* con_ = nullptr;
};

TEST_F(SybaseCallbacks, ClientMessagesAreFilteredAndAnsweredBySeverity) {
  struct Case {
    CS_INT severity, number;
    bool recorded;
    CS_RETCODE answer;
  };
  const Case cases[] = {
      {CS_SV_INFORM, 1, true, CS_SUCCEED},        {CS_SV_API_FAIL, 1, true, CS_SUCCEED},
      {CS_SV_RETRY_FAIL, 1, true, CS_FAIL},       {CS_SV_RESOURCE_FAIL, 1, true, CS_FAIL},
      {CS_SV_CONFIG_FAIL, 1, true, CS_SUCCEED},   {CS_SV_COMM_FAIL, 1, true, CS_FAIL},
      {CS_SV_INTERNAL_FAIL, 1, true, CS_FAIL},    {CS_SV_FATAL, 1, true, CS_FAIL},
      {CS_SV_COMM_FAIL, 91, false, CS_SUCCEED},   {CS_SV_API_FAIL, 132, false, CS_SUCCEED},
      {CS_SV_API_FAIL, 83, false, CS_SUCCEED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.severity) + " " + std::to_string(c.number));
    const std::size_t before = Count();
    auto message = Client(c.severity, c.number);
    EXPECT_EQ(EdsSyb_ClientMsgCb(context(), connection(), message.get()), c.answer);
    EXPECT_EQ(Count(), before + (c.recorded ? 1 : 0));
    if (c.recorded) {
      EXPECT_EQ(SessionDiags(con_).back().native, message->msgnumber);
    }
  }
  // A context-level message is answered, never recorded.
  const std::size_t before = Count();
  auto message = Client(CS_SV_COMM_FAIL, 1);
  EXPECT_EQ(EdsSyb_ClientMsgCb(context(), nullptr, message.get()), CS_FAIL);
  EXPECT_EQ(Count(), before);
}

TEST_F(SybaseCallbacks, ServerMessagesAreFiltered) {
  struct Case {
    CS_INT number, severity;
    bool recorded;
  };
  const Case cases[] = {
      {208, 16, true},   {2601, 14, true},  {5701, 0, false}, {5701, 10, false},
      {911, 11, false},  {4001, 11, false}, {3621, 0, true},  {3621, 10, true},
      {266, 0, true},    {266, 16, true},   {7412, 0, true},  {7413, 0, true},
      {7415, 0, true},   {3606, 0, true},   {3607, 0, true},  {5702, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.severity));
    const std::size_t before = Count();
    auto message = Server(c.number, c.severity);
    EXPECT_EQ(EdsSyb_ServerMsgCb(context(), connection(), message.get()), CS_SUCCEED);
    EXPECT_EQ(Count(), before + (c.recorded ? 1 : 0));
  }
}

// Texts are read within the record's buffers and lengths, then cut.
TEST_F(SybaseCallbacks, TextsAreCutWithinTheRecordsLengths) {
  struct Case {
    std::size_t length;
    std::size_t stored;
  };
  for (const Case& c : {Case{511, 511}, Case{512, 512}, Case{513, 512}}) {
    auto message = Client(CS_SV_API_FAIL, 1, std::string(c.length, 'm'));
    memset(message->osstring, 'o', c.length);
    message->osstringlen = static_cast<CS_INT>(c.length);
    EdsSyb_ClientMsgCb(context(), connection(), message.get());
    EXPECT_EQ(SessionDiags(con_).back().message.size(), c.stored);
    EXPECT_EQ(SessionDiags(con_).back().supplement.size(), c.stored);
  }
  for (const Case& c : {Case{1023, 1023}, Case{1024, 1024}, Case{1025, 1024}}) {
    auto message = Server(208, 16, std::string(c.length, 't'));
    message->textlen = static_cast<CS_INT>(c.length);  // past the buffer at 1025
    EdsSyb_ServerMsgCb(context(), connection(), message.get());
    EXPECT_EQ(SessionDiags(con_).back().message.size(), c.stored);
  }
  // A length shorter than the text reads that much; a negative one reads
  // to the buffer's NUL.
  auto shorter = Client(CS_SV_API_FAIL, 1, "hello world");
  shorter->msgstringlen = 5;
  EdsSyb_ClientMsgCb(context(), connection(), shorter.get());
  EXPECT_EQ(SessionDiags(con_).back().message, "hello");
  auto unterminated = Server(208, 16, "abc");
  unterminated->textlen = -1;
  memset(unterminated->svrname, 'n', sizeof unterminated->svrname);
  unterminated->svrnlen = 1000;
  EdsSyb_ServerMsgCb(context(), connection(), unterminated.get());
  EXPECT_EQ(SessionDiags(con_).back().message, "abc");
  EXPECT_EQ(SessionDiags(con_).back().api.size(), NDS_DIAG_API_MAX);
}

TEST_F(SybaseCallbacks, AFailedLookupRecordsNothing) {
  auto client = Client(CS_SV_API_FAIL, 1);
  auto server = Server(208, 16);
  CS_CONNECTION* stranger = nullptr;
  ASSERT_EQ(cts_ct_con_alloc(context(), &stranger), CS_SUCCEED);  // no user data
  EXPECT_EQ(EdsSyb_ClientMsgCb(context(), stranger, client.get()), CS_FAIL);
  EXPECT_EQ(EdsSyb_ServerMsgCb(context(), stranger, server.get()), CS_FAIL);
  EXPECT_EQ(EdsSyb_ClientMsgCb(nullptr, connection(), client.get()), CS_FAIL);
  EXPECT_EQ(Count(), 0u);
  cts_ct_con_drop(stranger);
}

// During a descriptor's operation the records go to its token element.
TEST_F(SybaseCallbacks, RecordsGoToTheRunningDescriptor) {
  SES_TOK_ELE element{};
  element.Diag.ppTail = &element.Diag.pFirst;
  NDS_DSC_HEAD head{};
  head.pEle = &element;
  element.pDsc = &head;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  {
    const RunningOperation running(con_->pSes, &fb, &head);
    auto message = Server(208, 16, "for the descriptor");
    EdsSyb_ServerMsgCb(context(), connection(), message.get());
  }
  EXPECT_EQ(element.Diag.Count, 1);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(fb.ICode, 208);
  EXPECT_STREQ(fb.IntTxt, "for the descriptor");
  Nds_DiagFree(con_->pSes, &element);
}

TEST_F(SybaseCallbacks, RealMessagesReachTheSession) {
  // The login's 5701 was never recorded.
  NDS_CONN_HDL* other = Connect("srv1@db2");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_TRUE(SessionDiags(other).empty());
  EXPECT_EQ(FirstResult(con_, "select * from nowhere"), CS_CMD_FAIL);
  const auto diags = SessionDiags(con_);
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].native, nds::standin::ct::kNoObject);
  EXPECT_EQ(diags[0].api, "srv1");
  EXPECT_EQ(diags[1].native, nds::standin::ct::kBatchAborted);
  EXPECT_EQ(Disconnect(other), NDS_RET_OK);
}

// A communication failure is recorded and gives the connection up; the
// disconnect still releases it.
TEST_F(SybaseCallbacks, ABrokenConnectionIsGivenUpAndStillReleased) {
  ASSERT_EQ(cts_test_break_connection(connection()), CS_SUCCEED);
  EXPECT_EQ(FirstResult(con_, "select 1"), 0);
  const auto diags = SessionDiags(con_);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(CS_SEVERITY(diags[0].native), CS_SV_COMM_FAIL);
  EXPECT_FALSE(diags[0].supplement.empty());
  // Given up: every later call fails.
  CS_COMMAND* command = nullptr;
  EXPECT_EQ(cts_ct_cmd_alloc(connection(), &command), CS_FAIL);
  EXPECT_EQ(Disconnect(con_), NDS_RET_OK);
}

}  // namespace
}  // namespace nds::sybase::testing

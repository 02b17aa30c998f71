/*
 * Tests Sps_Parse end to end through a fixture that owns a test vector, a fake control handle, one
 * feedback block and at most one returned definition. Each Parse call releases the previous
 * definition first and then checks the rules every call must keep: the return code matches the
 * feedback, a definition comes back exactly on success, and only its heap outlives the call. The
 * cases cover the text written for each SELECT shape, refusals with their details, the entry
 * checks, heap sizing limits, allocation failures, trace phases and node allocation.
 */
#include "spi/sql_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spi/crt_alloc.h"
#include "spi/crt_alloc_testing.h"
#include "spi/feedback_testing.h"
#include "spi/heap.h"
#include "spi/requester_id.h"
#include "spi/return_codes.h"
#include "spi/sql_select.h"
#include "spi/test_vector.h"

namespace {

using ::testing::HasSubstr;

// A block that passes for an instance control handle: the parser reads
// only its id word.
struct FakeControlHandle {
  // The id word Sps_Parse compares against its control-handle id; the parser reads nothing else of
  // the block.
  uint32_t FMTID = 0x0101019C;
  uint32_t rest[15] = {};
};

class ParserTest : public ::testing::Test {
 protected:
  // dsc_ binds to the descriptor inside vector_, which works only because vector_ is declared
  // before dsc_ and so is built first.
  ParserTest() : dsc_(*vector_.get()), fb_(spi::testing::NewFeedback()) {}
  ~ParserTest() override {
    Release();
    // Every heap the vector saw created must be destroyed once the last definition is released.
    EXPECT_EQ(dsc_.HobList.Created, dsc_.HobList.Destroyed) << "a heap was left behind";
  }

  // Releases the previous definition first, so the heap count checked below covers this call
  // alone.
  int32_t Parse(const std::string& text, SPI_REQUESTER_ID requester = spi::kInstanceRequester) {
    Release();
    const int32_t rc = Sps_Parse(&dsc_, reinterpret_cast<MDS_CTL_HDL*>(&ctl_), requester,
                                 text.c_str(), static_cast<int32_t>(text.size()), &def_, &fb_, 0);
    EXPECT_EQ(fb_.RCode, rc) << text;
    // Under SPS_TRACE_LEX_ONLY the parse returns right after lexing, before any definition is
    // built, so success comes with no definition.
    EXPECT_EQ(rc == 0, def_ != nullptr || (dsc_.TrcFlags & SPS_TRACE_LEX_ONLY)) << text;
    // On success exactly the definition's heap remains, and on failure none: the work heap is
    // destroyed on every path, and the definition heap is too when verb analysis fails.
    EXPECT_EQ(dsc_.HobList.Created - dsc_.HobList.Destroyed, def_ ? 1 : 0)
        << "only the definition's heap outlives the call: " << text;
    return rc;
  }
  // Destroys the definition's heap into a local feedback, so fb_ keeps the result of the last
  // parse for Detail().
  void Release() {
    if (def_ == nullptr) return;
    MDS_FEEDBACK local = spi::testing::NewFeedback();
    EXPECT_EQ(Spi_Hob_Destroy(&dsc_, def_->pHead, &local, 0), 0);
    def_ = nullptr;
  }
  // Reads the text area as a C string; TextWriter stops one byte short of the area's end, so the
  // zeroed area keeps a terminating zero.
  std::string Text() const { return def_ ? def_->pText : "<no definition>"; }
  // The failure detail, as the message line carries it: "... (detail)".
  std::string Detail() const { return spi::testing::DetailOf(fb_); }

  spi::testing::TestVector vector_;
  MDS_SPI_DSC& dsc_;
  MDS_FEEDBACK fb_;
  FakeControlHandle ctl_;
  MDS_SPI_SDEF* def_ = nullptr;
};

TEST_F(ParserTest, SelectShapesAndTheirText) {
  const struct {
    const char* sql;
    const char* text;
  } cases[] = {
      {"select a, b from s.t", "a,b"},
      {"SELECT a , b FROM s.t", "a,b"},
      {"select count(*) from s.t", "count(*)"},
      {"select distinct a from s.t", "a"},
      {"select all a from s.t", "a"},
      {"select a, count(b), max(c) from s.t", "a,count(b),max(c)"},
      {"select upper(a) as u, b + 1 from s.t", "upper(a) as u,b + 1"},
      {"select x.a, x.b from s.t x", "x.a,x.b"},
      {"select s.t.a from s.t", "s.t.a"},
      {"select \"My Col\", b from s.t", "\"My Col\",b"},
      {"select a from s.t where a = 1", " where a = 1 a"},
      {"select a from s.t where a=1 and b<>'x'", " where a=1 and b<>'x' a"},
      {"select a -- note\n from s.t /* c */ where a=1", " where a=1 a"},
      {"select a from s.t x where x.a = ? order by x.b desc, a",
       " where x.a = ? a order by x.b desc, a"},
      {"select a from s.t order by a", "a order by a"},
      {"select a from s.t group by a having count(*) > 1", "a"},
      {"select a from s.t where b in (select c from s.u u where u.k = 1)",
       " where b in (select c from s.u u where u.k = 1) a"},
      {"select a from s.t t1 join s.u t2 on t1.k = t2.k where t2.c = 1", " where t2.c = 1 a"},
      {"select a from s.t left outer join s.u using (k, l), s.v", "a"},
      {"select a from s.t natural join s.u cross join s.v", "a"},
      {"select a from s.t full join s.u on f(t.a, u.a) = 1 right join s.v on 1=1", "a"},
      {"select a from (s.t inner join s.u on t.k = u.k)", "a"},
      {"select d.b from (select b from s.u) as d where d.b = 1", " where d.b = 1 d.b"},
      {"select s.t.a from s.t where s.t.a = 1", " where s.t.a = 1 s.t.a"},
      {"select (select max(b) from s.u) from s.t", "(select max(b) from s.u)"},
      // A subquery's names and wildcards belong to its own FROM clause.
      {"select (select * from s.u) from s.t", "(select * from s.u)"},
      {"select (select a, * from s.u) from s.t", "(select a,* from s.u)"},
      {"select a * b, c from s.t", "a * b,c"},
      {"select null as x from s.t", "null as x"},
      {"select null from s.t", "null"},
      {"select a from s.t where t.end = 1", " where t.end = 1 a"},
      // A verb in parentheses ends at its own ")".
      {"(select a from s.t where b = 1) union (select c from s.u)", " where b = 1 a"},
      {"((select a from s.t)) union (select c from s.u)", "a"},
      {"(select a from s.t order by (a)) union (select c from s.u)", "a order by (a)"},
      {"select a from s.t order by (select max(u.b) from s.u u)",
       "a order by (select max(u.b) from s.u u)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), MDS_RET_OK) << c.sql << ": " << Detail();
    EXPECT_EQ(Text(), c.text) << c.sql;
  }
}

// UPDATE and DELETE blocks only record the text area and write nothing into it, so it reads as
// empty.
TEST_F(ParserTest, UpdateAndDeleteLeaveTheTextAreaEmpty) {
  for (const char* sql : {"update s.t set a = 1", "delete from s.t", "DELETE FROM s.t WHERE a=1"}) {
    ASSERT_EQ(Parse(sql), MDS_RET_OK) << sql;
    EXPECT_EQ(Text(), "") << sql;
  }
}

// For this 17-byte statement textLen is 17 + 257 = 274, and size is 274 rounded up to 280, plus
// 274, which is 554.
TEST_F(ParserTest, DefinitionHeader) {
  const std::string sql = "select a from s.t";
  ASSERT_EQ(Parse(sql), MDS_RET_OK);
  EXPECT_EQ(def_->textLen, static_cast<int32_t>(sql.size()) + 257);
  EXPECT_EQ(def_->size, static_cast<uint32_t>((def_->textLen + 7) / 8 * 8 + def_->textLen));
  EXPECT_EQ(def_->pText, reinterpret_cast<char*>(def_ + 1));
  EXPECT_NE(def_->pHead, nullptr);
}

// Each refusal must return its code and detail, leave no definition, and put the code in
// parentheses into the message text. A qualifier that is hidden by a correlation name or that
// names two references fails, since exactly one match is required.
TEST_F(ParserTest, SyntaxFailures) {
  const struct {
    const char* sql;
    int32_t rc;
    const char* detail;
  } cases[] = {
      {"select a", 56, "No FROM Tables"},
      {"select a where b = 1", 56, "No FROM Tables"},
      {"select from s.t", 56, "No Column List"},
      {"select distinct from s.t", 56, "No Column List"},
      {"select * from s.t", 56, "use of * invalid"},
      {"select s.* from s.t", 56, "use of * invalid"},
      {"select a, * from s.t", 56, "use of * invalid"},
      {"select a, (b), *, c from s.t", 56, "use of * invalid"},
      {"select , a from s.t", 56, "Column Not Found Cannot Proceed"},
      {"select a from s.t order by , a", 56, "Order By Syntax"},
      {"select a from s.t order by", 56, "Order By Syntax"},
      {"select a from s.t order a", 56, "Order By Syntax"},
      {"select a from s.t order by t.*", 56, "Order By Syntax"},
      {"select a from s.t order by a, *", 56, "Order By Syntax"},
      {"select a from s.t where", 56, "Where Column Syntax"},
      {"select a from s.t where exists (select * from s.u) and b is *", 56, "Where Column Syntax"},
      {"select a from s.t where t.* = 1", 56, "Where Column Syntax"},
      {"select a from", 56, "FROM clause not valid"},
      {"select a from where a = 1", 56, "FROM clause not valid"},
      {"select a from 1", 56, "FROM clause not valid"},
      {"select a from s.t, join s.u", 56, "FROM clause not valid"},
      {"select a from s.t,", 56, "FROM clause not valid"},
      {"select a from s.t x y", 56, "FROM clause not valid"},
      {"select a from ()", 56, "FROM clause not valid"},
      {"select a from t", 56, "Bad syntax for Table name"},
      {"select a from s.", 56, "Bad syntax for Table name"},
      {"select a from s.t.u", 56, "Bad syntax for Table name"},
      {"select a from s.t as 1", 56, "Value after AS not Identifier"},
      {"select a from s.t as", 56, "Value after AS not Identifier"},
      {"select a from s.t x, s.u X", 56, "Duplicate Correlation Name"},
      {"select a from s.t join s.u", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t join", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t left inner join s.u on a = b", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t cross join s.u on a = b", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t join s.u on", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t join s.u using ()", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t join s.u using (k,)", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t join s.u using k", 56, "Bad syntax for JOIN spec"},
      {"select a from s.t x where y.a = 1", 56, "Ambigous Column"},
      {"select a from s.t x where t.a = 1", 56, "Ambigous Column"},  // hidden by x
      {"select a from s.t, r.t where t.a = 1", 56, "Ambigous Column"},
      {"select a from s.t where t.a = 1 and y.b = 2", 56, "Ambigous Column"},
      {"select a from s.t where y.a = 1 and t.b = 2", 56, "Ambigous Column"},  // a later match
      {"select a from s.t order by x.b", 56, "Ambigous Column"},
      {"select a from s.t where y.end = 1", 56, "Ambigous Column"},
      {"select a from s.t order by y.count", 56, "Ambigous Column"},
      {"select a from s.t where y.case = 1", 56, "Ambigous Column"},
      {"select a from s.t where y.or = 1", 56, "Ambigous Column"},
      {"insert into s.t values (1)", 55, "No Support"},
      {"select 'abc from s.t", 52, "Apostrophe missing"},
      {"select (a from s.t", 54, "1 missing"},
      {"from s.t", 55, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(Detail(), c.detail) << c.sql;
    EXPECT_EQ(def_, nullptr) << c.sql;
    EXPECT_THAT(std::string(fb_.MdsTxt), HasSubstr("(" + std::to_string(c.rc) + ")")) << c.sql;
  }
}

TEST_F(ParserTest, MessageLinesOfALexicalFailure) {
  ASSERT_EQ(Parse("select X'414' from s.t"), MDS_RET_SPISPSILEX);
  EXPECT_THAT(std::string(fb_.MdsTxt), HasSubstr("Invalid Lexical Tokens"));
  EXPECT_THAT(std::string(fb_.MdsTxt), HasSubstr("Hex LIT len not EVEN"));
}

TEST_F(ParserTest, EntryChecks) {
  auto* ctl = reinterpret_cast<MDS_CTL_HDL*>(&ctl_);
  const char* sql = "select a from s.t";
  // def starts as a non-null dummy so the test can see whether Sps_Parse clears it.
  MDS_SPI_SDEF* def = reinterpret_cast<MDS_SPI_SDEF*>(&ctl_);

  // A null feedback block is refused before anything else is checked.
  EXPECT_EQ(Sps_Parse(&dsc_, ctl, spi::kInstanceRequester, sql, 17, &def, nullptr, 0), 11);
  MDS_FEEDBACK foreign = fb_;
  foreign.FMTID = 0x01020180;
  foreign.RCode = 77;
  // A feedback block whose id word is wrong is refused the same way and left unwritten, so RCode
  // keeps 77.
  EXPECT_EQ(Sps_Parse(&dsc_, ctl, spi::kInstanceRequester, sql, 17, &def, &foreign, 0), 11);
  EXPECT_EQ(foreign.RCode, 77) << "nothing written";

  FakeControlHandle wrongCtl;
  wrongCtl.FMTID = 0x020100C8;
  MDS_SPI_DSC wrongDsc = dsc_;
  wrongDsc.FMTID = 0;
  // The control handle is checked before the descriptor and carries no detail. Text, length and
  // output checks come next. A requester id is checked for zero, and then its vector lookup's own
  // code and detail are passed on.
  const struct {
    MDS_SPI_DSC* dsc;
    MDS_CTL_HDL* ctl;
    SPI_REQUESTER_ID requester;
    const char* text;
    int32_t length;
    bool out;
    int32_t rc;
    const char* detail;
  } cases[] = {
      {&dsc_, nullptr, spi::kInstanceRequester, sql, 17, true, 12, ""},
      {&dsc_, reinterpret_cast<MDS_CTL_HDL*>(&wrongCtl), spi::kInstanceRequester, sql, 17, true,
       12, ""},
      {&wrongDsc, ctl, spi::kInstanceRequester, sql, 17, true, 12, "MDS_SPI_DSC"},
      {nullptr, ctl, spi::kInstanceRequester, sql, 17, true, 12, "MDS_SPI_DSC"},
      {&dsc_, ctl, spi::kInstanceRequester, nullptr, 17, true, 10, "null pITxt"},
      {&dsc_, ctl, spi::kInstanceRequester, sql, 0, true, 10, "ITLen < 1 or Empty pITxt"},
      {&dsc_, ctl, spi::kInstanceRequester, sql, -5, true, 10, "ITLen < 1 or Empty pITxt"},
      {&dsc_, ctl, spi::kInstanceRequester, "", 5, true, 10, "ITLen < 1 or Empty pITxt"},
      {&dsc_, ctl, spi::kInstanceRequester, sql, 17, false, 10, "null ppSDef"},
      {&dsc_, ctl, 0, sql, 17, true, 10, "00000000"},
      {&dsc_, ctl, 0x10000100, sql, 17, true, 201, "00001000"},
      {&dsc_, ctl, 0x000F0100, sql, 17, true, 207, "No MdsVector 0000000F"},
  };
  for (const auto& c : cases) {
    def = reinterpret_cast<MDS_SPI_SDEF*>(&ctl_);
    EXPECT_EQ(Sps_Parse(c.dsc, c.ctl, c.requester, c.text, c.length, c.out ? &def : nullptr,
                        &fb_, 0),
              c.rc)
        << c.detail;
    EXPECT_EQ(fb_.RCode, c.rc) << c.detail;
    EXPECT_EQ(Detail(), c.detail);
    // The zero requester is refused only after *definition has been cleared, so def must read null
    // there; earlier refusals leave the dummy in place.
    if (c.rc == 10 && c.out && std::string(c.detail) == "00000000") {
      EXPECT_EQ(def, nullptr);
    }
  }
}

TEST_F(ParserTest, DataSourcesWithSeparateColumnKindsWriteTheSameListWithoutARowTable) {
  // SQL Server's dialect sets both column-kind bits; no row table is
  // supplied to the parser, so no column is set apart.
  ASSERT_EQ(Parse("select a, b from s.t", spi::DriverRequester(5)), MDS_RET_OK);
  EXPECT_EQ(Text(), "a,b");
}

// 65,279 bytes give textLen 65,536, already a multiple of 8, so size is 65,536 + 65,536 = 131,072.
// One byte more gives 65,544 + 65,537, which the 128 KB definition heap cannot hold.
TEST_F(ParserTest, StatementLengthLimit) {
  // The definition of 65,279 bytes fills one 128 KB area exactly.
  const std::string head = "select a from s.t where b = '";
  // The filler sits inside a quoted literal closed by the final quote, so the statement lexes into
  // few tokens however long it is.
  const std::string fits = head + std::string(65279 - head.size() - 1, 'x') + "'";
  ASSERT_EQ(fits.size(), 65279u);
  ASSERT_EQ(Parse(fits), MDS_RET_OK) << Detail();
  EXPECT_EQ(def_->size, 131072u);
  // The text area starts with the WHERE clause, since it is written before the columns.
  EXPECT_EQ(Text().substr(0, 30), " where b = 'xxxxxxxxxxxxxxxxxx");

  const std::string tooLong = head + std::string(65280 - head.size() - 1, 'x') + "'";
  EXPECT_EQ(Parse(tooLong), MDS_RET_SPIHOBELEN);
  // The detail names the definition, as set by Allocate in place of the allocator's own detail.
  EXPECT_EQ(Detail(), "MDS_SPI_SDEF");
}

// Each ",1" adds two tokens, so the IN list grows past 12,000 tokens; the lexer refuses this with
// no detail.
TEST_F(ParserTest, TokenLimit) {
  std::string sql = "select a from s.t where a in (1";
  while (sql.size() < 3 * 8200) sql += ",1";
  sql += ")";
  EXPECT_EQ(Parse(sql), MDS_RET_SPISPSMTOK);
  EXPECT_EQ(Detail(), "");
}

TEST_F(ParserTest, CHeapFailuresLeaveNoHeapBehind) {
  // Fails the n-th C-heap allocation for n = 1, 2, ... until the parse no
  // longer reaches it: the work heap's failures keep the allocator's detail,
  // the definition heap's carry "MDS_SPI_SDEF".
  std::vector<std::string> details;
  for (int n = 1;; ++n) {
    int32_t rc;
    {
      // The failing allocator goes out of scope before the next round, so each round fails only
      // its own n-th allocation.
      spi::testing::FailingCHeap heap(n);
      rc = Parse("select a from s.t where a = 1");
    }
    // The loop ends at the first n the parse never reaches; before that, every failure must be
    // MDS_RET_SYS_MALLOC with no heap left behind.
    if (rc == MDS_RET_OK) break;
    ASSERT_EQ(rc, MDS_RET_SYS_MALLOC) << n;
    details.push_back(Detail());
    // Keeps a parse that never succeeds from looping forever.
    ASSERT_LT(n, 20);
  }
  ASSERT_FALSE(details.empty());
  EXPECT_THAT(details, ::testing::Contains("MDS_SPI_SDEF"));
  EXPECT_THAT(details, ::testing::Contains(::testing::StartsWith("SPI_HOB_")));
}

TEST_F(ParserTest, TracePhasesAndLexOnly) {
  // Statics, because the trace exit is a capture-less lambda converted to a function pointer.
  static std::vector<int32_t> phases;
  static uint32_t selectFlags;
  phases.clear();
  dsc_.pTrcExit = [](MDS_SPI_DSC*, SPS_PARSE* parse, int32_t phase) {
    phases.push_back(phase);
    // At phase 4 SelectAnalyze has run, so the select block's flags already show DISTINCT.
    if (phase == 4) selectFlags = parse->pSelect->flags;
  };
  dsc_.TrcFlags = SPS_TRACE_EXIT;
  ASSERT_EQ(Parse("select distinct a from s.t"), MDS_RET_OK);
  // Phases 3 and 4 come from AnalyzeVerb, around SelectAnalyze.
  EXPECT_EQ(phases, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(selectFlags, SPS_SELECT_DISTINCT);
  ASSERT_EQ(Parse("select a from s.t"), MDS_RET_OK);
  // A fresh select block on a new work heap carries no DISTINCT from the previous parse.
  EXPECT_EQ(selectFlags, 0u);

  phases.clear();
  // In lex-only mode no verb is analysed, so only phase 1 fires and no definition is made.
  dsc_.TrcFlags = SPS_TRACE_EXIT | SPS_TRACE_LEX_ONLY;
  EXPECT_EQ(Parse("select a from s.t"), MDS_RET_OK);
  EXPECT_EQ(def_, nullptr);
  EXPECT_EQ(phases, (std::vector<int32_t>{1}));
}

// NodeAlloc rejects the type before touching the parse's heap, so a zeroed parse block is enough.
// -1 goes through the %hd detail as "NType=-1".
TEST(SqlNodeAlloc, RefusesUnknownTypes) {
  SPS_PARSE parse{};
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  SPS_NODE* node = nullptr;
  for (int type : {0, 28, -1}) {
    EXPECT_EQ(spi::NodeAlloc(&parse, type, &node, &fb, 0), -1);
    EXPECT_EQ(std::string(fb.MdsWrn), "NType=" + std::to_string(type));
    EXPECT_EQ(node, nullptr);
  }
}

}  // namespace

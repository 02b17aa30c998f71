/*
 * Drives Sps_Lex through a fixture that rebuilds the parse block before every call, then compares
 * the records with expected class, code and text. The cases cover each token kind, the sub bytes,
 * the lead-in and end records, and every table keyword in both cases. They also cover parenthesis
 * pairing, each failure code with its detail, the length and NUL bounds, array capacity and the
 * trace exit phases.
 */
#include "spi/sql_lexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/sql_keywords.h"

namespace {

// One token as the tests spell it: class, code and text.
struct Tok {
  // These are the raw class and code numbers as stored in a record, so the cases read like the
  // token array itself.
  int cls;
  int code;
  std::string text;
  bool operator==(const Tok&) const = default;
};
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{" << t.cls << "," << t.code << ",\"" << t.text << "\"}";
}

class LexerTest : public ::testing::Test {
 protected:
  // The array is allocated once at full capacity and reused by every Lex call within a test.
  LexerTest() : tokens_(SPS_TOKEN_CAPACITY) {
    dsc_.FMTID = MDS_SPI_DSC_FMTID;
  }

  int32_t Lex(const std::string& text) { return Lex(text, static_cast<int32_t>(text.size())); }
  // Each call starts from a cleared parse block with count at the lead-in size and an empty
  // detail, so count, depth and pVerb from an earlier call do not carry over. text_ keeps the text
  // alive, because tokens point into it.
  int32_t Lex(const std::string& text, int32_t length) {
    text_ = text;
    parse_ = SPS_PARSE{};
    parse_.pDsc = &dsc_;
    parse_.pText = text_.c_str();
    parse_.textLen = length;
    parse_.pTokens = tokens_.data();
    parse_.capacity = SPS_TOKEN_CAPACITY;
    parse_.count = SPS_LEAD_RECORDS;
    fb_.MdsWrn[0] = '\0';
    return Sps_Lex(&parse_, &fb_);
  }

  // The tokens the scan made, lead-in and end records left out.
  std::vector<Tok> Made() const {
    std::vector<Tok> out;
    // Reads from the first real token up to count. After a fault, count indexes the end record, so
    // the faulty token is still included.
    for (int i = SPS_LEAD_RECORDS; i < parse_.count; ++i) {
      const SPS_TOKEN& t = tokens_[i];
      if (t.cls == SPS_TOK_END) break;
      out.push_back({t.cls, t.code, std::string(t.text, t.length)});
    }
    return out;
  }
  // i counts real tokens only: At(0) is the first record after the lead-in ones.
  const SPS_TOKEN& At(int i) const { return tokens_[SPS_LEAD_RECORDS + i]; }
  std::string Detail() const { return fb_.MdsWrn; }

  std::vector<SPS_TOKEN> tokens_;
  std::string text_;
  MDS_SPI_DSC dsc_{};
  SPS_PARSE parse_{};
  MDS_FEEDBACK fb_ = spi::testing::NewFeedback();
};

TEST_F(LexerTest, TokenClassesAndCodes) {
  const struct {
    const char* text;
    std::vector<Tok> tokens;
  } cases[] = {
      {"select a from t", {{1, 4, "select"}, {8, 0, "a"}, {1, 5, "from"}, {8, 0, "t"}}},
      {"SeLeCt", {{1, 4, "SeLeCt"}}},
      {"a abcdefghij selectx xyz work", {{8, 0, "a"}, {8, 0, "abcdefghij"}, {8, 0, "selectx"},
                                         {8, 0, "xyz"}, {8, 0, "work"}}},
      {"$a #b _c \xC3\xA9t", {{8, 0, "$a"}, {8, 0, "#b"}, {8, 0, "_c"}, {8, 0, "\xC3\xA9t"}}},
      {"a--x\nb", {{8, 0, "a"}, {8, 0, "b"}}},
      {"a -- to the end", {{8, 0, "a"}}},
      {"a/* x */b /* open", {{8, 0, "a"}, {8, 0, "b"}}},
      {"'it''s' ''", {{10, 91, "'it''s'"}, {10, 91, "''"}}},
      {"\"Col A\" \"a\"\"b\"", {{8, 0, "Col A"}, {8, 0, "a\"\"b"}}},
      {"G'ab' g''", {{10, 96, "G'ab'"}, {10, 96, "g''"}}},
      {"X'4142' x'41' 0x41 0X0a0B", {{10, 95, "X'4142'"}, {10, 95, "x'41'"}, {10, 95, "0x41"},
                                      {10, 95, "0X0a0B"}}},
      {"12 3.4 5e6 5E+6 1.5e-3 .5 7.", {{10, 92, "12"}, {10, 93, "3.4"}, {10, 94, "5e6"},
                                         {10, 94, "5E+6"}, {10, 94, "1.5e-3"}, {10, 93, ".5"},
                                         {10, 93, "7."}}},
      {"t.c", {{8, 0, "t"}, {2, 88, "."}, {8, 0, "c"}}},
      {"count(*)", {{4, 138, "count"}, {2, 82, "("}, {9, 138, "*"}, {2, 83, ")"}}},
      {"select *", {{1, 4, "select"}, {6, 0, "*"}}},
      {"t.*", {{8, 0, "t"}, {2, 88, "."}, {6, 0, "*"}}},
      {"a * b", {{8, 0, "a"}, {3, 112, "*"}, {8, 0, "b"}}},
      {"-1", {{3, 111, "-"}, {10, 92, "1"}}},
      {"(-1)+a", {{2, 82, "("}, {3, 109, "-"}, {10, 92, "1"}, {2, 83, ")"}, {3, 110, "+"},
                  {8, 0, "a"}}},
      {"a - ? + b", {{8, 0, "a"}, {3, 111, "-"}, {11, 0, "?"}, {3, 110, "+"}, {8, 0, "b"}}},
      {"a = == != < <= > >= | || % & / ^ ~",
       {{8, 0, "a"}, {3, 101, "="}, {3, 102, "=="}, {3, 103, "!="}, {3, 104, "<"},
        {3, 107, "<="}, {3, 105, ">"}, {3, 106, ">="}, {3, 116, "|"}, {3, 119, "||"},
        {3, 114, "%"}, {3, 115, "&"}, {3, 113, "/"}, {3, 117, "^"}, {3, 118, "~"}}},
      {", ( ) { } [ ] : @", {{2, 81, ","}, {2, 82, "("}, {2, 83, ")"}, {2, 84, "{"},
                              {2, 85, "}"}, {2, 86, "["}, {2, 87, "]"}, {2, 89, ":"},
                              {2, 90, "@"}}},
      {"a AND b or NOT c", {{8, 0, "a"}, {7, 75, "AND"}, {8, 0, "b"}, {7, 76, "or"},
                            {7, 77, "NOT"}, {8, 0, "c"}}},
      {"cast(case)", {{5, 70, "cast"}, {2, 82, "("}, {5, 71, "case"}, {2, 83, ")"}}},
  };
  // "abcdefghij" stays an identifier because ten bytes exceed the lookup range. "-1" gives binary
  // minus because the lead-in records precede it.
  for (const auto& c : cases) {
    Lex(c.text);
    EXPECT_EQ(Made(), c.tokens) << c.text;
  }
}

TEST_F(LexerTest, SubBytes) {
  // Indexes are 0 select, 1 '', 2 'a', 3 G'', 4 "q", 5 count, 6 (, 7 *, 8 ), 9 a. The quoted
  // identifier's length 1 excludes its quotes.
  ASSERT_EQ(Lex("select '' 'a' G'' \"q\" count(*) a"), MDS_RET_OK);
  EXPECT_EQ(At(1).sub, SPS_SUB_EMPTY_LITERAL);
  EXPECT_EQ(At(2).sub, 0);
  EXPECT_EQ(At(3).sub, SPS_SUB_EMPTY_LITERAL);
  EXPECT_EQ(At(4).sub, SPS_SUB_QUOTED_IDENT);
  EXPECT_EQ(At(4).length, 1);
  EXPECT_EQ(At(0).sub, SPS_KWCAT_VERB);
  EXPECT_EQ(At(5).sub, SPS_KWCAT_FUNC);
  EXPECT_EQ(At(7).sub, SPS_SUB_STARARG);
  EXPECT_EQ(At(9).sub, 0);
}

TEST_F(LexerTest, LeadInEndAndVerb) {
  ASSERT_EQ(Lex("update x select y"), MDS_RET_OK);
  for (int i = 0; i < SPS_LEAD_RECORDS; ++i) EXPECT_EQ(tokens_[i].cls, SPS_TOK_LEAD);
  EXPECT_EQ(parse_.pVerb, &At(0));  // the first verb, not the last
  // Four tokens follow the five lead-in records, and the end record sits at index count, which
  // At(4) reaches.
  EXPECT_EQ(parse_.count, SPS_LEAD_RECORDS + 4);
  EXPECT_EQ(At(4).cls, SPS_TOK_END);
  EXPECT_EQ(At(4).length, 0);
  EXPECT_EQ(parse_.depth, 0);
}

TEST_F(LexerTest, EveryKeywordCaseInsensitively) {
  const auto keywords = spi::SqlKeywords();
  // Pins the table size. FindSqlKeyword must return the very row of the span, which holds because
  // both read the same array.
  ASSERT_EQ(keywords.size(), 67u);
  for (const auto& kw : keywords) {
    std::string upper(kw.word);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& w : {std::string(kw.word), upper}) {
      // The keyword is lexed second, after "select", so a verb is present and At(1) is the word
      // under test.
      Lex("select " + w);
      const SPS_TOKEN& t = At(1);
      const int cls = kw.category == SPS_KWCAT_BOOLOP ? SPS_TOK_BOOLOP
                      : kw.category == SPS_KWCAT_FUNC ? SPS_TOK_FUNC
                      : kw.category == SPS_KWCAT_CASE ? SPS_TOK_CASE
                                                      : SPS_TOK_KEYWORD;
      EXPECT_EQ(t.cls, cls) << w;
      EXPECT_EQ(t.code, kw.code) << w;
      EXPECT_EQ(t.sub, kw.category) << w;
      EXPECT_EQ(spi::FindSqlKeyword(w), &kw) << w;
    }
  }
  EXPECT_EQ(spi::FindSqlKeyword("a"), nullptr);
  EXPECT_EQ(spi::FindSqlKeyword("zzz"), nullptr);
  // "aaa" sorts before "abs" and "zzz" after "with", so both ends of the search range are
  // exercised.
  EXPECT_EQ(spi::FindSqlKeyword("aaa"), nullptr);
  EXPECT_EQ(spi::FindSqlKeyword("substrings"), nullptr);  // ten bytes: never looked up
}

TEST_F(LexerTest, ParenthesesArePaired) {
  // Indexes are 0 select, 1 (, 2 a, 3 ",", 4 (, 5 b, 6 ), 7 ). The inner pair closes first.
  ASSERT_EQ(Lex("select (a, (b))"), MDS_RET_OK);
  EXPECT_EQ(At(1).partner, &At(7));
  EXPECT_EQ(At(7).partner, &At(1));
  EXPECT_EQ(At(4).partner, &At(6));
  EXPECT_EQ(At(6).partner, &At(4));
  EXPECT_EQ(At(2).partner, nullptr);

  // Exactly SPS_MAX_DEPTH open parentheses are allowed; one more is the 53 case below.
  std::string deep = "select " + std::string(32, '(') + "a" + std::string(32, ')');
  EXPECT_EQ(Lex(deep), MDS_RET_OK);
}

TEST_F(LexerTest, FailuresWithTheirDetails) {
  const struct {
    std::string text;
    int32_t rc;
    const char* detail;
  } cases[] = {
      {"select 'abc", 52, "Apostrophe missing"},
      {"select 'abc''", 52, "Apostrophe missing"},  // ends inside the literal
      {"select '", 52, "Apostrophe missing"},
      {"select G'ab", 52, "Apostrophe missing"},
      {"select \"\"", 52, "QIDNT empty or missing quote"},
      {"select \"abc", 52, "QIDNT empty or missing quote"},
      {"select X'414'", 52, "Hex LIT len not EVEN"},
      {"select X''", 52, "Hex LIT len not EVEN"},
      {"select 0x", 52, "Hex LIT len not EVEN"},
      {"select 0x123", 52, "Hex LIT len not EVEN"},
      {"select X'4142", 52, "Hex LIT missing Apostrophe"},
      {"select !a", 52, "Cnt=1"},
      {"select a; select b", 52, "Cnt=1"},
      {"select a ; b ` c \\ \x7f", 52, "Cnt=4"},
      {"select " + std::string(33, '('), 53, "Cnt=32"},
      {"select (a", 54, "1 missing"},
      {"select ((a", 54, "2 missing"},
      {"select a)", 54, "Right Paren not valid"},
      {"from t", 55, ""},
      {"", 55, ""},
  };
  // In "select a; select b" only the ";" counts, since the scan continues past invalid bytes.
  // "from t" and "" have no verb and leave the detail empty.
  for (const auto& c : cases) {
    EXPECT_EQ(Lex(c.text), c.rc) << c.text;
    EXPECT_EQ(Detail(), c.detail) << c.text;
    EXPECT_EQ(fb_.RCode, 0) << "the lexer leaves RCode to its caller: " << c.text;
  }
}

TEST_F(LexerTest, StopsAtTheFirstFaultKeepingTheTokens) {
  // The odd-length hex literal stops the scan, so "b" and "c" are never made. The faulty token
  // keeps its raw text "X'1".
  EXPECT_EQ(Lex("select a X'1' b c"), 52);
  EXPECT_EQ(Made(), (std::vector<Tok>{{1, 4, "select"}, {8, 0, "a"}, {10, 95, "X'1"}}));
  EXPECT_EQ(parse_.invalidCnt, 1);
}

TEST_F(LexerTest, AFaultyTokenIsFollowedByAnEndRecord) {
  // A trace exit reads the tokens up to the end record, also after a fault.
  for (const char* text : {"select a X'1' b", "select a) b", "select \"\" b", "select 'a"}) {
    // Zero-filled records have class 0, not the end class, so the check below proves the lexer
    // wrote the end record itself.
    std::fill(tokens_.begin(), tokens_.end(), SPS_TOKEN{});
    // Dividing by 10 accepts any code from 50 to 59, since each text fails in a different way.
    EXPECT_EQ(Lex(text) / 10, 5) << text;
    EXPECT_EQ(tokens_[parse_.count].cls, SPS_TOK_END) << text;
    EXPECT_EQ(tokens_[parse_.count].length, 0) << text;
  }
}

TEST_F(LexerTest, ScanIsBoundedByLengthAndNul) {
  // Length 6 ends the text right after "select".
  EXPECT_EQ(Lex("select a from t", 6), MDS_RET_OK);
  EXPECT_EQ(Made(), (std::vector<Tok>{{1, 4, "select"}}));

  // The NUL at byte 8 ends the text before "from", despite the length of 15.
  EXPECT_EQ(Lex(std::string("select a\0from t", 15)), MDS_RET_OK);
  EXPECT_EQ(Made(), (std::vector<Tok>{{1, 4, "select"}, {8, 0, "a"}}));

  // A literal cut by the length is unterminated, not read past the end.
  for (const int32_t length : {10, 11}) {
    // Length 10 cuts inside "abc"; length 11 keeps "abc" but drops its closing quote.
    EXPECT_EQ(Lex("select 'abc' x", length), 52) << length;
    EXPECT_EQ(Detail(), "Apostrophe missing") << length;
  }
  // Both cuts leave a comment with no end, which runs to the end of the text without a fault.
  EXPECT_EQ(Lex("select a -- comment", 12), MDS_RET_OK);
  EXPECT_EQ(Lex("select a /* x */", 12), MDS_RET_OK);
}

TEST_F(LexerTest, TokenArrayCapacity) {
  // Five lead-in records, 8186 tokens and the end record fill the array.
  std::string text = "select";
  // "select" plus 8185 copies of " a" makes 8186 tokens.
  for (int i = 1; i < 8186; ++i) text += " a";
  EXPECT_EQ(Lex(text), MDS_RET_OK);
  // count stands at the end record, index 8191, which is the array's last record.
  EXPECT_EQ(parse_.count, SPS_TOKEN_CAPACITY - 1);

  // One token more brings count to capacity and fails, and this code sets no detail.
  EXPECT_EQ(Lex(text + " a"), MDS_RET_SPISPSMTOK);
  EXPECT_EQ(Detail(), "");
}

TEST_F(LexerTest, TraceExitPhases) {
  // It is static so the captureless lambda can reach it and still convert to the exit's function
  // pointer type.
  static std::vector<int32_t> phases;
  phases.clear();
  dsc_.pTrcExit = [](MDS_SPI_DSC*, SPS_PARSE*, int32_t phase) { phases.push_back(phase); };
  Lex("select a");
  EXPECT_TRUE(phases.empty()) << "no calls without the trace bit";
  dsc_.TrcFlags = SPS_TRACE_EXIT;
  Lex("select a");
  Lex("select (");
  // The first Lex made no call. Then "select a" gives phase 1 and the unclosed "(" gives phase 2.
  EXPECT_EQ(phases, (std::vector<int32_t>{1, 2}));
}

}  // namespace

/*
 * Cuts statement text into token records in the caller's array in one left-to-right scan. Sps_Lex
 * builds a Lexer whose Run fills the lead-in records and then loops: skip blanks and comments, let
 * Classify set a token's class and code while moving pos_ past it, then finish the record with
 * keyword lookup, quote stripping and invalid counting. Parentheses are paired on the parse
 * block's parenStack as they arrive, and the first verb keyword is kept in pVerb. A lexical fault
 * ends the scan at once. Otherwise Finish judges the whole statement at the end of the text, and
 * the trace exit runs last in both cases.
 */
#include "spi/sql_lexer.h"

#include <cstring>
#include <string_view>

#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sql_keywords.h"

namespace spi {
namespace {

// Why a token ended the scan; kFaults below gives the code and detail.
enum LexFault : uint8_t {
  kNoFault = 0,
  kQuotedIdent = 1,
  kApostrophe = 2,
  kHexOdd = 3,
  kHexQuote = 4,
  kDepth = 5,
  kRightParen = 6,
};

struct FaultRow {
  int32_t code;
  const char* detail;
};
// Row i belongs to LexFault value i, so the enum and this table must stay in the same order. The
// kNoFault row is never reported.
constexpr FaultRow kFaults[] = {
    {MDS_RET_OK, ""},
    {MDS_RET_SPISPSILEX, "QIDNT empty or missing quote"},
    {MDS_RET_SPISPSILEX, "Apostrophe missing"},
    {MDS_RET_SPISPSILEX, "Hex LIT len not EVEN"},
    {MDS_RET_SPISPSILEX, "Hex LIT missing Apostrophe"},
    {MDS_RET_SPISPSMPRN, "Cnt=%d"},  // with the depth
    {MDS_RET_SPISPSNPRN, "Right Paren not valid"},
};

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Bytes 0x80 and above count as word bytes, so UTF-8 letters join identifiers. A word never starts
// with a digit, because Classify takes a leading digit as a number before it scans words.
constexpr bool IsWordByte(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
         c == '$' || c == '#' || c == '_';
}

class Lexer {
 public:
  // end_ stops at the first NUL within textLen bytes. A zero or negative textLen gives an empty
  // text, so no tokens are made and Finish returns the missing-verb code.
  Lexer(SPS_PARSE* parse, MDS_FEEDBACK* fb)
      : p_(parse),
        fb_(fb),
        pos_(parse->pText),
        end_(parse->pText + strnlen(parse->pText, parse->textLen > 0 ? parse->textLen : 0)) {}

  int32_t Run();

 private:
  // The byte at `q`, or 0 at and beyond the end of the text.
  unsigned char At(const char* q) const {
    return q < end_ ? static_cast<unsigned char>(*q) : 0;
  }
  void SkipBlanksAndComments();
  LexFault Classify(SPS_TOKEN& t, const SPS_TOKEN& prev);
  bool ScanQuoted(char quote);
  int ScanHexDigits();
  void ScanDigits() {
    while (IsDigit(At(pos_))) ++pos_;
  }
  uint8_t ScanFraction();
  uint8_t ScanExponent(uint8_t code);
  LexFault OpenParen(SPS_TOKEN& t);
  LexFault CloseParen(SPS_TOKEN& t);
  void LookUpWord(SPS_TOKEN& t);
  int32_t Finish();

  SPS_PARSE* p_;
  MDS_FEEDBACK* fb_;
  const char* pos_;
  const char* const end_;
};

int32_t Lexer::Run() {
  SPS_TOKEN* tokens = p_->pTokens;
  // The lead-in records give the first real token a prev record. Their class 15 is at least
  // SPS_TOK_IDENT, so a leading "-" is binary, as in "-1".
  for (int i = 0; i < SPS_LEAD_RECORDS; ++i) {
    tokens[i] = SPS_TOKEN{};
    tokens[i].cls = SPS_TOK_LEAD;
  }
  p_->count = SPS_LEAD_RECORDS;
  for (;;) {
    // t is written in place, and the paren stack and pVerb keep pointers to it. The lexer never
    // moves the array, so those pointers stay valid.
    SPS_TOKEN& t = tokens[p_->count];
    const SPS_TOKEN& prev = tokens[p_->count - 1];
    // Each record starts cleared with the end class. When Classify meets the end of the text, the
    // record is already the end record, with length 0.
    t = SPS_TOKEN{};
    t.cls = SPS_TOK_END;
    SkipBlanksAndComments();
    t.text = pos_;
    const LexFault fault = Classify(t, prev);
    t.length = static_cast<int32_t>(pos_ - t.text);

    if (t.cls == SPS_TOK_END) return Finish();
    // A word is classified only by lookup. A word not found, such as "selectx" or any 10-byte
    // word, becomes an identifier on the next line.
    if (t.cls == SPS_TOK_WORD) LookUpWord(t);
    if (t.cls == SPS_TOK_WORD) t.cls = SPS_TOK_IDENT;
    // The quotes come off only when the identifier closed properly. A faulty one keeps its raw
    // text.
    if (t.sub == SPS_SUB_QUOTED_IDENT && fault == kNoFault) {
      ++t.text;
      t.length -= 2;
    }
    // Invalid bytes do not stop the scan. They are only counted, so "a ; b ` c" collects several
    // before Finish reports them all.
    if (t.cls == SPS_TOK_INVALID || fault != kNoFault) ++p_->invalidCnt;

    // count is raised before this check, so the end record can sit at capacity - 1 at most. Five
    // lead-in records plus 8186 tokens fit; one token more returns the full-array code.
    if (++p_->count >= p_->capacity) return MDS_RET_SPISPSMTOK;
    // The record behind the last token is an end record, also when a fault
    // stops the scan here: the trace exit reads up to it.
    tokens[p_->count] = SPS_TOKEN{};
    tokens[p_->count].cls = SPS_TOK_END;
    // The depth fault prints the depth, e.g. "Cnt=32" after a 33rd nested "(".
    if (fault == kDepth) {
      SetDetailF(fb_, kFaults[fault].detail, p_->depth);
      return kFaults[fault].code;
    }
    if (fault != kNoFault) {
      SetDetail(fb_, kFaults[fault].detail);
      return kFaults[fault].code;
    }
  }
}

void Lexer::SkipBlanksAndComments() {
  for (;;) {
    const unsigned char c = At(pos_);
    if (c >= 0x01 && c <= 0x20) {
      ++pos_;
    } else if (c == '-' && At(pos_ + 1) == '-') {
      const void* lf = std::memchr(pos_ + 2, '\n', end_ - (pos_ + 2));
      pos_ = lf ? static_cast<const char*>(lf) + 1 : end_;
    } else if (c == '/' && At(pos_ + 1) == '*') {
      const std::string_view rest(pos_ + 2, end_ - (pos_ + 2));
      const std::size_t close = rest.find("*/");
      pos_ = close == std::string_view::npos ? end_ : pos_ + 2 + close + 2;
    } else {
      return;
    }
  }
}

// Picks the token from its first byte, and for "*", "+" and "-" also from prev. It leaves pos_
// behind the token and returns the fault that ends the scan, if any. Words come back as
// SPS_TOK_WORD for Run to look up.
LexFault Lexer::Classify(SPS_TOKEN& t, const SPS_TOKEN& prev) {
  const unsigned char c = At(pos_);
  const unsigned char next = At(pos_ + 1);
  auto one = [&](uint8_t cls, uint8_t code) {
    t.cls = cls;
    t.code = code;
    ++pos_;
  };
  auto oneOrTwo = [&](unsigned char second, uint8_t code1, uint8_t code2) {
    t.cls = SPS_TOK_OPER;
    if (next == second) {
      t.code = code2;
      pos_ += 2;
    } else {
      t.code = code1;
      ++pos_;
    }
  };

  switch (c) {
    case 0:
      return kNoFault;  // end of the text: the record stays class 16
    case ',': one(SPS_TOK_PUNCT, SPS_PUN_COMMA); return kNoFault;
    case '(': one(SPS_TOK_PUNCT, SPS_PUN_LPAREN); return OpenParen(t);
    case ')': one(SPS_TOK_PUNCT, SPS_PUN_RPAREN); return CloseParen(t);
    case '{': one(SPS_TOK_PUNCT, SPS_PUN_LBRACE); return kNoFault;
    case '}': one(SPS_TOK_PUNCT, SPS_PUN_RBRACE); return kNoFault;
    case '[': one(SPS_TOK_PUNCT, SPS_PUN_LBRACKET); return kNoFault;
    case ']': one(SPS_TOK_PUNCT, SPS_PUN_RBRACKET); return kNoFault;
    case ':': one(SPS_TOK_PUNCT, SPS_PUN_COLON); return kNoFault;
    case '@': one(SPS_TOK_PUNCT, SPS_PUN_AT); return kNoFault;
    case '=': oneOrTwo('=', SPS_OP_EQ, SPS_OP_EQEQ); return kNoFault;
    case '<': oneOrTwo('=', SPS_OP_LT, SPS_OP_LE); return kNoFault;
    case '>': oneOrTwo('=', SPS_OP_GT, SPS_OP_GE); return kNoFault;
    case '|': oneOrTwo('|', SPS_OP_BITOR, SPS_OP_CONCAT); return kNoFault;
    case '!':
      if (next == '=') {
        t.cls = SPS_TOK_OPER;
        t.code = SPS_OP_NE;
        pos_ += 2;
      } else {
        one(SPS_TOK_INVALID, 0);
      }
      return kNoFault;
    case '%': one(SPS_TOK_OPER, SPS_OP_MOD); return kNoFault;
    case '&': one(SPS_TOK_OPER, SPS_OP_BITAND); return kNoFault;
    case '/': one(SPS_TOK_OPER, SPS_OP_DIV); return kNoFault;
    case '^': one(SPS_TOK_OPER, SPS_OP_XOR); return kNoFault;
    case '~': one(SPS_TOK_OPER, SPS_OP_TILDE); return kNoFault;
    case '+':
    case '-': {
      // After an operand the sign is binary; the lead-in records count as one.
      const bool binary = prev.cls >= SPS_TOK_IDENT || prev.code == SPS_PUN_RPAREN;
      const bool plus = c == '+';
      one(SPS_TOK_OPER, binary ? (plus ? SPS_OP_ADD : SPS_OP_SUB)
                               : (plus ? SPS_OP_PLUS : SPS_OP_MINUS));
      return kNoFault;
    }
    case '*':
      // After a keyword such as "select", or after ".", the star is a column wildcard. In
      // "count(*)" it becomes the argument star carrying count's code; anywhere else it
      // multiplies.
      if (prev.cls == SPS_TOK_KEYWORD || prev.code == SPS_PUN_DOT) {
        one(SPS_TOK_STAR, 0);
      } else if (next == ')' && (prev.code == SPS_PUN_LPAREN || prev.code == SPS_KW_ALL ||
                                 prev.code == SPS_KW_DISTINCT)) {
        one(SPS_TOK_STARARG, SPS_CODE_STARARG);
        t.sub = SPS_SUB_STARARG;
      } else {
        one(SPS_TOK_OPER, SPS_OP_MUL);
      }
      return kNoFault;
    case '?': one(SPS_TOK_MARKER, 0); return kNoFault;
    case '\'':
      t.cls = SPS_TOK_LITERAL;
      t.code = SPS_LIT_STRING;
      if (!ScanQuoted('\'')) return kApostrophe;
      // A length of two bytes means just the quotes, so '' is marked empty. G'' uses the same test
      // with one byte more for the letter.
      if (pos_ - t.text == 2) t.sub = SPS_SUB_EMPTY_LITERAL;
      return kNoFault;
    case '"':
      t.cls = SPS_TOK_IDENT;
      t.sub = SPS_SUB_QUOTED_IDENT;
      // A length of two rejects "" as empty, and an unclosed identifier fails the same way.
      if (!ScanQuoted('"') || pos_ - t.text == 2) return kQuotedIdent;
      return kNoFault;
    case '.':
      t.cls = SPS_TOK_LITERAL;
      // A point before a digit starts a number such as ".5". Any other point is the qualifier dot
      // of "t.c".
      if (IsDigit(next)) {
        t.code = ScanFraction();
      } else {
        t.cls = SPS_TOK_PUNCT;
        t.code = SPS_PUN_DOT;
        ++pos_;
      }
      return kNoFault;
    default:
      break;
  }

  // These come after the switch because G and X would otherwise start words. Only a quote directly
  // after the letter makes a literal, so "Gx" stays a word.
  if ((c == 'G' || c == 'g') && next == '\'') {
    t.cls = SPS_TOK_LITERAL;
    t.code = SPS_LIT_GRAPHIC;
    ++pos_;
    if (!ScanQuoted('\'')) return kApostrophe;
    if (pos_ - t.text == 3) t.sub = SPS_SUB_EMPTY_LITERAL;
    return kNoFault;
  }
  if (((c == 'X' || c == 'x') && next == '\'') || (c == '0' && (next == 'x' || next == 'X'))) {
    // X'..' or 0x..: an even number of digits, at least two.
    const bool quoted = c != '0';
    t.cls = SPS_TOK_LITERAL;
    t.code = SPS_LIT_HEX;
    pos_ += 2;
    const int n = ScanHexDigits();
    // Only digits are counted: "X'414'" has three and "0x" none, and both fault. A non-hex byte
    // just ends the digits, so "X'41g'" fails on the missing quote.
    if (n == 0 || n % 2 != 0) return kHexOdd;
    if (!quoted) return kNoFault;
    if (At(pos_) != '\'') return kHexQuote;
    ++pos_;
    return kNoFault;
  }
  if (IsDigit(c)) {
    t.cls = SPS_TOK_LITERAL;
    ScanDigits();
    const unsigned char after = At(pos_);
    if (after == 'E' || after == 'e') t.code = ScanExponent(SPS_LIT_FLOAT);
    else if (after == '.') t.code = ScanFraction();
    else t.code = SPS_LIT_INTEGER;
    return kNoFault;
  }

  const char* start = pos_;
  while (IsWordByte(At(pos_))) ++pos_;
  if (pos_ == start) {
    // A byte that starts no token (";", "\", "`", 0x7F): one invalid token,
    // so the scan always moves on and reports it at the end.
    one(SPS_TOK_INVALID, 0);
    return kNoFault;
  }
  t.cls = SPS_TOK_WORD;
  return kNoFault;
}

// From the opening quote at pos_ to behind the closing one; a doubled quote
// stands for one inside. False when the text ends first.
bool Lexer::ScanQuoted(char quote) {
  // The loop reads *pos_ directly because pos_ < end_ is already checked, and At guards the
  // look-ahead. So "'abc''" cut at the end runs out and returns false.
  ++pos_;
  while (pos_ < end_) {
    if (*pos_ == quote) {
      if (At(pos_ + 1) != static_cast<unsigned char>(quote)) {
        ++pos_;
        return true;
      }
      // A doubled quote is skipped as a pair and the literal continues, so 'it''s' stays one
      // token.
      pos_ += 2;
    } else {
      ++pos_;
    }
  }
  return false;
}

int Lexer::ScanHexDigits() {
  const char* start = pos_;
  while (IsHexDigit(At(pos_))) ++pos_;
  return static_cast<int>(pos_ - start);
}

// From "." at pos_: the point, its digits and an exponent when one follows.
uint8_t Lexer::ScanFraction() {
  ++pos_;
  ScanDigits();
  const unsigned char after = At(pos_);
  if (after == 'E' || after == 'e') return ScanExponent(SPS_LIT_FLOAT);
  return SPS_LIT_DECIMAL;
}

// From "E" at pos_: the letter, an optional sign and the digits.
uint8_t Lexer::ScanExponent(uint8_t code) {
  ++pos_;
  if (At(pos_) == '+' || At(pos_) == '-') ++pos_;
  ScanDigits();
  return code;
}

LexFault Lexer::OpenParen(SPS_TOKEN& t) {
  // The stack holds SPS_MAX_DEPTH entries. A 33rd nested "(" faults with depth still 32, and the
  // "(" token stays in the array.
  if (p_->depth >= SPS_MAX_DEPTH) return kDepth;
  p_->parenStack[p_->depth++] = &t;
  return kNoFault;
}

LexFault Lexer::CloseParen(SPS_TOKEN& t) {
  if (p_->depth <= 0) return kRightParen;
  SPS_TOKEN* open = p_->parenStack[--p_->depth];
  // The two ends point at each other. Popping the "(" lets the next ")" pair with the enclosing
  // one.
  open->partner = &t;
  t.partner = open;
  return kNoFault;
}

void Lexer::LookUpWord(SPS_TOKEN& t) {
  const SqlKeyword* kw = FindSqlKeyword({t.text, static_cast<std::size_t>(t.length)});
  if (kw == nullptr) return;
  t.cls = SPS_TOK_KEYWORD;
  t.code = kw->code;
  t.sub = kw->category;
  switch (kw->category) {
    case SPS_KWCAT_VERB:
      // Only the first verb is kept, so "update x select y" keeps "update".
      if (p_->pVerb == nullptr) p_->pVerb = &t;
      break;
    // The boolean, operator, function and case categories get their own class. Other categories
    // keep SPS_TOK_KEYWORD, with the category still in sub.
    case SPS_KWCAT_BOOLOP: t.cls = SPS_TOK_BOOLOP; break;
    case SPS_KWCAT_OPER: t.cls = SPS_TOK_OPER; break;
    case SPS_KWCAT_FUNC: t.cls = SPS_TOK_FUNC; break;
    case SPS_KWCAT_CASE: t.cls = SPS_TOK_CASE; break;
    default: break;
  }
}

int32_t Lexer::Finish() {
  // The checks run in this order: invalid tokens first, then unclosed parentheses, then a missing
  // verb. "from t" reaches only the last check and leaves the detail empty.
  if (p_->invalidCnt > 0) {
    SetDetailF(fb_, "Cnt=%d", p_->invalidCnt);
    return MDS_RET_SPISPSILEX;
  }
  if (p_->depth > 0) {
    // Each unclosed "(" also counts as invalid, so "select ((a" ends with invalidCnt 2 and the
    // detail "2 missing".
    p_->invalidCnt = static_cast<int16_t>(p_->invalidCnt + p_->depth);
    SetDetailF(fb_, "%d missing", p_->depth);
    return MDS_RET_SPISPSNPRN;
  }
  if (p_->pVerb == nullptr) return MDS_RET_SPISPSNVRB;
  return MDS_RET_OK;
}

}  // namespace

void CallSqlTraceExit(SPS_PARSE* parse, int32_t phase) {
  MDS_SPI_DSC* dsc = parse->pDsc;
  if (dsc != nullptr && (dsc->TrcFlags & SPS_TRACE_EXIT) && dsc->pTrcExit != nullptr)
    dsc->pTrcExit(dsc, parse, phase);
}

}  // namespace spi

extern "C" int32_t Sps_Lex(SPS_PARSE* parse, MDS_FEEDBACK* fb) {
  const int32_t rc = spi::Lexer(parse, fb).Run();
  // Phase 1 follows success and phase 2 follows any other code, including the full-array one.
  spi::CallSqlTraceExit(parse, rc == MDS_RET_OK ? 1 : 2);
  return rc;
}

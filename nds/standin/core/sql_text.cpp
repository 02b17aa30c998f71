#include "nds/standin/core/sql_text.h"

#include <sqlite3.h>

#include <cctype>
#include <optional>
#include <span>
#include <string>

#include "nds/standin/core/ascii_text.h"
#include "nds/standin/core/column_types.h"
#include "nds/standin/core/declared_limits.h"

namespace nds::standin {
namespace {

enum class TokenKind : uint8_t {
  kSpace,      // blanks and comments: copied as they stand
  kWord,       // a bare name or keyword
  kQuotedName, // "..." read as an identifier; `value` unquoted
  kString,     // '...', or "..." read as a string; `text` as SQLite takes it
  kNumber,
  kMarker,     // ?, :name, @name; `value` the name
  kVariable,   // @@name
  kPunct,      // one character
};

struct Token {
  TokenKind kind;
  std::string_view text;  // as written
  std::string value;      // the unquoted name, the marker's name, the string as SQLite reads it
  std::size_t offset;
};

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '$' || c == '#';
}

// Reads a quoted run starting at `at` (the opening quote); the unquoted
// value goes to `value`. npos when the text ends inside it.
std::size_t ReadQuoted(std::string_view text, std::size_t at, std::string& value) {
  const char quote = text[at];
  value.clear();
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != quote) {
      value.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == quote) {
      value.push_back(quote);
      ++i;
    } else {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::string QuoteAs(char quote, std::string_view value) {
  std::string out(1, quote);
  for (char c : value) {
    out.push_back(c);
    if (c == quote) out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

bool Tokenize(std::string_view text, DoubleQuoteRule rule, std::vector<Token>& tokens,
              TextProblem& problem) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t start = i;
    Token token{TokenKind::kPunct, {}, {}, start};
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
      token.kind = TokenKind::kSpace;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      token.kind = TokenKind::kSpace;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) {
        problem = {"the text ends inside a comment", start};
        return false;
      }
      i = end + 2;
      token.kind = TokenKind::kSpace;
    } else if (c == '\'' || c == '"') {
      const std::size_t end = ReadQuoted(text, i, token.value);
      if (end == std::string_view::npos) {
        problem = {c == '\'' ? "the text ends inside a string" : "the text ends inside a quoted name",
                   start};
        return false;
      }
      i = end;
      if (c == '"' && rule == DoubleQuoteRule::kIdentifier) {
        token.kind = TokenKind::kQuotedName;
      } else {
        token.kind = TokenKind::kString;
        token.value = QuoteAs('\'', token.value);
      }
    } else if (c == '?') {
      ++i;
      token.kind = TokenKind::kMarker;
    } else if ((c == ':' || c == '@') && i + 1 < text.size() && IsNameChar(text[i + 1])) {
      ++i;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      token.kind = TokenKind::kMarker;
      token.value = std::string(text.substr(start + 1, i - start - 1));
    } else if (c == '@' && i + 2 < text.size() && text[i + 1] == '@' && IsNameStart(text[i + 2])) {
      i += 2;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      token.kind = TokenKind::kVariable;
      token.value = std::string(text.substr(start + 2, i - start - 2));
    } else if (IsNameStart(c)) {
      while (i < text.size() && IsNameChar(text[i])) ++i;
      token.kind = TokenKind::kWord;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
               (c == '.' && i + 1 < text.size() &&
                std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0)) {
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 ||
                                 text[i] == '.')) {
        // An exponent's sign belongs to the number (1.5E+20), not to a
        // hex literal's digits (0x1E+5).
        const bool hex =
            i > start && c == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X');
        const bool exponent = !hex && (text[i] == 'e' || text[i] == 'E') &&
                              i + 2 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') &&
                              std::isdigit(static_cast<unsigned char>(text[i + 2])) != 0;
        i += exponent ? 2 : 1;
      }
      token.kind = TokenKind::kNumber;
    } else {
      ++i;
    }
    token.text = text.substr(start, i - start);
    tokens.push_back(std::move(token));
  }
  return true;
}

// A number literal (digits, one point, an exponent) whose digits a double
// cannot all keep (more than 15 from the first non-zero one), and that is
// no integer SQLite reads exactly (up to 19 digits).
bool IsLongDecimal(std::string_view text) {
  std::size_t digits = 0;
  bool point = false;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (digits > 0 || c != '0') ++digits;
    } else {
      break;
    }
  }
  const bool exponent = at < text.size();
  if (exponent) {
    std::size_t e = at + 1;
    if (text[at] != 'e' && text[at] != 'E') return false;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e == text.size()) return false;
    for (; e < text.size(); ++e) {
      if (text[e] < '0' || text[e] > '9') return false;
    }
  }
  constexpr std::size_t kDoubleDigits = 15;
  constexpr std::size_t kIntegerDigits = 19;
  return digits > kDoubleDigits && (point || exponent || digits > kIntegerDigits);
}

// "0x0102" as SQLite's blob literal X'0102' (an odd count of digits with a
// leading zero, "0x" alone the empty one); empty for any other text.
std::string HexBinaryLiteral(std::string_view text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return {};
  std::string digits(text.substr(2));
  for (char c : digits) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return {};
  }
  if (digits.size() % 2 != 0) digits.insert(0, "0");
  return "X'" + digits + "'";
}

// Words after which a table name comes.
constexpr std::string_view kTableKeywords[] = {"FROM",  "JOIN",       "INTO", "UPDATE",
                                               "TABLE", "REFERENCES", "VIEW", "INDEX"};
// Words that may stand between such a keyword and its table.
constexpr std::string_view kTableNoise[] = {"IF", "NOT", "EXISTS", "OR", "REPLACE", "ONLY"};
// Words that end a FROM list.
constexpr std::string_view kFromEnd[] = {"WHERE",  "GROUP", "ORDER",  "HAVING", "LIMIT",
                                         "UNION",  "EXCEPT", "INTERSECT", "SET", "VALUES",
                                         "ON",     "USING",  "WINDOW", "FOR", "RETURNING"};
// Words that are never a table name where one is expected.
constexpr std::string_view kNotATable[] = {"SELECT", "VALUES", "DEFAULT", "WITH", "SET"};

bool IsOneOf(std::string_view word, std::span<const std::string_view> list) {
  for (std::string_view w : list) {
    if (SameIgnoringCase(word, w)) return true;
  }
  return false;
}

// One statement's tokens, read with look-ahead over blanks.
class StatementRewriter {
 public:
  StatementRewriter(std::span<const Token> tokens, const TextRules& rules)
      : tokens_(tokens), rules_(rules) {}

  StatementText Rewrite();

 private:
  bool IsWord(std::size_t i, std::string_view word) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kWord &&
           SameIgnoringCase(tokens_[i].text, word);
  }
  bool IsPunct(std::size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kPunct && tokens_[i].text[0] == c;
  }
  bool IsName(std::size_t i) const {
    return i < tokens_.size() &&
           (tokens_[i].kind == TokenKind::kWord || tokens_[i].kind == TokenKind::kQuotedName);
  }
  std::string_view NameValue(std::size_t i) const {
    return tokens_[i].kind == TokenKind::kQuotedName ? std::string_view(tokens_[i].value)
                                                     : tokens_[i].text;
  }
  // The next token at or after `i` that is not blank.
  std::size_t Next(std::size_t i) const {
    while (i < tokens_.size() && tokens_[i].kind == TokenKind::kSpace) ++i;
    return i;
  }
  // A typed literal of the client's forms starting at word `i`: its
  // tokens end at `last`, its words in upper case with their precisions
  // and no blank inside them go to `type` ("DATE", "DATETIME YEAR TO
  // MINUTE", "INTERVAL DAY(3) TO SECOND(2)", "N") and its value's text to
  // `value`.
  bool ReadTypedLiteral(std::size_t i, std::size_t& last, std::string& type,
                        std::string& value) const {
    const TypedLiteralForms& forms = rules_.type_rules->typed_literals;
    const std::string_view word = tokens_[i].text;
    // N'...' is one token to the server: the quote follows the N at once.
    if (forms.national && SameIgnoringCase(word, "N")) {
      if (!IsString(i + 1) || tokens_[i + 1].text.front() != '\'') return false;
      type = "N";
      value = Unquoted(i + 1);
      last = i + 1;
      return true;
    }
    const std::size_t next = Next(i + 1);
    const bool quoted = IsOneOf(word, forms.quoted);
    const bool quoted_qualified = IsOneOf(word, forms.quoted_qualified);
    if (quoted || quoted_qualified) {
      std::size_t string = next;
      if (IsString(next)) {
        last = next;
      } else if (quoted && forms.calls && IsPunct(next, '(') && IsString(Next(next + 1)) &&
                 IsPunct(Next(Next(next + 1) + 1), ')')) {
        string = Next(next + 1);
        last = Next(string + 1);
      } else {
        return false;
      }
      type = ToUpper(word);
      value = Unquoted(string);
      return !quoted_qualified || ReadQualifier(last, type);
    }
    if (!IsOneOf(word, forms.qualified) || !IsPunct(next, '(')) return false;
    std::size_t close = next + 1;
    while (close < tokens_.size() && !IsPunct(close, ')') && !IsPunct(close, '(') &&
           tokens_[close].kind != TokenKind::kString) {
      value += tokens_[close++].text;
    }
    if (!IsPunct(close, ')')) return false;
    type = ToUpper(word);
    last = close;
    if (!ReadQualifier(last, type)) return false;  // a qualifier is part of the literal
    const std::size_t begin = value.find_first_not_of(' ');
    if (begin == std::string::npos) {
      value.clear();
    } else {
      value = value.substr(begin, value.find_last_not_of(' ') + 1 - begin);
    }
    return true;
  }
  // The qualifier after token `last`: its field words, each with its
  // precision in parentheses, go to `type` (" DAY(3) TO SECOND(2)") and
  // `last` moves to its end. False when no field word follows.
  bool ReadQualifier(std::size_t& last, std::string& type) const {
    static constexpr std::string_view kFields[] = {"YEAR",   "MONTH",  "DAY",      "HOUR",
                                                   "MINUTE", "SECOND", "FRACTION", "TO"};
    const std::size_t start = last;
    for (std::size_t j = Next(last + 1); IsOneOf(WordAt(j), kFields); j = Next(last + 1)) {
      type += ' ';
      type += ToUpper(tokens_[j].text);
      last = j;
      const std::size_t open = Next(j + 1);
      if (!IsPunct(open, '(')) continue;
      std::string group = "(";
      std::size_t k = Next(open + 1);
      for (; k < tokens_.size() && !IsPunct(k, ')') && !IsPunct(k, '('); k = Next(k + 1)) {
        group += tokens_[k].text;
      }
      if (!IsPunct(k, ')')) break;
      type += group + ')';
      last = k;
    }
    return last != start;
  }
  bool IsString(std::size_t i) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kString;
  }
  // A string token's value, which holds it quoted for SQLite.
  std::string Unquoted(std::size_t i) const {
    const std::string_view quoted = tokens_[i].value;
    std::string text;
    for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
      text += quoted[k];
      if (quoted[k] == '\'') ++k;
    }
    return text;
  }
  // What the client makes of a typed literal: the SQL standing for it, or
  // none when it stays as written. A refused one is noted in `out`.
  std::optional<std::string> ReadTypedValue(const std::string& type, const std::string& value,
                                            StatementText& out) const;
  std::string_view WordAt(std::size_t i) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::kWord ? tokens_[i].text
                                                                     : std::string_view();
  }
  static std::string ToUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }

  // The client's word for the user, standing alone: not a part of a
  // dotted name and not a function call.
  bool IsUserKeyword(std::size_t i) const {
    if (rules_.user_keyword.empty() || !SameIgnoringCase(tokens_[i].text, rules_.user_keyword)) {
      return false;
    }
    std::size_t before = i;
    while (before > 0 && tokens_[before - 1].kind == TokenKind::kSpace) --before;
    if (before > 0 && IsPunct(before - 1, '.')) return false;
    const std::size_t after = Next(i + 1);
    return !IsPunct(after, '.') && !IsPunct(after, '(');
  }
  // Whether token `i` (a '-') stands where an operand begins, so that it
  // is a sign: first, or after an operator, '(' or ',' or a keyword.
  bool IsUnaryPosition(std::size_t i) const;
  bool ClassifyClientStatement(StatementText& out) const;
  // The column types of a CREATE TABLE or ALTER TABLE ... ADD, each to be
  // replaced by its SQLite declaration.
  void NoteColumnTypes();
  // Notes the type of the column defined from `name`; answers the token
  // that ends the definition (a ',' or ')' at its level, or the end).
  std::size_t NoteColumnType(std::size_t name);
  // The index after a table name (one or two parts) starting at `i`.
  std::size_t SkipTableName(std::size_t i) const;
  void NoteSelectParts(std::size_t i, StatementText& out) const;
  void NoteTargetColumns(StatementText& out) const;
  // Adds `column` to the columns `seen`, noting it in `out` when they hold
  // it already.
  static void NoteRepeatedColumn(std::vector<std::string_view>& seen, std::string_view column,
                                 StatementText& out);
  void AddMarker(const Token& token, StatementText& out);
  // What the database keeps under a written name: none, the table, or a
  // table only in a case the server would not match.
  enum class Kept : uint8_t { kNone, kFound, kOtherCase };
  Kept Look(std::string_view owner, NameCase owner_case, std::string_view name,
            NameCase name_case) const;
  NameCase CaseOf(std::size_t token) const {
    return tokens_[token].kind == TokenKind::kQuotedName ? rules_.quoted_names
                                                          : rules_.unquoted_names;
  }
  // The table name token `name` stands for (alone, or after the owner
  // token `owner`); a table kept only in another case goes into
  // `out.missing_table`.
  std::string ResolveUnqualified(std::size_t name, StatementText& out) const;
  std::string ResolveQualified(std::size_t owner, std::size_t name, StatementText& out) const;

  // A run of tokens, first to last, that the text replaces.
  struct Replacement {
    std::size_t first;
    std::size_t last;
    std::string text;
  };

  std::span<const Token> tokens_;
  const TextRules& rules_;
  std::vector<int> token_marker_;  // per token: the marker it became, or -1
  std::vector<Replacement> column_types_;  // in text order
};

// Words that end a column's type and start its constraints.
constexpr std::string_view kColumnConstraints[] = {
    "CONSTRAINT", "PRIMARY",    "NOT",       "NULL",          "UNIQUE",   "CHECK",
    "DEFAULT",    "COLLATE",    "REFERENCES", "GENERATED",    "AS",       "AUTOINCREMENT",
    "IDENTITY"};
// Words that start a table constraint in a column list.
constexpr std::string_view kTableConstraints[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK",
                                                  "FOREIGN"};

// Words after which an operand begins.
constexpr std::string_view kOperandKeywords[] = {
    "SELECT", "VALUES", "WHERE", "AND", "OR",   "NOT",     "THEN",  "ELSE",   "WHEN",
    "CASE",   "SET",    "BY",    "IN",  "IS",   "LIKE",    "BETWEEN", "ON", "RETURN",
    "DEFAULT", "LIMIT", "OFFSET", "HAVING"};

bool StatementRewriter::IsUnaryPosition(std::size_t i) const {
  std::size_t before = i;
  while (before > 0 && tokens_[before - 1].kind == TokenKind::kSpace) --before;
  if (before == 0) return true;
  const Token& previous = tokens_[before - 1];
  if (previous.kind == TokenKind::kPunct) return previous.text[0] != ')';
  return previous.kind == TokenKind::kWord && IsOneOf(previous.text, kOperandKeywords);
}

std::size_t StatementRewriter::SkipTableName(std::size_t i) const {
  if (!IsName(i)) return i;
  const std::size_t dot = Next(i + 1);
  if (IsPunct(dot, '.') && IsName(Next(dot + 1))) return Next(Next(dot + 1) + 1);
  return dot;
}

void StatementRewriter::NoteColumnTypes() {
  const std::size_t first = Next(0);
  std::size_t i = Next(first + 1);
  if (IsWord(first, "CREATE")) {
    while (IsWord(i, "GLOBAL") || IsWord(i, "LOCAL") || IsWord(i, "TEMP") ||
           IsWord(i, "TEMPORARY")) {
      i = Next(i + 1);
    }
    if (!IsWord(i, "TABLE")) return;
    i = Next(i + 1);
    if (IsWord(i, "IF")) i = Next(Next(Next(i + 1) + 1) + 1);  // IF NOT EXISTS
    i = SkipTableName(i);
    if (!IsPunct(i, '(')) return;  // CREATE TABLE ... AS SELECT
    for (std::size_t item = Next(i + 1); item < tokens_.size();) {
      std::size_t end = item;
      const bool constraint =
          tokens_[item].kind == TokenKind::kWord && IsOneOf(tokens_[item].text, kTableConstraints);
      if (!constraint) {
        end = NoteColumnType(item);
      } else {
        for (int depth = 0; end < tokens_.size(); end = Next(end + 1)) {
          if (IsPunct(end, '(')) ++depth;
          if (depth == 0 && (IsPunct(end, ',') || IsPunct(end, ')'))) break;
          if (IsPunct(end, ')')) --depth;
        }
      }
      if (!IsPunct(end, ',')) break;
      item = Next(end + 1);
    }
  } else if (IsWord(first, "ALTER") && IsWord(i, "TABLE")) {
    i = SkipTableName(Next(i + 1));
    if (!IsWord(i, "ADD")) return;
    i = Next(i + 1);
    if (IsWord(i, "COLUMN")) i = Next(i + 1);
    NoteColumnType(i);
  }
}

std::size_t StatementRewriter::NoteColumnType(std::size_t name) {
  if (!IsName(name)) return name;
  std::size_t i = Next(name + 1);
  const std::size_t type_first = i;
  std::size_t type_last = i;
  std::string type;
  bool blank = false;
  int depth = 0;
  for (; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::kSpace) {
      blank = true;
      continue;
    }
    if (depth == 0) {
      if (IsPunct(i, ',') || IsPunct(i, ')')) break;
      if (t.kind == TokenKind::kWord &&
          (IsOneOf(t.text, kColumnConstraints) ||
           (SameIgnoringCase(t.text, "WITH") && IsWord(Next(i + 1), "DEFAULT")))) {
        break;
      }
    }
    if (IsPunct(i, '(')) ++depth;
    if (IsPunct(i, ')')) --depth;
    const char previous = type.empty() ? '(' : type.back();
    if (blank && previous != '(' && previous != ',' && !IsPunct(i, ')') && !IsPunct(i, ',') &&
        !IsPunct(i, '(')) {
      type += ' ';
    }
    blank = false;
    type += t.text;
    type_last = i;
  }
  if (!type.empty()) {
    column_types_.push_back(
        {type_first, type_last,
         SqliteColumnType(type, rules_.decimal_floats,
                          rules_.type_rules != nullptr ? *rules_.type_rules : TypeRules{})});
  }
  // The rest of the definition: its constraints.
  for (depth = 0; i < tokens_.size(); i = Next(i + 1)) {
    if (IsPunct(i, '(')) ++depth;
    if (depth == 0 && (IsPunct(i, ',') || IsPunct(i, ')'))) break;
    if (IsPunct(i, ')')) --depth;
  }
  return i;
}

void StatementRewriter::NoteSelectParts(std::size_t i, StatementText& out) const {
  const std::string_view word = tokens_[i].text;
  if (i == Next(0) && SameIgnoringCase(word, "SELECT")) {
    out.select_list_at = out.sql.size() + word.size();
    const std::size_t next = Next(i + 1);
    out.distinct = IsWord(next, "DISTINCT");
    return;
  }
  if (out.select_list_at == std::string::npos || out.from_end_at != std::string::npos) return;
  if (out.from_at == std::string::npos) {
    if (SameIgnoringCase(word, "FROM")) out.from_at = out.sql.size();
    return;
  }
  if (IsOneOf(word, kFromEnd) && !SameIgnoringCase(word, "ON") &&
      !SameIgnoringCase(word, "USING")) {
    out.from_end_at = out.sql.size();
  }
}

namespace {

}  // namespace

std::optional<std::string> StatementRewriter::ReadTypedValue(const std::string& type,
                                                            const std::string& value,
                                                            StatementText& out) const {
  const bool first_refusal = out.refused_literal.empty();
  if (rules_.typed_literal != nullptr) {
    const TypedLiteral literal = rules_.typed_literal(type, value);
    if (literal.refusal == nullptr) {
      if (literal.sql.empty()) return std::nullopt;
      return literal.sql;
    }
    if (first_refusal) {
      out.refused_literal = type + " '" + value + "'";
      out.refused_code = literal.refusal;
    }
    return "NULL";
  }
  // The literal is its type's value: read as a column of the type reads
  // it, and kept in the one text the type keeps.
  const DeclaredLimit limit = ParseDeclaredType(type, *rules_.type_rules);
  std::string room;
  const Fitted fitted = FitValue(limit, {.type = SQLITE_TEXT, .bytes = value},
                                 {*rules_.type_rules, "+00:00"}, room);
  if (fitted.fit != Fit::kFits && first_refusal) {
    out.refused_literal = type + " '" + value + "'";
    out.refused_type = type;
    out.refused_fit = fitted.fit;
  }
  return QuoteAs('\'', fitted.changed ? fitted.kept.bytes : std::string_view(value));
}

StatementRewriter::Kept StatementRewriter::Look(std::string_view owner, NameCase owner_case,
                                                std::string_view name,
                                                NameCase name_case) const {
  const std::string full =
      owner.empty() ? std::string(name) : std::string(owner) + "." + std::string(name);
  if (!rules_.table_exists(full)) return Kept::kNone;
  if (!rules_.stored_table_name) return Kept::kFound;
  const std::string stored = rules_.stored_table_name(full);
  if (stored.size() != full.size()) return Kept::kFound;
  const std::string_view kept(stored);
  if (owner.empty()) return SameNamePart(kept, name, name_case) ? Kept::kFound : Kept::kOtherCase;
  return SameNamePart(kept.substr(0, owner.size()), owner, owner_case) &&
                 SameNamePart(kept.substr(owner.size() + 1), name, name_case)
             ? Kept::kFound
             : Kept::kOtherCase;
}

std::string StatementRewriter::ResolveUnqualified(std::size_t token, StatementText& out) const {
  if (!rules_.table_exists) return {};
  const std::string_view name = NameValue(token);
  for (std::string_view owner : {rules_.user, rules_.default_owner}) {
    if (owner.empty()) continue;
    if (Look(owner, NameCase::kAnyCase, name, CaseOf(token)) == Kept::kFound) {
      return std::string(owner) + "." + std::string(name);
    }
  }
  // As written it names a table made without an owner, which SQLite would
  // find in any case.
  if (Look({}, NameCase::kAnyCase, name, CaseOf(token)) == Kept::kOtherCase &&
      out.missing_table.empty()) {
    out.missing_table = std::string(name);
  }
  return {};
}

// A table made without an owner belongs to the user who made it, and to
// the database's owner, as the server would have given it one: the user's
// or the default owner's name for it finds it when no table carries that
// owner's name.
std::string StatementRewriter::ResolveQualified(std::size_t owner_token, std::size_t name_token,
                                                StatementText& out) const {
  const std::string_view owner = NameValue(owner_token);
  const std::string_view name = NameValue(name_token);
  std::string qualified = std::string(owner) + "." + std::string(name);
  if (!rules_.table_exists) return qualified;
  const Kept kept = Look(owner, CaseOf(owner_token), name, CaseOf(name_token));
  if (kept == Kept::kFound) return qualified;
  const bool own = owner == rules_.user || owner == rules_.default_owner;
  const Kept unowned = own ? Look({}, NameCase::kAnyCase, name, CaseOf(name_token)) : Kept::kNone;
  if (unowned == Kept::kFound) return std::string(name);
  if ((kept == Kept::kOtherCase || unowned == Kept::kOtherCase) && out.missing_table.empty()) {
    out.missing_table = qualified;
  }
  return qualified;
}

void StatementRewriter::NoteTargetColumns(StatementText& out) const {
  const std::size_t first = Next(0);
  auto marker_at = [&](std::size_t i) -> Marker* {
    if (i >= tokens_.size() || token_marker_[i] < 0) return nullptr;
    return &out.markers[static_cast<std::size_t>(token_marker_[i])];
  };
  if (IsWord(first, "UPDATE")) {
    // SET name = marker [, ...] at the outer level.
    std::size_t i = first;
    while (i < tokens_.size() && !IsWord(i, "SET")) ++i;
    int depth = 0;
    std::vector<std::string_view> set;
    for (i = Next(i + 1); i < tokens_.size(); i = Next(i + 1)) {
      if (IsPunct(i, '(')) ++depth;
      if (IsPunct(i, ')')) --depth;
      if (depth == 0 && IsWord(i, "WHERE")) break;
      if (depth != 0 || !IsName(i) || !IsPunct(Next(i + 1), '=')) continue;
      NoteRepeatedColumn(set, NameValue(i), out);
      const std::size_t value = Next(Next(i + 1) + 1);
      const std::size_t after = Next(value + 1);
      Marker* m = marker_at(value);
      if (m != nullptr && (after >= tokens_.size() || IsPunct(after, ',') || IsWord(after, "WHERE"))) {
        m->column = std::string(NameValue(i));
      }
    }
    return;
  }
  // INSERT [OR ...] INTO table [(c1, c2, ...)] VALUES (v1, v2, ...)
  std::size_t i = first;
  while (i < tokens_.size() && !IsWord(i, "INTO")) ++i;
  while (i < tokens_.size() && !IsPunct(i, '(') && !IsWord(i, "VALUES") && !IsWord(i, "SELECT")) {
    ++i;
  }
  // Without a column list the values go into the table's columns in order.
  const bool listed = IsPunct(i, '(');
  std::vector<std::string_view> columns;
  if (listed) {
    for (i = Next(i + 1); i < tokens_.size() && !IsPunct(i, ')'); i = Next(i + 1)) {
      if (IsName(i)) NoteRepeatedColumn(columns, NameValue(i), out);
    }
    i = Next(i + 1);
  }
  if (!IsWord(i, "VALUES")) return;
  i = Next(i + 1);
  if (!IsPunct(i, '(')) return;
  std::size_t item = 0;
  std::size_t item_start = Next(i + 1);
  int depth = 1;
  for (std::size_t j = item_start; j < tokens_.size() && depth > 0; j = Next(j + 1)) {
    if (IsPunct(j, '(')) ++depth;
    if (IsPunct(j, ')')) --depth;
    const bool ends = depth == 0 || (depth == 1 && IsPunct(j, ','));
    if (!ends) continue;
    // The item is one marker alone.
    Marker* m = marker_at(item_start);
    if (m != nullptr && Next(item_start + 1) == j) {
      if (!listed) m->value_item = static_cast<int>(item);
      if (item < columns.size()) m->column = std::string(columns[item]);
    }
    ++item;
    item_start = Next(j + 1);
  }
}

void StatementRewriter::NoteRepeatedColumn(std::vector<std::string_view>& seen,
                                           std::string_view column, StatementText& out) {
  for (std::string_view named : seen) {
    if (out.column_named_twice.empty() && SameIgnoringCase(named, column)) {
      out.column_named_twice = std::string(column);
    }
  }
  seen.push_back(column);
}

void StatementRewriter::AddMarker(const Token& token, StatementText& out) {
  token_marker_[static_cast<std::size_t>(&token - tokens_.data())] =
      static_cast<int>(out.markers.size());
  out.markers.push_back(
      {token.value.empty() ? MarkerKind::kPosition : MarkerKind::kNamed, token.value});
  out.sql += "?" + std::to_string(out.markers.size());
}

bool StatementRewriter::ClassifyClientStatement(StatementText& out) const {
  std::size_t i = Next(0);
  auto rest_is = [&](std::size_t from, std::initializer_list<std::string_view> allowed) {
    std::size_t j = Next(from);
    if (j < tokens_.size()) {
      bool ok = false;
      for (std::string_view w : allowed) ok = ok || IsWord(j, w);
      if (!ok) return false;
      j = Next(j + 1);
    }
    return j >= tokens_.size();
  };
  if (IsWord(i, "BEGIN") && rest_is(i + 1, {"WORK", "TRANSACTION", "TRAN"})) {
    out.client = ClientStatement::kBegin;
  } else if ((IsWord(i, "COMMIT") || IsWord(i, "END")) &&
             rest_is(i + 1, {"WORK", "TRANSACTION", "TRAN"})) {
    out.client = ClientStatement::kCommit;
  } else if (IsWord(i, "ROLLBACK") && rest_is(i + 1, {"WORK", "TRANSACTION", "TRAN"})) {
    out.client = ClientStatement::kRollback;
  } else if (IsWord(i, "USE") && IsName(Next(i + 1)) && Next(Next(i + 1) + 1) >= tokens_.size()) {
    out.client = ClientStatement::kUse;
    out.argument = std::string(NameValue(Next(i + 1)));
  } else if (IsWord(i, "FREE") && IsWord(Next(i + 1), "LOCATOR")) {
    out.client = ClientStatement::kFreeLocator;
    for (std::size_t j = Next(i + 1) + 1; j < tokens_.size(); ++j) {
      if (tokens_[j].kind == TokenKind::kMarker) {
        out.markers.push_back(
            {tokens_[j].value.empty() ? MarkerKind::kPosition : MarkerKind::kNamed,
             tokens_[j].value});
      }
    }
  } else if (IsWord(i, "SET") && IsWord(Next(i + 1), "LOCK") && IsWord(Next(Next(i + 1) + 1), "MODE")) {
    out.client = ClientStatement::kSetLockMode;
    std::size_t j = Next(Next(Next(i + 1) + 1) + 1);
    if (IsWord(j, "TO")) j = Next(j + 1);
    if (IsWord(j, "NOT") && IsWord(Next(j + 1), "WAIT")) {
      out.argument = "not wait";
    } else if (IsWord(j, "WAIT")) {
      const std::size_t k = Next(j + 1);
      out.argument = k < tokens_.size() && tokens_[k].kind == TokenKind::kNumber
          ? "wait " + std::string(tokens_[k].text)
          : "wait";
    }
  } else {
    return false;
  }
  return true;
}

StatementText StatementRewriter::Rewrite() {
  StatementText out;
  out.offset = tokens_.empty() ? 0 : tokens_.front().offset;
  if (ClassifyClientStatement(out)) return out;

  const std::size_t first = Next(0);
  const bool creates = IsWord(first, "CREATE");
  const bool writes = IsWord(first, "INSERT") || IsWord(first, "UPDATE") || IsWord(first, "REPLACE");
  token_marker_.assign(tokens_.size(), -1);
  NoteColumnTypes();
  std::size_t next_type = 0;
  // The last '-' that stands for a sign, and where it stands in `out.sql`.
  std::size_t unary_minus_token = tokens_.size();
  std::size_t unary_minus_at = 0;
  bool create_index = false;
  bool expect_table = false;
  bool in_from = false;
  bool returning = false;
  int depth = 0;
  int from_depth = -1;

  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    if (next_type < column_types_.size() && column_types_[next_type].first == i) {
      out.sql += column_types_[next_type].text;
      i = column_types_[next_type++].last;
      continue;
    }
    const Token& t = tokens_[i];
    switch (t.kind) {
      case TokenKind::kSpace:
        out.sql += t.text;
        continue;
      case TokenKind::kNumber:
        if (rules_.hex_binary_literals && !HexBinaryLiteral(t.text).empty()) {
          out.sql += HexBinaryLiteral(t.text);
          continue;
        }
        // SQLite reads a number literal as a double: one with more digits
        // than a double keeps stays text, exact wherever it is stored,
        // with the sign a unary minus gives it.
        if (!IsLongDecimal(t.text)) {
          out.sql += t.text;
        } else if (unary_minus_token != tokens_.size() && Next(unary_minus_token + 1) == i) {
          out.sql.resize(unary_minus_at);
          out.sql += QuoteAs('\'', "-" + std::string(t.text));
        } else {
          out.sql += QuoteAs('\'', t.text);
        }
        continue;
      case TokenKind::kString:
        out.sql += t.value;
        expect_table = false;
        continue;
      case TokenKind::kMarker:
        AddMarker(t, out);
        expect_table = false;
        continue;
      case TokenKind::kVariable:
        out.sql += SameIgnoringCase(t.value, "identity") ? std::string_view("last_insert_rowid()")
                                                         : t.text;
        continue;
      case TokenKind::kPunct: {
        const char c = t.text[0];
        if (c == '-' && IsUnaryPosition(i)) {
          unary_minus_token = i;
          unary_minus_at = out.sql.size();
        }
        if (c == '(') ++depth;
        if (c == ')') {
          --depth;
          if (depth < from_depth) in_from = false;
        }
        if (c == ',' && in_from && depth == from_depth) {
          expect_table = true;
          if (depth == 0) out.joins = true;
        }
        if (c == '(') expect_table = false;
        out.sql += t.text;
        continue;
      }
      case TokenKind::kWord:
      case TokenKind::kQuotedName:
        break;
    }

    // A table's DDL keeps the literals the type rules read as written; a
    // client's own reader (Oracle's) reads them there too, as a column's
    // DEFAULT DATE '...' is its server's.
    if (t.kind == TokenKind::kWord && rules_.type_rules != nullptr &&
        (!creates || rules_.typed_literal != nullptr)) {
      std::size_t last = i;
      std::string type, value;
      if (ReadTypedLiteral(i, last, type, value)) {
        if (std::optional<std::string> sql = ReadTypedValue(type, value, out)) {
          out.sql += *sql;
          expect_table = false;
          i = last;
          continue;
        }
      }
    }
    if (t.kind == TokenKind::kWord && IsUserKeyword(i)) {
      out.sql += QuoteAs('\'', rules_.user);
      expect_table = false;
      continue;
    }
    if (t.kind == TokenKind::kWord && depth == 0) NoteSelectParts(i, out);
    if (t.kind == TokenKind::kWord) {
      if (SameIgnoringCase(t.text, "WHERE") && IsWord(Next(i + 1), "CURRENT") &&
          IsWord(Next(Next(i + 1) + 1), "OF") && IsName(Next(Next(Next(i + 1) + 1) + 1))) {
        const std::size_t name = Next(Next(Next(i + 1) + 1) + 1);
        out.markers.push_back({MarkerKind::kCurrentOf, std::string(NameValue(name))});
        out.sql += "WHERE rowid = ?" + std::to_string(out.markers.size());
        i = name;
        in_from = false;
        continue;
      }
      if (SameIgnoringCase(t.text, "FOR") && IsWord(Next(i + 1), "UPDATE")) {
        out.for_update = true;
        i = Next(i + 1);
        if (IsWord(Next(i + 1), "OF")) {
          i = Next(i + 1);
          // The column list: names and dots and commas.
          for (std::size_t j = Next(i + 1); IsName(j) || IsPunct(j, ',') || IsPunct(j, '.');
               j = Next(j + 1)) {
            i = j;
          }
        }
        in_from = false;
        continue;
      }
      if (SameIgnoringCase(t.text, "RETURNING")) returning = true;
      if (returning && SameIgnoringCase(t.text, "INTO")) {
        for (std::size_t j = i + 1; j < tokens_.size(); ++j) {
          if (tokens_[j].kind == TokenKind::kMarker) {
            out.into_markers.push_back(
                {tokens_[j].value.empty() ? MarkerKind::kPosition : MarkerKind::kNamed,
                 tokens_[j].value});
          }
        }
        break;
      }
      if (expect_table && IsOneOf(t.text, kTableNoise)) {
        out.sql += t.text;
        continue;
      }
      if (IsOneOf(t.text, kTableKeywords)) {
        if (SameIgnoringCase(t.text, "INDEX")) create_index = creates;
        expect_table = true;
        if (SameIgnoringCase(t.text, "JOIN") && depth == 0) out.joins = true;
        if (SameIgnoringCase(t.text, "FROM") || SameIgnoringCase(t.text, "JOIN")) {
          in_from = true;
          from_depth = depth;
        }
        out.sql += t.text;
        continue;
      }
      if (create_index && SameIgnoringCase(t.text, "ON")) {
        expect_table = true;
        create_index = false;
        out.sql += t.text;
        continue;
      }
      if (in_from && depth == from_depth && IsOneOf(t.text, kFromEnd)) in_from = false;
      if (expect_table && IsOneOf(t.text, kNotATable)) expect_table = false;
    }

    // A name: one, two or three parts joined by dots (blanks allowed).
    std::size_t parts[3] = {i, 0, 0};
    int count = 1;
    std::size_t end = i;
    while (count < 3) {
      const std::size_t dot = Next(end + 1);
      if (!IsPunct(dot, '.')) break;
      const std::size_t next = Next(dot + 1);
      if (!IsName(next)) break;
      parts[count++] = next;
      end = next;
    }
    const bool table_position = expect_table;
    expect_table = false;
    if (count == 3) {
      out.sql += QuoteAs('"', std::string(NameValue(parts[0])) + "." + std::string(NameValue(parts[1])));
      out.sql += ".";
      out.sql += tokens_[parts[2]].text;
      i = end;
    } else if (count == 2 && table_position) {
      const std::string table =
          creates ? std::string(NameValue(parts[0])) + "." + std::string(NameValue(parts[1]))
                  : ResolveQualified(parts[0], parts[1], out);
      if (writes && out.write_table.empty()) out.write_table = table;
      out.sql += QuoteAs('"', table);
      i = end;
    } else if (count == 1 && table_position && !creates) {
      const std::string resolved = ResolveUnqualified(i, out);
      if (writes && out.write_table.empty()) {
        out.write_table = resolved.empty() ? std::string(NameValue(i)) : resolved;
      }
      if (resolved.empty()) {
        out.sql += t.text;
      } else {
        out.sql += QuoteAs('"', resolved);
      }
    } else {
      // A column of a table or alias (t.c), or a plain name: as written.
      for (std::size_t j = i; j <= end; ++j) out.sql += tokens_[j].text;
      i = end;
    }
  }
  if (out.from_at != std::string::npos && out.from_end_at == std::string::npos) {
    out.from_end_at = out.sql.size();
  }
  if (writes) NoteTargetColumns(out);
  return out;
}

bool IsBlankStatement(std::span<const Token> tokens) {
  for (const Token& t : tokens) {
    if (t.kind != TokenKind::kSpace) return false;
  }
  return true;
}

}  // namespace

std::vector<StatementText> ReadStatementText(std::string_view text, const TextRules& rules,
                                             TextProblem& problem) {
  std::vector<Token> tokens;
  problem = {};
  if (!Tokenize(text, rules.double_quote, tokens, problem)) return {};

  std::vector<StatementText> statements;
  std::size_t start = 0;
  int depth = 0;
  // A trigger's body holds semicolons between BEGIN and END (CASE ... END
  // nests inside it).
  bool trigger = false;
  int blocks = 0;
  bool first_word_seen = false;
  bool after_create = false;
  auto finish = [&](std::size_t end) {
    const std::span<const Token> part(tokens.data() + start, end - start);
    if (!IsBlankStatement(part)) statements.push_back(StatementRewriter(part, rules).Rewrite());
    start = end + 1;
    depth = 0;
    trigger = false;
    blocks = 0;
    first_word_seen = false;
    after_create = false;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::kWord) {
      if (!first_word_seen) {
        first_word_seen = true;
        after_create = SameIgnoringCase(t.text, "CREATE");
      } else if (after_create && SameIgnoringCase(t.text, "TRIGGER")) {
        trigger = true;
      }
      if (trigger && (SameIgnoringCase(t.text, "BEGIN") || SameIgnoringCase(t.text, "CASE"))) {
        ++blocks;
      }
      if (trigger && SameIgnoringCase(t.text, "END") && blocks > 0) --blocks;
    } else if (t.kind == TokenKind::kPunct) {
      if (t.text[0] == '(') ++depth;
      if (t.text[0] == ')') --depth;
      if (t.text[0] == ';' && depth <= 0 && blocks == 0) finish(i);
    }
  }
  finish(tokens.size());
  return statements;
}

}  // namespace nds::standin

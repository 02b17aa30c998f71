#include "nds/standin/core/column_types.h"

#include <cctype>

#include "nds/standin/core/decimal_number.h"
#include "nds/standin/core/declared_limits.h"

namespace nds::standin {
namespace {

// The largest precision whose whole numbers all fit a 64-bit integer.
constexpr int kLargestIntegerPrecision = 18;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One word, then at most one group of one or two plain numbers at the end:
// what SQLite's grammar takes as a type name.
bool SqliteReadsAsWritten(std::string_view type) {
  const std::size_t open = type.find('(');
  const std::string_view name = type.substr(0, open);
  if (name.empty() || name.find(' ') != std::string_view::npos) return false;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  if (open == std::string_view::npos) return true;
  if (type.back() != ')') return false;
  const std::string_view inside = type.substr(open + 1, type.size() - open - 2);
  const std::size_t comma = inside.find(',');
  if (comma == std::string_view::npos) return IsDigits(inside);
  return IsDigits(inside.substr(0, comma)) && IsDigits(inside.substr(comma + 1));
}

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

int CollateDecimals(void*, int size_a, const void* a, int size_b, const void* b) {
  return CompareDecimalTexts({static_cast<const char*>(a), static_cast<std::size_t>(size_a)},
                             {static_cast<const char*>(b), static_cast<std::size_t>(size_b)});
}

}  // namespace

std::string SqliteColumnType(std::string_view written, const DecimalFloats& floats,
                             const TypeRules& rules) {
  // A type the server keeps as another (an INTEGER as NUMBER(38)) is that
  // other; so no name holding "INT" gives an exact number SQLite's integer
  // affinity, which would turn its digits into a double.
  const DeclaredLimit named = ParseDeclaredType(written, rules);
  const std::string_view type = named.rule != nullptr && !named.rule->declared_as.empty()
                                    ? named.rule->declared_as
                                    : written;
  const std::string upper = Upper(type);
  const std::string_view first_word =
      std::string_view(upper).substr(0, upper.find_first_of(" ("));
  bool decimal_float = false;
  for (std::string_view name : floats.names) decimal_float = decimal_float || first_word == name;
  if (floats.without_scale && upper.find(',') == std::string::npos) {
    for (std::string_view name : {"DECIMAL", "DEC", "NUMERIC", "NUM"}) {
      decimal_float = decimal_float || first_word == name;
    }
  }
  const DeclaredLimit limit = ParseDeclaredType(type, rules);
  // Money has places whatever its declaration says.
  const bool money = first_word == "MONEY" || first_word == "SMALLMONEY";
  const bool whole_numbers = limit.kind == DeclaredLimit::Kind::kDecimal && !money &&
                             limit.scale == 0 && limit.precision > 0 &&
                             limit.precision <= kLargestIntegerPrecision;
  const std::string_view suffix = decimal_float ? kDecimalFloatSuffix
                                  : limit.kind == DeclaredLimit::Kind::kDecimal && !whole_numbers
                                      ? kExactTextSuffix
                                      : std::string_view();
  if (!suffix.empty()) {
    return Quoted(std::string(type) + std::string(suffix)) + " COLLATE " + kDecimalCollation;
  }
  if (first_word == "DATETIME") return Quoted(std::string(type) + std::string(kTextSuffix));
  if (limit.rule != nullptr && limit.rule->hex_text && upper.find("BLOB") == std::string::npos) {
    return Quoted(std::string(type) + std::string(kBlobSuffix));
  }
  std::string declared = SqliteReadsAsWritten(type) ? std::string(type) : Quoted(type);
  // The servers compare a fixed-length text with its trailing blanks
  // ignored: its padding never decides a key, a group or an order.
  if (limit.padded) declared += " COLLATE RTRIM";
  return declared;
}

std::string_view ClientColumnType(std::string_view declared) {
  for (std::string_view suffix :
       {kDecimalFloatSuffix, kExactTextSuffix, kTextSuffix, kBlobSuffix}) {
    if (declared.ends_with(suffix)) return declared.substr(0, declared.size() - suffix.size());
  }
  return declared;
}

int RegisterDecimalCollation(sqlite3* db) {
  return sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, CollateDecimals,
                                     nullptr);
}

}  // namespace nds::standin

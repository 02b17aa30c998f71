/*
 * Holds the keyword table as a compile-time constant and looks words up in it by binary search,
 * folding ASCII case. The table's strict ascending order is checked when the code compiles.
 * FindSqlKeyword rejects words outside the table's length range before it searches, and any row it
 * returns points into the same array that SqlKeywords exposes.
 */
#include "spi/sql_keywords.h"

#include <array>

#include "spi/ascii_case.h"

namespace spi {
namespace {

constexpr std::array<SqlKeyword, 67> kKeywords = {{
    {"abs", 128, 4},       {"acos", 129, 4},     {"all", 31, 0},       {"and", 75, 2},
    {"any", 38, 0},        {"as", 27, 0},        {"asc", 28, 0},       {"asin", 130, 4},
    {"atan", 131, 4},      {"atan2", 132, 4},    {"avg", 133, 4},      {"between", 24, 0},
    {"by", 15, 0},         {"case", 71, 5},      {"cast", 70, 5},      {"char", 134, 4},
    {"coalesce", 135, 4},  {"concat", 136, 4},   {"cos", 137, 4},      {"count", 138, 4},
    {"cross", 17, 8},      {"dec", 139, 4},      {"delete", 3, 1},     {"desc", 29, 0},
    {"distinct", 32, 0},   {"else", 43, 0},      {"end", 44, 0},       {"except", 36, 0},
    {"exists", 35, 0},     {"from", 5, 0},       {"full", 23, 8},      {"group", 46, 0},
    {"having", 47, 0},     {"in", 25, 0},        {"inner", 19, 8},     {"insert", 1, 1},
    {"intersect", 37, 0},  {"into", 6, 0},       {"is", 30, 0},        {"join", 16, 8},
    {"left", 21, 8},       {"like", 26, 0},      {"max", 140, 4},      {"min", 141, 4},
    {"natural", 18, 8},    {"not", 77, 2},       {"null", 12, 0},      {"on", 45, 0},
    {"or", 76, 2},         {"order", 14, 0},     {"outer", 20, 8},     {"right", 22, 8},
    {"select", 4, 1},      {"set", 13, 0},       {"some", 39, 0},      {"substr", 143, 4},
    {"substring", 143, 4}, {"sum", 142, 4},      {"then", 42, 0},      {"union", 34, 0},
    {"unique", 33, 0},     {"update", 2, 1},     {"using", 40, 0},     {"values", 7, 0},
    {"when", 41, 0},       {"where", 8, 0},      {"with", 48, 0},
}};

// The binary search below is only right while the table stays sorted.
constexpr bool Sorted() {
  // Each adjacent pair must compare strictly less, so a duplicate word fails as well as a
  // misplaced one. The comparison folds case exactly as the lookup does.
  for (std::size_t i = 1; i < kKeywords.size(); ++i)
    if (CompareAsciiFolded(kKeywords[i - 1].word, kKeywords[i].word) >= 0) return false;
  return true;
}
// Runs at compile time, so an unsorted table stops the build instead of making lookups miss.
static_assert(Sorted());

// These match the shortest table words ("as", "by", "in", "is", "on", "or") and the longest
// ("intersect", "substring"). Keep them in step with the table, or words at the edges are rejected
// without a search.
constexpr std::size_t kMinWord = 2;
constexpr std::size_t kMaxWord = 9;

}  // namespace

std::span<const SqlKeyword> SqlKeywords() { return kKeywords; }

const SqlKeyword* FindSqlKeyword(std::string_view word) {
  if (word.size() < kMinWord || word.size() > kMaxWord) return nullptr;
  // The range [lo, hi) is half-open. Looking up "from": mid 33 is "in", so hi becomes 33; mid 16
  // is "coalesce", so lo becomes 17; mid 25 is "else", so lo becomes 26; mid 29 is "from", and
  // that row is returned.
  std::size_t lo = 0, hi = kKeywords.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = CompareAsciiFolded(word, kKeywords[mid].word);
    if (c == 0) return &kKeywords[mid];
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return nullptr;
}

}  // namespace spi

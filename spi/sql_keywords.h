// The SQL lexer's keyword table: 67 words, sorted, with their codes and
// keyword categories. Constant and process-wide; the lexer looks every word
// of 2 to 9 bytes up here, case-insensitively.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace spi {

struct SqlKeyword {
  std::string_view word;  // lower case
  uint8_t code;
  uint8_t category;       // SpsKeywordCategory
};

// The whole table in ascending order of its words.
std::span<const SqlKeyword> SqlKeywords();

// The row whose word equals `word` ignoring ASCII case, or null. Words
// shorter than 2 or longer than 9 bytes are never keywords.
const SqlKeyword* FindSqlKeyword(std::string_view word);

}  // namespace spi

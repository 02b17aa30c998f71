#include "nds/kz4cli/message_tokens.h"

#include <algorithm>
#include <string_view>

namespace nds::kz4cli {
namespace {

constexpr int kDatabaseToken = 2;
constexpr int kClientToken = 9;

// A token's leading decimal digits; a code page has at most five, so
// more are not read.
int32_t CodePageOf(std::string_view token) {
  int32_t number = 0;
  for (std::size_t i = 0; i < token.size() && i < 9; ++i) {
    if (token[i] < '0' || token[i] > '9') break;
    number = number * 10 + (token[i] - '0');
  }
  return number;
}

}  // namespace

std::optional<ConnectCodePages> CodePagesOfTokens(
    std::span<const char, kMessageTokensSize> sqlerrmc, int16_t sqlerrml) {
  const std::size_t length =
      std::min<std::size_t>(sqlerrmc.size(), static_cast<std::size_t>(std::max<int16_t>(sqlerrml, 0)));
  if (length == 0) return std::nullopt;
  const std::string_view text(sqlerrmc.data(), length);
  ConnectCodePages pages;
  int number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= length; ++i) {
    const bool ends = i == length || text[i] == '\0' || static_cast<unsigned char>(text[i]) == 0xFF;
    if (!ends) continue;
    if (number == kDatabaseToken) pages.database = CodePageOf(text.substr(start, i - start));
    if (number == kClientToken) {
      pages.client = CodePageOf(text.substr(start, i - start));
      return pages;
    }
    ++number;
    start = i + 1;
  }
  return std::nullopt;
}

}  // namespace nds::kz4cli

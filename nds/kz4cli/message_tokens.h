// The code pages a connect leaves in the client's communication area:
// SQLERRMC split into tokens at 0xFF or NUL within SQLERRML bytes, token 2
// the database code page and token 9 the client's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nds::kz4cli {

// SQLERRMC's size in the communication area.
inline constexpr std::size_t kMessageTokensSize = 70;

struct ConnectCodePages {
  int32_t database = 0;
  int32_t client = 0;
};

// The two code pages, or nothing when there are fewer than 9 tokens.
// SQLERRML is taken as at most SQLERRMC's size, whatever the client
// reports; a negative one is empty. A token's value is its leading
// decimal digits.
std::optional<ConnectCodePages> CodePagesOfTokens(
    std::span<const char, kMessageTokensSize> sqlerrmc, int16_t sqlerrml);

}  // namespace nds::kz4cli

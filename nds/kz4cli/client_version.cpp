/*
 * Parses the client's version answer into three numbers. The text is first cut to the shortest of
 * the reported length, the buffer and the first NUL, and is then split at full stops.
 */
#include "nds/kz4cli/client_version.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace nds::kz4cli {
namespace {

// The leading decimal digits of `field`, held at INT32_MAX.
int32_t LeadingNumber(std::string_view field) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  int32_t number = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Comparing against (kMax - digit) / 10 before multiplying keeps number * 10 + digit from
    // overflowing. Once the number reaches kMax it stays there: "99999999999" ends at INT32_MAX.
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  return number;
}

}  // namespace

ClientVersion ParseClientVersion(std::span<const char> buffer, int32_t reported_length) {
  const std::size_t length =
      std::min(buffer.size(), static_cast<std::size_t>(std::max(reported_length, 0)));
  std::string_view text(buffer.data(), length);
  text = text.substr(0, text.find('\0'));

  int32_t numbers[3] = {0, 0, 0};
  for (int32_t& number : numbers) {
    const auto stop = text.find('.');
    number = LeadingNumber(text.substr(0, stop));
    if (stop == std::string_view::npos) break;
    text.remove_prefix(stop + 1);
  }
  return {numbers[0], numbers[1], numbers[2]};
}

}  // namespace nds::kz4cli

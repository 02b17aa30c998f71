#include "nds/kz4cli/decimal_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nds::kz4cli {
namespace {

// Places after the point beyond which a scale is not padded further.
constexpr int kMaxPaddedScale = 47;

}  // namespace

bool FixDecimalText(std::span<uint8_t> field, std::size_t fetched, int scale) {
  if (fetched >= field.size()) return true;
  std::string_view text(reinterpret_cast<const char*>(field.data()), fetched);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) point = text.find(',');
  const std::string_view whole = text.substr(0, point);
  const std::string_view places =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto wanted = static_cast<std::size_t>(std::clamp(scale, 0, kMaxPaddedScale));
  // A scale above the padded limit keeps what came.
  const std::size_t kept = scale > kMaxPaddedScale ? std::max(places.size(), wanted)
                                                   : wanted;
  const std::size_t needed = 1 + whole.size() + 1 + kept;
  if (needed > field.size()) return false;

  // Built right to left, so the field can be its own source: the text
  // only moves towards the end.
  std::array<char, 256> built{};
  if (field.size() > built.size()) return false;
  std::size_t at = field.size();
  for (std::size_t i = kept; i > 0; --i) {
    built[--at] = i <= places.size() ? places[i - 1] : '0';
  }
  built[--at] = '.';
  for (std::size_t i = whole.size(); i > 0; --i) built[--at] = whole[i - 1];
  while (at > 1) built[--at] = '0';
  built[0] = negative ? '-' : '+';
  std::copy(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(field.size()),
            field.begin());
  return true;
}

}  // namespace nds::kz4cli

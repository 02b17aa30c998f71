#include "nds/kz4cli/decimal_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nds::kz4cli {
namespace {

// Places after the point beyond which a scale is not padded further.
constexpr int kMaxPaddedScale = 47;
// The widest field built here.
constexpr std::size_t kLargestField = 256;
// An exponent read past this moves the point out of every field.
constexpr int64_t kLargestExponent = 1'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A fetched text as its sign and digits, the point placed after `whole` of
// them once any exponent is applied.
struct PlainDecimal {
  bool negative = false;
  std::array<char, kLargestField> digits{};
  std::size_t count = 0;
  std::size_t whole = 0;

  std::string_view Whole() const { return {digits.data(), whole}; }
  std::string_view Places() const { return {digits.data() + whole, count - whole}; }
};

// Reads a sign, digits with one "." or ",", and an exponent ("e", a sign,
// digits). False for any other text, and for one whose digits, the
// exponent applied, would not fit the widest field: a value is never
// taken for another.
bool ReadPlain(std::string_view text, PlainDecimal& out) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) out.negative = text[i++] == '-';
  int64_t before = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (out.count == out.digits.size()) return false;
      out.digits[out.count++] = c;
    } else if ((c == '.' || c == ',') && before < 0) {
      before = static_cast<int64_t>(out.count);
    } else {
      break;
    }
  }
  if (out.count == 0) return false;
  if (before < 0) before = static_cast<int64_t>(out.count);
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || !IsDigit(text[i])) return false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kLargestExponent);
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  const int64_t point = before + exponent;
  const auto capacity = static_cast<int64_t>(out.digits.size());
  if (point < 0) {
    // Zeros between the point and the first digit.
    const auto zeros = static_cast<std::size_t>(-point);
    if (-point + static_cast<int64_t>(out.count) > capacity) return false;
    std::copy_backward(out.digits.begin(), out.digits.begin() + out.count,
                       out.digits.begin() + out.count + zeros);
    std::fill_n(out.digits.begin(), zeros, '0');
    out.count += zeros;
    out.whole = 0;
  } else if (point > static_cast<int64_t>(out.count)) {
    if (point > capacity) return false;
    std::fill(out.digits.begin() + out.count, out.digits.begin() + point, '0');
    out.count = static_cast<std::size_t>(point);
    out.whole = out.count;
  } else {
    out.whole = static_cast<std::size_t>(point);
  }
  return true;
}

}  // namespace

bool FixDecimalText(std::span<uint8_t> field, std::size_t fetched, int scale) {
  if (fetched >= field.size()) return true;
  if (field.size() > kLargestField) return false;
  PlainDecimal number;
  if (!ReadPlain({reinterpret_cast<const char*>(field.data()), fetched}, number)) return false;
  const std::string_view whole = number.Whole();
  const std::string_view places = number.Places();
  const auto wanted = static_cast<std::size_t>(std::clamp(scale, 0, kMaxPaddedScale));
  // A scale above the padded limit keeps what came.
  const std::size_t kept = scale > kMaxPaddedScale ? std::max(places.size(), wanted)
                                                   : wanted;
  const std::size_t needed = 1 + whole.size() + 1 + kept;
  if (needed > field.size()) return false;

  // Built apart from the field, which the number's digits were read from.
  std::array<char, kLargestField> built{};
  std::size_t at = field.size();
  for (std::size_t i = kept; i > 0; --i) {
    built[--at] = i <= places.size() ? places[i - 1] : '0';
  }
  built[--at] = '.';
  for (std::size_t i = whole.size(); i > 0; --i) built[--at] = whole[i - 1];
  while (at > 1) built[--at] = '0';
  built[0] = number.negative ? '-' : '+';
  std::copy(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(field.size()),
            field.begin());
  return true;
}

}  // namespace nds::kz4cli

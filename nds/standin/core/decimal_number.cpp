#include "nds/standin/core/decimal_number.h"

#include <algorithm>

namespace nds::standin {
namespace {

// Far beyond any precision, and far from overflowing the exponent's sum.
constexpr int64_t kLargestExponent = 1'000'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a number's mantissa one by one, the point passed over.
class DigitWalk {
 public:
  explicit DigitWalk(std::string_view digits) : digits_(digits) {}
  bool Next(char& digit) {
    if (at_ < digits_.size() && digits_[at_] == '.') ++at_;
    if (at_ >= digits_.size()) return false;
    digit = digits_[at_++];
    return true;
  }

 private:
  std::string_view digits_;
  std::size_t at_ = 0;
};

int CompareMagnitudes(const DecimalNumber& a, const DecimalNumber& b) {
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  DigitWalk x(a.digits), y(b.digits);
  for (;;) {
    char dx = 0, dy = 0;
    const bool more_x = x.Next(dx);
    const bool more_y = y.Next(dy);
    // Both end on a non-zero digit: the one that goes on is the larger.
    if (!more_x || !more_y) return more_x == more_y ? 0 : more_x ? 1 : -1;
    if (dx != dy) return dx < dy ? -1 : 1;
  }
}

int SignOf(const DecimalNumber& n) { return n.zero ? 0 : n.negative ? -1 : 1; }

}  // namespace

int64_t DecimalNumber::IntegerDigits() const {
  return zero ? 0 : std::max<int64_t>(0, exponent + 1);
}

bool ReadDecimalNumber(std::string_view text, DecimalNumber& number) {
  number = {};
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
  int64_t seen = 0;           // digits read
  int64_t before_point = -1;  // digits read before the point; -1: no point yet
  int64_t first_at = -1;      // index among the digits of the first non-zero one
  std::size_t first = 0, last = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (c != '0') {
        if (first_at < 0) {
          first_at = seen;
          first = i;
        }
        last = i;
      }
      ++seen;
    } else if (c == '.' && before_point < 0) {
      before_point = seen;
    } else {
      break;
    }
  }
  if (seen == 0) return false;
  int64_t power = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_power = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative_power = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      power = std::min(power * 10 + (text[i] - '0'), kLargestExponent);
    }
    if (negative_power) power = -power;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  if (first_at < 0) return true;  // zero, whatever its sign
  if (before_point < 0) before_point = seen;
  number.zero = false;
  number.negative = minus;
  number.digits = text.substr(first, last - first + 1);
  number.exponent = before_point - 1 - first_at + power;
  return true;
}

std::size_t WritePlainDecimal(const DecimalNumber& number, std::span<char> out) {
  std::size_t at = 0;
  auto put = [&](char c) {
    if (at < out.size()) out[at] = c;
    ++at;
  };
  if (number.zero) {
    put('0');
  } else {
    if (number.negative) put('-');
    int64_t place = number.exponent;  // of the next digit written
    if (place < 0) {
      put('0');
      put('.');
      for (int64_t i = -1; i > place && at <= out.size(); --i) put('0');
    }
    DigitWalk walk(number.digits);
    for (char digit; walk.Next(digit) && at <= out.size(); --place) {
      if (place == -1 && number.exponent >= 0) put('.');
      put(digit);
    }
    for (; place >= 0 && at <= out.size(); --place) put('0');
  }
  return at <= out.size() ? at : 0;
}

DecimalNumber LimitDecimal(const DecimalNumber& number, int64_t lowest, bool round,
                           std::string& room) {
  if (number.zero) return number;
  // Digits kept: from the first (at 10^exponent) down to 10^lowest.
  const int64_t keep = number.exponent - lowest + 1;
  room.clear();
  DigitWalk walk(number.digits);
  for (char digit; walk.Next(digit);) room += digit;
  if (keep >= static_cast<int64_t>(room.size())) return number;
  const bool up = round && keep >= 0 && room[static_cast<std::size_t>(keep)] >= '5';
  DecimalNumber limited = number;
  room.resize(static_cast<std::size_t>(std::max<int64_t>(keep, 0)));
  if (up) {
    std::size_t i = room.size();
    while (i > 0 && room[i - 1] == '9') room[--i] = '0';
    if (i == 0) {
      room.insert(room.begin(), '1');
      ++limited.exponent;
    } else {
      ++room[i - 1];
    }
  }
  while (!room.empty() && room.back() == '0') room.pop_back();
  if (room.empty()) return DecimalNumber{};
  limited.digits = room;
  return limited;
}

int CompareDecimalNumbers(const DecimalNumber& a, const DecimalNumber& b) {
  const int sa = SignOf(a), sb = SignOf(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  const int magnitude = CompareMagnitudes(a, b);
  return sa > 0 ? magnitude : -magnitude;
}

int CompareDecimalTexts(std::string_view a, std::string_view b) {
  DecimalNumber x, y;
  const bool number_a = ReadDecimalNumber(a, x);
  const bool number_b = ReadDecimalNumber(b, y);
  if (number_a && number_b) return CompareDecimalNumbers(x, y);
  if (number_a != number_b) return number_a ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace nds::standin

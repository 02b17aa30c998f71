#include "nds/standin/oci/oracle_images.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace nds::standin::oci {
namespace {

constexpr int kMostDigits = 20;  // base-100 digits of a NUMBER

}  // namespace

std::string NumberImageToText(std::span<const uint8_t> image) {
  if (image.empty() || image[0] == 0 || image[0] > kNumberImageSize - 1 ||
      image.size() < static_cast<std::size_t>(image[0]) + 1) {
    return {};
  }
  const std::span<const uint8_t> bytes = image.subspan(1, image[0]);
  if (bytes.size() == 1 && bytes[0] == 0x80) return "0";
  const bool positive = (bytes[0] & 0x80) != 0;
  const int exponent = positive ? bytes[0] - 193 : 62 - bytes[0];
  std::vector<int> digits;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (!positive && bytes[i] == 102) break;
    const int digit = positive ? bytes[i] - 1 : 101 - bytes[i];
    if (digit < 0 || digit > 99) return {};
    digits.push_back(digit);
  }
  if (digits.empty()) return {};
  // Digit i stands for digit * 100^(exponent - i).
  std::string integer, fraction;
  const int last_power = exponent - static_cast<int>(digits.size()) + 1;
  for (int power = std::max(exponent, 0); power >= std::min(last_power, 0); --power) {
    const int index = exponent - power;
    const int digit = index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : 0;
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02d", digit);
    (power >= 0 ? integer : fraction) += pair;
  }
  while (integer.size() > 1 && integer[0] == '0') integer.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (integer.empty()) integer = "0";
  std::string text = positive ? "" : "-";
  text += integer;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::optional<std::array<uint8_t, kNumberImageSize>> TextToNumberImage(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The decimal digits, and where the point stands among them.
  std::string digits;
  int point = -1;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      digits += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (point < 0) point = static_cast<int>(digits.size());
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return std::nullopt;
    int shift = 0;
    if (std::sscanf(std::string(text.substr(at + 1)).c_str(), "%d", &shift) != 1) {
      return std::nullopt;
    }
    point += shift;
  }
  // Leading zeros move the point; trailing ones are dropped.
  std::size_t first = digits.find_first_not_of('0');
  std::array<uint8_t, kNumberImageSize> image{};
  if (first == std::string::npos) {
    image[0] = 1;
    image[1] = 0x80;
    return image;
  }
  digits.erase(0, first);
  point -= static_cast<int>(first);
  while (digits.back() == '0') digits.pop_back();
  // Align to base-100 pairs: the point must fall between pairs.
  if (point % 2 != 0) {
    digits.insert(0, "0");
    ++point;
  }
  if (digits.size() % 2 != 0) digits += '0';
  std::vector<int> pairs;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    pairs.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  }
  if (pairs.size() > kMostDigits) pairs.resize(kMostDigits);
  while (!pairs.empty() && pairs.back() == 0) pairs.pop_back();
  const int exponent = point / 2 - 1;
  if (exponent > 62 || exponent < -65) return std::nullopt;
  std::size_t length = 0;
  image[++length] = static_cast<uint8_t>(negative ? 62 - exponent : 193 + exponent);
  for (const int pair : pairs) {
    image[++length] = static_cast<uint8_t>(negative ? 101 - pair : pair + 1);
  }
  if (negative && pairs.size() < kMostDigits) image[++length] = 102;
  image[0] = static_cast<uint8_t>(length);
  return image;
}

std::string DateImageToText(std::span<const uint8_t> image) {
  if (image.size() < kDateImageSize || image[0] < 100 || image[1] < 100) return {};
  const int year = (image[0] - 100) * 100 + (image[1] - 100);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, image[2], image[3],
                image[4] - 1, image[5] - 1, image[6] - 1);
  return text;
}

std::array<uint8_t, kDateImageSize> DateImage(int year, int month, int day, int hour, int minute,
                                              int second) {
  return {static_cast<uint8_t>(year / 100 + 100), static_cast<uint8_t>(year % 100 + 100),
          static_cast<uint8_t>(month),             static_cast<uint8_t>(day),
          static_cast<uint8_t>(hour + 1),          static_cast<uint8_t>(minute + 1),
          static_cast<uint8_t>(second + 1)};
}

}  // namespace nds::standin::oci

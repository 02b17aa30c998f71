// Test helpers for the decimal formats: work forms built from decimal
// digits and read back as text with their invariants checked, byte strings
// as hexadecimal, and the host decimal and host decimal text images.
//
// The helpers pair and spread digits on their own, so that a test compares
// the library with arithmetic it does not share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "mds/convert/cvt_testing.h"
#include "mds/convert/sdec.h"
#include "spi/byte_order.h"

namespace mds::convert::testing {

// Bytes of a hexadecimal text; blanks between bytes are allowed.
inline Bytes Hex(std::string_view hex) {
  Bytes b;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    b.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return b;
}

// "01 80": the bytes as hexadecimal pairs.
inline std::string HexOf(const uint8_t* bytes, std::size_t n) {
  std::string s;
  char pair[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += pair;
  }
  return s;
}
inline std::string HexOf(const Bytes& b) { return HexOf(b.data(), b.size()); }

// The work form of an optionally signed decimal digit string at `scale`,
// paired from the right, leading zeros dropped.
inline MDS_SDEC Sd(std::string_view text, int scale, int precision = 0) {
  MDS_SDEC sd{};
  sd.precision = static_cast<int16_t>(precision);
  sd.sign = 1;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    sd.sign = text[0] == '-' ? 0 : 1;
    text.remove_prefix(1);
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text == "0" || text.empty()) {
    sd.sign = 1;
    sd.length = 1;
    return sd;
  }
  std::string digits(text);
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    sd.digits[sd.length++] = static_cast<uint8_t>((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  }
  sd.scale = static_cast<int16_t>(scale);
  return sd;
}

// "-12345/3": sign, the digits as a decimal integer, the scale; or "bad:
// ..." when the work form breaks an invariant of its producers.
inline std::string SdStr(const MDS_SDEC& sd) {
  if (sd.length < 1) return "bad: length 0";
  if (sd.sign > 1) return "bad: sign " + std::to_string(sd.sign);
  std::string digits;
  for (int i = 0; i < sd.length; ++i) {
    if (sd.digits[i] > 99) return "bad: digit " + std::to_string(sd.digits[i]);
    if (i == 0) {
      digits += std::to_string(sd.digits[0]);
    } else {
      digits += static_cast<char>('0' + sd.digits[i] / 10);
      digits += static_cast<char>('0' + sd.digits[i] % 10);
    }
  }
  if (sd.length > 1 && sd.digits[0] == 0) return "bad: leading zero digit";
  if (digits == "0") {
    if (sd.sign != 1 || sd.scale != 0) return "bad: zero with sign or scale";
    return "+0/0";
  }
  return (sd.sign == 0 ? "-" : "+") + digits + "/" + std::to_string(sd.scale);
}

// "p=5 s=2 n=3 -003039": the host decimal image's fields and magnitude.
inline std::string HostDecStr(const uint8_t* image) {
  const int n = image[4];
  return "p=" + std::to_string(static_cast<int16_t>(spi::GetLE16(image))) +
         " s=" + std::to_string(static_cast<int16_t>(spi::GetLE16(image + 2))) +
         " n=" + std::to_string(n) + " " + (image[5] == 1 ? "+" : image[5] == 0 ? "-" : "?") +
         HexOf(image + 6, n);
}

// A host decimal text image as the bridge writes it.
inline Bytes HostTextImage(int precision, int scale, std::string_view text) {
  Bytes b(6 + text.size() + 1, 0);
  spi::PutLE16(&b[0], static_cast<uint16_t>(precision));
  spi::PutLE16(&b[2], static_cast<uint16_t>(scale));
  b[4] = static_cast<uint8_t>(text.size());
  b[5] = !text.empty() && text[0] == '-' ? 0 : 1;
  std::copy(text.begin(), text.end(), b.begin() + 6);
  return b;
}

}  // namespace mds::convert::testing

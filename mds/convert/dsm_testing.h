// Test helpers for the multi-precision numbers: numbers built from signed
// hexadecimal byte by byte, and read back with every invariant checked, so
// that the tests compare results without the library's own arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mds/convert/dsm_num.h"
#include "spi/feedback_testing.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

namespace mds::convert::testing {

// A caller-built number over its own storage: exactly the bytes the value
// needs plus `spare`, so that tests reach both the tight and the roomy paths.
class TestNum {
 public:
  explicit TestNum(std::string_view hex, uint16_t spare = 0) {
    bool negative = false;
    if (!hex.empty() && hex[0] == '-') {
      negative = true;
      hex.remove_prefix(1);
    }
    std::vector<uint8_t> bytes;  // least significant first
    for (std::size_t end = hex.size(); end > 0;) {
      const std::size_t begin = end >= 2 ? end - 2 : 0;
      bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(begin, end - begin)), nullptr, 16)));
      end = begin;
    }
    while (bytes.size() > 1 && bytes.back() == 0) bytes.pop_back();
    if (bytes.empty()) bytes.push_back(0);
    const bool zero = bytes.size() == 1 && bytes[0] == 0;
    area_.assign(bytes.size() + spare, 0);
    std::copy(bytes.begin(), bytes.end(), area_.begin());
    num_ = VUM_DSMNUM{VUM_DSMNUM_ID, static_cast<int16_t>(negative && !zero ? -1 : 1),
                      static_cast<uint16_t>(bytes.size()), static_cast<uint16_t>(area_.size()),
                      area_.data()};
  }
  TestNum(const TestNum&) = delete;
  TestNum& operator=(const TestNum&) = delete;

  VUM_DSMNUM* get() { return &num_; }
  const VUM_DSMNUM& operator*() const { return num_; }
  const VUM_DSMNUM* operator->() const { return &num_; }

 private:
  std::vector<uint8_t> area_;
  VUM_DSMNUM num_;
};

// Signed hexadecimal of a number, or "bad: ..." when an invariant is broken.
inline std::string ToHex(const VUM_DSMNUM* num) {
  if (num == nullptr) return "bad: null";
  if (num->id != VUM_DSMNUM_ID) return "bad: id";
  if (num->sign != 1 && num->sign != -1) return "bad: sign " + std::to_string(num->sign);
  if (num->usedLen < 1 || num->usedLen > num->allocLen) return "bad: used length";
  for (int i = num->usedLen; i < num->allocLen; ++i) {
    if (num->mag[i] != 0) return "bad: byte above the used length";
  }
  const bool zero = num->usedLen == 1 && num->mag[0] == 0;
  if (num->usedLen > 1 && num->mag[num->usedLen - 1] == 0) return "bad: top byte zero";
  if (zero) return num->sign == 1 ? "0" : "bad: negative zero";
  static const char kHex[] = "0123456789abcdef";
  std::string out = num->sign < 0 ? "-" : "";
  bool leading = true;
  for (int i = num->usedLen - 1; i >= 0; --i) {
    for (int shift : {4, 0}) {
      const int nibble = (num->mag[i] >> shift) & 0xF;
      if (leading && nibble == 0) continue;
      leading = false;
      out += kHex[nibble];
    }
  }
  return out;
}

// Hexadecimal of a magnitude byte array (unsigned), "0" for zero.
inline std::string MagHex(const uint8_t* bytes, int length) {
  VUM_DSMNUM view{VUM_DSMNUM_ID, 1, 1, static_cast<uint16_t>(length), const_cast<uint8_t*>(bytes)};
  int used = length;
  while (used > 1 && bytes[used - 1] == 0) --used;
  view.usedLen = static_cast<uint16_t>(used < 1 ? 1 : used);
  view.allocLen = view.usedLen;
  return ToHex(&view);
}

inline std::string Unsigned(std::string_view hex) {
  return std::string(!hex.empty() && hex[0] == '-' ? hex.substr(1) : hex);
}

// A heap number freed at the end of the scope.
using HeapNum = std::unique_ptr<VUM_DSMNUM, decltype(&Mds_DsmFree)>;
inline HeapNum Own(VUM_DSMNUM* num) { return HeapNum(num, &Mds_DsmFree); }

using spi::testing::NewFeedback;

}  // namespace mds::convert::testing

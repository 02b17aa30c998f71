// Test helper: a table of damaged values for a record decoder, each one a
// good value cut to a length and with at most one byte changed.
//
//   const Damage cases[] = {{"cut short", n - 1}, {"name length 0", n, 45, 0}};
//   ExpectEachRefused(good, cases, [](std::span<const uint8_t> v) { return !Decode(v); });
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mds::directory::testing {

constexpr std::size_t kNoChange = SIZE_MAX;

struct Damage {
  const char* what;
  std::size_t length;               // bytes handed to the decoder
  std::size_t offset = kNoChange;   // the byte changed, if any
  uint8_t byte = 0;
};

template <typename Refuses>
void ExpectEachRefused(const std::vector<uint8_t>& good, std::span<const Damage> cases,
                       Refuses refuses) {
  for (const Damage& d : cases) {
    std::vector<uint8_t> v = good;
    if (d.offset != kNoChange) v[d.offset] = d.byte;
    EXPECT_TRUE(refuses(std::span<const uint8_t>(v).first(d.length))) << d.what;
  }
}

}  // namespace mds::directory::testing

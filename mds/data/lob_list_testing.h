// Test helpers of the LOB list tests: calls through a list handle's
// operations as the bridge and the drivers make them, and LOB contents
// of a given length, text-like or random.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "spi/feedback_testing.h"

namespace mds::data::testing {

// Text-like bytes (words of a small vocabulary), or random ones.
inline std::vector<uint8_t> LobBytes(std::size_t length, bool random = false, uint32_t seed = 7) {
  std::vector<uint8_t> bytes(length);
  std::mt19937 gen(seed);
  if (random) {
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
  }
  static const char* const kWords[] = {"store ", "segment ", "record ", "of ", "the ", "file ",
                                       "list ", "value ", "column ", "row ", "key ", "index "};
  std::size_t at = 0;
  while (at < length) {
    const char* word = kWords[gen() % std::size(kWords)];
    for (const char* c = word; *c != '\0' && at < length; ++c) bytes[at++] = static_cast<uint8_t>(*c);
  }
  return bytes;
}

// One call through the handle's slots.
struct LobCalls {
  MDS_STBL_LOBL* h;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();

  int32_t Control(int32_t action, uint32_t options = 0) {
    fb = spi::testing::NewFeedback();
    return h->control(h, action, &fb, options);
  }
  // Writes `bytes` from the caller's buffer in pieces of `piece` bytes;
  // the first answer that is not 0.
  int32_t Write(const std::vector<uint8_t>& bytes, std::size_t piece = 100000) {
    for (std::size_t at = 0; at < bytes.size() || (bytes.empty() && at == 0); at += piece) {
      fb = spi::testing::NewFeedback();
      const std::size_t n = std::min(piece, bytes.size() - at);
      // An empty value still comes from a buffer.
      static uint8_t none = 0;
      h->callerBuffer = bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()) + at;
      h->callerLength = static_cast<uint32_t>(n);
      if (int32_t rc = h->write(h, &fb, MDS_LOBOPT_CALLER_BUFFER)) return rc;
      if (bytes.empty()) break;
    }
    return 0;
  }
  // Writes through the exchange buffer.
  int32_t WriteExchange(const uint8_t* bytes, uint16_t n) {
    fb = spi::testing::NewFeedback();
    std::memcpy(h->exchange, bytes, n);
    h->exchangeLength = n;
    return h->write(h, &fb, 0);
  }
  // One read into a caller buffer of `capacity`; the bytes delivered.
  int32_t ReadOnce(uint32_t capacity, std::vector<uint8_t>* out) {
    fb = spi::testing::NewFeedback();
    out->assign(capacity, 0xEE);
    h->callerBuffer = out->data();
    h->callerCapacity = capacity;
    const int32_t rc = h->read(h, &fb, MDS_LOBOPT_CALLER_BUFFER);
    out->resize(rc == 0 || rc == 1 ? h->callerLength : 0);
    return rc;
  }
  // Reads to the end in pieces of `capacity`; false when a read failed.
  bool ReadAll(uint32_t capacity, std::vector<uint8_t>* all) {
    all->clear();
    std::vector<uint8_t> piece;
    for (;;) {
      const int32_t rc = ReadOnce(capacity, &piece);
      if (rc == 1 && fb.WCode == 2) return true;
      if (rc != 0) {
        ADD_FAILURE() << fb.MdsTxt;
        return false;
      }
      all->insert(all->end(), piece.begin(), piece.end());
    }
  }
};

}  // namespace mds::data::testing

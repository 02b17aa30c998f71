// Which elements of a heap area are handed out.
//
// Elements carry no header, so a free names its element by address and
// length only. The map lets the heap refuse a free that does not name
// exactly one live element (a double free, a pointer into the middle of an
// element, a length that is not the element's) instead of queueing a piece
// that overlaps live data. Two bits per 8-byte unit, interleaved: bit 2u is
// set when unit u starts a live element, bit 2u+1 when it ends one. An
// element [u, e] is live exactly when, of the bits 2u to 2e+1, only the
// first and the last are set; a small element's bits share one word, so
// handing it out and taking it back cost one word operation each. The heap
// keeps the map behind the area's storage; one head is used by one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spi {

class ElementMap {
 public:
  // Bytes of the map for `units` units.
  static constexpr std::size_t BytesFor(uint32_t units) {
    return sizeof(uint64_t) * ((2 * std::size_t{units} + 63) / 64);
  }

  // `words` holds BytesFor(units) zeroed bytes.
  explicit ElementMap(uint64_t* words) : words_(words) {}

  // Units [unit, unit + count) now form one live element.
  void Mark(uint32_t unit, uint32_t count) { Flip(unit, count); }

  // The live element [unit, unit + count) is free again.
  void Unmark(uint32_t unit, uint32_t count) { Flip(unit, count); }

  enum class Fit { kElement, kNotLive, kWrongLength };

  // Whether [unit, unit + count) is exactly one live element.
  Fit Check(uint32_t unit, uint32_t count) const {
    const std::size_t begin = 2 * std::size_t{unit};
    const std::size_t last = begin + 2 * std::size_t{count} - 1;
    const std::size_t w0 = begin / 64;
    const std::size_t w1 = last / 64;
    const uint64_t head = words_[w0] & (~uint64_t{0} << (begin % 64));
    if ((head & Bit(begin)) == 0) return Fit::kNotLive;
    const uint64_t tailMask = ~uint64_t{0} >> (63 - last % 64);
    bool exact;
    if (w0 == w1) {
      exact = (head & tailMask) == (Bit(begin) | Bit(last));
    } else {
      exact = head == Bit(begin) && (words_[w1] & tailMask) == Bit(last);
      for (std::size_t w = w0 + 1; exact && w < w1; ++w) exact = words_[w] == 0;
    }
    return exact ? Fit::kElement : Fit::kWrongLength;
  }

 private:
  static uint64_t Bit(std::size_t bit) { return uint64_t{1} << (bit % 64); }

  // Toggles the start bit of `unit` and the end bit of its last unit.
  void Flip(uint32_t unit, uint32_t count) {
    const std::size_t begin = 2 * std::size_t{unit};
    const std::size_t last = begin + 2 * std::size_t{count} - 1;
    if (begin / 64 == last / 64) {
      words_[begin / 64] ^= Bit(begin) | Bit(last);
    } else {
      words_[begin / 64] ^= Bit(begin);
      words_[last / 64] ^= Bit(last);
    }
  }

  uint64_t* words_;
};

}  // namespace spi

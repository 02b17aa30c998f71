// Which 8-byte units of a heap area belong to elements that are handed out.
//
// Elements carry no header, so a free names its element by address and
// length only. The map lets the heap refuse a free that does not name
// exactly one live element (a double free, a pointer into the middle of an
// element, a length that is not the element's) instead of queueing a piece
// that overlaps live data. Two bitmaps of one bit per unit: `live` marks the
// units of live elements, `start` the first unit of each. The heap keeps the
// map behind the area's storage; one head is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace spi {

class ElementMap {
 public:
  // Bytes of the two bitmaps for `units` units.
  static constexpr std::size_t BytesFor(uint32_t units) {
    return 2 * sizeof(uint64_t) * WordsFor(units);
  }

  // `words` holds BytesFor(units) zeroed bytes.
  ElementMap(uint64_t* words, uint32_t units)
      : live_(words), start_(words + WordsFor(units)), units_(units) {}

  // Units [unit, unit + count) now form one live element.
  void Mark(uint32_t unit, uint32_t count) {
    SetBit(start_, unit);
    ForRange(unit, count, [this](std::size_t w, uint64_t mask) { live_[w] |= mask; });
  }

  // The element at `unit` of `count` units is free again.
  void Unmark(uint32_t unit, uint32_t count) {
    ClearBit(start_, unit);
    ForRange(unit, count, [this](std::size_t w, uint64_t mask) { live_[w] &= ~mask; });
  }

  enum class Fit { kElement, kNotLive, kWrongLength };

  // Whether [unit, unit + count) is exactly one live element.
  Fit Check(uint32_t unit, uint32_t count) const {
    if (!TestBit(start_, unit) || !TestBit(live_, unit)) return Fit::kNotLive;
    bool allLive = true;
    ForRange(unit, count, [&](std::size_t w, uint64_t mask) {
      allLive = allLive && (live_[w] & mask) == mask;
    });
    bool otherStart = false;
    ForRange(unit + 1, count - 1, [&](std::size_t w, uint64_t mask) {
      otherStart = otherStart || (start_[w] & mask) != 0;
    });
    const uint32_t next = unit + count;
    const bool continues = next < units_ && TestBit(live_, next) && !TestBit(start_, next);
    return allLive && !otherStart && !continues ? Fit::kElement : Fit::kWrongLength;
  }

 private:
  static constexpr std::size_t WordsFor(uint32_t units) { return (units + 63) / 64; }

  static bool TestBit(const uint64_t* bits, uint32_t unit) {
    return (bits[unit / 64] >> (unit % 64)) & 1;
  }
  static void SetBit(uint64_t* bits, uint32_t unit) { bits[unit / 64] |= uint64_t{1} << (unit % 64); }
  static void ClearBit(uint64_t* bits, uint32_t unit) {
    bits[unit / 64] &= ~(uint64_t{1} << (unit % 64));
  }

  // Calls fn(word index, mask of the range's bits in that word) per word.
  template <typename Fn>
  static void ForRange(uint32_t unit, uint32_t count, Fn fn) {
    while (count > 0) {
      const uint32_t bit = unit % 64;
      const uint32_t n = count < 64 - bit ? count : 64 - bit;
      const uint64_t mask = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << bit;
      fn(unit / 64, mask);
      unit += n;
      count -= n;
    }
  }

  uint64_t* live_;
  uint64_t* start_;
  uint32_t units_;
};

}  // namespace spi

/*
 * Converts UTF-16 to UTF-8 one character per pass of a single loop. Each pass classifies the unit,
 * joins a surrogate pair, checks that the whole character fits in the target, and only then writes
 * it and moves both positions on. Every stop breaks out before any byte of that character is
 * written. So the positions stored back at the end always sit on character boundaries, and a later
 * call can resume from them.
 */
#include "mds/convert/utf16_to_utf8.h"

namespace {

constexpr bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

extern "C" int32_t Mds_Utf16ToUtf8(MDS_CTL_HDL*, const char16_t** source,
                                   const char16_t* sourceEnd, uint8_t** target,
                                   uint8_t* targetEnd, uint32_t flags) {
  const bool lenient = (flags & MDS_UTF_LENIENT) != 0;
  const char16_t* s = *source;
  uint8_t* t = *target;
  int32_t result = MDS_UTF_DONE;
  while (s < sourceEnd) {
    const uint32_t c = *s;
    // Units below 0x80 skip the surrogate and length logic: they take one byte, so only one free
    // byte is needed.
    if (c < 0x80) {  // most key text: one byte, no further tests
      if (t == targetEnd) {
        result = MDS_UTF_TARGET_FULL;
        break;
      }
      *t++ = static_cast<uint8_t>(c);
      ++s;
      continue;
    }
    uint32_t cp = c;
    int units = 1;
    if (IsHighSurrogate(c)) {
      if (sourceEnd - s < 2) {
        result = MDS_UTF_SOURCE_EXHAUSTED;
        break;
      }
      const uint32_t low = s[1];
      if (IsLowSurrogate(low)) {
        // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600, which takes four
        // bytes.
        cp = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        units = 2;
      } else if (!lenient) {
        result = MDS_UTF_ILLEGAL;
        break;
      }
    } else if (IsLowSurrogate(c) && !lenient) {
      result = MDS_UTF_ILLEGAL;
      break;
    }
    const int bytes = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // Room is checked for the whole character before writing, so a full target leaves no partial
    // character behind.
    if (targetEnd - t < bytes) {
      result = MDS_UTF_TARGET_FULL;
      break;
    }
    switch (bytes) {
      case 2:
        t[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        t[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
      case 3:
        t[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        t[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        t[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
      default:
        t[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        t[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        t[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        t[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        break;
    }
    t += bytes;
    s += units;
  }
  *source = s;
  *target = t;
  return result;
}

#include <array>

#include "spi/text_codecs.h"

namespace spi {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoder classes of the 128 ASCII codes: 0 to 63 an alphabet value.
constexpr int8_t kPad = -1;
constexpr int8_t kSkip = -2;
constexpr int8_t kForeign = -3;

constexpr std::array<int8_t, 128> MakeDecodeTable() {
  std::array<int8_t, 128> t{};
  t.fill(kForeign);
  for (int8_t v = 0; v < 64; ++v) t[static_cast<uint8_t>(kAlphabet[v])] = v;
  for (int c = 8; c <= 13; ++c) t[c] = kSkip;
  t[' '] = t['\\'] = t[127] = kSkip;
  t['='] = kPad;
  return t;
}

constexpr std::array<int8_t, 128> kDecode = MakeDecodeTable();

}  // namespace
}  // namespace spi

extern "C" int32_t Spi_B64EncodeText(const void* data, int32_t count, char* text, int32_t capacity,
                                     int32_t groupsPerLine) {
  using spi::kAlphabet;
  const int32_t n = (data != nullptr && count > 0) ? count : 0;
  const int32_t room = (text != nullptr && capacity > 0) ? capacity : 0;
  const auto* in = static_cast<const uint8_t*>(data);
  int32_t written = 0;
  int32_t i = 0;
  int32_t groups = 0;
  for (; n - i >= 3; i += 3) {
    if (room - written < 4) return SPI_CODEC_OVERFLOW;
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    text[written++] = kAlphabet[v >> 18];
    text[written++] = kAlphabet[(v >> 12) & 0x3F];
    text[written++] = kAlphabet[(v >> 6) & 0x3F];
    text[written++] = kAlphabet[v & 0x3F];
    if (groupsPerLine > 0 && ++groups == groupsPerLine) {
      if (room - written < 1) return SPI_CODEC_OVERFLOW;
      text[written++] = '\n';
      groups = 0;
    }
  }
  if (const int32_t rest = n - i; rest > 0) {
    if (room - written < 4) return SPI_CODEC_OVERFLOW;
    const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    text[written++] = kAlphabet[v >> 18];
    text[written++] = kAlphabet[(v >> 12) & 0x3F];
    text[written++] = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    text[written++] = '=';
  }
  return written;
}

extern "C" int32_t Spi_B64DecodeText(const char* text, int32_t length, void* bytes,
                                     int32_t capacity) {
  const int32_t n = (text != nullptr && length > 0) ? length : 0;
  const int32_t room = (bytes != nullptr && capacity > 0) ? capacity : 0;
  auto* out = static_cast<uint8_t*>(bytes);
  int32_t written = 0;
  uint32_t bits = 0;  // the six-bit values of the unit being read
  int pending = 0;    // alphabet characters in `bits`
  for (int32_t read = 0; read < n; ++read) {
    const auto c = static_cast<unsigned char>(text[read]);
    const int8_t v = c < 128 ? spi::kDecode[c] : spi::kForeign;
    if (v == spi::kPad) break;
    if (v == spi::kSkip) continue;
    if (v == spi::kForeign) return SPI_CODEC_BADCHAR;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++pending == 4) {
      if (room - written < 3) return SPI_CODEC_OVERFLOW;
      out[written++] = static_cast<uint8_t>(bits >> 16);
      out[written++] = static_cast<uint8_t>(bits >> 8);
      out[written++] = static_cast<uint8_t>(bits);
      bits = 0;
      pending = 0;
    }
  }
  switch (pending) {
    case 1:
      return SPI_CODEC_DANGLING;
    case 2:
      if (room - written < 1) return SPI_CODEC_OVERFLOW;
      out[written++] = static_cast<uint8_t>(bits >> 4);
      break;
    case 3:
      if (room - written < 2) return SPI_CODEC_OVERFLOW;
      out[written++] = static_cast<uint8_t>(bits >> 10);
      out[written++] = static_cast<uint8_t>(bits >> 2);
      break;
  }
  return written;
}

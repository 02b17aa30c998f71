/*
 * Converts bytes to uppercase hexadecimal text and back, writing into caller buffers and returning
 * a count or a negative SPI_CODEC_ code. Neither direction writes a terminator. A null pointer or
 * a non-positive size counts as empty input or as no room.
 */
#include "spi/text_codecs.h"

#include <cstddef>

namespace spi {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace
}  // namespace spi

extern "C" int32_t Spi_HexEncodeText(const void* data, int32_t count, char* text, int32_t capacity,
                                     int32_t /*lineLength*/) {
  const int32_t n = (data != nullptr && count > 0) ? count : 0;
  const int32_t room = (text != nullptr && capacity > 0) ? capacity : 0;
  const auto* in = static_cast<const uint8_t*>(data);
  int32_t written = 0;
  int32_t i = 0;
  // Stops once fewer than two characters of room remain and keeps the pairs already written, so 3
  // bytes into 5 characters leave "00AB" and give overflow.
  for (; i < n && room - written >= 2; ++i) {
    text[written++] = spi::kDigits[in[i] >> 4];
    text[written++] = spi::kDigits[in[i] & 0x0F];
  }
  return i < n ? SPI_CODEC_OVERFLOW : written;
}

extern "C" int32_t Spi_HexDecodeText(const char* text, int32_t length, void* bytes,
                                     int32_t capacity) {
  const int32_t n = (text != nullptr && length > 0) ? length : 0;
  const int32_t room = (bytes != nullptr && capacity > 0) ? capacity : 0;
  auto* out = static_cast<uint8_t*>(bytes);
  int32_t read = 0;
  int32_t written = 0;
  while (read < n && written < room) {
    char c = text[read];
    // A NUL where a pair should begin counts as a dangling end, not a bad character.
    if (c == '\0') return SPI_CODEC_DANGLING;
    while (c == '\n') {
      if (++read == n) return written;
      c = text[read];
    }
    const int high = spi::DigitValue(c);
    if (high < 0) return SPI_CODEC_BADCHAR;
    // A first digit with nothing or a NUL after it is dangling, so "ABC" yields 0xAB and then
    // SPI_CODEC_DANGLING.
    if (read + 1 == n || text[read + 1] == '\0') return SPI_CODEC_DANGLING;
    const int low = spi::DigitValue(text[read + 1]);
    if (low < 0) return SPI_CODEC_BADCHAR;
    out[written++] = static_cast<uint8_t>(high << 4 | low);
    read += 2;
  }
  // Trailing newlines are no left-over data: a text that ends in one still
  // fits a buffer of exactly its byte count.
  while (read < n && text[read] == '\n') ++read;
  return read < n ? SPI_CODEC_OVERFLOW : written;
}

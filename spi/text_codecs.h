// Text codecs between bytes and printable text: hexadecimal and Base64
// (RFC 4648, standard alphabet), each with an encoder and a decoder.
//
// Callers: other libraries through the services vector; the storage manager
// decodes the store's encryption password with Spi_B64DecodeText. Results
// are the number of characters or bytes written, or one of the negative
// codes below; no terminating NUL is written, and output written before a
// failure stays in the buffer. Null buffers and negative counts or
// capacities count as empty. Stateless; safe from any number of threads.
#pragma once

#include <cstdint>

constexpr int32_t SPI_CODEC_BADCHAR = -2;   // a character outside the encoding
constexpr int32_t SPI_CODEC_DANGLING = -3;  // the text ends in the middle of a unit
constexpr int32_t SPI_CODEC_OVERFLOW = -4;  // the output does not fit the buffer

extern "C" {

// Two upper-case digits per byte, high half first, one unbroken line
// (`lineLength` is accepted for the slot's sake and has no effect).
int32_t Spi_HexEncodeText(const void* data, int32_t count, char* text, int32_t capacity,
                          int32_t lineLength);

// Pairs of digits of either case; newlines are skipped before a pair, never
// inside one. A NUL where a pair begins or as its second digit, or a text
// that stops after one digit, is SPI_CODEC_DANGLING; any other foreign
// character SPI_CODEC_BADCHAR; digits left over once the buffer is full
// SPI_CODEC_OVERFLOW.
int32_t Spi_HexDecodeText(const char* text, int32_t length, void* bytes, int32_t capacity);

// Four characters per three bytes; a final one or two bytes give two or
// three characters and "=" padding. With `groupsPerLine` above 0 a newline
// follows every that many full groups (also after the last one), never a
// padded group. SPI_CODEC_OVERFLOW when a group or newline does not fit.
int32_t Spi_B64EncodeText(const void* data, int32_t count, char* text, int32_t capacity,
                          int32_t groupsPerLine);

// Alphabet characters in any grouping; blanks, control characters 8 to 13,
// backslash and DEL are skipped; "=" ends the text (padding is optional).
// Other characters, and any of code 128 or above, are SPI_CODEC_BADCHAR; a
// single character left over SPI_CODEC_DANGLING.
int32_t Spi_B64DecodeText(const char* text, int32_t length, void* bytes, int32_t capacity);

}  // extern "C"

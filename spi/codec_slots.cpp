#include "spi/codec_slots.h"

#include "spi/crc32.h"
#include "spi/sha256.h"
#include "spi/text_codecs.h"

extern "C" {

uint32_t Spi_Crc32(MDS_SPI_DSC*, int32_t length, uint32_t* crc, const void* data) {
  return Spi_Crc32Calc(length, crc, data);
}

void Spi_Sha256(MDS_SPI_DSC*, uint32_t length, uint8_t* digest, const void* data) {
  Spi_Sha256Calc(length, digest, data);
}

int32_t Spi_HexEncode(MDS_SPI_DSC*, const void* data, int32_t count, char* text,
                      int32_t capacity, int32_t lineLength) {
  return Spi_HexEncodeText(data, count, text, capacity, lineLength);
}

int32_t Spi_HexDecode(MDS_SPI_DSC*, const char* text, int32_t length, void* bytes,
                      int32_t capacity) {
  return Spi_HexDecodeText(text, length, bytes, capacity);
}

int32_t Spi_B64Encode(MDS_SPI_DSC*, const void* data, int32_t count, char* text,
                      int32_t capacity, int32_t groupsPerLine) {
  return Spi_B64EncodeText(data, count, text, capacity, groupsPerLine);
}

int32_t Spi_B64Decode(MDS_SPI_DSC*, const char* text, int32_t length, void* bytes,
                      int32_t capacity) {
  return Spi_B64DecodeText(text, length, bytes, capacity);
}

}  // extern "C"

// The codec slots (72 to 77): thin wrappers that let the checksum and codec
// services sit in the vector. They ignore the vector argument (it may be
// null) and return the service's own result.
#pragma once

#include "spi/spi_vector.h"

extern "C" {

uint32_t Spi_Crc32(MDS_SPI_DSC* dsc, int32_t length, uint32_t* crc, const void* data);
void Spi_Sha256(MDS_SPI_DSC* dsc, uint32_t length, uint8_t* digest, const void* data);
int32_t Spi_HexEncode(MDS_SPI_DSC* dsc, const void* data, int32_t count, char* text,
                      int32_t capacity, int32_t lineLength);
int32_t Spi_HexDecode(MDS_SPI_DSC* dsc, const char* text, int32_t length, void* bytes,
                      int32_t capacity);
int32_t Spi_B64Encode(MDS_SPI_DSC* dsc, const void* data, int32_t count, char* text,
                      int32_t capacity, int32_t groupsPerLine);
int32_t Spi_B64Decode(MDS_SPI_DSC* dsc, const char* text, int32_t length, void* bytes,
                      int32_t capacity);

}  // extern "C"

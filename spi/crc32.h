// The 32-bit CRC of the service layer: the reflected CRC over 0x04C11DB7,
// started from 0 and without the final inversion. It is therefore not the
// common CRC-32: "123456789" gives 0x2DFD2D88, not 0xCBF43926. Equal to
// ~crc32(0xFFFFFFFF, ...) of zlib over the same bytes.
//
// Callers: the managed store's statements and queries call Spi_Crc32Calc
// directly; other libraries reach it through the services vector. It runs on
// every row update, so large buffers go through carry-less multiplication
// folding when the processor has it, everything else through slicing-by-8
// tables. Stateless; safe from any number of threads.
#pragma once

#include <cstdint>
#include <span>

extern "C" {

// Stores the CRC of `length` bytes at `data` into `*crc` and returns it.
// A length of 0 or less, or a null `data`, gives 0; a null `crc` is skipped.
uint32_t Spi_Crc32Calc(int32_t length, uint32_t* crc, const void* data);

}  // extern "C"

namespace spi {

// Continues a CRC of this variant over `bytes`: Crc32Update(0, all bytes)
// is the CRC of the whole buffer, and so is feeding it piece by piece.
uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

// The table-only path, whatever the processor offers; for the tests that
// hold both paths to the same answers.
uint32_t Crc32UpdateTables(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace spi

// SHA-256 (FIPS 180-4) of one whole buffer.
//
// Callers: the managed store calls Spi_Sha256Calc directly to make the
// fixed-length names of its storage locks and the digests of its
// administration keys; other libraries reach it through the services vector.
// Stateless; safe from any number of threads.
#pragma once

#include <cstdint>

extern "C" {

// Stores the 32-byte digest of `length` bytes at `data` into `digest`.
// A null `data` hashes no bytes; a null `digest` receives nothing.
void Spi_Sha256Calc(uint32_t length, uint8_t* digest, const void* data);

}  // extern "C"

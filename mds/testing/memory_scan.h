// Test helper: looks for a secret in the memory of this process or in the
// files of a directory, without the secret itself ever standing in the
// test's memory: the test keeps it masked (each byte XOR kSecretMask) and
// wipes its plain copies, and the scans compare the masked form.
//
// The memory scan reads every writable mapping through /proc/self/mem, so
// freed blocks (a sanitizer's quarantine too) and old stack frames are
// read as well, and mappings of reserved address space larger than
// kLargestScannedMapping (a sanitizer's shadow) are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mds::testing {

inline constexpr uint8_t kSecretMask = 0xA5;
inline constexpr std::size_t kLargestScannedMapping = std::size_t{1} << 30;

// The masked form of `plain`.
std::vector<uint8_t> Masked(std::span<const uint8_t> plain);

// True when a writable mapping of this process holds the secret.
bool MemoryHolds(std::span<const uint8_t> masked);

// The files under `directory` (recursively) that hold the secret.
std::vector<std::string> FilesHolding(const std::string& directory,
                                      std::span<const uint8_t> masked);

}  // namespace mds::testing

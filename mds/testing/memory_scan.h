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

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mds::testing {

inline constexpr uint8_t kSecretMask = 0xA5;
inline constexpr std::size_t kLargestScannedMapping = std::size_t{1} << 30;

// The masked form of `plain`.
std::vector<uint8_t> Masked(std::span<const uint8_t> plain);

// True when a writable mapping of this process holds the secret.
bool MemoryHolds(std::span<const uint8_t> masked);

// True when a core dump of the process `pid` (this process's child, or
// itself) would hold the secret: the mappings the kernel writes into one,
// by its rules and the process's coredump_filter (never one marked left
// out of core dumps), read through /proc, so no core file is made and the
// machine's core pattern plays no part. Mappings larger than
// kLargestScannedMapping are passed over, as MemoryHolds does.
bool CoreWouldHold(int pid, std::span<const uint8_t> masked);

// The files under `directory` (recursively) that hold the secret.
std::vector<std::string> FilesHolding(const std::string& directory,
                                      std::span<const uint8_t> masked);

// A secret the scanning process never draws, formats or encodes itself, so
// that what a later scan finds is what the code under test left, never a
// copy in an old frame of the test's own formatting or encoding (where
// one lands differs from build to build).
struct HandedSecret {
  std::vector<uint8_t> masked;  // the whole secret
  std::array<char, 128> handed{};
  std::size_t handed_length = 0;
};

// A child process of its own draws `length` letters and digits, runs
// `place` on them (which writes them where the code under test reads
// them, a directory file say; false: it could not) and then `hand`, which
// writes into its buffer the form the test passes on (the secret's Base64
// text, a changed copy for a wrong password, or the secret as it is) and
// answers its length. Both come back through a pipe into `out`; a plain
// form handed back is the test's to wipe. False when the child failed.
bool DrawSecretInChild(std::size_t length, const std::function<bool(std::string_view)>& place,
                       const std::function<std::size_t(std::string_view, std::span<char>)>& hand,
                       HandedSecret& out);

// Reads `file`, which holds the secret, into memory, scans, and wipes what
// it read: whether a scan sees a secret standing in this process's memory
// (a test's check that its scan can find what it looks for).
bool MemoryHoldsOnceRead(const std::string& file, std::span<const uint8_t> masked);

}  // namespace mds::testing

// The KZ4 CLI client's version, as the back end's probe reads it from the
// client's answer to info type 2550: "VV.RR.MMMM". The client level it
// gives decides whether the client keeps one environment per client
// character set or one environment and a process-wide code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nds::kz4cli {

// The buffer the probe hands the client.
inline constexpr std::size_t kVersionBufferSize = 80;
// The last client level with one environment and a process-wide code page.
inline constexpr int64_t kLastSingleEnvironmentLevel = 9007002;

struct ClientVersion {
  int32_t version = 0;
  int32_t release = 0;
  int32_t modification = 0;

  int64_t Level() const {
    return int64_t{version} * 1000000 + int64_t{release} * 1000 + modification;
  }
  bool HasEnvironmentPerCharset() const { return Level() > kLastSingleEnvironmentLevel; }
};

// The numbers before the first full stop, between the first and the
// second, and after the second; a missing full stop leaves the later ones
// 0. The text ends at `reported_length` (a negative one is empty), at the
// end of `buffer` or at a NUL, whichever comes first: a client that
// reports more than it wrote is never read past the buffer. Each number
// is its leading decimal digits, held at INT32_MAX.
ClientVersion ParseClientVersion(std::span<const char> buffer, int32_t reported_length);

}  // namespace nds::kz4cli

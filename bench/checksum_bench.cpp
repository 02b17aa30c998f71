// The CRC runs on every row update; zlib's crc32() on the same buffers is
// the yardstick (compare the bytes_per_second of each pair). SHA-256 names
// the storage locks and digests administration keys.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "spi/crc32.h"
#include "spi/sha256.h"

namespace {

std::vector<uint8_t> RandomBytes(std::size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void BM_Crc32(benchmark::State& state) {
  const auto buf = RandomBytes(static_cast<std::size_t>(state.range(0)));
  uint32_t crc = 0;
  for (auto _ : state) {
    Spi_Crc32Calc(static_cast<int32_t>(buf.size()), &crc, buf.data());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto buf = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    uLong crc = crc32(0xFFFFFFFFu, buf.data(), static_cast<uInt>(buf.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

// The table path alone: what a processor without carry-less multiply gets.
void BM_Crc32Tables(benchmark::State& state) {
  const auto buf = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    uint32_t crc = spi::Crc32UpdateTables(0, buf);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Tables)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

void BM_Sha256(benchmark::State& state) {
  const auto buf = RandomBytes(static_cast<std::size_t>(state.range(0)));
  uint8_t digest[32];
  for (auto _ : state) {
    Spi_Sha256Calc(static_cast<uint32_t>(buf.size()), digest, buf.data());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);

}  // namespace

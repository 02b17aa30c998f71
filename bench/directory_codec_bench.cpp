// Directory records are deflated on every administration write and inflated
// on every directory read and at instance start. The yardstick is bare zlib
// with one reused stream (deflate/inflate with Z_FINISH, then reset): the
// directory's wrappers should stay within 1.1x of it. Each benchmark runs
// over the record kinds below (argument = index).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "mds/directory/container_record.h"
#include "mds/directory/header_record.h"
#include "mds/directory/master_record.h"
#include "mds/directory/record_codec.h"
#include "spi/feedback_testing.h"
#include "spi/sha256.h"

namespace {

using namespace mds::directory;

// A label, plus the encoded bytes of one record that the benchmarks compress.
struct Kind {
  const char* name;
  std::vector<uint8_t> image;
};

// locationLength must be at least 1, since the location ends in '/'. The returned image is cut to
// the n bytes the encoder used.
std::vector<uint8_t> Container(std::size_t nameLength, std::size_t locationLength) {
  const std::string name(nameLength, 'C');
  const std::string location = std::string(locationLength - 1, 'l') + "/";
  uint8_t digest[32];
  Spi_Sha256Calc(static_cast<uint32_t>(name.size()), digest, name.data());
  std::array<uint8_t, kContainerValueMax> out;
  const std::size_t n = EncodeContainerValue({258, 1700000000, 0x100, digest, name, location}, out);
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Three table numbers and a version count of 3; the digest covers the encoded key.
std::vector<uint8_t> Master(std::size_t schemaLength, std::size_t tableLength) {
  const std::string schema(schemaLength, 'S');
  const std::string table(tableLength, 'T');
  std::array<uint8_t, kMasterKeyMax> key;
  const std::size_t keyLength = EncodeMasterKey(0x21, schema, table, key);
  uint8_t digest[32];
  Spi_Sha256Calc(static_cast<uint32_t>(keyLength), digest, key.data());
  MasterRecord r;
  r.versionCount = 3;
  r.dsCode = 0x21;
  r.createTime = 1700000000;
  r.digest = digest;
  r.tableNumbers[1] = 17;
  r.tableNumbers[2] = 18;
  r.tableNumbers[3] = 240;
  r.schema = schema;
  r.table = table;
  std::array<uint8_t, kMasterValueMax> out;
  const std::size_t n = EncodeMasterValue(r, out);
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Built once. The order fixes the benchmark argument, from 0 for header to 4 for master_largest,
// and KindArgs must list the same five indexes.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = [] {
    std::array<uint8_t, kHeaderLength> header;
    EncodeHeader({1700000000, 2, 1, 1, 0, 0, 0}, header);
    return std::vector<Kind>{
        {"header", {header.begin(), header.end()}},
        {"container", Container(24, 40)},
        {"container_largest", Container(384, 257)},
        {"master", Master(8, 24)},
        {"master_largest", Master(128, 128)},
    };
  }();
  return kinds;
}

const Kind& KindOf(benchmark::State& state) {
  // The argument is only an index, so the run is labelled with the kind's name.
  const Kind& kind = Kinds()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kind.name);
  return kind;
}

// Owns a heap DIR_DSC whose deflate and inflate streams are set up on construction and ended on
// destruction.
struct Directory {
  Directory() {
    DeflaterInit(dir.get(), &fb);
    InflaterInit(dir.get(), &fb);
  }
  ~Directory() { StreamsEnd(dir.get()); }
  std::unique_ptr<DIR_DSC> dir = std::make_unique<DIR_DSC>();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
};

void KindArgs(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 5; ++i) b->Arg(i);
}

void BM_DirRecDeflate(benchmark::State& state) {
  const Kind& kind = KindOf(state);
  Directory d;
  uint32_t length = 0;
  for (auto _ : state) {
    // Every pass compresses the same image. The output stays in the directory's deflateBuffer, and
    // length receives its compressed size.
    Dir_RecDeflate(d.dir.get(), kind.image, &length, &d.fb);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kind.image.size()));
}
BENCHMARK(BM_DirRecDeflate)->Apply(KindArgs);

void BM_ZlibDeflateReused(benchmark::State& state) {
  const Kind& kind = KindOf(state);
  z_stream z{};
  // The yardstick uses one stream throughout: Z_FINISH into 4096 bytes, then deflateReset so the
  // next pass reuses the stream.
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::array<uint8_t, 4096> out;
  for (auto _ : state) {
    z.next_in = const_cast<Bytef*>(kind.image.data());
    z.avail_in = static_cast<uInt>(kind.image.size());
    z.next_out = out.data();
    z.avail_out = out.size();
    benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
    deflateReset(&z);
  }
  deflateEnd(&z);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kind.image.size()));
}
BENCHMARK(BM_ZlibDeflateReused)->Apply(KindArgs);

void BM_DirRecInflate(benchmark::State& state) {
  const Kind& kind = KindOf(state);
  Directory d;
  uint32_t compressed = 0;
  Dir_RecDeflate(d.dir.get(), kind.image, &compressed, &d.fb);
  // Dir_RecInflate reads from inflateBuffer, so the one deflated record is copied there once,
  // before timing.
  std::memcpy(d.dir->inflateBuffer, d.dir->deflateBuffer, compressed);
  // The output is sized to the original image, exactly the room inflation needs.
  std::vector<uint8_t> image(kind.image.size());
  uint32_t length = 0;
  for (auto _ : state) {
    Dir_RecInflate(d.dir.get(), compressed, image, &length, &d.fb);
    benchmark::DoNotOptimize(length);
  }
  // Bytes processed count the uncompressed image in both directions, so deflate and inflate rates
  // can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kind.image.size()));
}
BENCHMARK(BM_DirRecInflate)->Apply(KindArgs);

void BM_ZlibInflateReused(benchmark::State& state) {
  const Kind& kind = KindOf(state);
  std::array<uint8_t, 4096> packed;
  uLongf packedLength = packed.size();
  // compress writes the zlib format at the default level, which inflateInit reads; packedLength
  // comes back as the compressed size.
  compress(packed.data(), &packedLength, kind.image.data(), kind.image.size());
  z_stream z{};
  inflateInit(&z);
  std::vector<uint8_t> image(kind.image.size());
  for (auto _ : state) {
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packedLength);
    z.next_out = image.data();
    z.avail_out = static_cast<uInt>(image.size());
    benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
    inflateReset(&z);
  }
  inflateEnd(&z);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kind.image.size()));
}
BENCHMARK(BM_ZlibInflateReused)->Apply(KindArgs);

}  // namespace

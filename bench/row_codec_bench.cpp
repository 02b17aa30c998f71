// The row encoder and reader per row, for a table of ten mixed columns,
// beside what they cannot do better than: zlib alone on the same record
// bytes with a reused stream (deflated rows; goal: within 1.1x of it), and
// a memcpy of the same record (plain rows; goal: within 3x of it).
//
// Each benchmark moves one row, with values in every column, again and
// again: the work per row does not depend on the values, and the streams
// are reset between rows as they are in use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mds/data/row_record.h"
#include "mds/instance/record_zlib.h"
#include "mds/testing/sample_row.h"
#include "spi/feedback.h"

namespace {

void Check(int32_t rc, const char* what, const MDS_FEEDBACK& fb) {
  if (rc != 0) {
    std::fprintf(stderr, "bench setup failed: %s: %d %s\n", what, rc, fb.MdsTxt);
    std::abort();
  }
}

// A row record over the sample table, its row image filled, and the row's
// record and stored bytes.
struct OneRow {
  explicit OneRow(bool deflated) : image(sample.def.fields.extRowLen) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    Check(mds::data::NewRowRecord(sample.def, image.data(), deflated, &rec, &fb), "row record", fb);
    sample.Fill(image.data(), 1);
    Check(mds::data::EncodeRow(rec, &fb, 0), "encode", fb);
    record.assign(rec->record, rec->record + rec->recordLength);
    const uint8_t* from = deflated ? rec->packed : rec->record;
    stored.assign(from, from + rec->storedLength);
  }
  ~OneRow() {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    mds::data::FreeRowRecord(rec, &fb);
  }
  mds::testing::SampleRow sample;
  std::vector<uint8_t> image;
  SES_ROWREC* rec = nullptr;
  std::vector<uint8_t> record, stored;
};

void Encode(benchmark::State& state, bool deflated) {
  OneRow row(deflated);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  for (auto _ : state) {
    if (mds::data::EncodeRow(row.rec, &fb, 0) != 0) state.SkipWithError(fb.MdsTxt);
    benchmark::DoNotOptimize(row.rec->storedLength);
  }
  state.counters["stored"] = row.rec->storedLength;
  state.counters["record"] = row.rec->recordLength;
}

// The stored bytes lie where the data file's read leaves them: in the
// deflated buffer, or in the record buffer itself for plain rows.
void Decode(benchmark::State& state, bool deflated) {
  OneRow row(deflated);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const auto length = static_cast<uint32_t>(row.stored.size());
  for (auto _ : state) {
    if ((deflated && mds::data::InflateStored(row.rec, length, &fb) != 0) ||
        mds::data::DecodeRecord(row.rec, row.rec->recordLength, &fb) != 0) {
      state.SkipWithError(fb.MdsTxt);
    }
    benchmark::DoNotOptimize(row.image.data());
    benchmark::ClobberMemory();
  }
}

void RowEncodeDeflated(benchmark::State& state) { Encode(state, true); }
void RowDecodeDeflated(benchmark::State& state) { Decode(state, true); }
void RowEncodePlain(benchmark::State& state) { Encode(state, false); }
void RowDecodePlain(benchmark::State& state) { Decode(state, false); }

// zlib alone: the same record bytes through a stream set up once.
void ZlibDeflateSameBytes(benchmark::State& state) {
  OneRow row(true);
  std::vector<uint8_t> out(row.rec->packedSize);
  for (auto _ : state) {
    std::size_t written = 0;
    mds::instance::DeflateRecord(row.rec->deflater, row.record, out, &written);
    benchmark::DoNotOptimize(written);
  }
}

void ZlibInflateSameBytes(benchmark::State& state) {
  OneRow row(true);
  std::vector<uint8_t> out(row.rec->recordSize);
  for (auto _ : state) {
    std::size_t produced = 0;
    mds::instance::InflateRecord(row.rec->inflater, row.stored, out, &produced);
    benchmark::DoNotOptimize(produced);
  }
}

// A memcpy of the stored record: the least a plain row's move can cost.
void MemcpyRecord(benchmark::State& state) {
  OneRow row(false);
  std::vector<uint8_t> out(row.rec->recordSize);
  for (auto _ : state) {
    std::memcpy(out.data(), row.record.data(), row.record.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(RowEncodeDeflated);
BENCHMARK(ZlibDeflateSameBytes);
BENCHMARK(RowDecodeDeflated);
BENCHMARK(ZlibInflateSameBytes);
BENCHMARK(RowEncodePlain);
BENCHMARK(RowDecodePlain);
BENCHMARK(MemcpyRecord);

}  // namespace

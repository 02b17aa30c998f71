// LOB lists beside the bare calls they stand for. A session list writes a
// LOB (write, finish) and reads it back (rewind, reads) at 1 KB, 32 KB,
// 1 MB and 64 MB of text-like or random bytes, its segments plain or
// deflated; beside it, the bare record-number puts and gets of the same
// 32,704-byte segments into a file of the same environment. Goals: plain
// segments at least 0.7x the bare calls (ratio at most 1.43), deflated
// text-like segments written at 200 MB/s or more. The segment compressor
// is also measured beside zlib's default level on the same segments.
#include <benchmark/benchmark.h>
#include <db.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/paired.h"
#include "mds/data/lob_session_testing.h"
#include "mds/data/segment_codec.h"
#include "mds/data/ses_lob_list.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"

namespace {

using kyo::bench::Paired;
using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;

constexpr uint32_t kSegment = 32704;

std::vector<uint8_t> Bytes(std::size_t length, bool random) {
  std::vector<uint8_t> bytes(length);
  std::mt19937 gen(11);
  if (random) {
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
  }
  static const char* const kWords[] = {"store ", "segment ", "record ", "of ", "the ", "file ",
                                       "list ", "value ", "column ", "row ", "key ", "index ",
                                       "transaction ", "directory ", "42 ", "2026-12-14 "};
  std::size_t at = 0;
  while (at < length) {
    for (const char* c = kWords[gen() % std::size(kWords)]; *c != '\0' && at < length; ++c) {
      bytes[at++] = static_cast<uint8_t>(*c);
    }
  }
  return bytes;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "bench setup failed: %s\n", what);
    abort();
  }
}

// A store without transactions (puts need no log flush on either side), a
// session block as session open leaves it for its LOB lists, a LOB file
// and a bare record-number file beside it.
class LobBench {
 public:
  explicit LobBench(bool deflate) {
    inst_ = std::make_unique<ScratchInstance>(
        mds::testing::ScratchOptions{.smallDisk = false, .transactional = false});
    MDS_FEEDBACK fb = NewFeedback();
    Check(inst_->Open(&fb) == 0, "environment");
    ses_ = std::make_unique<mds::data::testing::StandInSession>(inst_->ctl());
    Check(ses_->ok(), "session");
    part_.options = deflate ? 0 : 0x10;
    OpenFile(&part_.file, "lob.mds");
    OpenFile(&bare_, "bare.mds");
    const SesLobTie tie{nullptr, &tableSet_, &part_, nullptr};
    Check(Mds_SesLobOpen(ses_->get(), tie, nullptr, &table_, &column_, &h_, &fb, 0) == 0, "list");
  }
  ~LobBench() {
    MDS_FEEDBACK fb = NewFeedback();
    Mds_SesLobFree(h_, &fb, 0);
    ses_.reset();
    Ssm_DbClose(inst_->ctl(), &part_.file, &fb);
    Ssm_DbClose(inst_->ctl(), &bare_, &fb);
  }

  MDS_STBL_LOBL* h() { return h_; }
  DB* bare() { return bare_.db; }

  void Write(const std::vector<uint8_t>& bytes) {
    MDS_FEEDBACK fb = NewFeedback();
    h_->control(h_, MDS_LOB_RESET, &fb, 0);
    h_->callerBuffer = const_cast<uint8_t*>(bytes.data());
    h_->callerLength = static_cast<uint32_t>(bytes.size());
    Check(h_->write(h_, &fb, MDS_LOBOPT_CALLER_BUFFER) == 0, "write");
    Check(h_->control(h_, MDS_LOB_FINISH, &fb, 0) == 0, "finish");
  }
  void Purge() {
    MDS_FEEDBACK fb = NewFeedback();
    Check(h_->control(h_, MDS_LOB_PURGE, &fb, 0) == 0, "purge");
  }
  void Read(std::vector<uint8_t>& into) {
    MDS_FEEDBACK fb = NewFeedback();
    h_->control(h_, MDS_LOB_REWIND, &fb, 0);
    h_->callerBuffer = into.data();
    h_->callerCapacity = static_cast<uint32_t>(into.size());
    while (h_->read(h_, &fb, MDS_LOBOPT_CALLER_BUFFER) == 0) {
    }
  }

 private:
  void OpenFile(SPC_DBF* file, const char* name) {
    *file = mds::testing::ScratchFile(name, SPC_DBF_KIND_ROWS, 2);
    file->maxDataLength = 32760;
    file->keyLength = 4;
    MDS_FEEDBACK fb = NewFeedback();
    Check(Ssm_DbOpen(inst_->ctl(), file, nullptr, 65536, inst_->location().c_str(), &fb,
                     SSM_OPEN_RECNO | SSM_OPEN_CREATE) == 0,
          "file");
  }

  std::unique_ptr<ScratchInstance> inst_;
  std::unique_ptr<mds::data::testing::StandInSession> ses_;
  DIR_CTSDEF part_{};
  DIR_CTSDEF tableSet_{};
  SPC_DBF bare_{};
  MDS_RRS_TBL table_{};
  MDS_RRS_COL column_{};
  MDS_STBL_LOBL* h_ = nullptr;
};

// The bare side of a write: the segments of `bytes` put under ids 1..n
// and a directory of their ids after them, as the list's write and finish
// put them; answers n + 1.
uint32_t BarePut(DB* db, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& directory,
                 uint32_t flags) {
  uint32_t id = 0;
  DBT key{}, value{};
  key.data = &id;
  key.size = sizeof id;
  uint32_t n = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kSegment) {
    id = ++n;
    value.data = const_cast<uint8_t*>(bytes.data()) + at;
    value.size = static_cast<uint32_t>(std::min<std::size_t>(kSegment, bytes.size() - at));
    Check(db->put(db, nullptr, &key, &value, flags) == 0, "bare put");
  }
  id = n + 1;
  value.data = directory.data();
  value.size = 4 + 4 * n;
  Check(db->put(db, nullptr, &key, &value, flags) == 0, "bare directory put");
  return n + 1;
}

// ... and the deletes of the list's purge.
void BarePutAndDelete(DB* db, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& directory) {
  const uint32_t records = BarePut(db, bytes, directory, DB_NOOVERWRITE);
  DBT key{};
  uint32_t id = 0;
  key.data = &id;
  key.size = sizeof id;
  for (id = 1; id <= records; ++id) db->del(db, nullptr, &key, 0);
}

// The bare side of a read: the gets of the same records.
void BareGet(DB* db, std::size_t length, std::vector<uint8_t>& into) {
  uint32_t id = 0;
  DBT key{}, value{};
  key.data = &id;
  key.size = sizeof id;
  value.data = into.data();
  value.ulen = kSegment;
  value.flags = DB_DBT_USERMEM;
  const uint32_t n = static_cast<uint32_t>((length + kSegment - 1) / kSegment);
  for (id = 1; id <= n + 1; ++id) db->get(db, nullptr, &key, &value, 0);
}

// Arguments: LOB length, random (1) or text-like (0), deflated (1) or plain.
void BM_LobWrite(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(state.range(0), state.range(1) != 0);
  LobBench bench(state.range(2) != 0);
  std::vector<uint8_t> directory(kSegment);
  Paired(state, 1, [&] { BarePutAndDelete(bench.bare(), bytes, directory); },
         [&] {
           bench.Write(bytes);
           bench.Purge();
         },
         "lob_ns");
  state.counters["lob_MBps"] = static_cast<double>(bytes.size()) / state.counters["lob_ns"] * 1e3;
  state.counters["bare_MBps"] = static_cast<double>(bytes.size()) / state.counters["bare_ns"] * 1e3;
}

void BM_LobRead(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(state.range(0), state.range(1) != 0);
  LobBench bench(state.range(2) != 0);
  bench.Write(bytes);
  std::vector<uint8_t> directory(kSegment);
  BarePut(bench.bare(), bytes, directory, 0);
  std::vector<uint8_t> into(1 << 20);
  std::vector<uint8_t> segment(kSegment);
  Paired(state, 1, [&] { BareGet(bench.bare(), bytes.size(), segment); },
         [&] { bench.Read(into); }, "lob_ns");
  state.counters["lob_MBps"] = static_cast<double>(bytes.size()) / state.counters["lob_ns"] * 1e3;
  state.counters["bare_MBps"] = static_cast<double>(bytes.size()) / state.counters["bare_ns"] * 1e3;
}

void LobArgs(benchmark::internal::Benchmark* b) {
  for (int64_t length : {1 << 10, 32 << 10, 1 << 20, 64 << 20}) {
    for (int64_t random : {0, 1}) {
      for (int64_t deflate : {0, 1}) b->Args({length, random, deflate});
    }
  }
  b->ArgNames({"bytes", "random", "deflate"});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_LobWrite)->Apply(LobArgs);
BENCHMARK(BM_LobRead)->Apply(LobArgs);

// One 32,704-byte segment deflated and inflated: the segment codec beside
// zlib at its default level. Argument: random (1) or text-like (0).
void BM_SegmentDeflate(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(kSegment, state.range(0) != 0);
  mds::data::SegmentDeflater* d = mds::data::NewSegmentDeflater();
  std::vector<uint8_t> out(compressBound(kSegment));
  uint32_t ours = 0;
  uLongf theirs = 0;
  Paired(state, 8,
         [&] {
           theirs = out.size();
           compress2(out.data(), &theirs, bytes.data(), bytes.size(), Z_DEFAULT_COMPRESSION);
         },
         [&] { mds::data::DeflateSegment(*d, bytes, &ours); }, "isal_ns");
  state.counters["isal_bytes"] = ours;
  state.counters["zlib_bytes"] = static_cast<double>(theirs);
  state.counters["isal_MBps"] = kSegment / state.counters["isal_ns"] * 1e3;
  state.counters["zlib_MBps"] = kSegment / state.counters["bare_ns"] * 1e3;
  mds::data::FreeSegmentDeflater(d);
}
BENCHMARK(BM_SegmentDeflate)->Arg(0)->Arg(1)->ArgName("random")->Unit(benchmark::kMicrosecond);

void BM_SegmentInflate(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Bytes(kSegment, state.range(0) != 0);
  mds::data::SegmentDeflater* d = mds::data::NewSegmentDeflater();
  mds::data::SegmentInflater* i = mds::data::NewSegmentInflater();
  uint32_t stored = 0;
  mds::data::DeflateSegment(*d, bytes, &stored);
  std::memcpy(mds::data::InflateInput(*i).data(), mds::data::DeflatedBuffer(*d).data(), stored);
  std::vector<uint8_t> zlibStream(compressBound(kSegment));
  uLongf zLength = zlibStream.size();
  compress2(zlibStream.data(), &zLength, bytes.data(), bytes.size(), Z_DEFAULT_COMPRESSION);
  std::vector<uint8_t> out(kSegment);
  uint32_t length = 0;
  Paired(state, 8,
         [&] {
           uLongf n = out.size();
           uncompress(out.data(), &n, zlibStream.data(), zLength);
         },
         [&] { mds::data::InflateSegment(*i, stored, out, &length); }, "isal_ns");
  state.counters["isal_MBps"] = kSegment / state.counters["isal_ns"] * 1e3;
  state.counters["zlib_MBps"] = kSegment / state.counters["bare_ns"] * 1e3;
  mds::data::FreeSegmentDeflater(d);
  mds::data::FreeSegmentInflater(i);
}
BENCHMARK(BM_SegmentInflate)->Arg(0)->Arg(1)->ArgName("random")->Unit(benchmark::kMicrosecond);

}  // namespace

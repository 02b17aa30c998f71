// Key images and index entries: images built per second for each kind of
// key column, and index puts through Mds_IdxKeyPut beside the bare
// Berkeley DB puts of the same images into the same files with the same
// flags (the goal: the store at least 0.8x the bare rate, a ratio of time
// per put of at most 1.25).
#include <benchmark/benchmark.h>
#include <db.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "mds/data/idx_key_put.h"
#include "mds/directory/cts_entry.h"
#include "mds/registry/adt_attributes.h"
#include "mds/registry/ds_registry.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/key_row.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/typed_column.h"
#include "spi/byte_order.h"

namespace {

using kyo::bench::Paired;
using mds::testing::KeyRow;
using mds::testing::NewFeedback;
using mds::testing::ScratchFile;
using mds::testing::ScratchInstance;

void Check(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "bench setup failed: %s: %d\n", what, rc);
    std::abort();
  }
}

MDS_INP_TCOL Col(uint8_t adt, int32_t len, uint32_t options = 0, int16_t p = 0) {
  return mds::testing::TypedColumn(mds::AdtCategory(adt), adt, len, options, p);
}

// --- Key images ----------------------------------------------------------------

// Builds the image of one column's key for each of `values` in turn.
template <typename Set>
void Images(benchmark::State& state, const MDS_INP_TCOL& col, int values, Set set) {
  KeyRow row({col}, {1});
  if (!row.setupError().empty()) {
    state.SkipWithError(row.setupError().c_str());
    return;
  }
  MDS_FEEDBACK fb = NewFeedback();
  int i = 0;
  for (auto _ : state) {
    set(row, i);
    Check(row.Encode(&fb), "Mds_ImgEncKey");
    benchmark::DoNotOptimize(row.entry().image);
    if (++i == values) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KeyImage_Integer(benchmark::State& state) {
  Images(state, Col(3, 4, MDS_NDT_SIGNED), 1024,
         [](KeyRow& r, int i) { r.SetNumber<int32_t>(0, i * 7919 - 4000000); });
}
BENCHMARK(BM_KeyImage_Integer);

void BM_KeyImage_Varchar40(benchmark::State& state) {
  const std::array<std::string, 4> texts = {"Lindqvist, Annika", "Okonkwo-Adeyemi, Chinedu",
                                            "Smith", "van der Berg-Hoogeveen, Margaretha"};
  Images(state, Col(131, 40), 4, [&](KeyRow& r, int i) { r.SetText(0, texts[i]); });
}
BENCHMARK(BM_KeyImage_Varchar40);

void BM_KeyImage_Number12(benchmark::State& state) {
  // NUMBER(12,2) values: 1234567.89, -0.5, 42, -98765.4
  const std::array<std::vector<uint8_t>, 4> values = {
      std::vector<uint8_t>{0x06, 0xC4, 0x02, 0x18, 0x2E, 0x44, 0x5A},
      {0x03, 0x3F, 0x33, 0x66},
      {0x02, 0xC1, 0x2B},
      {0x05, 0x3C, 0x5B, 0x2E, 0x0E, 0x66}};
  Images(state, Col(25, 22, 0, 12), 4, [&](KeyRow& r, int i) { r.Set(0, values[i]); });
}
BENCHMARK(BM_KeyImage_Number12);

void BM_KeyImage_Nchar20ToUtf8(benchmark::State& state) {
  const std::array<std::u16string, 3> texts = {u"M\u00fcller-L\u00fcdenscheid", u"\u6771\u4eac\u90fd",
                                               u"Ortega y Gasset"};
  Images(state, Col(121, 20, MDS_COLOPT_DOUBLED), 3,
         [&](KeyRow& r, int i) { r.SetNational(0, texts[i]); });
}
BENCHMARK(BM_KeyImage_Nchar20ToUtf8);

void BM_KeyImage_Timestamp(benchmark::State& state) {
  // TIMESTAMP: signed year, month, day, hour, minute, second, microseconds.
  Images(state, Col(68, 16), 1024, [](KeyRow& r, int i) {
    uint8_t v[16];
    const int16_t year = static_cast<int16_t>(1990 + i % 40);
    const uint16_t parts[5] = {static_cast<uint16_t>(1 + i % 12), static_cast<uint16_t>(1 + i % 28),
                               static_cast<uint16_t>(i % 24), static_cast<uint16_t>(i % 60),
                               static_cast<uint16_t>(i % 59)};
    const uint32_t micros = static_cast<uint32_t>(i) * 977u;
    std::memcpy(v, &year, 2);
    std::memcpy(v + 2, parts, 10);
    std::memcpy(v + 12, &micros, 4);
    r.Set(0, v);
  });
}
BENCHMARK(BM_KeyImage_Timestamp);

// --- Index puts ----------------------------------------------------------------

// An instance with two index files opened as table-set parts are, one for
// each side: unique (no-overwrite puts) or not (sorted duplicates, no
// duplicate pairs). Each side puts the same images into its own file, so
// neither pays for where the other's keys fall in the tree.
class IndexFiles {
 public:
  IndexFiles(bool transactional, bool unique) : inst_({.transactional = transactional}) {
    Check(inst_.Open(&fb_), "open");
    const uint32_t flags = SSM_OPEN_CREATE | SSM_OPEN_BTREE |
                           (transactional ? SSM_OPEN_AUTOCOMMIT : 0) |
                           (unique ? 0 : SSM_OPEN_DUP | SSM_OPEN_DUPSORT);
    const char* names[2] = {"c00011601000500000.mds", "c00011601000500100.mds"};
    for (int i = 0; i < 2; ++i) {
      DIR_CTSDEF& part = parts_[i];
      part.key[6] = mds::directory::kTableSetIndex;
      part.key[7] = static_cast<uint8_t>(i);
      part.options = unique ? 0x200000 : 0;
      part.file = ScratchFile(names[i], SPC_DBF_KIND_KEYS, 1);
      Check(Ssm_DbOpen(inst_.ctl(), &part.file, &part, 4096, inst_.location().c_str(), &fb_,
                       flags),
            "Ssm_DbOpen");
    }
  }
  ~IndexFiles() {
    for (DIR_CTSDEF& part : parts_) Ssm_DbClose(inst_.ctl(), &part.file, &fb_);
  }

  CTL_DSC* ctl() const { return inst_.ctl(); }
  DIR_CTSDEF* storePart() { return &parts_[0]; }
  DB* bareDb() { return parts_[1].file.db; }
  MDS_FEEDBACK* fb() { return &fb_; }

 private:
  ScratchInstance inst_;
  MDS_FEEDBACK fb_ = NewFeedback();
  DIR_CTSDEF parts_[2]{};
};

// Key images as an INTEGER, VARCHAR(16) index builds them: 4 + 18 bytes. A
// unique index gets a new image per put; a non-unique one cycles over 1,000
// images, each put with a new row key.
struct Images22 {
  void Next(bool unique) {
    ++n;
    const uint32_t value = unique ? n : n % 1000;
    spi::PutBE32(image.data(), value ^ 0x80000000u);
    std::snprintf(reinterpret_cast<char*>(image.data() + 4), 9, "%08u", value);
    image[12] = 8;
    spi::PutBE64(rowKey.data(), n);
  }
  uint32_t n = 0;
  std::array<uint8_t, 22> image{};
  std::array<uint8_t, MDS_ROW_KEY_LEN> rowKey{};
};

// Puts in transactions of 256 puts (without sync at commit) on a
// transactional instance, in none on the other.
void IndexPuts(benchmark::State& state, bool transactional, bool unique) {
  IndexFiles file(transactional, unique);
  Images22 store, bare;
  MDS_KEY_ENTRY entry{};
  entry.part = file.storePart();
  entry.image = store.image.data();
  entry.imageLength = static_cast<uint16_t>(store.image.size());
  entry.keyLength = entry.imageLength;
  entry.unique = unique ? MDS_KEY_UNIQUE : 0;
  constexpr int kBatch = 256;
  SPC_TXN storeTxn{};
  DB_TXN* bareTxn = nullptr;
  DB_ENV* env = file.ctl()->storage->env;
  int bareCount = 0, storeCount = 0;
  const uint32_t bareFlags = unique ? DB_NOOVERWRITE : DB_NODUPDATA;
  Paired(
      state, kBatch,
      [&] {
        if (transactional && bareCount == 0) {
          Check(env->txn_begin(env, nullptr, &bareTxn, DB_TXN_NOSYNC), "begin");
        }
        bare.Next(unique);
        DBT k{}, v{};
        k.data = bare.image.data();
        k.size = static_cast<u_int32_t>(bare.image.size());
        v.data = bare.rowKey.data();
        v.size = MDS_ROW_KEY_LEN;
        DB* db = file.bareDb();
        Check(db->put(db, bareTxn, &k, &v, bareFlags), "put");
        if (transactional && ++bareCount == kBatch) {
          Check(bareTxn->commit(bareTxn, 0), "commit");
          bareCount = 0;
        }
      },
      [&] {
        if (transactional && storeCount == 0) {
          Check(Ssm_TxnBegin(file.ctl(), &storeTxn, file.fb(), 0x1), "Ssm_TxnBegin");  // no sync
        }
        store.Next(unique);
        Check(Mds_IdxKeyPut(nullptr, transactional ? &storeTxn : nullptr, store.rowKey.data(),
                            &entry, 0, file.fb(), MDS_IDXPUT_NEW),
              "Mds_IdxKeyPut");
        if (transactional && ++storeCount == kBatch) {
          Check(Ssm_TxnEnd(file.ctl(), &storeTxn, file.fb(), 0), "Ssm_TxnEnd");
          storeCount = 0;
        }
      },
      "store_ns");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_IndexPut_Unique(benchmark::State& state) { IndexPuts(state, false, true); }
void BM_IndexPut_Duplicates(benchmark::State& state) { IndexPuts(state, false, false); }
void BM_IndexPut_Unique_Txn(benchmark::State& state) { IndexPuts(state, true, true); }
void BM_IndexPut_Duplicates_Txn(benchmark::State& state) { IndexPuts(state, true, false); }
BENCHMARK(BM_IndexPut_Unique);
BENCHMARK(BM_IndexPut_Duplicates);
BENCHMARK(BM_IndexPut_Unique_Txn);
BENCHMARK(BM_IndexPut_Duplicates_Txn);

}  // namespace

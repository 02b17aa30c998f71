// The store's side of the index creation benchmark: AdmCreIdx on the mixed
// table's table set holding IndexRows rows, beside bare Berkeley DB doing
// the same puts in the same batches (a thousand to a synced transaction,
// the rows read without one, as the store's fill does) and SQLite's CREATE
// INDEX (peers_bench.cpp), under the same case names.
//
// The store's fill commits its batches synced: the synced cases are the
// ones that pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "bench/store_runs.h"
#include "mds/admin/adm_container.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/data/ses_row.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/directory.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"

namespace {

using namespace kyo::bench;

// Every setup step goes through here, so a case never measures a store that failed to build.
void Check(bool ok, const char* what, const MDS_FEEDBACK& fb) {
  if (ok) return;
  std::fprintf(stderr, "key_create_bench: %s: %s\n", what, fb.MdsTxt);
  std::abort();
}

constexpr std::string_view kContainer = "B1";
// The same version is given to the table set and to the tie, so the tie finds the set just added.
constexpr uint8_t kDsVersion = 1;

class StoreIndexSide {
 public:
  // The order matters: the instance and directory open, the mutex is allocated and the services
  // are bound into ctl before any admin call, then the container, table and table set are created.
  StoreIndexSide(const MixedTable& table, bool deflated)
      : table_(table), inst_(BenchInstanceOptions()) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(inst_.Open(&fb) == 0, "instance open", fb);
    Check(Dir_Open(ctl(), &fb) == 0, "directory open", fb);
    Check(Ssm_MutexAlloc(ctl(), &ctl()->mutex, &fb, SSM_MUTEX_PROCESS_ONLY) == 0, "mutex", fb);
    Check(MDS_Spi_Bind(&spi_, spi::kInstanceRequester, nullptr, &fb, 0) == 0, "services", fb);
    ctl()->spi = spi_;

    MDS_INP_CTN container{};
    container.name.nameLength = kContainer.size();
    std::memcpy(container.name.name, kContainer.data(), kContainer.size());
    container.locationLength = static_cast<uint16_t>(inst_.location().size());
    std::memcpy(container.location, inst_.location().data(), inst_.location().size());
    Check(AdmCreCtn(hdl(), &container, &fb, 0) == 0, "AdmCreCtn", fb);

    // The table without indexes: the benchmark adds them.
    MixedTable bare(0);
    // ref_ keeps the table reference for the tie in Insert and for the index calls.
    CreateInputPtr input = bare.NewCreateInput("BENCH", "MIXED");
    ref_ = input->tblRef;
    Check(AdmCreTbl(hdl(), input.get(), &fb, 0) == 0, "AdmCreTbl", fb);
    MDS_INP_CTS cts{};
    cts.options = deflated ? 0 : MDS_CTSOPT_ROWS_PLAIN;
    cts.container.nameLength = kContainer.size();
    std::memcpy(cts.container.name, kContainer.data(), kContainer.size());
    cts.table = ref_;
    cts.dsVersion = kDsVersion;
    // Five bytes with no terminator; the length field carries the size.
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    Check(AdmAddCTS(hdl(), &cts, &fb, 0) == 0, "AdmAddCTS", fb);
  }
  ~StoreIndexSide() {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
    // ctl stops pointing at the services before they are unbound.
    ctl()->spi = nullptr;
    if (spi_ != nullptr) Spi_Unbind(spi_, &fb);
  }

  // Rows through the row encoder straight into the data file, 1,000 to an
  // unsynced transaction: the rows are only the setting of the benchmark.
  void Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_SES_HDL* ses = nullptr;
    const std::string options = "wqlmds:" + std::string(kContainer) + ";";
    Check(Mds_SesOpen(hdl(), static_cast<uint16_t>(options.size()), options.c_str(), &ses, &fb,
                      0) == 0,
          "session open", fb);
    SES_STBL_DSC* dsc = nullptr;
    Check(Mds_SesTblTie(ses->session, &ref_, kDsVersion, &dsc, &fb, 0) == 0, "tie", fb);
    const DIR_TBLDEF& def = *dsc->definition;
    const std::size_t pointers = mds::rowtable::PointerCount(def);
    // The row table header followed by PointerCount column pointers, all in one block.
    std::vector<uint8_t> block(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*));
    std::vector<MDS_RRS_COL> columns(def.fields.columnCount);
    std::vector<uint8_t> image(def.fields.extRowLen);
    auto* rt = reinterpret_cast<MDS_RRS_TBL*>(block.data());
    // The row table is built over image, so each Fill into image is what the encoder reads.
    Check(Mds_RrsFmtBuild(ctl(), dsc, image.data(), rt, columns.data(),
                          static_cast<int32_t>(pointers), &fb) == 0,
          "row table", fb);
    SES_ROWREC* rec = nullptr;
    Check(Mds_SesLobCtlInit(ses->session, dsc, rt, &rec, &fb, SES_ROW_FOR_STATEMENT) == 0,
          "row record", fb);
    SPC_TXN txn{};
    bool open = false;
    for (uint64_t n = first; n < first + count; ++n) {
      // A transaction opens lazily at the first row of each batch.
      if (!open) {
        txn = SPC_TXN{};
        Check(Ssm_TxnBegin(ctl(), &txn, &fb, 0x1) == 0, "begin", fb);
        open = true;
      }
      table_.Fill(image.data(), n);
      Check(Mds_SesLobResolve(rec, &fb, 0) == 0, "encode", fb);
      // Deflated rows are stored from the packed buffer, plain rows from the record.
      const uint8_t* from = (rec->flags & SES_ROW_DEFLATED) ? rec->packed : rec->record;
      uint8_t key[8];
      // The row number big-endian, so key order follows row order: 258 gives seven bytes ending 01
      // 02.
      for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(n >> (56 - 8 * i));
      Check(mds::storage::RecordPut(rec->file, &txn, key, {from, rec->storedLength},
                                    mds::storage::PutMode::kNoOverwrite)
                .ok(),
            "row put", fb);
      // Counted from first: with first 0 and 1,000 rows a batch, commits follow rows 999, 1999 and
      // so on.
      if ((n - first + 1) % static_cast<uint64_t>(rowsPerTxn) == 0) {
        Check(Ssm_TxnEnd(ctl(), &txn, &fb, 0) == 0, "commit", fb);
        open = false;
      }
    }
    // Commits a last partial batch.
    if (open) Check(Ssm_TxnEnd(ctl(), &txn, &fb, 0) == 0, "commit", fb);
    Mds_SesRowRelease(rec, &fb);
    mds::rowtable::ForgetLive(rt);
    Mds_SesTblUntie(ses->session, dsc, &fb, 0);
    Check(Mds_SesClose(ses, &fb, 0) == 0, "session close", fb);
  }

  void CreateIndex(int i) {
    const MixedIndex& x = kMixedIndexList[i];
    MDS_INP_TIDX index{};
    // One key column; 0x1 is set only for unique indexes.
    index.options = x.unique ? 0x1 : 0;
    index.nameLen = static_cast<uint8_t>(std::strlen(x.name));
    std::memcpy(index.name, x.name, index.nameLen);
    index.cntKey = 1;
    index.keySeq[0] = x.column;
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(AdmCreIdx(hdl(), &ref_, &index, &fb, 0) == 0, "AdmCreIdx", fb);
  }
  void DropIndex(int i) {
    const MixedIndex& x = kMixedIndexList[i];
    MDS_EXT_IDXREF index{};
    index.nameLen = static_cast<uint8_t>(std::strlen(x.name));
    std::memcpy(index.name, x.name, index.nameLen);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(AdmDrpIdx(hdl(), &ref_, &index, &fb, 0) == 0, "AdmDrpIdx", fb);
  }

 private:
  CTL_DSC* ctl() const { return inst_.ctl(); }
  MDS_CTL_HDL* hdl() const { return &inst_.ctl()->hdl; }

  const MixedTable& table_;
  mds::testing::ScratchInstance inst_;
  MDS_SPI_DSC* spi_ = nullptr;
  MDS_EXT_TBLREF ref_{};
};

void StoreCreateIndex(benchmark::State& state, int index, bool deflated, Sync sync) {
  // The full table is only the row source for Fill; the store's table is created without indexes.
  MixedTable table(kMaxMixedIndexes);
  StoreIndexSide side(table, deflated);
  RunCreateIndex(state, side, index, IndexRows(sync));
}

// Registered during static initialisation, one synced case per index and storage form, each run
// once in real time.
const bool kRegistered = [] {
  for (int index : {kIntegerIndex, kStringIndex}) {
    for (bool deflated : {true, false}) {
      benchmark::RegisterBenchmark(CreateIndexName("Store", index, deflated, Sync::kSynced).c_str(),
                                   StoreCreateIndex, index, deflated, Sync::kSynced)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace

#include "bench/store_side.h"

#include <db.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/cts_blocks.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/directory.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback_testing.h"
#include "spi/requester_id.h"
#include "spi/return_codes.h"
#include "spi/services_bind.h"

namespace kyo::bench {
namespace {

constexpr std::string_view kContainer = "B1";

void Check(int32_t rc, const char* what, const MDS_FEEDBACK& fb) {
  if (rc != 0) {
    std::fprintf(stderr, "bench: store %s: %d %s\n", what, rc, fb.MdsTxt);
    std::abort();
  }
}

// Through the session handle's slot, as callers begin and commit.
void UnitCall(MDS_SES_HDL* ses, int slot, const char* what) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  Check(reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, slot))(ses, &fb, 0), what, fb);
}

}  // namespace

StoreSide::StoreSide(MixedTable& table, bool deflated, Sync sync)
    : table_(table), inst_(BenchInstanceOptions()) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CTL_DSC* ctl = inst_.ctl();
  Check(inst_.Open(&fb), "open", fb);
  Check(Dir_Open(ctl, &fb), "directory", fb);
  if (ctl->mutex == 0) {
    Check(Ssm_MutexAlloc(ctl, &ctl->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), "mutex", fb);
    madeMutex_ = true;
  }
  Check(MDS_Spi_Bind(&ctl->spi, spi::kInstanceRequester, nullptr, &fb, 0), "services", fb);
  if (sync == Sync::kUnsynced) {
    DB_ENV* env = ctl->storage->env;
    if (env->set_flags(env, DB_TXN_NOSYNC, 1) != 0) std::abort();
  }

  MDS_INP_CTN container{};
  container.name.nameLength = kContainer.size();
  std::memcpy(container.name.name, kContainer.data(), kContainer.size());
  const std::string& where = inst_.location();
  container.locationLength = static_cast<uint16_t>(where.size());
  std::memcpy(container.location, where.data(), where.size());
  Check(AdmCreCtn(&ctl->hdl, &container, &fb, 0), "container", fb);

  CreateInputPtr input = table.NewCreateInput("BENCH", "MIXED");
  Check(AdmCreTbl(&ctl->hdl, input.get(), &fb, 0), "table", fb);
  for (int i = 0; i < kMixedColumns; ++i) {
    if (input->colSet[i].offRel != table.columnOffset(i)) {
      std::fprintf(stderr, "bench: store table laid out apart from the mixed table\n");
      std::abort();
    }
  }

  MDS_INP_CTS set{};
  set.options = deflated ? 0 : MDS_CTSOPT_ROWS_PLAIN;
  set.container.nameLength = kContainer.size();
  std::memcpy(set.container.name, kContainer.data(), kContainer.size());
  set.table = input->tblRef;
  set.dsVersion = 3;
  constexpr std::string_view kCharset = "UTF-8";
  set.charsetLength = kCharset.size();
  std::memcpy(set.charset, kCharset.data(), kCharset.size());
  Check(AdmAddCTS(&ctl->hdl, &set, &fb, 0), "table set", fb);

  const std::string options = "wqlmds:" + std::string(kContainer) + ";";
  Check(Mds_SesOpen(&ctl->hdl, static_cast<uint16_t>(options.size()), options.data(), &session_,
                    &fb, 0),
        "session", fb);
  using PFN_Acquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_STMT**,
                                  MDS_FEEDBACK*, uint32_t);
  auto acquire = reinterpret_cast<PFN_Acquire>(MdsSesSlot(*session_, MDS_SES_SLOT_STATEMENT));
  Check(acquire(session_, &input->tblRef, set.dsVersion, &stmt_, &fb, 0), "statement", fb);
  tableRef_ = input->tblRef;
  dsVersion_ = set.dsVersion;
  for (int i = 0; i < kMixedColumns; ++i) {
    if (stmt_->head.columns[i].value - stmt_->head.rowBuffer != table.columnOffset(i)) {
      std::fprintf(stderr, "bench: statement row buffer laid out apart from the mixed table\n");
      std::abort();
    }
  }
}

StoreSide::~StoreSide() {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CTL_DSC* ctl = inst_.ctl();
  for (MDS_STBL_QUERY* q : {readQuery_, updateQuery_}) {
    if (q != nullptr) q->release(q, &fb, 0);
  }
  if (stmt_ != nullptr) stmt_->release(stmt_, &fb, 0);
  if (session_ != nullptr) Mds_SesClose(session_, &fb, 0);
  if (ctl->directory != nullptr) Dir_Close(ctl, &fb, MDS_MODE_NORMAL);
  if (ctl->spi != nullptr) {
    Spi_Unbind(ctl->spi, &fb);
    ctl->spi = nullptr;
  }
  if (madeMutex_) Ssm_MutexFree(ctl, ctl->mutex, &fb);
  ctl->mutex = 0;
}

template <typename Step>
void StoreSide::InUnits(uint64_t first, uint64_t count, int rowsPerTxn, Step step) {
  const bool explicitUnits = rowsPerTxn > 1;
  int inUnit = 0;
  for (uint64_t n = first; n < first + count; ++n) {
    if (explicitUnits && inUnit == 0) UnitCall(session_, MDS_SES_SLOT_BEGIN, "begin");
    step(n);
    if (explicitUnits && ++inUnit == rowsPerTxn) {
      UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
      inUnit = 0;
    }
  }
  if (inUnit != 0) UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
}

void StoreSide::Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    table_.Fill(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->insert(stmt_, &fb), "insert", fb);
  });
}

void StoreSide::Update(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    table_.Fill(stmt_->head.rowBuffer, n);
    table_.Change(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->update(stmt_, &fb), "update", fb);
  });
}

void StoreSide::Delete(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    table_.Fill(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->remove(stmt_, &fb), "delete", fb);
  });
}

uint64_t StoreSide::ScanWith(MDS_STBL_QUERY** query, uint32_t options) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (*query == nullptr) {
    auto acquire = reinterpret_cast<decltype(&Mds_QryAcquire)>(
        MdsSesSlot(*session_, MDS_SES_SLOT_QUERY));
    Check(acquire(session_, &tableRef_, dsVersion_, query, &fb, options), "query", fb);
  }
  MDS_STBL_QUERY* q = *query;
  Check(q->open(q, &fb), "query open", fb);
  uint64_t seen = 0;
  int32_t rc;
  while ((rc = q->fetch(q, &fb)) == MDS_RET_OK) ++seen;
  if (rc != MDS_RET_WARN || fb.WCode != MDS_RET_WARN_EOD) Check(rc, "fetch", fb);
  Check(q->close(q, &fb), "query close", fb);
  return seen;
}

uint64_t StoreSide::Scan() { return ScanWith(&readQuery_, 0); }

uint64_t StoreSide::ScanForUpdate() { return ScanWith(&updateQuery_, MDS_QRY_OPT_UPDATABLE); }

}  // namespace kyo::bench

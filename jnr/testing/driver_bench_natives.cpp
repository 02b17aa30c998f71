// The C++ side of the driver bridge's data benchmark
// (bench/jnr/DriverDataCost.java): the driver calls that qrfetch, stexecute
// and ctxncommit make for Java, made directly on the connection and driver
// tokens behind a query, statement or connection that Java prepared
// beforehand through the bridge, and timed in the calling thread's
// processor time. Each row is read from, or written into, the same store
// row table's buffer that Java reads through vBuf, column by column at the
// column's offset, so both sides touch the same bytes. Linked only into the
// benchmark's own build of the bridge, which exports these names besides
// the two JNI entries; never part of a shipped library.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "jmr/testing/thread_cpu.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/store_blocks.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace jnr::testing {
namespace {

constexpr int32_t kEndOfData = 2;  // WCode of a fetch past the last row

// A block of this build entered for the benchmark's whole loop, as each
// native enters it for one call.
template <typename Block>
class EnteredBlock {
 public:
  EnteredBlock(jint token, int32_t tokClass) {
    MDS_SPI_DSC* dsc = BoundVector();
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    void* block = nullptr;
    if (dsc != nullptr && ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), tokClass,
                                       kThisBuild.kind, &block, &fb, &words_) == Resolved::kEntered) {
      block_ = static_cast<Block*>(block);
    }
  }
  EnteredBlock(const EnteredBlock&) = delete;
  EnteredBlock& operator=(const EnteredBlock&) = delete;
  ~EnteredBlock() { jmr::Leave(words_); }
  Block* get() const { return block_; }

 private:
  Block* block_ = nullptr;
  jmr::BusyWords words_;
};

// The column's integer at its offset in the row image: 2, 4 or 8 bytes.
int64_t ColumnValue(const uint8_t* row, const MDS_RRS_COL& c) {
  const uint8_t* at = row + c.valOff;
  switch (c.valLen) {
    case 2: { int16_t v; std::memcpy(&v, at, sizeof v); return v; }
    case 4: { int32_t v; std::memcpy(&v, at, sizeof v); return v; }
    default: { int64_t v; std::memcpy(&v, at, sizeof v); return v; }
  }
}

void PutColumn(uint8_t* row, const MDS_RRS_COL& c, int64_t value) {
  uint8_t* at = row + c.valOff;
  switch (c.valLen) {
    case 2: { const auto v = static_cast<int16_t>(value); std::memcpy(at, &v, sizeof v); break; }
    case 4: { const auto v = static_cast<int32_t>(value); std::memcpy(at, &v, sizeof v); break; }
    default: std::memcpy(at, &value, sizeof value); break;
  }
}

// Column i of row n, as DriverDataCost.valueOf computes it.
int64_t ValueOf(int64_t n, int i) { return i == 0 ? n : n * 7 + i; }

jlongArray Longs(JNIEnv* env, std::initializer_list<jlong> values) {
  jlongArray out = env->NewLongArray(static_cast<jsize>(values.size()));
  if (out != nullptr) {
    env->SetLongArrayRegion(out, 0, static_cast<jsize>(values.size()), std::data(values));
  }
  return out;
}

MDS_RRS_TBL* StoreTable(EnteredRowTable& rt, SPI_TOKEN token) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || rt.Enter(dsc, token, &fb) != Resolved::kEntered) return nullptr;
  return rt->storeTable;
}

}  // namespace
}  // namespace jnr::testing

using namespace jnr;
using namespace jnr::testing;

// Open, every row fetched and all its columns read, close.
// {processor nanoseconds, rows, sum of the values read}, or null.
extern "C" JNIEXPORT jlongArray JNICALL Java_DriverDataCost_cppFetchRows(JNIEnv* env, jclass,
                                                                         jint qryToken) {
  EnteredBlock<JNR_QRY_HDL> q(qryToken, SPI_TOKCLS_NQRY);
  if (q.get() == nullptr || q.get()->connection->connHdl == nullptr) return nullptr;
  EnteredRowTable rt;
  const MDS_RRS_TBL* table = StoreTable(rt, q.get()->rowTable);
  if (table == nullptr) return nullptr;
  NDS_CONN_HDL* hdl = q.get()->connection->connHdl;
  const NDS_TOKEN tok = q.get()->driverToken;
  NDS_FEEDBACK* fb = &q.get()->fb;
  const int64_t start = jmr::testing::ThreadCpuNanos();
  if (hdl->Slots.Nds_QryOpen(hdl, tok, fb, 0) >= 2) return nullptr;
  int64_t rows = 0, sum = 0;
  int32_t rc;
  while ((rc = hdl->Slots.Nds_QryFetch(hdl, tok, fb)) < 2 && fb->WCode != kEndOfData) {
    for (int i = 0; i < table->vcolCnt; ++i) sum += ColumnValue(table->pRowBuf, table->vcolSet[i]);
    ++rows;
  }
  if (rc >= 2 || hdl->Slots.Nds_QryClose(hdl, tok, fb) >= 2) return nullptr;
  const int64_t took = jmr::testing::ThreadCpuNanos() - start;
  return Longs(env, {took, rows, sum});
}

// Rows first .. first + count - 1 written into the row and executed, then
// one commit. Processor nanoseconds, or -1 when a call failed.
extern "C" JNIEXPORT jlong JNICALL Java_DriverDataCost_cppExecuteRows(JNIEnv*, jclass,
                                                                      jint stmToken, jint first,
                                                                      jint count) {
  EnteredBlock<JNR_STM_HDL> s(stmToken, SPI_TOKCLS_NSTM);
  if (s.get() == nullptr || s.get()->connection->connHdl == nullptr) return -1;
  EnteredRowTable rt;
  const MDS_RRS_TBL* table = StoreTable(rt, s.get()->rowTable);
  if (table == nullptr) return -1;
  NDS_CONN_HDL* hdl = s.get()->connection->connHdl;
  const NDS_TOKEN tok = s.get()->driverToken;
  NDS_FEEDBACK* fb = &s.get()->fb;
  const int64_t start = jmr::testing::ThreadCpuNanos();
  for (int64_t n = first; n < int64_t{first} + count; ++n) {
    for (int i = 0; i < table->vcolCnt; ++i) {
      PutColumn(table->pRowBuf, table->vcolSet[i], ValueOf(n, i));
    }
    if (hdl->Slots.Nds_StmExecute(hdl, tok, fb) >= 2) return -1;
  }
  if (hdl->Slots.Nds_TxnCommit(hdl, fb, 0) >= 2) return -1;
  return jmr::testing::ThreadCpuNanos() - start;
}

// `count` commits on the connection with nothing pending. Processor
// nanoseconds, or -1.
extern "C" JNIEXPORT jlong JNICALL Java_DriverDataCost_cppCommits(JNIEnv*, jclass, jint conToken,
                                                                  jint count) {
  EnteredBlock<JNR_CON_HDL> c(conToken, SPI_TOKCLS_NCON);
  if (c.get() == nullptr || c.get()->connHdl == nullptr) return -1;
  NDS_CONN_HDL* hdl = c.get()->connHdl;
  NDS_FEEDBACK* fb = &c.get()->fb;
  const int64_t start = jmr::testing::ThreadCpuNanos();
  for (jint i = 0; i < count; ++i) {
    if (hdl->Slots.Nds_TxnCommit(hdl, fb, 0) >= 2) return -1;
  }
  return jmr::testing::ThreadCpuNanos() - start;
}

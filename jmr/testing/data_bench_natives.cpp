#include "jmr/testing/data_bench_natives.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "jmr/bridge_state.h"
#include "jmr/shared/bridge_blocks.h"
#include "jmr/testing/thread_cpu.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/mds_ses_hdl.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/token.h"

namespace jmr::testing {
namespace {

// The benchmark table's columns by position.
constexpr int kFirstLong = 1;
constexpr int kFirstDouble = 4;
constexpr int kFirstBinary = 7;
constexpr int kColumns = 10;
constexpr int64_t kLongStep = 0x0102030405060708;

JMR_QRY_DSC* DataBlock(jint token, int32_t tokClass) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc == nullptr || dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token), tokClass,
                                                   &element, &fb, 0) != 0) {
    return nullptr;
  }
  auto* block = reinterpret_cast<JMR_QRY_DSC*>(element->User);
  return block != nullptr && block->store.query != nullptr ? block : nullptr;
}

// Row n's image, as DataCost.fill writes it through vBuf.
void FillRow(const MDS_STBL_ROWHDL& h, int32_t n) {
  const MDS_RRS_COL* c = h.columns;
  std::memcpy(c[0].value, &n, sizeof n);
  for (int i = kFirstLong; i < kFirstDouble; ++i) {
    const int64_t v = int64_t{n} * kLongStep + i;
    std::memcpy(c[i].value, &v, sizeof v);
  }
  for (int i = kFirstDouble; i < kFirstBinary; ++i) {
    const double v = n * 1.5 + i;
    std::memcpy(c[i].value, &v, sizeof v);
  }
  for (int i = kFirstBinary; i < kColumns; ++i) {
    for (int k = 0; k < c[i].valLen; ++k) c[i].value[k] = static_cast<uint8_t>(n * 7 + k * 31 + i);
  }
}

// Every column of the row read, as DataCost.read reads it through vBuf.
int64_t ReadRow(const MDS_STBL_ROWHDL& h) {
  const MDS_RRS_COL* c = h.columns;
  int32_t id;
  std::memcpy(&id, c[0].value, sizeof id);
  int64_t sum = id;
  for (int i = kFirstLong; i < kFirstDouble; ++i) {
    int64_t v;
    std::memcpy(&v, c[i].value, sizeof v);
    sum += v;
  }
  for (int i = kFirstDouble; i < kFirstBinary; ++i) {
    double v;
    std::memcpy(&v, c[i].value, sizeof v);
    sum += static_cast<int64_t>(v);
  }
  for (int i = kFirstBinary; i < kColumns; ++i) {
    for (int k = 0; k < c[i].valLen; ++k) sum += c[i].value[k];
  }
  return sum;
}

bool UnitCall(MDS_SES_HDL* ses, int slot) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, slot))(ses, &fb, 0) < 2;
}

jlongArray Longs(JNIEnv* env, std::initializer_list<jlong> values) {
  jlongArray out = env->NewLongArray(static_cast<jsize>(values.size()));
  if (out != nullptr) {
    env->SetLongArrayRegion(out, 0, static_cast<jsize>(values.size()), std::data(values));
  }
  return out;
}

// Rows first .. first + count - 1 inserted through the statement, in
// units of work of `unit` rows begun and committed through the session's
// slots. Processor nanoseconds, or -1 when a call failed.
jlong JNICALL StoreInsertRows(JNIEnv*, jclass, jint stmToken, jint first, jint count, jint unit) {
  JMR_QRY_DSC* block = DataBlock(stmToken, SPI_TOKCLS_MSTM);
  if (block == nullptr || unit <= 0) return -1;
  MDS_STBL_STMT* stmt = block->store.statement;
  MDS_SES_HDL* ses = block->session->sesHdl;
  const int64_t start = ThreadCpuNanos();
  int inUnit = 0;
  for (jint n = first; n < first + count; ++n) {
    if (inUnit == 0 && !UnitCall(ses, MDS_SES_SLOT_BEGIN)) return -1;
    FillRow(stmt->head, n);
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (stmt->insert(stmt, &fb) >= 2) return -1;
    if (++inUnit == unit) {
      if (!UnitCall(ses, MDS_SES_SLOT_COMMIT)) return -1;
      inUnit = 0;
    }
  }
  if (inUnit != 0 && !UnitCall(ses, MDS_SES_SLOT_COMMIT)) return -1;
  return ThreadCpuNanos() - start;
}

// A full scan through the query: open, every row fetched and read, close.
// {processor nanoseconds, rows, sum of the values read}, or null.
jlongArray JNICALL StoreScanRows(JNIEnv* env, jclass, jint qryToken) {
  JMR_QRY_DSC* block = DataBlock(qryToken, SPI_TOKCLS_MQRY);
  if (block == nullptr) return nullptr;
  MDS_STBL_QUERY* q = block->store.query;
  const int64_t start = ThreadCpuNanos();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  if (q->open(q, &fb) >= 2) return nullptr;
  int64_t rows = 0, sum = 0;
  int32_t rc;
  while ((rc = q->fetch(q, &fb)) == MDS_RET_OK) {
    sum += ReadRow(q->head);
    ++rows;
  }
  if (rc != MDS_RET_WARN || fb.WCode != MDS_RET_WARN_EOD) return nullptr;
  if (q->close(q, &fb) >= 2) return nullptr;
  const int64_t took = ThreadCpuNanos() - start;
  return Longs(env, {took, rows, sum});
}

// The LOB bytes both sides write: DataCost.lobBytes.
const std::vector<uint8_t>& LobSource(std::size_t bytes) {
  static std::vector<uint8_t> source;
  if (source.size() < bytes) {
    source.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) source[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  return source;
}

// Row `id` of the LOB table with a BLOB of `bytes` bytes in column 1,
// written through list `selector` (1 the first) in pieces of a segment, as
// the write channel's resetLob, writeLob and setLob call it, then
// inserted. Processor nanoseconds, or -1.
jlong JNICALL StoreWriteLob(JNIEnv*, jclass, jint stmToken, jint id, jint bytes, jint selector) {
  JMR_QRY_DSC* block = DataBlock(stmToken, SPI_TOKCLS_MSTM);
  if (block == nullptr || bytes < 0) return -1;
  MDS_STBL_STMT* stmt = block->store.statement;
  MDS_RRS_COL& doc = stmt->head.columns[1];
  MDS_STBL_LOBL* list = selector == 1 ? doc.pLobRead : doc.pLobUpd;
  if (list == nullptr) return -1;
  const uint8_t* source = LobSource(static_cast<std::size_t>(bytes)).data();
  const int64_t start = ThreadCpuNanos();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  std::memcpy(stmt->head.columns[0].value, &id, sizeof id);
  if (list->control(list, MDS_LOB_RESET, &fb, 0) >= 2) return -1;
  for (jint off = 0; off < bytes; off += MDS_LOB_SEGMENT) {
    const jint n = bytes - off < MDS_LOB_SEGMENT ? bytes - off : MDS_LOB_SEGMENT;
    std::memcpy(list->exchange, source + off, static_cast<std::size_t>(n));
    list->exchangeLength = static_cast<uint16_t>(n);
    if (list->write(list, &fb, 0) >= 2) return -1;
  }
  if (list->control(list, MDS_LOB_FINISH, &fb, 0) >= 2) return -1;
  mds::rowtable::PutLobSlot(doc.value, list->token);
  if (selector == 1) {
    doc.options &= ~MDS_COLOPT_LOB_SECOND;
  } else {
    doc.options |= MDS_COLOPT_LOB_SECOND;
  }
  if (stmt->insert(stmt, &fb) >= 2) return -1;
  return ThreadCpuNanos() - start;
}

// The first row of the query's table fetched and its BLOB (column 1) read
// through the first list piece by piece into a buffer, as the read
// channel's readLob delivers it to Java. {processor nanoseconds, bytes},
// or null.
jlongArray JNICALL StoreReadLob(JNIEnv* env, jclass, jint qryToken, jint capacity) {
  JMR_QRY_DSC* block = DataBlock(qryToken, SPI_TOKCLS_MQRY);
  if (block == nullptr || capacity < 0) return nullptr;
  static std::vector<uint8_t> into;
  if (into.size() < static_cast<std::size_t>(capacity)) into.resize(capacity);
  MDS_STBL_QUERY* q = block->store.query;
  const int64_t start = ThreadCpuNanos();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  if (q->open(q, &fb) >= 2 || q->fetch(q, &fb) != MDS_RET_OK) return nullptr;
  MDS_STBL_LOBL* list = q->head.columns[1].pLobRead;
  std::size_t bytes = 0;
  int32_t rc;
  while ((rc = list->read(list, &fb, 0)) < 2 && !(rc == MDS_RET_WARN && fb.WCode == MDS_RET_WARN_EOD)) {
    if (bytes + list->exchangeLength > into.size()) return nullptr;
    std::memcpy(into.data() + bytes, list->exchange, list->exchangeLength);
    bytes += list->exchangeLength;
  }
  if (rc >= 2 || q->close(q, &fb) >= 2) return nullptr;
  const int64_t took = ThreadCpuNanos() - start;
  return Longs(env, {took, static_cast<jlong>(bytes)});
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterDataBenchNatives(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("storeInsertRows", "(IIII)J", &StoreInsertRows),
      Native("storeScanRows", "(I)[J", &StoreScanRows),
      Native("storeWriteLob", "(IIII)J", &StoreWriteLob),
      Native("storeReadLob", "(II)[J", &StoreReadLob),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

#include "jmr/testing/probe_table.h"

#include <cstdlib>
#include <cstring>

#include "jmr/bridge_state.h"
#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_lists.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/inp_tatt.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "jmr/shared/bridge_blocks.h"
#include "spi/feedback.h"
#include "spi/token.h"

namespace jmr::testing {
namespace {

constexpr char kContainer[] = "PROBE";
constexpr char kSchema[] = "S";
constexpr char kTable[] = "PROBE";
constexpr uint8_t kDsCode = 0x01;  // the managed store's own catalogue
constexpr uint8_t kVersion = 1;

// The block behind a live token of `tokClass`, or null.
void* BlockOf(jint token, int32_t tokClass) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc == nullptr ||
      dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token), tokClass, &element, &fb, 0) !=
          0) {
    return nullptr;
  }
  return reinterpret_cast<void*>(element->User);
}

template <std::size_t N>
uint8_t PutText(char (&field)[N], const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(field, text, n);
  return static_cast<uint8_t>(n);
}
template <std::size_t N>
uint16_t PutText(uint8_t (&field)[N], const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(field, text, n);
  return static_cast<uint16_t>(n);
}

MDS_EXT_TBLREF TableRef() {
  MDS_EXT_TBLREF ref{};
  ref.dsCode = kDsCode;
  ref.version = kVersion;
  ref.schemaLen = PutText(ref.schema, kSchema);
  ref.tableLen = PutText(ref.table, kTable);
  return ref;
}

template <typename Fn>
Fn CtlSlot(MDS_CTL_HDL* ctl, int slot) {
  return reinterpret_cast<Fn>(ctl->slots[slot]);
}

// The container, the table and the table set on an open instance: 0, or
// the first failing answer.
jint JNICALL ProbeCreate(JNIEnv*, jclass, jint insToken) {
  auto* ins = static_cast<JMR_INS_HDL*>(BlockOf(insToken, SPI_TOKCLS_MINS));
  if (ins == nullptr || ins->ctlHdl == nullptr) return -1;
  MDS_CTL_HDL* ctl = ins->ctlHdl;
  MDS_FEEDBACK fb = spi::PrivateFeedback();

  MDS_INP_CTN ctn{};
  ctn.name.nameLength = PutText(ctn.name.name, kContainer);
  if (int32_t rc = CtlSlot<PFN_AdmCreCtn>(ctl, MDS_CTL_SLOT_ADMCRECTN)(ctl, &ctn, &fb, 0); rc >= 2) {
    return rc;
  }

  MDS_INP_TATT* input = nullptr;
  if (int32_t rc = CtlSlot<PFN_AdmNewTatt>(ctl, MDS_CTL_SLOT_ADMNEWTATT)(
          ctl, 1, 0, &input, &fb, MDS_NEWTATT_WITH_KEY);
      rc >= 2) {
    return rc;
  }
  input->tblRef = TableRef();
  MDS_INP_TCOL& id = input->colSet[0];
  id.nameLen = PutText(id.name, "ID");
  std::memset(id.dataType, ' ', sizeof id.dataType);
  std::memcpy(id.dataType, "INTEGER", 7);
  input->tblKey->nameLen = PutText(input->tblKey->name, "PK_PROBE");
  input->tblKey->cntKey = 1;
  input->tblKey->keySeq[0] = 1;
  const int32_t created = CtlSlot<PFN_AdmCreTbl>(ctl, MDS_CTL_SLOT_ADMCRETBL)(ctl, input, &fb, 0);
  std::free(input);
  if (created >= 2) return created;

  MDS_INP_CTS cts{};
  cts.container.nameLength = PutText(cts.container.name, kContainer);
  cts.table = TableRef();
  cts.dsVersion = kVersion;
  cts.charsetLength = PutText(cts.charset, "UTF-8");
  if (int32_t rc = CtlSlot<PFN_AdmAddCTS>(ctl, MDS_CTL_SLOT_ADMADDCTS)(ctl, &cts, &fb, 0); rc >= 2) {
    return rc;
  }
  return 0;
}

MDS_SES_HDL* SessionOf(jint sesToken) {
  auto* ses = static_cast<JMR_SES_HDL*>(BlockOf(sesToken, SPI_TOKCLS_MSES));
  return ses != nullptr ? ses->sesHdl : nullptr;
}

// Rows with the ids `first` to `first + count - 1` through one statement of
// the session: the first failing answer (the acquire's or an insert's), or
// the last insert's.
jint JNICALL ProbeInsertMany(JNIEnv*, jclass, jint sesToken, jint first, jint count) {
  MDS_SES_HDL* ses = SessionOf(sesToken);
  if (ses == nullptr) return -1;
  const MDS_EXT_TBLREF ref = TableRef();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_STBL_STMT* stmt = nullptr;
  const auto acquire =
      reinterpret_cast<decltype(&Mds_StmAcquire)>(MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
  if (int32_t rc = acquire(ses, &ref, kVersion, &stmt, &fb, 0); rc >= 2) return rc;
  int32_t rc = 0;
  for (jint id = first; id < first + count && rc < 2; ++id) {
    MDS_STBL_ROWHDL& head = stmt->head;
    std::memset(head.rowBuffer, 0, head.table->rowLen);
    std::memcpy(head.columns[0].value, &id, sizeof id);
    fb = spi::PrivateFeedback();
    rc = stmt->insert(stmt, &fb);
  }
  MDS_FEEDBACK end = spi::PrivateFeedback();
  stmt->release(stmt, &end, 0);
  return rc;
}

jint JNICALL ProbeInsert(JNIEnv* env, jclass cls, jint sesToken, jint id) {
  return ProbeInsertMany(env, cls, sesToken, id, 1);
}

// The rows of the table as the session reads them: the count of rows with
// `id` (any id when negative), or -rc of a failed call.
jint JNICALL ProbeCount(JNIEnv*, jclass, jint sesToken, jint id) {
  MDS_SES_HDL* ses = SessionOf(sesToken);
  if (ses == nullptr) return -1;
  const MDS_EXT_TBLREF ref = TableRef();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_STBL_QUERY* q = nullptr;
  const auto acquire =
      reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_QUERY**,
                                   MDS_FEEDBACK*, uint32_t)>(MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
  if (int32_t rc = acquire(ses, &ref, kVersion, &q, &fb, 0); rc >= 2) return -rc;
  jint found = 0;
  int32_t rc = q->open(q, &fb);
  while (rc < 2) {
    fb = spi::PrivateFeedback();
    rc = q->fetch(q, &fb);
    if (rc != 0) {
      if (rc == 1 && fb.WCode == 2) rc = 0;
      break;
    }
    int32_t value = 0;
    std::memcpy(&value, q->head.columns[0].value, sizeof value);
    if (id < 0 || value == id) ++found;
  }
  MDS_FEEDBACK end = spi::PrivateFeedback();
  q->close(q, &end);
  q->release(q, &end, 0);
  return rc >= 2 ? -rc : found;
}

// A query of the table acquired and left to the session's close, so that
// the table stays tied to the session and its file open: what the session
// writes then stays in the cache until the session or its instance ends.
// The acquire's answer.
jint JNICALL ProbeHold(JNIEnv*, jclass, jint sesToken) {
  MDS_SES_HDL* ses = SessionOf(sesToken);
  if (ses == nullptr) return -1;
  const MDS_EXT_TBLREF ref = TableRef();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_STBL_QUERY* q = nullptr;
  const auto acquire =
      reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_QUERY**,
                                   MDS_FEEDBACK*, uint32_t)>(MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
  return acquire(ses, &ref, kVersion, &q, &fb, 0);
}

// The acquire benchmark's C++ side: `n` statements, or read-only queries,
// of the table acquired and released one after another through the
// session's slots, with the option and release mode that acqStm and
// relStm (acqQry and relQry) give the store: 0, or -rc of a failed call.
jint JNICALL ProbeAcquireRelease(JNIEnv*, jclass, jint sesToken, jint n, jboolean query) {
  MDS_SES_HDL* ses = SessionOf(sesToken);
  if (ses == nullptr) return -1;
  const MDS_EXT_TBLREF ref = TableRef();
  using StatementAcquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                       MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t);
  using QueryAcquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                   MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t);
  const auto acquireStatement =
      reinterpret_cast<StatementAcquire>(MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
  const auto acquireQuery = reinterpret_cast<QueryAcquire>(MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
  for (jint i = 0; i < n; ++i) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    int32_t rc;
    if (query) {
      MDS_STBL_QUERY* q = nullptr;
      rc = acquireQuery(ses, &ref, kVersion, &q, &fb, 0);
      if (rc < 2) rc = q->release(q, &fb, MDS_QRY_RELEASE_TIMING);
    } else {
      MDS_STBL_STMT* stmt = nullptr;
      rc = acquireStatement(ses, &ref, kVersion, &stmt, &fb, 0);
      if (rc < 2) rc = stmt->release(stmt, &fb, MDS_STM_RELEASE_TIMING);
    }
    if (rc >= 2) return -rc;
  }
  return 0;
}

// The administration benchmark's C++ side: n describes of the table
// schema.table (version 1, the managed store's own data source) and n
// container lists on the instance's control handle, each block freed as
// the bridge frees it: 0, or -1 when a call failed.
jlong JNICALL StoreDescribeRounds(JNIEnv* env, jclass, jint insToken, jstring schema,
                                  jstring table, jint n) {
  auto* ins = static_cast<JMR_INS_HDL*>(BlockOf(insToken, SPI_TOKCLS_MINS));
  if (ins == nullptr || ins->ctlHdl == nullptr) return -1;
  MDS_EXT_TBLREF ref{};
  ref.dsCode = kDsCode;
  ref.version = 1;
  const char* s = env->GetStringUTFChars(schema, nullptr);
  const char* t = env->GetStringUTFChars(table, nullptr);
  ref.schemaLen = PutText(ref.schema, s);
  ref.tableLen = PutText(ref.table, t);
  env->ReleaseStringUTFChars(schema, s);
  env->ReleaseStringUTFChars(table, t);
  MDS_CTL_HDL* ctl = ins->ctlHdl;
  const auto describe = CtlSlot<PFN_AdmDscTbl>(ctl, MDS_CTL_SLOT_ADMDSCTBL);
  for (jint i = 0; i < n; ++i) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    MDS_MTBL* d = nullptr;
    if (describe(ctl, &ref, &d, &fb, 0) != 0) return -1;
    std::free(d);
  }
  return 0;
}

jlong JNICALL StoreListRounds(JNIEnv*, jclass, jint insToken, jint n) {
  auto* ins = static_cast<JMR_INS_HDL*>(BlockOf(insToken, SPI_TOKCLS_MINS));
  if (ins == nullptr || ins->ctlHdl == nullptr) return -1;
  MDS_CTL_HDL* ctl = ins->ctlHdl;
  const auto list = CtlSlot<PFN_AdmLstCtn>(ctl, MDS_CTL_SLOT_ADMLSTCTN);
  for (jint i = 0; i < n; ++i) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    MDS_LST_HDR* l = nullptr;
    if (list(ctl, &l, &fb, 0) != 0) return -1;
    std::free(l);
  }
  return 0;
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterProbeNatives(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("probeCreate", "(I)I", &ProbeCreate),
      Native("probeInsert", "(II)I", &ProbeInsert),
      Native("probeInsertMany", "(III)I", &ProbeInsertMany),
      Native("probeCount", "(II)I", &ProbeCount),
      Native("probeHold", "(I)I", &ProbeHold),
      Native("probeAcquireRelease", "(IIZ)I", &ProbeAcquireRelease),
      Native("storeDescribeRounds", "(ILjava/lang/String;Ljava/lang/String;I)J",
             &StoreDescribeRounds),
      Native("storeListRounds", "(II)J", &StoreListRounds),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

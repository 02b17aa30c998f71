#include "jmr/testing/block_natives.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/dependents.h"
#include "jmr/instance_table.h"
#include "jmr/shared/block_gate.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_open.h"
#include "spi/feedback.h"
#include "spi/token.h"

namespace jmr::testing {
namespace {

MDS_SPI_DSC* Dsc() { return BoundVector(); }

void* BlockOf(jint token, int32_t tokClass) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (Dsc()->Slots.Spi_Tok_Resolve(Dsc(), static_cast<SPI_TOKEN>(token), tokClass, &element, &fb,
                                   0) != 0) {
    return nullptr;
  }
  return reinterpret_cast<void*>(element->User);
}

SPI_TOKEN Token(int32_t tokClass, void* block) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  if (Dsc()->Slots.Spi_Tok_Acquire(Dsc(), &token, tokClass, &element, &fb) != 0) return 0;
  element->User = reinterpret_cast<uintptr_t>(block);
  return token;
}

jint Count(const JMR_DEPENDENT* list) {
  jint n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// {slot, debug bits, URI length, non-zero bytes of the URI field, control
// handle present, dependents}, or null for a token without an instance.
jintArray JNICALL InstanceBlock(JNIEnv* env, jclass, jint token) {
  auto* b = static_cast<JMR_INS_HDL*>(BlockOf(token, SPI_TOKCLS_MINS));
  if (b == nullptr) return nullptr;
  const jint nonZero = static_cast<jint>(
      std::count_if(std::begin(b->uri), std::end(b->uri), [](char c) { return c != 0; }));
  const jint values[] = {b->slot,
                         static_cast<jint>(b->debugBits),
                         b->uriLength,
                         nonZero,
                         b->ctlHdl != nullptr ? 1 : 0,
                         Count(b->dependents)};
  jintArray out = env->NewIntArray(static_cast<jsize>(std::size(values)));
  if (out != nullptr) env->SetIntArrayRegion(out, 0, static_cast<jsize>(std::size(values)), values);
  return out;
}

// {URI length, dependents}, or null for a token without a session.
jintArray JNICALL SessionBlock(JNIEnv* env, jclass, jint token) {
  auto* b = static_cast<JMR_SES_HDL*>(BlockOf(token, SPI_TOKCLS_MSES));
  if (b == nullptr) return nullptr;
  const jint values[] = {b->uriLength, Count(b->dependents), b->sesHdl != nullptr ? 1 : 0};
  jintArray out = env->NewIntArray(static_cast<jsize>(std::size(values)));
  if (out != nullptr) env->SetIntArrayRegion(out, 0, static_cast<jsize>(std::size(values)), values);
  return out;
}

// The token of the instance in JMR_INS_TABLE's slot, 0 when empty.
jint JNICALL TableSlot(JNIEnv*, jclass, jint slot) {
  const JMR_INS_HDL* b = Instances().At(slot);
  return b != nullptr ? static_cast<jint>(b->token) : 0;
}

jint JNICALL OpenInstances(JNIEnv*, jclass) { return Instances().OpenCount(); }

// A query block with a read-only query's row table, hung on the session as
// the query natives will hang theirs: the query's token (RowTableOf gives
// its row table's), 0 when the session is not live.
jint JNICALL HangQuery(JNIEnv*, jclass, jint sesToken, jint pins) {
  auto* ses = static_cast<JMR_SES_HDL*>(BlockOf(sesToken, SPI_TOKCLS_MSES));
  if (ses == nullptr) return 0;
  auto* q = static_cast<JMR_QRY_DSC*>(AllocBlock(sizeof(JMR_QRY_DSC)));
  auto* rt = static_cast<JMR_RTBL_DSC*>(AllocBlock(sizeof(JMR_RTBL_DSC)));
  q->idWord = JMR_QRY_DSC_FMTID;
  q->fb = spi::PrivateFeedback();
  q->instance = ses->instance;
  q->session = ses;
  q->rowTable = rt;
  rt->idWord = JMR_RTBL_DSC_FMTID;
  rt->fb = spi::PrivateFeedback();
  rt->instance = ses->instance;
  rt->owner = q;
  rt->type = JMR_RTBL_READ_QUERY;
  rt->pins = static_cast<uint32_t>(pins);
  rt->token = Token(SPI_TOKCLS_RTBL, rt);
  q->token = Token(SPI_TOKCLS_MQRY, q);
  AddDependent(ses, q, SPI_TOKCLS_MQRY);
  return static_cast<jint>(q->token);
}

// A generated row table (without a store table) hung on the instance: its
// token.
jint JNICALL HangRowTable(JNIEnv*, jclass, jint insToken, jint pins) {
  auto* ins = static_cast<JMR_INS_HDL*>(BlockOf(insToken, SPI_TOKCLS_MINS));
  if (ins == nullptr) return 0;
  auto* rt = static_cast<JMR_RTBL_DSC*>(AllocBlock(sizeof(JMR_RTBL_DSC)));
  rt->idWord = JMR_RTBL_DSC_FMTID;
  rt->fb = spi::PrivateFeedback();
  rt->instance = ins;
  rt->type = JMR_RTBL_GENERATED;
  rt->pins = static_cast<uint32_t>(pins);
  rt->token = Token(SPI_TOKCLS_RTBL, rt);
  AddDependent(ins, rt, SPI_TOKCLS_RTBL);
  return static_cast<jint>(rt->token);
}

// The token of a crafted query's row table.
jint JNICALL RowTableOf(JNIEnv*, jclass, jint queryToken) {
  auto* q = static_cast<JMR_QRY_DSC*>(BlockOf(queryToken, SPI_TOKCLS_MQRY));
  return q != nullptr && q->rowTable != nullptr ? static_cast<jint>(q->rowTable->token) : 0;
}

// Sets a row table's pin count, as driver descriptors would.
jboolean JNICALL PinRowTableOf(JNIEnv*, jclass, jint rowTableToken, jint pins) {
  auto* rt = static_cast<JMR_RTBL_DSC*>(BlockOf(rowTableToken, SPI_TOKCLS_RTBL));
  if (rt == nullptr) return JNI_FALSE;
  rt->pins = static_cast<uint32_t>(pins);
  return JNI_TRUE;
}

// Whether a native is inside the session block now; false for a dead token.
jboolean JNICALL SessionHeld(JNIEnv*, jclass, jint sesToken) {
  auto* ses = static_cast<JMR_SES_HDL*>(BlockOf(sesToken, SPI_TOKCLS_MSES));
  return ses != nullptr && IsHeld(&ses->busy) ? JNI_TRUE : JNI_FALSE;
}

// The busy word of an instance (class 1), session (2), query (3) or
// statement (4) block, -1 for a dead token.
jlong JNICALL BusyWord(JNIEnv*, jclass, jint tokClass, jint token) {
  void* block = BlockOf(token, tokClass);
  if (block == nullptr) return -1;
  const uint32_t* word = nullptr;
  switch (tokClass) {
    case SPI_TOKCLS_MINS: word = &static_cast<JMR_INS_HDL*>(block)->busy; break;
    case SPI_TOKCLS_MSES: word = &static_cast<JMR_SES_HDL*>(block)->busy; break;
    case SPI_TOKCLS_MQRY:
    case SPI_TOKCLS_MSTM: word = &static_cast<JMR_QRY_DSC*>(block)->busy; break;
    default: return -1;
  }
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load();
}

// How long an end waits for the natives inside its block.
void JNICALL SetEndWaitMillis(JNIEnv*, jclass, jlong ms) { SetEndWaitMs(ms); }

// Closes the store's session behind a session block and lets go of it, as
// if the block had lost its handle: the store's answer, -1 for a dead token.
jint JNICALL CloseStoreSession(JNIEnv*, jclass, jint sesToken) {
  auto* ses = static_cast<JMR_SES_HDL*>(BlockOf(sesToken, SPI_TOKCLS_MSES));
  if (ses == nullptr || ses->sesHdl == nullptr) return -1;
  MDS_SES_HDL* hdl = ses->sesHdl;
  ses->sesHdl = nullptr;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  return reinterpret_cast<PFN_MdsSesClose>(MdsSesSlot(*hdl, MDS_SES_SLOT_CLOSE))(hdl, &fb, 0);
}

// The benchmark's C++ side: `n` rounds of the store calls the session
// natives make, on the handles behind the instance and session blocks, with
// records of their own. Nanoseconds taken, or -1 when a call failed.
jlong JNICALL StoreSessionRounds(JNIEnv*, jclass, jint insToken, jint n) {
  auto* ins = static_cast<JMR_INS_HDL*>(BlockOf(insToken, SPI_TOKCLS_MINS));
  if (ins == nullptr || ins->ctlHdl == nullptr) return -1;
  MDS_CTL_HDL* ctl = ins->ctlHdl;
  const auto open = reinterpret_cast<PFN_Mds_SesOpen>(ctl->slots[MDS_CTL_SLOT_SESOPEN]);
  static constexpr char kOptions[] = "wqlmds:PROBE;";
  const auto start = std::chrono::steady_clock::now();
  for (jint i = 0; i < n; ++i) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    MDS_SES_HDL* ses = nullptr;
    if (open(ctl, sizeof kOptions - 1, kOptions, &ses, &fb, 0) >= 2) return -1;
    fb = spi::PrivateFeedback();
    if (reinterpret_cast<PFN_MdsSesClose>(MdsSesSlot(*ses, MDS_SES_SLOT_CLOSE))(ses, &fb, 0) >= 2) {
      return -1;
    }
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

jlong JNICALL StoreUnitRounds(JNIEnv*, jclass, jint sesToken, jint n) {
  auto* ses = static_cast<JMR_SES_HDL*>(BlockOf(sesToken, SPI_TOKCLS_MSES));
  if (ses == nullptr || ses->sesHdl == nullptr) return -1;
  MDS_SES_HDL* hdl = ses->sesHdl;
  const auto begin = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl, MDS_SES_SLOT_BEGIN));
  const auto commit = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl, MDS_SES_SLOT_COMMIT));
  const auto start = std::chrono::steady_clock::now();
  for (jint i = 0; i < n; ++i) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (begin(hdl, &fb, 0) >= 2) return -1;
    fb = spi::PrivateFeedback();
    if (commit(hdl, &fb, 0) >= 2) return -1;
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterBlockNatives(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("instanceBlock", "(I)[I", &InstanceBlock),
      Native("sessionBlock", "(I)[I", &SessionBlock),
      Native("tableSlot", "(I)I", &TableSlot),
      Native("openInstances", "()I", &OpenInstances),
      Native("hangQuery", "(II)I", &HangQuery),
      Native("hangRowTable", "(II)I", &HangRowTable),
      Native("rowTableOf", "(I)I", &RowTableOf),
      Native("pinRowTableOf", "(II)Z", &PinRowTableOf),
      Native("sessionHeld", "(I)Z", &SessionHeld),
      Native("busyWord", "(II)J", &BusyWord),
      Native("setEndWaitMillis", "(J)V", &SetEndWaitMillis),
      Native("closeStoreSession", "(I)I", &CloseStoreSession),
      Native("storeSessionRounds", "(II)J", &StoreSessionRounds),
      Native("storeUnitRounds", "(II)J", &StoreUnitRounds),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

#include "jmr/testing/data_seams.h"

#include <iterator>

#include "jmr/bridge_state.h"
#include "jmr/shared/bridge_blocks.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_txn.h"
#include "spi/feedback.h"
#include "spi/spi_vector.h"
#include "spi/token.h"

namespace jmr::testing {
namespace {

// --- The fetch warning -------------------------------------------------------

jint g_warnedToken = 0;
MDS_STBL_QUERY* g_warnedQuery = nullptr;
PFN_MdsQryOp g_realFetch = nullptr;
int32_t g_fetchWarning = 0;

int32_t WarningFetch(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb) {
  const int32_t rc = g_realFetch(hdl, fb);
  return rc == MDS_RET_OK ? spi::Warn(fb, g_fetchWarning) : rc;
}

JMR_QRY_DSC* QueryOf(jint token);

// The slot goes back only while the query's token still leads to the
// handle: after its release the handle is gone with its slot.
void DisarmFetchWarning() {
  if (g_warnedQuery != nullptr) {
    JMR_QRY_DSC* block = QueryOf(g_warnedToken);
    if (block != nullptr && block->store.query == g_warnedQuery) g_warnedQuery->fetch = g_realFetch;
  }
  g_warnedToken = 0;
  g_warnedQuery = nullptr;
  g_realFetch = nullptr;
}

// The block a live token of class `tokClass` leads to; null otherwise.
void* BlockOf(jint token, int32_t tokClass) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc == nullptr || dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token), tokClass,
                                                   &element, &fb, 0) != 0) {
    return nullptr;
  }
  return reinterpret_cast<void*>(element->User);
}

JMR_QRY_DSC* QueryOf(jint token) {
  return static_cast<JMR_QRY_DSC*>(BlockOf(token, SPI_TOKCLS_MQRY));
}

// Every fetch of the query that delivers a row answers 1 with `wcode`;
// wcode 0 disarms. Whether the query was found.
jboolean JNICALL WarnOnFetch(JNIEnv*, jclass, jint queryToken, jint wcode) {
  DisarmFetchWarning();
  if (wcode == 0) return JNI_TRUE;
  JMR_QRY_DSC* block = QueryOf(queryToken);
  if (block == nullptr || block->store.query == nullptr) return JNI_FALSE;
  g_warnedToken = queryToken;
  g_warnedQuery = block->store.query;
  g_realFetch = g_warnedQuery->fetch;
  g_fetchWarning = wcode;
  g_warnedQuery->fetch = &WarningFetch;
  return JNI_TRUE;
}

// --- The abort of an instance's end -----------------------------------------

jint g_abortToken = 0;
MDS_SES_HDL* g_abortSession = nullptr;
PFN_MdsSesSlot g_realAbort = nullptr;
int32_t g_abortFailure = 0;

int32_t FailingAbort(MDS_SES_HDL* hdl, MDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc = reinterpret_cast<PFN_MdsSesTxn>(g_realAbort)(hdl, fb, flags);
  return rc < 2 && (flags & MDS_SES_TXN_ANY) != 0 ? spi::Fail(fb, g_abortFailure) : rc;
}

PFN_MdsSesSlot& AbortSlot(MDS_SES_HDL* hdl) { return hdl->slots[MDS_SES_SLOT_ABORT - 1]; }

JMR_SES_HDL* SessionOf(jint token) {
  return static_cast<JMR_SES_HDL*>(BlockOf(token, SPI_TOKCLS_MSES));
}

// As the fetch warning's: the session's end takes its handle and slot.
void DisarmAbortFailure() {
  if (g_abortSession != nullptr) {
    JMR_SES_HDL* block = SessionOf(g_abortToken);
    if (block != nullptr && block->sesHdl == g_abortSession) AbortSlot(g_abortSession) = g_realAbort;
  }
  g_abortToken = 0;
  g_abortSession = nullptr;
  g_realAbort = nullptr;
}

// The abort an instance's end makes of the session's units of work aborts
// them and answers `code`, as a failing storage abort would; code 0
// disarms. Whether the session was found.
jboolean JNICALL FailEndAbort(JNIEnv*, jclass, jint sesToken, jint code) {
  DisarmAbortFailure();
  if (code == 0) return JNI_TRUE;
  JMR_SES_HDL* block = SessionOf(sesToken);
  if (block == nullptr || block->sesHdl == nullptr) return JNI_FALSE;
  g_abortToken = sesToken;
  g_abortSession = block->sesHdl;
  g_realAbort = AbortSlot(g_abortSession);
  g_abortFailure = code;
  AbortSlot(g_abortSession) = reinterpret_cast<PFN_MdsSesSlot>(&FailingAbort);
  return JNI_TRUE;
}

// --- Field writes through the services vector --------------------------------

PFN_Spi_Jni_SetShortField g_realSetShort = nullptr;
PFN_Spi_Jni_SetObjectField g_realSetObject = nullptr;
int32_t g_failClass = -1;
int32_t g_failField = -1;
int32_t g_failCode = 0;

bool Failing(int32_t c, int32_t f) { return c == g_failClass && f == g_failField; }

int32_t FailingSetShort(MDS_SPI_DSC* dsc, jshort value, jobject obj, int32_t c, int32_t f) {
  return Failing(c, f) ? g_failCode : g_realSetShort(dsc, value, obj, c, f);
}

int32_t FailingSetObject(MDS_SPI_DSC* dsc, jobject value, jobject obj, int32_t c, int32_t f) {
  return Failing(c, f) ? g_failCode : g_realSetObject(dsc, value, obj, c, f);
}

void DisarmFieldWrites() {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc != nullptr && g_realSetShort != nullptr) {
    dsc->Slots.Spi_Jni_SetShortField = g_realSetShort;
    dsc->Slots.Spi_Jni_SetObjectField = g_realSetObject;
  }
  g_realSetShort = nullptr;
  g_realSetObject = nullptr;
  g_failClass = g_failField = -1;
}

// The services' writes of field `field` of class `cls` answer `code`
// without writing; a class below 0 disarms.
void JNICALL FailFieldWrites(JNIEnv*, jclass, jint cls, jint field, jint code) {
  DisarmFieldWrites();
  MDS_SPI_DSC* dsc = BoundVector();
  if (cls < 0 || dsc == nullptr) return;
  g_realSetShort = dsc->Slots.Spi_Jni_SetShortField;
  g_realSetObject = dsc->Slots.Spi_Jni_SetObjectField;
  g_failClass = cls;
  g_failField = field;
  g_failCode = code;
  dsc->Slots.Spi_Jni_SetShortField = &FailingSetShort;
  dsc->Slots.Spi_Jni_SetObjectField = &FailingSetObject;
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

void DisarmDataSeams() {
  DisarmFetchWarning();
  DisarmAbortFailure();
  DisarmFieldWrites();
}

bool RegisterDataSeams(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("warnOnFetch", "(II)Z", &WarnOnFetch),
      Native("failEndAbort", "(II)Z", &FailEndAbort),
      Native("failFieldWrites", "(III)V", &FailFieldWrites),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

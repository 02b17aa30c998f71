#include "jmr/testing/data_seams.h"

#include <iterator>

#include "jmr/bridge_state.h"
#include "jmr/shared/bridge_blocks.h"
#include "mds/data/mds_stbl_query.h"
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

JMR_QRY_DSC* QueryOf(jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc == nullptr || dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token),
                                                   SPI_TOKCLS_MQRY, &element, &fb, 0) != 0) {
    return nullptr;
  }
  return reinterpret_cast<JMR_QRY_DSC*>(element->User);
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
  DisarmFieldWrites();
}

bool RegisterDataSeams(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("warnOnFetch", "(II)Z", &WarnOnFetch),
      Native("failFieldWrites", "(III)V", &FailFieldWrites),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

/*
 * Carries out the row-table callbacks on the Java objects that the blocks hold weakly. Each write
 * turns the weak reference into a local one through Held, and looks up the field id in the bound
 * class list through Field. RowPresent and RowAbsent mark the row's time and set MDSRTbl.hasRow.
 * The two LOB callbacks run EachLob, which clears MDS_COLOPT_LOB_SECOND on each LOB column and
 * then sets the length fields of that LOB's object.
 */
#include "jmr/row_callbacks.h"

#include <jni.h>

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/global_refs.h"
#include "jmr/shared/local_ref.h"
#include "mds/data/mds_stbl_lobl.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/tick.h"

namespace {

using jmr::JavaSection;

// Only this ADT is written as an MDSBlob; every other LOB column is written as an MDSClob.
constexpr uint8_t kAdtBlob = 150;

jfieldID Field(int32_t cls, int32_t field) {
  return JavaSection().ClassList[cls]->Fields[field].FieldId;
}

// The blocks hold their objects weakly: a local reference for the time of
// a write, null once Java dropped the object. Nobody reads the fields of a
// dropped object, so its writes are skipped and the row still moves.
jmr::LocalRef Held(JNIEnv* env, jobject weak) {
  return jmr::LocalRef(jmr::BoundVector(), jmr::LocalFromWeak(env, weak));
}

// Twice a fetched row: straight to JNI with the field the bind resolved,
// as the LOB lengths below go, not through the services' checks.
int32_t SetHasRow(JNIEnv* env, JMR_RTBL_DSC* block, bool hasRow) {
  // A missing vector, object or environment answers MDS_RET_SPIJSECBAD, while a dropped object
  // answers OK below.
  if (jmr::BoundVector() == nullptr || block->object == nullptr || env == nullptr) {
    return MDS_RET_SPIJSECBAD;
  }
  const jmr::LocalRef object = Held(env, block->object);
  if (object.get() == nullptr) return MDS_RET_OK;
  env->SetBooleanField(object.get(), Field(jmr::jcls::MDSRTbl, jmr::jfld::MDSRTbl::hasRow),
                       hasRow ? JNI_TRUE : JNI_FALSE);
  return MDS_RET_OK;
}

// The lengths of one LOB object.
void SetLengths(JNIEnv* env, const JMR_LOB_DSC& lob, jlong length, jint charLength) {
  const jmr::LocalRef held = Held(env, lob.object);
  const jobject object = held.get();
  if (object == nullptr) return;
  // For a CLOB with length 4000 and charLength 1000, the four fields get 4000, 1000, -1 and -1; a
  // BLOB sets only length and updLength.
  if (lob.column->mdsAdt == kAdtBlob) {
    namespace f = jmr::jfld::MDSBlob;
    env->SetLongField(object, Field(jmr::jcls::MDSBlob, f::length), length);
    env->SetLongField(object, Field(jmr::jcls::MDSBlob, f::updLength), -1);
    return;
  }
  namespace f = jmr::jfld::MDSClob;
  env->SetLongField(object, Field(jmr::jcls::MDSClob, f::length), length);
  env->SetIntField(object, Field(jmr::jcls::MDSClob, f::charLength), charLength);
  env->SetLongField(object, Field(jmr::jcls::MDSClob, f::updLength), -1);
  env->SetIntField(object, Field(jmr::jcls::MDSClob, f::updCharLength), -1);
}

bool IsNull(const MDS_RRS_COL& column) {
  // A value counts as null only when the column is nullable, has a null byte, and that byte has
  // the column's map bit set.
  return (column.options & MDS_COLOPT_NULLABLE) != 0 && column.nullByte != nullptr &&
         (*column.nullByte & column.mapBit) != 0;
}

template <typename PerLob>
int32_t EachLob(JMR_RTBL_DSC* block, PerLob&& perLob) {
  if (block == nullptr || block->lobBlocks == nullptr) return 0;
  JNIEnv* env = jmr::CurrentEnv();
  if (env == nullptr) return 0;
  for (int16_t i = 0; i < block->lobCount; ++i) {
    JMR_LOB_DSC& lob = block->lobBlocks[i];
    // A LOB entry without a column descriptor is skipped entirely, option bit included.
    if (lob.column == nullptr) continue;
    // The bit is cleared even for a LOB whose Java object was dropped.
    lob.column->options &= ~MDS_COLOPT_LOB_SECOND;
    perLob(env, lob);
  }
  return 0;
}

}  // namespace

namespace jmr {

int32_t RowPresent(JNIEnv* env, JMR_RTBL_DSC* block) noexcept {
  block->presenceTime = spi::TickMs();
  return SetHasRow(env, block, true);
}

int32_t RowAbsent(JNIEnv* env, JMR_RTBL_DSC* block) noexcept {
  // A presence time of 0 means no row is noted. With presence at 1000 and the clock at 1250, 250
  // is added, and a second call adds nothing.
  if (block->presenceTime != 0) {
    block->javaTimeTotal += spi::TickMs() - block->presenceTime;
    block->presenceTime = 0;
  }
  return SetHasRow(env, block, false);
}

}  // namespace jmr

extern "C" int32_t Jmr_RowPresentCb(JMR_RTBL_DSC* block) noexcept {
  return jmr::RowPresent(jmr::CurrentEnv(), block);
}

extern "C" int32_t Jmr_RowAbsentCb(JMR_RTBL_DSC* block) noexcept {
  return jmr::RowAbsent(jmr::CurrentEnv(), block);
}

extern "C" int32_t Jmr_LobRefreshAfterFetch(JMR_RTBL_DSC* block, int32_t) noexcept {
  return EachLob(block, [](JNIEnv* env, const JMR_LOB_DSC& lob) {
    // A missing read entry is written like a null value, with -1 for both lengths.
    if (IsNull(*lob.column) || lob.lobRead == nullptr) {
      SetLengths(env, lob, -1, -1);
    } else {
      SetLengths(env, lob, lob.lobRead->length, static_cast<jint>(lob.lobRead->charLength));
    }
  });
}

extern "C" int32_t Jmr_LobResetAfterExec(JMR_RTBL_DSC* block, int32_t) noexcept {
  return EachLob(block, [](JNIEnv* env, const JMR_LOB_DSC& lob) { SetLengths(env, lob, -1, -1); });
}

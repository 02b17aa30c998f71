#include "jmr/row_table_natives.h"

#include <cstring>

#include "jmr/admin_call.h"
#include "jmr/block_release.h"
#include "jmr/bridge_state.h"
#include "jmr/dependents.h"
#include "jmr/diag_names.h"
#include "jmr/row_table_build.h"
#include "jmr/table_ref.h"
#include "mds/rowtable/rrs_ops.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

constexpr int32_t kOperGenerate = 15;  // MRRS_Generate
constexpr char kInsRefNull[] = "JMR - InsRef is NULL";
constexpr char kChrSetInvalid[] = "JMR - ChrSet invalid";
constexpr char kChrSetJavaSec[] = "JMR - TableSet JavaSec Invalid";
constexpr char kNtvDscNull[] = "JMR - RTBL NtvDsc is NULL";

constexpr int32_t kGenerateStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMTBLINCRE};
constexpr NativeRow kGenerate =
    AdminRow(kInsRefNull, kAreaRowTable, kJmrInstance, kOperGenerate, kGenerateStates, true, 0,
             jcls::MDSInstance, jfld::MDSInstance::mdsDiag);

// The row-table area breaks on generate only.
constexpr NativeRow kRemove = {.block = BlockKind::kRowTable,
                               .busy = Busy::kBlock,
                               .missingBlockText = kNtvDscNull,
                               .classId = kJmrRowTable,
                               .diagClass = jcls::MDSRTbl,
                               .diagField = jfld::MDSRTbl::mdsDiag};
constexpr NativeRow kReset = {.block = BlockKind::kRowTable,
                              .busy = Busy::kBlock,
                              .missingBlockText = "RTBL NtvDsc is NULL",
                              .classId = kJmrRowTable,
                              .diagClass = jcls::MDSRTbl,
                              .diagField = jfld::MDSRTbl::mdsDiag};

// A store row table that no block took: back to the store.
void GiveBack(MDS_CTL_HDL* ctl, MDS_RRS_TBL* table) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const auto release = reinterpret_cast<PFN_Mds_RrsRelease>(ctl->slots[MDS_CTL_SLOT_RRSRELEASE]);
  release(ctl, table, &fb, 0);
}

jobject Generate(JNIEnv* env, jobject self, jint insToken, jobject tableRef, jstring charSet) {
  AdminCall a(env, self, kGenerate, false);
  if (!a.Enter(insToken)) return nullptr;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tableRef, &ref) != MDS_RET_OK) return nullptr;

  MDS_EXT_CHRREF chr{};
  char name[MDS_CHRREF_NAME_MAX + 1] = {};
  int16_t length = 0;
  const int32_t got = a.dsc()->Slots.Spi_Jni_GetStringUtf(a.dsc(), charSet, nullptr, name, -1, -1,
                                                          &length, MDS_CHRREF_NAME_MAX);
  if (got >= 2) {
    if (got != MDS_RET_SPIJNIEXCP) {
      a.call().Throw(jcls::IllegalArgumentException,
                     got == MDS_RET_SPIJSECBAD ? kChrSetJavaSec : kChrSetInvalid);
    }
    return nullptr;
  }
  chr.length = static_cast<uint16_t>(length);
  std::memcpy(chr.name, name, static_cast<std::size_t>(length));

  MDS_RRS_TBL* table = nullptr;
  const auto generate = a.Slot<PFN_AdmGenRtb>(MDS_CTL_SLOT_ADMGENRTB);
  // Flags 0: the timing option would leave the LOB lists out.
  if (a.Run([&](MDS_FEEDBACK* fb) { return generate(a.ctl(), &ref, &chr, &table, fb, 0); }) ==
      Outcome::kRaised) {
    return nullptr;
  }
  if (table == nullptr) {
    a.call().Throw(jcls::IllegalStateException, kRtblFatal);
    return nullptr;
  }

  JMR_INS_HDL* instance = a.call().Instance();
  jobject owner = a.instanceObject() != nullptr ? a.instanceObject() : self;
  JMR_RTBL_DSC* block = nullptr;
  jobject made = nullptr;
  if (Jmr_RTblAcquire(a, instance, owner, tableRef, JMR_RTBL_GENERATED, table, &block, &made) >=
      2) {
    if (block == nullptr) GiveBack(a.ctl(), table);
    return nullptr;
  }
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  // On the instance's list, the instance's end releases it while the
  // store's handle still lives.
  if (!AddDependent(instance, block, SPI_TOKCLS_RTBL)) {
    ReleaseRowTableBlock(block, Holder::kCaller, &fb);
    env->DeleteLocalRef(made);
    a.call().Throw(jcls::OutOfMemoryError, kRtblFatal);
    return nullptr;
  }
  if (!a.call().StoreDiag()) {
    if (RemoveDependent(instance, block)) ReleaseRowTableBlock(block, Holder::kCaller, &fb);
    env->DeleteLocalRef(made);
    return nullptr;
  }
  return made;
}

void Remove(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kRemove);
  if (!call.EnterToRemove(token)) return;
  JMR_RTBL_DSC* block = call.RowTable();
  if (block->type != JMR_RTBL_GENERATED) {
    call.Throw(jcls::IllegalArgumentException, "RTBL not Type=NDS", "Must use owner relDescriptor");
    return;
  }
  // Off the list first: whoever takes it off releases it. When it is gone
  // already, the instance's end is releasing it.
  if (!RemoveDependent(block->instance, block)) return;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  JMR_INS_HDL* instance = block->instance;
  const Released released = ReleaseRowTableBlock(block, Holder::kCaller, &fb);
  if (released.refused) {
    AddDependent(instance, block, SPI_TOKCLS_RTBL);
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  call.BlockReleased();
  if (released.tokenCode >= 2) call.ThrowInvalidToken(&fb);
}

void Reset(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kReset);
  if (!call.Enter(token)) return;
  MDS_RRS_TBL* table = call.RowTable()->storeTable;
  if (table == nullptr) {
    call.Throw(jcls::IllegalStateException, "pMdsRTbl is NULL");
    return;
  }
  if (table->pRowBuf != nullptr) std::memset(table->pRowBuf, 0, table->rowLen);
  call.Check(call.dsc()->Slots.Spi_Jni_SetBooleanField(call.dsc(), JNI_FALSE, self, jcls::MDSRTbl,
                                                       jfld::MDSRTbl::hasRow),
             kJavaSecInvalid);
}

}  // namespace

jobject JNICALL MinsGenerate(JNIEnv* env, jobject self, jint insToken, jobject tableRef,
                             jstring charSet) {
  return GuardNative(env, jobject{nullptr},
                     [&] { return Generate(env, self, insToken, tableRef, charSet); });
}

void JNICALL RtblRemove(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Remove(env, self, token); });
}

void JNICALL RtblReset(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Reset(env, self, token); });
}

}  // namespace jmr

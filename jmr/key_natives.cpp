// MDSTableKey and MDSTableIndex create, drop and describe: AdmCrePkd,
// AdmDrpPkd, AdmDscPkd, AdmCreIdx, AdmDrpIdx and AdmDscIdx on the
// instance's control handle, each on the table a table reference names.
#include <cstring>

#include "jmr/admin_call.h"
#include "jmr/admin_natives.h"
#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/key_objects.h"
#include "jmr/table_ref.h"
#include "mds/admin/adm_key.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

constexpr int32_t kKey = jcls::MDSTableKey;
constexpr int32_t kIdx = jcls::MDSTableIndex;
constexpr char kKeyRefHdl[] = "JMR - MKEY Invalid RefHdl";
constexpr char kIdxRefHdl[] = "JMR - MIDX Invalid RefHdl";

constexpr int32_t kKeyStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMTBLINCRE, MDS_RET_ADMPKDINCRE,
                                  MDS_RET_SRV_NSUP};
constexpr int32_t kIdxStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMTBLINCRE, MDS_RET_ADMIDXINCRE,
                                  MDS_RET_SRV_NSUP};
constexpr int32_t kIdxDropStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMIDXINCRE,
                                      MDS_RET_SRV_NSUP};

constexpr NativeRow kKeyCreate = AdminRow(kKeyRefHdl, kAreaKey, kJmrTableKey, kMadmCreate,
                                          kKeyStates, true, 0, kKey, jfld::MDSTableKey::mdsDiag);
constexpr NativeRow kKeyDrop = AdminRow(kKeyRefHdl, kAreaKey, kJmrTableKey, kMadmDrop, kKeyStates,
                                        false, 0, kKey, jfld::MDSTableKey::mdsDiag);
constexpr NativeRow kKeyDescribe =
    AdminRow(kKeyRefHdl, kAreaKey, -kJmrTableKey, kMadmDescribe, kKeyStates, true,
             MDS_RET_ADMPKDINFND, kKey, jfld::MDSTableKey::mdsDiag);
constexpr NativeRow kIdxCreate =
    AdminRow(kIdxRefHdl, kAreaIndex, kJmrTableIndex, kMadmCreate, kIdxStates, true, 0, kIdx,
             jfld::MDSTableIndex::mdsDiag);
constexpr NativeRow kIdxDrop = AdminRow(kIdxRefHdl, kAreaIndex, kJmrTableIndex, kMadmDrop,
                                        kIdxDropStates, false, 0, kIdx, jfld::MDSTableIndex::mdsDiag);
constexpr NativeRow kIdxDescribe =
    AdminRow(kIdxRefHdl, kAreaIndex, -kJmrTableIndex, kMadmDescribe, kIdxStates, true,
             MDS_RET_ADMIDXINFND, kIdx, jfld::MDSTableIndex::mdsDiag);

// A key or index name argument into its reference (whose name field has
// no room for the reader's NUL).
template <typename Ref>
bool GetRefName(AdminCall& a, jstring name, Ref* ref, const char* step) {
  char text[sizeof ref->name + 1];
  int16_t length = 0;
  if (!a.GetArgText(name, text, sizeof ref->name, &length, step)) return false;
  std::memset(ref, 0, sizeof *ref);
  std::memcpy(ref->name, text, static_cast<std::size_t>(length));
  ref->nameLen = static_cast<uint8_t>(length);
  return true;
}

jshort KeyCreate(JNIEnv* env, jobject self, jint token, jobject tblRef) {
  AdminCall a(env, self, kKeyCreate, false);
  if (!a.Enter(token)) return 0;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return 0;
  MDS_INP_TKEY in{};
  if (!ReadKey(a, self, &in)) return 0;
  const auto create = a.Slot<PFN_AdmCrePkd>(MDS_CTL_SLOT_ADMCREPKD);
  if (a.Run([&](MDS_FEEDBACK* fb) { return create(a.ctl(), &ref, &in, fb, 0); }) !=
          Outcome::kSuccess ||
      !WriteBackKey(a, self, in) || !a.call().StoreDiag()) {
    return 0;
  }
  return in.pId;
}

jshort IdxCreate(JNIEnv* env, jobject self, jint token, jobject tblRef) {
  AdminCall a(env, self, kIdxCreate, false);
  if (!a.Enter(token)) return 0;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return 0;
  MDS_INP_TIDX in{};
  if (!ReadIndex(a, self, &in)) return 0;
  const auto create = a.Slot<PFN_AdmCreIdx>(MDS_CTL_SLOT_ADMCREIDX);
  if (a.Run([&](MDS_FEEDBACK* fb) { return create(a.ctl(), &ref, &in, fb, 0); }) !=
          Outcome::kSuccess ||
      !WriteBackIndex(a, self, in) || !a.call().StoreDiag()) {
    return 0;
  }
  return in.aId;
}

template <typename Ref, typename Fn>
void DropNamed(JNIEnv* env, jobject self, const NativeRow& row, const KeyKind& kind, jint token,
               jobject tblRef, jstring name, int slot) {
  AdminCall a(env, self, row, false);
  if (!a.Enter(token)) return;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return;
  Ref named;
  if (!GetRefName(a, name, &named, kind.nameInvalid)) return;
  const auto drop = a.Slot<Fn>(slot);
  if (a.Run([&](MDS_FEEDBACK* fb) { return drop(a.ctl(), &ref, &named, fb, 0); }) ==
      Outcome::kSuccess) {
    a.call().StoreDiag();
  }
}

template <typename Ref, typename Description, typename Fn, typename Build>
jobject DescribeNamed(JNIEnv* env, jclass cls, const NativeRow& row, const KeyKind& kind,
                      jint token, jobject tblRef, jstring name, int slot, Build build) {
  AdminCall a(env, cls, row, true);
  if (!a.Enter(token)) return nullptr;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return nullptr;
  Ref named;
  if (!GetRefName(a, name, &named, kind.nameInvalid)) return nullptr;
  Description* got = nullptr;
  const auto describe = a.Slot<Fn>(slot);
  const Outcome outcome =
      a.Run([&](MDS_FEEDBACK* fb) { return describe(a.ctl(), &ref, &named, &got, fb, 0); });
  const StoreBlock<Description> d(got);
  if (outcome != Outcome::kSuccess || d == nullptr) return nullptr;
  return build(a, *d, tblRef);
}

}  // namespace

jshort JNICALL MkeyCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef) {
  return GuardNative(env, jshort{0}, [&] { return KeyCreate(env, self, insToken, tblRef); });
}

void JNICALL MkeyDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jstring name) {
  GuardNative(env, [&] {
    DropNamed<MDS_EXT_PKDREF, PFN_AdmDrpPkd>(env, self, kKeyDrop, kPrimaryKeyKind, insToken,
                                             tblRef, name, MDS_CTL_SLOT_ADMDRPPKD);
  });
}

jobject JNICALL MkeyDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef,
                             jstring name) {
  return GuardNative(env, jobject{nullptr}, [&] {
    return DescribeNamed<MDS_EXT_PKDREF, MDS_MTKEY, PFN_AdmDscPkd>(
        env, cls, kKeyDescribe, kPrimaryKeyKind, insToken, tblRef, name, MDS_CTL_SLOT_ADMDSCPKD,
        &BuildKey);
  });
}

jshort JNICALL MidxCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef) {
  return GuardNative(env, jshort{0}, [&] { return IdxCreate(env, self, insToken, tblRef); });
}

void JNICALL MidxDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jstring name) {
  GuardNative(env, [&] {
    DropNamed<MDS_EXT_IDXREF, PFN_AdmDrpIdx>(env, self, kIdxDrop, kIndexKind, insToken, tblRef,
                                             name, MDS_CTL_SLOT_ADMDRPIDX);
  });
}

jobject JNICALL MidxDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef,
                             jstring name) {
  return GuardNative(env, jobject{nullptr}, [&] {
    return DescribeNamed<MDS_EXT_IDXREF, MDS_MTIDX, PFN_AdmDscIdx>(
        env, cls, kIdxDescribe, kIndexKind, insToken, tblRef, name, MDS_CTL_SLOT_ADMDSCIDX,
        &BuildIndex);
  });
}

}  // namespace jmr

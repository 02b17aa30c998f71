// MDSContainer.create, drop and describe: AdmCreCtn, AdmDrpCtn and
// AdmDscCtn on the instance's control handle.
#include "jmr/admin_call.h"
#include "jmr/admin_natives.h"
#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "mds/admin/adm_container.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

namespace f = jfld::MDSContainer;
constexpr int32_t kCtn = jcls::MDSContainer;

constexpr char kInvalidRefHdl[] = "JMR - MCTN Invalid RefHdl";
constexpr char kNameLength[] = "JMR - MCTN Name Length";

constexpr int32_t kStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMCTNINCRE, MDS_RET_SRV_NSUP};

constexpr NativeRow kCreate =
    AdminRow(kInvalidRefHdl, kAreaContainer, kJmrContainer, kMadmCreate, kStates, true, 0, kCtn, f::mdsDiag);
constexpr NativeRow kDrop =
    AdminRow(kInvalidRefHdl, kAreaContainer, kJmrContainer, kMadmDrop, kStates, false, 0, kCtn, f::mdsDiag);
constexpr NativeRow kDescribe = AdminRow(kInvalidRefHdl, kAreaContainer, -kJmrContainer,
                                         kMadmDescribe, kStates, true, MDS_RET_ADMCTNINFND, kCtn, f::mdsDiag);

char* Bytes(uint8_t* field) { return reinterpret_cast<char*>(field); }

// The container name argument into a container reference.
bool GetName(AdminCall& a, jstring name, MDS_EXT_CTNREF* ref, const char* step) {
  int16_t length = 0;
  if (!a.GetArgText(name, Bytes(ref->name), MDS_CTN_NAME_MAX, &length, step)) return false;
  ref->nameLength = static_cast<uint16_t>(length);
  return true;
}

jshort Create(JNIEnv* env, jobject self, jint token, jstring name) {
  AdminCall a(env, self, kCreate, false);
  if (!a.Enter(token)) return 0;
  MDS_INP_CTN in{};
  if (!GetName(a, name, &in.name, kNameLength)) return 0;
  LocalRef dir(a.dsc());
  if (!a.GetObject(self, kCtn, f::ctnDir, dir, "JMR - MCTN ctnDir ref invalid")) return 0;
  if (dir.get() != nullptr) {
    int16_t length = 0;
    if (!a.GetText(static_cast<jstring>(dir.get()), nullptr, -1, -1, Bytes(in.location),
                   MDS_CTN_LOCATION_MAX, &length, "JMR - MCTN ctnDir invalid")) {
      return 0;
    }
    in.locationLength = static_cast<uint16_t>(length);
  }
  const auto create = a.Slot<PFN_AdmCreCtn>(MDS_CTL_SLOT_ADMCRECTN);
  if (a.Run([&](MDS_FEEDBACK* fb) { return create(a.ctl(), &in, fb, 0); }) != Outcome::kSuccess) {
    return 0;
  }
  if (!a.PutInt(self, kCtn, f::options, static_cast<jint>(in.options), "JMR - MCTN Options Put") ||
      !a.PutShort(self, kCtn, f::cntTbl, 0, "JMR - MCTN TblCnt Put") || !a.call().StoreDiag()) {
    return 0;
  }
  return static_cast<jshort>(in.number);
}

void Drop(JNIEnv* env, jobject self, jint token, jstring name) {
  AdminCall a(env, self, kDrop, false);
  if (!a.Enter(token)) return;
  MDS_EXT_CTNREF ref{};
  if (!GetName(a, name, &ref, kNameLength)) return;
  const auto drop = a.Slot<PFN_AdmDrpCtn>(MDS_CTL_SLOT_ADMDRPCTN);
  if (a.Run([&](MDS_FEEDBACK* fb) { return drop(a.ctl(), &ref, fb, 0); }) == Outcome::kSuccess) {
    a.call().StoreDiag();
  }
}

jobject Describe(JNIEnv* env, jclass cls, jint token, jstring name) {
  AdminCall a(env, cls, kDescribe, true);
  if (!a.Enter(token)) return nullptr;
  MDS_EXT_CTNREF ref{};
  if (!GetName(a, name, &ref, "JMR - MCTN Invalid Name")) return nullptr;
  MDS_MCTN* got = nullptr;
  const auto describe = a.Slot<PFN_AdmDscCtn>(MDS_CTL_SLOT_ADMDSCCTN);
  const Outcome outcome =
      a.Run([&](MDS_FEEDBACK* fb) { return describe(a.ctl(), &ref, &got, fb, 0); });
  const StoreBlock<MDS_MCTN> d(got);
  if (outcome != Outcome::kSuccess || d == nullptr) return nullptr;

  if (!a.Room(2)) return nullptr;
  LocalRef obj(a.dsc(), a.New(kCtn, a.instanceObject()));
  if (obj.get() == nullptr) return nullptr;
  jobject o = obj.get();
  if (!a.PutText(o, kCtn, f::name, d->name, "JMR - MCTN Name Put") ||
      !a.PutText(o, kCtn, f::ctnDir, d->location, "JMR - MCTN ctnDir Put") ||
      !a.PutTime(o, kCtn, f::createTime, d->createTime, "JMR - MCTN createTime Put") ||
      !a.PutShort(o, kCtn, f::iId, d->number, "JMR - MCTN Iid Put") ||
      !a.PutShort(o, kCtn, f::cntTbl, d->tableSetCount, "JMR - MCTN TblCnt Put") ||
      !a.PutInt(o, kCtn, f::options, static_cast<jint>(d->options), "JMR - MCTN Options Put") ||
      !a.ClearDiag(o, kCtn, f::mdsDiag)) {
    return nullptr;
  }
  return obj.release();
}

}  // namespace

jshort JNICALL MctnCreate(JNIEnv* env, jobject self, jint insToken, jstring name) {
  return GuardNative(env, jshort{0}, [&] { return Create(env, self, insToken, name); });
}

void JNICALL MctnDrop(JNIEnv* env, jobject self, jint insToken, jstring name) {
  GuardNative(env, [&] { Drop(env, self, insToken, name); });
}

jobject JNICALL MctnDescribe(JNIEnv* env, jclass cls, jint insToken, jstring name) {
  return GuardNative(env, jobject{nullptr}, [&] { return Describe(env, cls, insToken, name); });
}

}  // namespace jmr

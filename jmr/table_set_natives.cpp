// MDSTableSet.create, drop and describe: AdmAddCTS, AdmDrpCTS and AdmDscCTS
// on the instance's control handle, with MDSTableSet$CTSPart objects for
// the described part files.
#include "jmr/admin_call.h"
#include "jmr/admin_natives.h"
#include "jmr/admin_values.h"
#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/table_ref.h"
#include "mds/admin/adm_table_set.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

namespace f = jfld::MDSTableSet;
namespace p = jfld::MDSTableSet_CTSPart;
constexpr int32_t kCts = jcls::MDSTableSet;
constexpr int32_t kPart = jcls::MDSTableSet_CTSPart;

constexpr char kInvalidRefHdl[] = "JMR - MCTS Invalid RefHdl";
constexpr char kContainerInvalid[] = "JMR - MCTS Container Name invalid";
// The data-source version is one byte of the table set's key: a larger
// number would name another table set, so it is refused.
constexpr char kDsVerInvalid[] = "JMR - MCTS dsVer invalid";

constexpr int32_t kStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMCTSINCRE, MDS_RET_SRV_NSUP};

constexpr NativeRow kCreate = AdminRow(kInvalidRefHdl, kAreaTableSet, kJmrTableSet, kMadmCreate,
                                       kStates, true, 0, kCts, f::mdsDiag);
constexpr NativeRow kDrop = AdminRow(kInvalidRefHdl, kAreaTableSet, kJmrTableSet, kMadmDrop,
                                     kStates, false, 0, kCts, f::mdsDiag);
constexpr NativeRow kDescribe =
    AdminRow(kInvalidRefHdl, kAreaTableSet, -kJmrTableSet, kMadmDescribe, kStates, true,
             MDS_RET_ADMCTSINFND, kCts, f::mdsDiag);

char* Bytes(uint8_t* field) { return reinterpret_cast<char*>(field); }

enum class Named : uint8_t { kDone, kRefused, kNoTableRef };

// What drop, describe and create share: the container name, the version
// byte and the table reference.
Named GetNames(AdminCall& a, jstring ctnName, jshort dsVer, jobject tblRef, MDS_INP_CTS* in) {
  int16_t length = 0;
  if (!a.GetArgText(ctnName, Bytes(in->container.name), MDS_CTN_NAME_MAX, &length,
                    kContainerInvalid)) {
    return Named::kRefused;
  }
  in->container.nameLength = static_cast<uint16_t>(length);
  const std::optional<uint8_t> version = DataSourceVersion(dsVer);
  if (!version) {
    a.Refuse(kDsVerInvalid);
    return Named::kRefused;
  }
  in->dsVersion = *version;
  if (Jmr_TrefGet(a.call(), tblRef, &in->table) != MDS_RET_OK) return Named::kNoTableRef;
  return Named::kDone;
}

// A directory field of the table set object into the input.
bool GetDirectory(AdminCall& a, jobject self, int32_t field, uint8_t* buffer, uint16_t* length,
                  const char* refStep, const char* step) {
  LocalRef dir(a.dsc());
  if (!a.GetObject(self, kCts, field, dir, refStep)) return false;
  if (dir.get() == nullptr) return true;
  int16_t n = 0;
  if (!a.GetText(static_cast<jstring>(dir.get()), nullptr, -1, -1, Bytes(buffer),
                 MDS_CTS_DIRECTORY_MAX, &n, step)) {
    return false;
  }
  *length = static_cast<uint16_t>(n);
  return true;
}

jshort Create(JNIEnv* env, jobject self, jint token, jstring ctnName, jshort dsVer, jobject tblRef,
              jstring charSet, jint options) {
  constexpr jshort kFailed = -1;
  AdminCall a(env, self, kCreate, false);
  if (!a.Enter(token)) return kFailed;
  MDS_INP_CTS in{};
  if (!GetDirectory(a, self, f::dataDir, in.dataDir, &in.dataDirLength,
                    "JMR - MCTS dataDir ref invalid", "JMR - MCTS dataDir invalid") ||
      !GetDirectory(a, self, f::idxDir, in.indexDir, &in.indexDirLength,
                    "JMR - MCTS idxDir ref invalid", "JMR - MCTS idxDir invalid")) {
    return kFailed;
  }
  int16_t length = 0;
  if (!a.GetArgText(ctnName, Bytes(in.container.name), MDS_CTN_NAME_MAX, &length,
                    kContainerInvalid)) {
    return kFailed;
  }
  in.container.nameLength = static_cast<uint16_t>(length);
  if (!a.GetArgText(charSet, Bytes(in.charset), MDS_CTS_CHARSET_MAX, &length,
                    "JMR - MCTS CharSet Name invalid")) {
    return kFailed;
  }
  in.charsetLength = static_cast<uint16_t>(length);
  const std::optional<uint8_t> version = DataSourceVersion(dsVer);
  if (!version) {
    a.Refuse(kDsVerInvalid);
    return kFailed;
  }
  in.dsVersion = *version;
  if (Jmr_TrefGet(a.call(), tblRef, &in.table) != MDS_RET_OK) return 0;
  in.options = static_cast<uint32_t>(options);

  const auto add = a.Slot<PFN_AdmAddCTS>(MDS_CTL_SLOT_ADMADDCTS);
  if (a.Run([&](MDS_FEEDBACK* fb) { return add(a.ctl(), &in, fb, 0); }) != Outcome::kSuccess) {
    return kFailed;
  }
  if (!a.PutInt(self, kCts, f::options, static_cast<jint>(in.options), "JMR - MCTS Options Put") ||
      !a.PutShort(self, kCts, f::tId, in.tableNumber, "JMR - MCTS table TID Put") ||
      !a.call().StoreDiag()) {
    return kFailed;
  }
  return static_cast<jshort>(in.containerNumber);
}

void Drop(JNIEnv* env, jobject self, jint token, jstring ctnName, jshort dsVer, jobject tblRef) {
  AdminCall a(env, self, kDrop, false);
  if (!a.Enter(token)) return;
  MDS_INP_CTS in{};
  if (GetNames(a, ctnName, dsVer, tblRef, &in) != Named::kDone) return;
  const auto drop = a.Slot<PFN_AdmDrpCTS>(MDS_CTL_SLOT_ADMDRPCTS);
  if (a.Run([&](MDS_FEEDBACK* fb) { return drop(a.ctl(), &in, fb, 0); }) == Outcome::kSuccess) {
    a.call().StoreDiag();
  }
}

// One CTSPart of the described table set, ordinal `ordinal`.
bool BuildPart(AdminCall& a, jobject tableSet, jobject parts, const MDS_MCTS_FILE& file,
               int32_t ordinal) {
  if (!a.Room(2)) return false;
  LocalRef part(a.dsc(), a.New(kPart, tableSet, static_cast<jshort>(ordinal)));
  jobject o = part.get();
  if (o == nullptr) return false;
  return a.PutText(o, kPart, p::ssmFile, file.fileName, "JMR - CPAR ssmFile Put") &&
         a.PutText(o, kPart, p::partDir, file.directory, "JMR - CPAR partDir Put") &&
         a.PutText(o, kPart, p::partCharSet, file.charset, "JMR - CPAR partCharSet Put") &&
         a.PutInt(o, kPart, p::type, PartType(file.letter), "JMR - CPAR type Put") &&
         a.PutTime(o, kPart, p::createTime, file.createTime, "JMR - CPAR createTime Put") &&
         a.PutInt(o, kPart, p::spcOpt, static_cast<jint>(file.fileFlags),
                  "JMR - CPAR spcOpts Put") &&
         a.PutInt(o, kPart, p::pageSize, static_cast<jint>(file.pageSize),
                  "JMR - CPAR pageSize Put") &&
         a.PutShort(o, kPart, p::maxRowSize, file.maxDataLength, "JMR - CPAR maxRowSize Put") &&
         a.PutShort(o, kPart, p::maxKeySize, file.keyLength, "JMR - CPAR maxKeySize Put") &&
         a.PutElement(parts, ordinal - 1, part, "JMR - MCTS ctsPart invalid");
}

jobject Describe(JNIEnv* env, jclass cls, jint token, jstring ctnName, jshort dsVer,
                 jobject tblRef) {
  AdminCall a(env, cls, kDescribe, true);
  if (!a.Enter(token)) return nullptr;
  MDS_INP_CTS in{};
  if (GetNames(a, ctnName, dsVer, tblRef, &in) != Named::kDone) return nullptr;
  MDS_MCTS* got = nullptr;
  const auto describe = a.Slot<PFN_AdmDscCTS>(MDS_CTL_SLOT_ADMDSCCTS);
  const Outcome outcome =
      a.Run([&](MDS_FEEDBACK* fb) { return describe(a.ctl(), &in, &got, fb, 0); });
  const StoreBlock<MDS_MCTS> d(got);
  if (outcome != Outcome::kSuccess || d == nullptr) return nullptr;

  if (!a.Room(2)) return nullptr;
  LocalRef obj(a.dsc(), a.New(kCts, a.instanceObject(), static_cast<jshort>(d->fileCount)));
  jobject o = obj.get();
  if (o == nullptr) return nullptr;
  const char* charset = d->fileCount > 0 ? d->files[0].charset : nullptr;
  if (!a.PutText(o, kCts, f::ctnName, Bytes(in.container.name),
                 "JMR - MCTS Container Name Put") ||
      !a.PutText(o, kCts, f::charSet, charset, "JMR - MCTS Charset Name Put") ||
      !a.PutObject(o, kCts, f::tblRef, tblRef, "JMR - MCTS TblRef Put") ||
      !a.PutInt(o, kCts, f::options, static_cast<jint>(d->options), "JMR - MCTS Options Put") ||
      !a.PutShort(o, kCts, f::iId, d->containerNumber, "JMR - MCTS Container IID Put") ||
      !a.PutShort(o, kCts, f::tId, d->tableNumber, "JMR - MCTS table TID Put") ||
      !a.PutShort(o, kCts, f::dsVer, dsVer, "JMR - MCTS dsVer Put")) {
    return nullptr;
  }
  LocalRef parts(a.dsc());
  if (!a.GetObject(o, kCts, f::ctsPart, parts, "JMR - MCTS ctsPart invalid")) return nullptr;
  for (int32_t i = 0; i < d->fileCount; ++i) {
    if (!BuildPart(a, o, parts.get(), d->files[i], i + 1)) return nullptr;
  }
  if (!a.ClearDiag(o, kCts, f::mdsDiag)) return nullptr;
  return obj.release();
}

}  // namespace

jshort JNICALL MctsCreate(JNIEnv* env, jobject self, jint insToken, jstring ctnName, jshort dsVer,
                          jobject tblRef, jstring charSet, jint options) {
  return GuardNative(env, jshort{-1}, [&] {
    return Create(env, self, insToken, ctnName, dsVer, tblRef, charSet, options);
  });
}

void JNICALL MctsDrop(JNIEnv* env, jobject self, jint insToken, jstring ctnName, jshort dsVer,
                      jobject tblRef) {
  GuardNative(env, [&] { Drop(env, self, insToken, ctnName, dsVer, tblRef); });
}

jobject JNICALL MctsDescribe(JNIEnv* env, jclass cls, jint insToken, jstring ctnName,
                             jshort dsVer, jobject tblRef) {
  return GuardNative(env, jobject{nullptr},
                     [&] { return Describe(env, cls, insToken, ctnName, dsVer, tblRef); });
}

}  // namespace jmr

// MDSContainerList.getList, MDSTableList.getList and
// MDSTableSetList.getListTbl and getListCtn: AdmLstCtn, AdmLstTbl,
// AdmLstCtsTbl and AdmLstCtsCtn on the instance's control handle, each
// list block turned into a java.util.ArrayList of small objects in the
// store's order. A list that cannot be built whole is not returned.
#include "jmr/admin_call.h"
#include "jmr/admin_natives.h"
#include "jmr/bridge_state.h"
#include "jmr/table_ref.h"
#include "mds/admin/adm_lists.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// The same state codes are passed to all three list rows.
constexpr int32_t kStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMCTNINCRE, MDS_RET_SRV_NSUP};

// The invalid-handle texts; kLctsRefHdl also refuses a container name that the reference cannot
// take.
constexpr char kLctnRefHdl[] = "JMR - LCTN Invalid RefHdl";
constexpr char kLtblRefHdl[] = "JMR - LTBL Invalid RefHdl";
constexpr char kLctsRefHdl[] = "JMR - LCTS Invalid RefHdl";

// Diagnostic class ids of the lists; both table-set natives use -13 through kLcts.
constexpr int32_t kJmrContainerList = -12;
constexpr int32_t kJmrTableSetList = -13;
constexpr int32_t kJmrTableList = -14;

// One row per Java list class. Both table-set natives share kLcts, and with it its texts and ids.
constexpr NativeRow kLctn = AdminRow(kLctnRefHdl, kAreaContainerList, kJmrContainerList,
                                     kMadmList, kStates, true, 0, -1, -1);
constexpr NativeRow kLtbl = AdminRow(kLtblRefHdl, kAreaTableList, kJmrTableList, kMadmList,
                                     kStates, true, 0, -1, -1);
constexpr NativeRow kLcts = AdminRow(kLctsRefHdl, kAreaTableSetList, kJmrTableSetList, kMadmList,
                                     kStates, true, 0, -1, -1);

// The step texts of a table reference an entry gets.
struct RefSteps {
  // One text per put in PutTableRef, in its order, so a failure names the field whose put failed.
  const char* schema;
  const char* table;
  const char* version;
  const char* dsCat;
  const char* dsType;
  const char* put;
};

// A new MDSTableRef of the entry's names and numbers stored into `field`
// of `obj` (of class `cls`).
bool PutTableRef(AdminCall& a, jobject obj, int32_t cls, int32_t field, const char* schema,
                 const char* table, int32_t version, int32_t dsCode, const RefSteps& steps) {
  namespace r = jfld::MDSTableRef;
  constexpr int32_t kRef = jcls::MDSTableRef;
  // Two local references are reserved before the new MDSTableRef is made.
  if (!a.Room(2)) return false;
  LocalRef ref(a.dsc(), a.New(kRef, a.instanceObject()));
  jobject o = ref.get();
  // The low byte of dsCode splits into category (bits 4-7) and type (bits 0-3); for example, 0x23
  // gives category 2 and type 3. The reference is stored into obj last, once all its fields are
  // set.
  return o != nullptr && a.PutText(o, kRef, r::cidName, schema, steps.schema) &&
         a.PutText(o, kRef, r::tblName, table, steps.table) &&
         a.PutShort(o, kRef, r::tblVer, version, steps.version) &&
         a.PutShort(o, kRef, r::tblDsCat, dsCode >> 4 & 0xF, steps.dsCat) &&
         a.PutShort(o, kRef, r::tblDsType, dsCode & 0xF, steps.dsType) &&
         a.PutObject(obj, cls, field, o, steps.put);
}

// A container entry gives its name and its table-set count.
bool FillContainer(AdminCall& a, jobject o, const MDS_LST_CTN& e) {
  namespace f = jfld::MDSContainerList;
  constexpr int32_t c = jcls::MDSContainerList;
  return a.PutText(o, c, f::name, e.name, "JMR - LCTN Name Put") &&
         a.PutShort(o, c, f::cntTbl, e.tableSets, "JMR - LCTN cntTbl Put");
}

// A table entry's dsCode already has the category and type in its low byte, so it is passed
// unshifted.
bool FillTable(AdminCall& a, jobject o, const MDS_LST_TBL& e) {
  static constexpr RefSteps kSteps = {
      "JMR - LTBL TRef Schema Name Put", "JMR - LTBL TRef Table Name Put",
      "JMR - LTBL TRef Version Put",     "JMR - LTBL TRef DSCat Put",
      "JMR - LTBL TRef DSType Put",      "JMR - LTBL tblRef Put"};
  return PutTableRef(a, o, jcls::MDSTableList, jfld::MDSTableList::tblRef, e.schema, e.table,
                     e.version, e.dsCode, kSteps);
}

// Shifting dsWord right by 8 leaves the layout that PutTableRef splits. For example, dsWord 0x1203
// gives category 1, type 2 and dsVer 3.
bool FillTableSet(AdminCall& a, jobject o, const MDS_LST_CTS& e) {
  namespace f = jfld::MDSTableSetList;
  constexpr int32_t c = jcls::MDSTableSetList;
  static constexpr RefSteps kSteps = {
      "JMR - LCTS TableRef Schema Name Put", "JMR - LCTS TableRef Table Name Put",
      "JMR - LCTS TableRef Version Put",     "JMR - LCTS TableRef DSCat Put",
      "JMR - LCTS TableRef DSType Put",      "JMR - LCTS tblRef Put"};
  // The code word: category in bits 12-15, type in 8-11, the data-source
  // version in the low byte.
  return a.PutText(o, c, f::ctnName, e.container, "JMR - LCTS Container Name Put") &&
         PutTableRef(a, o, c, f::tblRef, e.schema, e.table, e.version, e.dsWord >> 8, kSteps) &&
         a.PutShort(o, c, f::dsVer, e.dsWord & 0xFF, "JMR - LCTS dsVer Put");
}

// The list block as an ArrayList of `elementClass` objects, each filled by
// `fill`; the block is freed on every path.
template <typename Entry, typename Fill>
jobject BuildList(AdminCall& a, MDS_LST_HDR* got, int32_t elementClass, Fill fill) {
  // The StoreBlock owns the block from here on, so each return below releases it, including the
  // immediate return on null.
  const StoreBlock<MDS_LST_HDR> list(got);
  if (list == nullptr) return nullptr;
  const auto count = static_cast<int32_t>(list->count);
  // The reservation is count plus 31, rounded down to a multiple of 16. So 10 entries reserve 32
  // local references and 0 entries reserve 16.
  if (!a.Room((count + 31) & ~0xF)) return nullptr;
  // An empty list still asks for capacity 1 and yields an empty ArrayList.
  LocalRef result(a.dsc(), a.New(jcls::ArrayList, static_cast<jint>(count > 0 ? count : 1)));
  if (result.get() == nullptr) return nullptr;
  // The add method id is looked up once, before the loop.
  const jmethodID add = JavaSection().ClassList[jcls::ArrayList]->Methods[jmth::ArrayList::add].MethodId;
  const auto* entries = static_cast<const Entry*>(list->entries);
  for (int32_t i = 0; i < count; ++i) {
    // Each element's local reference ends with its iteration, and from then on the ArrayList holds
    // the element.
    LocalRef element(a.dsc(), a.New(elementClass, a.instanceObject()));
    // A failed element ends the whole list: the partly filled ArrayList is dropped and null is
    // returned.
    if (element.get() == nullptr || !fill(a, element.get(), entries[i])) return nullptr;
    // The boolean that add returns is ignored; only a pending Java exception stops the loop.
    a.env()->CallBooleanMethod(result.get(), add, element.get());
    if (a.env()->ExceptionCheck()) return nullptr;
  }
  // The diagnostics are stored before the list is handed out, and a failure here drops the list
  // too.
  if (!a.call().StoreDiag()) return nullptr;
  return result.release();
}

// Only kSuccess counts as listed. Any other Outcome makes the caller free the block and return
// null.
template <typename StoreCall>
bool RunList(AdminCall& a, StoreCall&& store) {
  return a.Run(std::forward<StoreCall>(store)) == Outcome::kSuccess;
}

jobject ContainerList(JNIEnv* env, jclass cls, jint token) {
  AdminCall a(env, cls, kLctn, true);
  if (!a.Enter(token)) return nullptr;
  MDS_LST_HDR* got = nullptr;
  const auto list = a.Slot<PFN_AdmLstCtn>(MDS_CTL_SLOT_ADMLSTCTN);
  const bool listed = RunList(a, [&](MDS_FEEDBACK* fb) { return list(a.ctl(), &got, fb, 0); });
  if (!listed) {
    // BuildList, which would otherwise own got, is not reached, so got is freed here; it is still
    // null if the store set nothing.
    std::free(got);
    return nullptr;
  }
  return BuildList<MDS_LST_CTN>(a, got, jcls::MDSContainerList, &FillContainer);
}

jobject TableList(JNIEnv* env, jclass cls, jint token) {
  AdminCall a(env, cls, kLtbl, true);
  if (!a.Enter(token)) return nullptr;
  MDS_LST_HDR* got = nullptr;
  const auto list = a.Slot<PFN_AdmLstTbl>(MDS_CTL_SLOT_ADMLSTTBL);
  const bool listed = RunList(a, [&](MDS_FEEDBACK* fb) { return list(a.ctl(), &got, fb, 0); });
  if (!listed) {
    std::free(got);
    return nullptr;
  }
  return BuildList<MDS_LST_TBL>(a, got, jcls::MDSTableList, &FillTable);
}

jobject TableSetListOfTable(JNIEnv* env, jclass cls, jint token, jobject tblRef) {
  AdminCall a(env, cls, kLcts, true);
  if (!a.Enter(token)) return nullptr;
  MDS_EXT_TBLREF ref;
  // The Java table reference is converted first, and any code other than MDS_RET_OK ends the
  // native before the store is called.
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return nullptr;
  MDS_LST_HDR* got = nullptr;
  const auto list = a.Slot<PFN_AdmLstCtsTbl>(MDS_CTL_SLOT_ADMLSTCTSTBL);
  const bool listed =
      RunList(a, [&](MDS_FEEDBACK* fb) { return list(a.ctl(), &ref, &got, fb, 0); });
  if (!listed) {
    std::free(got);
    return nullptr;
  }
  return BuildList<MDS_LST_CTS>(a, got, jcls::MDSTableSetList, &FillTableSet);
}

jobject TableSetListOfContainer(JNIEnv* env, jclass cls, jint token, jstring ctnName) {
  AdminCall a(env, cls, kLcts, true);
  if (!a.Enter(token)) return nullptr;
  // The reference is zeroed so the name bytes past length stay zero.
  MDS_EXT_CTNREF ref{};
  int16_t length = 0;
  // A name the reference cannot hold is refused with the native's own text.
  const int32_t rc = a.dsc()->Slots.Spi_Jni_GetStringUtf(
      a.dsc(), ctnName, nullptr, reinterpret_cast<char*>(ref.name), -1, -1, &length,
      MDS_CTN_NAME_MAX);
  // Codes below 2 count as a successful read. MDS_RET_SPIJSECBAD gets the Java-security text, a
  // pending JNI exception is left as it is, and any other code gets the invalid-handle text.
  if (rc >= 2) {
    if (rc == MDS_RET_SPIJSECBAD) a.Refuse(kJavaSecInvalid);
    if (rc != MDS_RET_SPIJSECBAD && rc != MDS_RET_SPIJNIEXCP) a.Refuse(kLctsRefHdl);
    return nullptr;
  }
  // The byte count that the read stored becomes the name length the store sees.
  ref.nameLength = static_cast<uint16_t>(length);
  MDS_LST_HDR* got = nullptr;
  const auto list = a.Slot<PFN_AdmLstCtsCtn>(MDS_CTL_SLOT_ADMLSTCTSCTN);
  const bool listed =
      RunList(a, [&](MDS_FEEDBACK* fb) { return list(a.ctl(), &ref, &got, fb, 0); });
  if (!listed) {
    std::free(got);
    return nullptr;
  }
  return BuildList<MDS_LST_CTS>(a, got, jcls::MDSTableSetList, &FillTableSet);
}

}  // namespace

// Each entry runs its native inside GuardNative, with null as the result GuardNative falls back
// to.
jobject JNICALL LctnGetList(JNIEnv* env, jclass cls, jint insToken) {
  return GuardNative(env, jobject{nullptr}, [&] { return ContainerList(env, cls, insToken); });
}

jobject JNICALL LtblGetList(JNIEnv* env, jclass cls, jint insToken) {
  return GuardNative(env, jobject{nullptr}, [&] { return TableList(env, cls, insToken); });
}

jobject JNICALL LctsGetListTbl(JNIEnv* env, jclass cls, jint insToken, jobject tblRef) {
  return GuardNative(env, jobject{nullptr},
                     [&] { return TableSetListOfTable(env, cls, insToken, tblRef); });
}

jobject JNICALL LctsGetListCtn(JNIEnv* env, jclass cls, jint insToken, jstring ctnName) {
  return GuardNative(env, jobject{nullptr},
                     [&] { return TableSetListOfContainer(env, cls, insToken, ctnName); });
}

}  // namespace jmr

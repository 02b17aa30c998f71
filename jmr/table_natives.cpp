// MDSTable.create, drop and describe: AdmNewTatt and AdmCreTbl, AdmDrpTbl
// and AdmDscTbl on the instance's control handle. A create copies the
// MDSTable with its MDSTCol, MDSTableKey and MDSTableIndex objects into the
// store's table input and, once the store has settled the row layout,
// copies the settled values back into the same objects.
#include <algorithm>
#include <cstring>

#include "jmr/admin_call.h"
#include "jmr/admin_natives.h"
#include "jmr/admin_values.h"
#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/key_objects.h"
#include "jmr/table_ref.h"
#include "mds/admin/adm_table.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

namespace f = jfld::MDSTable;
namespace col = jfld::MDSTable_MDSTCol;
constexpr int32_t kTbl = jcls::MDSTable;
constexpr int32_t kCol = jcls::MDSTable_MDSTCol;

constexpr char kInvalidRefHdl[] = "JMR - MTBL Invalid RefHdl";
constexpr char kColSetInvalid[] = "JMR - MTBL colSet invalid";
constexpr char kTblIdxInvalid[] = "JMR - MTBL tblIdx invalid";

// The same state codes serve all three rows.
constexpr int32_t kStates[] = {MDS_RET_ADMACTSESADM, MDS_RET_ADMTBLINCRE, MDS_RET_SRV_NSUP};

// The three rows differ in four places. One is the operation. Another is the flag after kStates,
// false only for drop. The class id is negated for describe. The code after the flag is
// MDS_RET_ADMTBLINFND for describe and 0 for the others.
constexpr NativeRow kCreate = AdminRow(kInvalidRefHdl, kAreaTable, kJmrTable, kMadmCreate,
                                       kStates, true, 0, kTbl, f::mdsDiag);
constexpr NativeRow kDrop = AdminRow(kInvalidRefHdl, kAreaTable, kJmrTable, kMadmDrop, kStates,
                                     false, 0, kTbl, f::mdsDiag);
constexpr NativeRow kDescribe = AdminRow(kInvalidRefHdl, kAreaTable, -kJmrTable, kMadmDescribe,
                                         kStates, true, MDS_RET_ADMTBLINFND, kTbl, f::mdsDiag);

// Local references a create or describe may hold at once.
int32_t LocalRoom(int32_t columns, int32_t indexes) { return (columns + indexes + 32) & ~0xF; }

// The native type name without its trailing blanks and control characters.
void TrimmedTypeName(const char* name, std::size_t size, char* out) {
  // strnlen stops at size when there is no NUL, which is the case for the blank-padded dataType
  // field. out needs size + 1 bytes.
  std::size_t n = strnlen(name, size);
  while (n > 0 && static_cast<unsigned char>(name[n - 1]) <= ' ') --n;
  // Trailing blanks and control bytes are dropped: "CHAR" followed by 29 blanks becomes "CHAR".
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// One MDSTCol into its column record.
bool ReadColumn(AdminCall& a, jobject c, MDS_INP_TCOL* in) {
  // Fields are read in a fixed order, and the first failing read makes the column return false,
  // possibly leaving the record partly filled.
  int16_t length = 0;
  if (!a.GetText(nullptr, c, kCol, col::name, in->name, MDS_TBLREF_NAME_MAX, &length,
                 "JMR - TCOL Name invalid")) {
    return false;
  }
  // The length comes back as int16_t, and the record keeps it in one byte.
  in->nameLen = static_cast<uint8_t>(length);
  jshort seqNo = 0, decP = 0, decS = 0;
  jint lenValue = 0, options = 0;
  if (!a.GetShort(c, kCol, col::seqNo, &seqNo, "JMR - TCOL SeqNo invalid") ||
      !a.GetInt(c, kCol, col::lenValue, &lenValue, "JMR - TCOL Data length invalid") ||
      !a.GetInt(c, kCol, col::options, &options, "JMR - TCOL Options invalid")) {
    return false;
  }
  in->seqNo = seqNo;
  in->lenValue = lenValue;
  in->options = static_cast<uint32_t>(options);
  // The type name stays blank padded to its 33 bytes, without a NUL.
  char type[sizeof in->dataType + 1];
  // The name is read into a buffer with room for a NUL, because the record field has none. The
  // limit of sizeof dataType keeps length within the field.
  if (!a.GetText(nullptr, c, kCol, col::dataType, type, sizeof in->dataType, &length,
                 "JMR - TCOL Datatype Name invalid")) {
    return false;
  }
  // Blank-fills the field and then copies only length bytes, so a short name ends in blanks: "INT"
  // becomes INT followed by 30 blanks.
  std::memset(in->dataType, ' ', sizeof in->dataType);
  std::memcpy(in->dataType, type, static_cast<std::size_t>(length));
  if (!a.GetShort(c, kCol, col::decP, &decP, "JMR - TCOL Prec invalid") ||
      !a.GetShort(c, kCol, col::decS, &decS, "JMR - TCOL Scale invalid")) {
    return false;
  }
  in->decP = decP;
  in->decS = decS;
  // The limit is one byte short of the array, unlike the dataType read.
  if (!a.GetText(nullptr, c, kCol, col::charSet, in->charSet, sizeof in->charSet - 1, &length,
                 "JMR - TCOL CharSet Name invalid")) {
    return false;
  }
  in->charSetLen = static_cast<uint8_t>(length);
  if (!a.GetText(nullptr, c, kCol, col::collSet, in->collSet, sizeof in->collSet - 1, &length,
                 "JMR - TCOL CollSet Name invalid")) {
    return false;
  }
  in->collSetLen = static_cast<uint8_t>(length);
  return true;
}

// The settled values of one column record back into its MDSTCol.
bool WriteBackColumn(AdminCall& a, jobject c, const MDS_INP_TCOL& in) {
  // Trimmed so that the Java field gets the name without the record's blank padding.
  char type[sizeof in.dataType + 1];
  TrimmedTypeName(in.dataType, sizeof in.dataType, type);
  // Puts the values the store settled, and the && chain stops at the first failing put. Name and
  // seqNo are not written back; they came from the object.
  return a.PutInt(c, kCol, col::options, static_cast<jint>(in.options),
                  "JMR - TCOL Options Put") &&
         a.PutInt(c, kCol, col::lenValue, in.lenValue, "JMR - TCOL lenValue Put") &&
         a.PutShort(c, kCol, col::lenRow, in.lenRow, "JMR - TCOL rowLen Put") &&
         a.PutInt(c, kCol, col::offRel, in.offRel, "JMR - TCOL offRel Put") &&
         a.PutInt(c, kCol, col::offArp, in.offArp, "JMR - TCOL offArp Put") &&
         a.PutShort(c, kCol, col::adtCat, in.adtCat, "JMR - TCOL adtCat Put") &&
         a.PutShort(c, kCol, col::mdsAdt, in.mdsAdt, "JMR - TCOL mdsAdt Put") &&
         a.PutShort(c, kCol, col::ntvAdt, in.ntvAdt, "JMR - TCOL ntvAdt Put") &&
         a.PutShort(c, kCol, col::decP, in.decP, "JMR - TCOL DecP Put") &&
         a.PutShort(c, kCol, col::decS, in.decS, "JMR - TCOL DecS Put") &&
         a.PutShort(c, kCol, col::nullRelId, in.nullRelId, "JMR - TCOL nullRelId Put") &&
         a.PutInt(c, kCol, col::mapByte, in.mapByte, "JMR - TCOL mapByte Put") &&
         a.PutByte(c, kCol, col::mapBit, in.mapBit, "JMR - TCOL mapBit Put") &&
         a.PutShort(c, kCol, col::charSetId, in.charSetId, "JMR - TCOL charSetId Put") &&
         a.PutShort(c, kCol, col::collSetId, in.collSetId, "JMR - TCOL collSetId Put") &&
         a.PutText(c, kCol, col::dataType, type, "JMR - TCOL DType Put") &&
         a.PutShort(c, kCol, col::ntvRNum, in.ntvRNum, "JMR - TCOL ntvRNum Put");
}

// The eleven layout counts, in field order from extRowLen to cntMueCol.
struct LayoutCount {
  // Java field id of the count, with the step text for its put.
  int32_t field;
  const char* step;
};
// Entry i pairs with counts[i] in WriteBackTable and in Describe, so both arrays must list the
// same eleven values in this order.
constexpr LayoutCount kLayoutCounts[] = {
    {f::extRowLen, "JMR - MTBL extRowLen Put"},   {f::intRowLen, "JMR - MTBL intRowLen Put"},
    {f::nullVecLen, "JMR - MTBL nullVecLen Put"}, {f::cntNullCol, "JMR - MTBL cntNullCol Put"},
    {f::cntVaryCol, "JMR - MTBL cntVaryCol Put"}, {f::cntLobCol, "JMR - MTBL cntLobCol Put"},
    {f::cntLobEds, "JMR - MTBL cntLobEds Put"},   {f::cntVirtCol, "JMR - MTBL cntVirtCol Put"},
    {f::cntSpecCol, "JMR - MTBL cntSpecCol Put"}, {f::cntEvdCol, "JMR - MTBL cntEvdCol Put"},
    {f::cntMueCol, "JMR - MTBL cntMueCol Put"},
};
// A template, so Create's int16_t counts and Describe's uint16_t counts share one loop.
template <typename Count>
bool PutLayout(AdminCall& a, jobject t, const Count (&counts)[11]) {
  for (std::size_t i = 0; i < std::size(kLayoutCounts); ++i) {
    // Stops at the first failing put; the counts before it stay written.
    if (!a.PutShort(t, kTbl, kLayoutCounts[i].field, counts[i], kLayoutCounts[i].step)) {
      return false;
    }
  }
  return true;
}

// Copies the MDSTable into the table input: columns, key, indexes.
bool ReadTable(AdminCall& a, jobject self, const PackedTable& packed, MDS_INP_TATT* in) {
  // Reserves room for the local references of all column and index elements, plus headroom, before
  // any of them is fetched.
  if (!a.Room(LocalRoom(packed.columns, packed.indexes))) return false;
  LocalRef colSet(a.dsc());
  if (!a.GetObject(self, kTbl, f::colSet, colSet, kColSetInvalid)) return false;
  // A null colSet is refused.
  if (colSet.get() == nullptr) return a.Refuse(kJavaSecInvalid);
  const int32_t n = a.dsc()->Slots.Spi_Jni_GetArrayLength(a.dsc(),
                                                         static_cast<jarray>(colSet.get()));
  // The array must hold exactly the packed column count, which is also the count AdmNewTatt sized
  // the input's colSet for.
  if (n != packed.columns) return a.Refuse("JMR - TCOL Array size not equal ColCnt");
  for (int32_t i = 0; i < n; ++i) {
    LocalRef c(a.dsc(), a.dsc()->Slots.Spi_Jni_GetObjectArrayElement(
                            a.dsc(), static_cast<jobjectArray>(colSet.get()), i));
    if (!ReadColumn(a, c.get(), &in->colSet[i])) return false;
  }
  // The key object is read only when the packed flags ask for one; in that case the input was made
  // with MDS_NEWTATT_WITH_KEY.
  if (packed.withKey) {
    LocalRef key(a.dsc());
    if (!a.GetObject(self, kTbl, f::tblKey, key, "JMR - MTBL tblKey invalid") ||
        !ReadKey(a, key.get(), in->tblKey)) {
      return false;
    }
  }
  if (packed.indexes > 0) {
    LocalRef indexes(a.dsc());
    if (!a.GetObject(self, kTbl, f::tblIdx, indexes, kTblIdxInvalid)) return false;
    if (indexes.get() == nullptr) return a.Refuse(kJavaSecInvalid);
    // The index array may be longer than the packed count but not shorter, and only its first
    // packed.indexes elements are read.
    if (a.dsc()->Slots.Spi_Jni_GetArrayLength(a.dsc(), static_cast<jarray>(indexes.get())) <
        packed.indexes) {
      return a.Refuse("JMR - CntIdx greater than MTBL MIDX Array size");
    }
    for (int32_t i = 0; i < packed.indexes; ++i) {
      LocalRef x(a.dsc(), a.dsc()->Slots.Spi_Jni_GetObjectArrayElement(
                              a.dsc(), static_cast<jobjectArray>(indexes.get()), i));
      if (!ReadIndex(a, x.get(), &in->tblIdx[i])) return false;
    }
  }
  return true;
}

// The settled layout back into the MDSTable and its column, key and index
// objects.
bool WriteBackTable(AdminCall& a, jobject self, const MDS_INP_TATT& in) {
  // Same order as kLayoutCounts.
  const int16_t counts[11] = {in.extRowLen,  in.intRowLen,  in.nullVecLen, in.cntNullCol,
                              in.cntVaryCol, in.cntLobCol,  in.cntLobEds,  in.cntVirtCol,
                              in.cntSpecCol, in.cntEvdCol,  in.cntMueCol};
  // Writes the options first, then the layout counts, then the column, key and index objects.
  if (!a.PutInt(self, kTbl, f::options, static_cast<jint>(in.options), "JMR - MTBL options Put") ||
      !PutLayout(a, self, counts)) {
    return false;
  }
  LocalRef colSet(a.dsc());
  if (!a.GetObject(self, kTbl, f::colSet, colSet, "JMR - MTBL TCOL update")) return false;
  // Goes by the store's cntCol rather than the packed count, and refuses a null element.
  for (int32_t i = 0; i < in.cntCol; ++i) {
    LocalRef c(a.dsc(), a.dsc()->Slots.Spi_Jni_GetObjectArrayElement(
                            a.dsc(), static_cast<jobjectArray>(colSet.get()), i));
    if (c.get() == nullptr) return a.Refuse("JMR - MTBL TCOL update");
    if (!WriteBackColumn(a, c.get(), in.colSet[i])) return false;
  }
  // Key and indexes are written back only where the store's input has them.
  if (in.tblKey != nullptr) {
    LocalRef key(a.dsc());
    if (!a.GetObject(self, kTbl, f::tblKey, key, "JMR - MTBL tblKey update") ||
        !WriteBackKey(a, key.get(), *in.tblKey)) {
      return false;
    }
  }
  if (in.cntIdx > 0) {
    LocalRef indexes(a.dsc());
    if (!a.GetObject(self, kTbl, f::tblIdx, indexes, kTblIdxInvalid)) return false;
    for (int32_t i = 0; i < in.cntIdx; ++i) {
      LocalRef x(a.dsc(), a.dsc()->Slots.Spi_Jni_GetObjectArrayElement(
                              a.dsc(), static_cast<jobjectArray>(indexes.get()), i));
      if (!WriteBackIndex(a, x.get(), in.tblIdx[i])) return false;
    }
  }
  return true;
}

jshort Create(JNIEnv* env, jobject self, jint token, jobject tblRef, jint packedInt) {
  // Each failure returns 0; a successful create returns the new table's tId.
  AdminCall a(env, self, kCreate, false);
  if (!a.Enter(token)) return 0;
  const PackedTable packed = DecodePackedTable(packedInt);
  MDS_INP_TATT* made = nullptr;
  // AdmNewTatt allocates a table input sized for the packed column and index counts, with a key
  // slot when asked for one.
  const auto newTatt = a.Slot<PFN_AdmNewTatt>(MDS_CTL_SLOT_ADMNEWTATT);
  const Outcome allocated = a.Run([&](MDS_FEEDBACK* fb) {
    return newTatt(a.ctl(), packed.columns, packed.indexes, &made, fb,
                   packed.withKey ? MDS_NEWTATT_WITH_KEY : 0);
  });
  // The block is wrapped right after Run and before the outcome is checked, so a block that comes
  // back with a failing outcome is held as well.
  const StoreBlock<MDS_INP_TATT> in(made);
  // A failing Run and a null block both end the call.
  if (allocated != Outcome::kSuccess || in == nullptr) return 0;

  // Any return code other than MDS_RET_OK ends the create before the store is asked to make
  // anything.
  if (Jmr_TrefGet(a.call(), tblRef, &in->tblRef) != MDS_RET_OK) return 0;
  // The page size comes from the packed int, not from the object.
  in->pageSize = packed.pageSize;
  if (!ReadTable(a, self, packed, in.get())) return 0;

  const auto create = a.Slot<PFN_AdmCreTbl>(MDS_CTL_SLOT_ADMCRETBL);
  if (a.Run([&](MDS_FEEDBACK* fb) {
        // A layout-only create passes MDS_CRETBL_LAYOUT_ONLY; the settled values are written back
        // in either case.
        return create(a.ctl(), in.get(), fb, packed.layoutOnly ? MDS_CRETBL_LAYOUT_ONLY : 0);
      }) != Outcome::kSuccess) {
    return 0;
  }
  // A failure here leaves the table created: only a failed JNI store gets
  // here, and its exception says which step failed.
  if (!WriteBackTable(a, self, *in) || !a.call().StoreDiag()) return 0;
  // The tId the store put into the input during the create.
  return in->tId;
}

void Drop(JNIEnv* env, jobject self, jint token, jobject tblRef) {
  AdminCall a(env, self, kDrop, false);
  if (!a.Enter(token)) return;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return;
  const auto drop = a.Slot<PFN_AdmDrpTbl>(MDS_CTL_SLOT_ADMDRPTBL);
  // The diagnostic field is stored only after a successful drop.
  if (a.Run([&](MDS_FEEDBACK* fb) { return drop(a.ctl(), &ref, fb, 0); }) == Outcome::kSuccess) {
    a.call().StoreDiag();
  }
}

// One described column as a new MDSTCol at its index of colSet.
bool BuildColumn(AdminCall& a, jobject table, jobject colSet, const MDS_MTCOL& d, int32_t i) {
  // The new MDSTCol gets the table and a 1-based sequence number, so column 0 has seqNo 1.
  LocalRef c(a.dsc(), a.New(kCol, table, static_cast<jshort>(i + 1)));
  jobject o = c.get();
  if (o == nullptr) return false;
  // Stays empty when the store gives no native type name. At most 63 bytes are read, so the NUL
  // always fits.
  char type[64] = "";
  if (d.ntvName != nullptr) TrimmedTypeName(d.ntvName, sizeof type - 1, type);
  // Puts the described values in WriteBackColumn's order plus name and seqNo, then stores the
  // object in colSet at i. The chain stops at the first failure.
  return a.PutText(o, kCol, col::name, d.name, "JMR - TCOL name Put") &&
         a.PutInt(o, kCol, col::options, static_cast<jint>(d.options), "JMR - TCOL Options Put") &&
         a.PutInt(o, kCol, col::lenValue, static_cast<jint>(d.lenValue),
                  "JMR - TCOL lenValue Put") &&
         a.PutShort(o, kCol, col::seqNo, d.seqNo, "JMR - TCOL seqNo Put") &&
         a.PutShort(o, kCol, col::lenRow, d.lenRow, "JMR - TCOL rowLen Put") &&
         a.PutInt(o, kCol, col::offRel, d.offRel, "JMR - TCOL offRel Put") &&
         a.PutInt(o, kCol, col::offArp, d.offArp, "JMR - TCOL offArp Put") &&
         a.PutShort(o, kCol, col::adtCat, d.adtCat, "JMR - TCOL adtCat Put") &&
         a.PutShort(o, kCol, col::mdsAdt, d.mdsAdt, "JMR - TCOL mdsAdt Put") &&
         a.PutShort(o, kCol, col::ntvAdt, static_cast<int16_t>(d.ntvAdt),
                    "JMR - TCOL ntvAdt Put") &&
         a.PutShort(o, kCol, col::decP, static_cast<int16_t>(d.decP), "JMR - TCOL DecP Put") &&
         a.PutShort(o, kCol, col::decS, static_cast<int16_t>(d.decS), "JMR - TCOL DecS Put") &&
         a.PutShort(o, kCol, col::nullRelId, d.nullRelId, "JMR - TCOL nullRelId Put") &&
         a.PutInt(o, kCol, col::mapByte, d.mapByte, "JMR - TCOL mapByte Put") &&
         a.PutByte(o, kCol, col::mapBit, d.mapBit, "JMR - TCOL mapBit Put") &&
         a.PutShort(o, kCol, col::charSetId, d.charSetId, "JMR - TCOL charSetId Put") &&
         a.PutShort(o, kCol, col::collSetId, d.collSetId, "JMR - TCOL collSetId Put") &&
         a.PutText(o, kCol, col::dataType, type, "JMR - TCOL DType Put") &&
         a.PutShort(o, kCol, col::ntvRNum, d.ntvRNum, "JMR - TCOL ntvRNum Put") &&
         a.PutElement(colSet, i, c, kColSetInvalid);
}

jobject Describe(JNIEnv* env, jclass cls, jint token, jobject tblRef) {
  // A static native, so it is entered with the class rather than an object.
  AdminCall a(env, cls, kDescribe, true);
  if (!a.Enter(token)) return nullptr;
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(a.call(), tblRef, &ref) != MDS_RET_OK) return nullptr;
  MDS_MTBL* got = nullptr;
  const auto describe = a.Slot<PFN_AdmDscTbl>(MDS_CTL_SLOT_ADMDSCTBL);
  const Outcome outcome =
      a.Run([&](MDS_FEEDBACK* fb) { return describe(a.ctl(), &ref, &got, fb, 0); });
  const StoreBlock<MDS_MTBL> d(got);
  if (outcome != Outcome::kSuccess || d == nullptr) return nullptr;

  // The room for local references is sized on the described counts, before any object is made.
  if (!a.Room(LocalRoom(d->cntUsedCol, d->cntIdx))) return nullptr;
  // The MDSTable is made for the instance object, with the used-column count.
  LocalRef table(a.dsc(), a.New(kTbl, a.instanceObject(), static_cast<jshort>(d->cntUsedCol)));
  jobject t = table.get();
  if (t == nullptr) return nullptr;
  const uint16_t counts[11] = {d->extRowLen,  d->intRowLen, d->nullVecLen, d->cntNullCol,
                               d->cntVaryCol, d->cntLobCol, d->cntLobEds,  d->cntVirtCol,
                               d->cntSpecCol, d->cntEvdCol, d->cntMueCol};
  // The scalar fields come first, and the chain stops at the first failing put.
  if (!a.PutObject(t, kTbl, f::tblRef, tblRef, "JMR - MTBL tblRef Put") ||
      !a.PutTime(t, kTbl, f::createTime, d->createTime, "JMR - MTBL createTime Put") ||
      !a.PutInt(t, kTbl, f::options, static_cast<jint>(d->options), "JMR - MTBL options Put") ||
      !a.PutShort(t, kTbl, f::cntUsedCol, d->cntUsedCol, "JMR - MTBL cntUsedCol Put") ||
      !a.PutShort(t, kTbl, f::tId, d->tId, "JMR - MTBL tId Put") || !PutLayout(a, t, counts) ||
      !a.PutShort(t, kTbl, f::argAroCnt, d->argAroCnt, "JMR - MTBL argAroCnt Put") ||
      !a.PutShort(t, kTbl, f::ctsCnt, d->ctsCnt, "JMR - MTBL ctsCnt Put")) {
    return nullptr;
  }
  LocalRef colSet(a.dsc());
  // The colSet filled below is read back from the new MDSTable, not made here.
  if (!a.GetObject(t, kTbl, f::colSet, colSet, kColSetInvalid)) return nullptr;
  for (int32_t i = 0; i < d->cntUsedCol; ++i) {
    if (!BuildColumn(a, t, colSet.get(), d->columns[i], i)) return nullptr;
  }
  // The key is built only when the store reports packed key columns and also gives a key block.
  // Otherwise cntPkdCol and tblKey keep the values the new object has.
  if (d->cntPkdCol > 0 && d->key != nullptr) {
    if (!a.PutShort(t, kTbl, f::cntPkdCol, d->cntPkdCol, "JMR - MTBL cntPkdCol Put")) {
      return nullptr;
    }
    LocalRef key(a.dsc(), BuildKey(a, *d->key, tblRef));
    if (key.get() == nullptr ||
        !a.PutObject(t, kTbl, f::tblKey, key.get(), "JMR - MTBL tblKey Put")) {
      return nullptr;
    }
  }
  // Indexes follow the same rule: cntIdx is put, and each built index goes into the object's
  // tblIdx array at its position.
  if (d->cntIdx > 0 && d->indexes != nullptr) {
    LocalRef indexes(a.dsc());
    if (!a.PutShort(t, kTbl, f::cntIdx, d->cntIdx, "JMR - MTBL cntIdx Put") ||
        !a.GetObject(t, kTbl, f::tblIdx, indexes, kTblIdxInvalid)) {
      return nullptr;
    }
    for (int32_t i = 0; i < d->cntIdx; ++i) {
      LocalRef x(a.dsc(), BuildIndex(a, d->indexes[i], tblRef));
      if (x.get() == nullptr || !a.PutElement(indexes.get(), i, x, kTblIdxInvalid)) {
        return nullptr;
      }
    }
  }
  // For a describe the diagnostic field is cleared rather than stored.
  if (!a.ClearDiag(t, kTbl, f::mdsDiag)) return nullptr;
  // release hands the reference out as the native's result.
  return table.release();
}

}  // namespace

jshort JNICALL MtblCreate(JNIEnv* env, jobject self, jint insToken, jobject tblRef, jint packed) {
  // The 0 given here is the same value Create returns on each of its failures.
  return GuardNative(env, jshort{0}, [&] { return Create(env, self, insToken, tblRef, packed); });
}

void JNICALL MtblDrop(JNIEnv* env, jobject self, jint insToken, jobject tblRef) {
  GuardNative(env, [&] { Drop(env, self, insToken, tblRef); });
}

jobject JNICALL MtblDescribe(JNIEnv* env, jclass cls, jint insToken, jobject tblRef) {
  // The null given here is the same value Describe returns on each of its failures.
  return GuardNative(env, jobject{nullptr},
                     [&] { return Describe(env, cls, insToken, tblRef); });
}

}  // namespace jmr

/*
 * Moves primary keys and indexes between Java objects and the store's blocks. One path serves both
 * kinds through a KeyKind row, which supplies the Java class, the id field, the column limit and
 * the step texts. Read fills a key or index input from its Java object. WriteBack copies the
 * values the store settled into that same object, and Build makes a new Java object from a
 * description. Each helper stops at the first failed access and returns false or null.
 */
#include "jmr/key_objects.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace jmr {
namespace {

// Both classes list their fields alike up to the id field.
namespace k = jfld::MDSTableKey;
namespace x = jfld::MDSTableIndex;
// Read, WriteBack and Build address MDSTableIndex objects through the MDSTableKey field numbers.
// So each shared field must have the same number in both classes, and pId is paired with aId as
// the field that kind.idField selects. A reordered field list fails the build here instead of
// writing the wrong field.
static_assert(k::name == x::name && k::cntKey == x::cntKey && k::keySeq == x::keySeq &&
              k::tId == x::tId && k::rowLen == x::rowLen && k::pId == x::aId &&
              k::options == x::options && k::pageSize == x::pageSize &&
              k::aigAioCnt == x::aigAioCnt && k::createTime == x::createTime &&
              k::mdsDiag == x::mdsDiag && k::tblRef == x::tblRef);

// The store's fields of the inputs that both kinds share.
template <typename Input>
bool Read(AdminCall& a, jobject obj, const KeyKind& kind, Input* in) {
  int16_t length = 0;
  // GetText is given the buffer limit MDS_TBLREF_NAME_MAX and reports the stored length in length.
  // A failed read ends with the kind's nameInvalid text.
  if (!a.GetText(nullptr, obj, kind.cls, k::name, in->name, MDS_TBLREF_NAME_MAX, &length,
                 kind.nameInvalid)) {
    return false;
  }
  in->nameLen = static_cast<uint8_t>(length);
  jshort count = 0;
  if (!a.GetShort(obj, kind.cls, k::cntKey, &count, kind.keyColInvalid)) return false;
  // The range check must come before the array copy, because count becomes the number of shorts
  // copied into in->keySeq. A key takes 1 to MDS_TKEY_MAX_COLS, an index 1 to MDS_TIDX_MAX_COLS,
  // and 0 or a negative count is refused.
  if (count < 1 || count > kind.maxColumns) return a.Refuse(kind.keyColInvalid);
  in->cntKey = static_cast<uint8_t>(count);
  LocalRef seq(a.dsc());
  if (!a.GetObject(obj, kind.cls, k::keySeq, seq, kind.arrayInvalid)) return false;
  // Only the first count elements of the Java array are copied. A failed copy is reported through
  // Check with the kind's arrayCopyFail text.
  if (!a.Check(a.dsc()->Slots.Spi_Jni_GetShortArrayRegion(
                   a.dsc(), static_cast<jshortArray>(seq.get()), in->keySeq, 0, count),
               kind.arrayCopyFail)) {
    return false;
  }
  jint options = 0;
  if (!a.GetInt(obj, kind.cls, k::options, &options, kind.optionsInvalid)) return false;
  // The bits are kept as they are, so a Java value of -1 becomes 0xFFFFFFFF in the input.
  in->options = static_cast<uint32_t>(options);
  return true;
}

// Writes options, tId, rowLen and the id, in that order. The && chain stops at the first failed
// put and leaves later fields untouched. The id is a separate argument because the input types
// name it pId or aId.
template <typename Input>
bool WriteBack(AdminCall& a, jobject obj, const KeyKind& kind, const Input& in, int32_t id) {
  return a.PutInt(obj, kind.cls, k::options, static_cast<jint>(in.options), kind.optionsPut) &&
         a.PutShort(obj, kind.cls, k::tId, in.tId, kind.tIdPut) &&
         a.PutShort(obj, kind.cls, k::rowLen, in.rowLen, kind.rowLenPut) &&
         a.PutShort(obj, kind.cls, kind.idField, id, kind.idPut);
}

template <typename Description>
jobject Build(AdminCall& a, const KeyKind& kind, const Description& d, jobject tblRef,
              int32_t id) {
  // Two local references are held at once: the new object and its keySeq array.
  if (!a.Room(2)) return nullptr;
  // The constructor takes the column count, and its keySeq array is fetched back below and filled
  // in place.
  LocalRef obj(a.dsc(), a.New(kind.cls, a.instanceObject(), static_cast<jshort>(d.cntKey)));
  jobject o = obj.get();
  if (o == nullptr) return nullptr;
  if (!a.PutObject(o, kind.cls, k::tblRef, tblRef, kind.tblRefPut) ||
      !a.PutText(o, kind.cls, k::name, d.name, kind.namePut) ||
      !a.PutTime(o, kind.cls, k::createTime, d.createTime, kind.createTimePut) ||
      !a.PutInt(o, kind.cls, k::options, static_cast<jint>(d.options), kind.optionsPut) ||
      !a.PutShort(o, kind.cls, k::cntKey, d.cntKey, kind.cntKeyPut)) {
    return nullptr;
  }
  LocalRef seq(a.dsc());
  if (!a.GetObject(o, kind.cls, k::keySeq, seq, kind.describeArrayInvalid)) return nullptr;
  jshort numbers[MDS_TKEY_MAX_COLS];
  // The count is capped by the description's keySeq capacity, so a cntKey beyond that array copies
  // only as many numbers as the array holds.
  const int count = std::min<int>(d.cntKey, std::size(d.keySeq));
  std::copy_n(d.keySeq, count, numbers);
  if (!a.Check(a.dsc()->Slots.Spi_Jni_SetShortArrayRegion(
                   a.dsc(), static_cast<jshortArray>(seq.get()), numbers, 0, count),
               kind.arrayCopyFail) ||
      !a.PutShort(o, kind.cls, k::tId, d.tId, kind.tIdPut) ||
      !a.PutShort(o, kind.cls, k::rowLen, d.rowLen, kind.rowLenPut) ||
      !a.PutShort(o, kind.cls, kind.idField, id, kind.idPut) ||
      !a.PutInt(o, kind.cls, k::pageSize, static_cast<jint>(d.pageSize), kind.pageSizePut) ||
      !a.PutShort(o, kind.cls, k::aigAioCnt, d.aigAioCnt, kind.aigAioCntPut) ||
      !a.ClearDiag(o, kind.cls, k::mdsDiag)) {
    return nullptr;
  }
  // release hands the local reference to the caller instead of dropping it when obj leaves scope.
  return obj.release();
}

}  // namespace

// Primary keys: MDSTableKey, with pId as the id field and at most MDS_TKEY_MAX_COLS columns.
const KeyKind kPrimaryKeyKind = {
    .cls = jcls::MDSTableKey,
    .idField = k::pId,
    .maxColumns = MDS_TKEY_MAX_COLS,
    .nameInvalid = "JMR - MKEY Name invalid",
    .keyColInvalid = "JMR - MKEY KeyCol invalid",
    .arrayInvalid = "JMR - MKEY Column Array invalid",
    .arrayCopyFail = "JMR - MKEY Column Array Copy fail",
    .optionsInvalid = "JMR - MKEY Options invalid",
    .describeArrayInvalid = "JMR - Key Column Array invalid",
    .tblRefPut = "JMR - MKEY TblRef Put",
    .namePut = "JMR - MKEY name Put",
    .createTimePut = "JMR - MKEY createTime Put",
    .cntKeyPut = "JMR - MKEY cntKey Put",
    .aigAioCntPut = "JMR - MKEY aigAioCnt Put",
    .pageSizePut = "JMR - MKEY pageSize Put",
    .optionsPut = "JMR - MKEY Options Put",
    .tIdPut = "JMR - MKEY tId Put",
    .rowLenPut = "JMR - MKEY rowLen Put",
    .idPut = "JMR - MKEY pId Put",
};

// Indexes: MDSTableIndex, with aId as the id field and at most MDS_TIDX_MAX_COLS columns.
const KeyKind kIndexKind = {
    .cls = jcls::MDSTableIndex,
    .idField = x::aId,
    .maxColumns = MDS_TIDX_MAX_COLS,
    .nameInvalid = "JMR - MIDX Name invalid",
    .keyColInvalid = "JMR - MIDX KeyCol invalid",
    .arrayInvalid = "JMR - MIDX Column Array invalid",
    .arrayCopyFail = "JMR - MIDX Column Array Copy fail",
    .optionsInvalid = "JMR - MIDX Options invalid",
    .describeArrayInvalid = "JMR - MIDX Column Array invalid",
    .tblRefPut = "JMR - MIDX TblRef Put",
    .namePut = "JMR - MIDX name Put",
    .createTimePut = "JMR - MIDX createTime Put",
    .cntKeyPut = "JMR - MIDX cntKey Put",
    .aigAioCntPut = "JMR - MIDX aigAioCnt Put",
    .pageSizePut = "JMR - MIDX pageSize Put",
    .optionsPut = "JMR - MIDX Options Put",
    .tIdPut = "JMR - MIDX tId Put",
    .rowLenPut = "JMR - MIDX rowLen Put",
    .idPut = "JMR - MIDX aId Put",
};

bool ReadKey(AdminCall& a, jobject obj, MDS_INP_TKEY* in) {
  return Read(a, obj, kPrimaryKeyKind, in);
}
bool ReadIndex(AdminCall& a, jobject obj, MDS_INP_TIDX* in) { return Read(a, obj, kIndexKind, in); }

bool WriteBackKey(AdminCall& a, jobject obj, const MDS_INP_TKEY& in) {
  return WriteBack(a, obj, kPrimaryKeyKind, in, in.pId);
}
bool WriteBackIndex(AdminCall& a, jobject obj, const MDS_INP_TIDX& in) {
  return WriteBack(a, obj, kIndexKind, in, in.aId);
}

// A described key's part id is 0: the store keeps one primary key per table.
jobject BuildKey(AdminCall& a, const MDS_MTKEY& key, jobject tblRef) {
  return Build(a, kPrimaryKeyKind, key, tblRef, 0);
}
jobject BuildIndex(AdminCall& a, const MDS_MTIDX& index, jobject tblRef) {
  // An index keeps the aId of its description, unlike a key's fixed 0.
  return Build(a, kIndexKind, index, tblRef, index.aId);
}

}  // namespace jmr

#include "jmr/testing/row_table_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "jmr/bridge_state.h"
#include "jmr/decimal_text.h"
#include "jmr/shared/bridge_blocks.h"
#include "mds/convert/img_cvt.h"
#include "jmr/testing/thread_cpu.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/feedback.h"
#include "spi/icu_records.h"
#include "spi/row_table.h"
#include "spi/token.h"

namespace jmr::testing {
namespace {

JMR_RTBL_DSC* RowTable(jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_RTBL, &element,
                                 &fb, 0) != 0) {
    return nullptr;
  }
  auto* rt = reinterpret_cast<JMR_RTBL_DSC*>(element->User);
  return rt != nullptr && rt->idWord == JMR_RTBL_DSC_FMTID ? rt : nullptr;
}

template <typename T>
jlongArray Longs(JNIEnv* env, const std::vector<T>& values) {
  jlongArray out = env->NewLongArray(static_cast<jsize>(values.size()));
  std::vector<jlong> v(values.begin(), values.end());
  if (out != nullptr) env->SetLongArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
  return out;
}

jstring Text(JNIEnv* env, const char* text, std::size_t length) {
  if (text == nullptr) return nullptr;
  return env->NewStringUTF(std::string(text, length).c_str());
}

// Per column: seqNo, valOff, adtCat, mdsAdt, ntvAdt, decP, decS, options,
// mapBit, ntvRNum, valLen, null byte's offset in the row buffer (-1: none).
jlongArray JNICALL Columns(JNIEnv* env, jclass, jint token) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || rt->storeTable == nullptr) return nullptr;
  const MDS_RRS_TBL* t = rt->storeTable;
  std::vector<int64_t> v;
  for (int i = 0; i < t->vcolCnt; ++i) {
    const MDS_RRS_COL& c = t->vcolSet[i];
    const bool inRow = c.nullByte != nullptr && c.nullByte >= t->pRowBuf &&
                       c.nullByte < t->pRowBuf + t->rowLen;
    v.insert(v.end(), {c.seqNo, c.valOff, c.adtCat, c.mdsAdt, c.ntvAdt, c.decP, c.decS,
                       static_cast<int64_t>(c.options), c.mapBit, c.ntvRNum, c.valLen,
                       inRow ? c.nullByte - t->pRowBuf : -1});
  }
  return Longs(env, v);
}

// {flags, prepState, drvFlags, srcOper, tarOper, qryRowLimit, stmRowLimit,
// sourceKind, targetKind, rowLen, lobCount, row-present, row-absent, LOB
// reset and LOB refresh callbacks set (1), presenceTime, javaTimeTotal,
// usageFlags, LOB blocks set (1), type, usage or alias object kept (1)}.
jlongArray JNICALL State(JNIEnv* env, jclass, jint token) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || rt->storeTable == nullptr) return nullptr;
  const MDS_RRS_TBL* t = rt->storeTable;
  const std::vector<int64_t> v = {t->flags,
                                  t->prepState,
                                  t->drvFlags,
                                  t->srcOper,
                                  t->tarOper,
                                  t->qryRowLimit,
                                  t->stmRowLimit,
                                  rt->sourceKind,
                                  rt->targetKind,
                                  t->rowLen,
                                  rt->lobCount,
                                  rt->rowPresentCb != nullptr,
                                  rt->rowAbsentCb != nullptr,
                                  rt->lobResetCb != nullptr,
                                  rt->lobRefreshCb != nullptr,
                                  rt->presenceTime,
                                  rt->javaTimeTotal,
                                  rt->usageFlags,
                                  rt->lobBlocks != nullptr,
                                  rt->type,
                                  rt->usageObject != nullptr || rt->aliasObject != nullptr};
  return Longs(env, v);
}

jint JNICALL RowByte(JNIEnv*, jclass, jint token, jint offset) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || rt->storeTable == nullptr) return -1;
  return rt->storeTable->pRowBuf[offset];
}

void JNICALL SetRowByte(JNIEnv*, jclass, jint token, jint offset, jint value) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt != nullptr && rt->storeTable != nullptr) {
    rt->storeTable->pRowBuf[offset] = static_cast<uint8_t>(value);
  }
}

// A byte of a LOB's exchange buffer: list 1 read, 2 update; -1 when none.
jint JNICALL LobByte(JNIEnv*, jclass, jint token, jint lobIndex, jint list, jint offset) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || lobIndex >= rt->lobCount) return -1;
  const JMR_LOB_DSC& lob = rt->lobBlocks[lobIndex];
  const MDS_STBL_LOBL* l = list == 1 ? lob.lobRead : lob.lobUpd;
  return l != nullptr ? l->exchange[offset] : -1;
}

// A LOB column's slot: {which list it resolves to (1 read, 2 update, 0 an
// empty slot, -1 anything else), the slot's token, whether the column's
// second-list option is set, and whether the row buffer holds the address
// of either list or of either exchange buffer anywhere}.
jintArray LobSlot(JNIEnv* env, jclass, jint token, jint lobIndex) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || lobIndex >= rt->lobCount) return nullptr;
  const JMR_LOB_DSC& lob = rt->lobBlocks[lobIndex];
  const MDS_RRS_COL& c = *lob.column;
  MDS_STBL_LOBL* resolved = nullptr;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const SPI_TOKEN slotToken = mds::rowtable::LobSlotToken(c.value);
  jint which = 0;
  if (slotToken != 0) {
    which = -1;
    if (mds::rowtable::GetLobSlot(BoundVector(), c.value, &resolved, &fb) == 0) {
      if (resolved != nullptr && resolved == lob.lobRead) which = 1;
      if (resolved != nullptr && resolved == lob.lobUpd) which = 2;
    }
  }
  jint addressFound = 0;
  const MDS_RRS_TBL* table = rt->storeTable;
  for (const void* p : {static_cast<const void*>(lob.lobRead), static_cast<const void*>(lob.lobUpd),
                        lob.lobRead != nullptr ? static_cast<const void*>(lob.lobRead->exchange) : nullptr,
                        lob.lobUpd != nullptr ? static_cast<const void*>(lob.lobUpd->exchange) : nullptr}) {
    if (p == nullptr) continue;
    for (uint32_t at = 0; at + sizeof p <= table->rowLen; ++at) {
      if (std::memcmp(table->pRowBuf + at, &p, sizeof p) == 0) addressFound = 1;
    }
  }
  const jint out[] = {which, static_cast<jint>(slotToken),
                      (c.options & MDS_COLOPT_LOB_SECOND) != 0 ? 1 : 0, addressFound};
  jintArray array = env->NewIntArray(4);
  if (array != nullptr) env->SetIntArrayRegion(array, 0, 4, out);
  return array;
}

// What a fetch leaves for a LOB column: its null bit, the read list's
// lengths, and the second-list option set.
void JNICALL SetLob(JNIEnv*, jclass, jint token, jint lobIndex, jboolean isNull, jint length,
                    jint charLength) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || lobIndex >= rt->lobCount) return;
  JMR_LOB_DSC& lob = rt->lobBlocks[lobIndex];
  MDS_RRS_COL& c = *lob.column;
  if (c.nullByte != nullptr && (c.options & MDS_COLOPT_NULLABLE) != 0) {
    if (isNull) {
      *c.nullByte |= c.mapBit;
    } else {
      *c.nullByte &= static_cast<uint8_t>(~c.mapBit);
    }
  }
  lob.lobRead->length = static_cast<uint32_t>(length);
  lob.lobRead->charLength = static_cast<uint32_t>(charLength);
  c.options |= MDS_COLOPT_LOB_SECOND;
}

// Calls a callback of the block as a driver bridge does: 1 row present, 2
// row absent, 3 LOB refresh, 4 LOB reset. -1 when the block has none.
jint JNICALL Callback(JNIEnv*, jclass, jint token, jint which) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr) return -1;
  switch (which) {
    case 1: return rt->rowPresentCb != nullptr ? rt->rowPresentCb(rt) : -1;
    case 2: return rt->rowAbsentCb != nullptr ? rt->rowAbsentCb(rt) : -1;
    case 3: return rt->lobRefreshCb != nullptr ? rt->lobRefreshCb(rt, 0) : -1;
    case 4: return rt->lobResetCb != nullptr ? rt->lobResetCb(rt, 0) : -1;
    default: return -1;
  }
}

// Sets the store row table's prepare state (a crafted table's halves).
void JNICALL SetPrepState(JNIEnv*, jclass, jint token, jint state) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt != nullptr && rt->storeTable != nullptr) {
    rt->storeTable->prepState = static_cast<uint32_t>(state);
  }
}

// Moves the presence time back by `millis`, as if the row had stayed in
// Java that long.
void JNICALL AgePresence(JNIEnv*, jclass, jint token, jint millis) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt != nullptr && rt->presenceTime != 0) rt->presenceTime -= static_cast<uint32_t>(millis);
}

// Identity name `index` of the block, as MDSRTbl.updateVColStr keeps it.
void JNICALL SetIdentity(JNIEnv* env, jclass, jint token, jint index, jint column, jstring text) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || index < 0 || index > 3) return;
  const char* utf = env->GetStringUTFChars(text, nullptr);
  const std::size_t n = std::strlen(utf);
  JMR_IDENTITY_NAME& name = rt->identityNames[index];
  std::free(name.text);
  name.text = static_cast<char*>(std::calloc(n + 2, 1));
  std::memcpy(name.text, utf, n);
  name.length = static_cast<int16_t>(n);
  name.column = static_cast<int16_t>(column);
  env->ReleaseStringUTFChars(text, utf);
  if (index + 1 > rt->identityCount) rt->identityCount = static_cast<int16_t>(index + 1);
}

// The identity names of the block, "column:length:text" each, and the
// count as the last element.
jobjectArray JNICALL IdentityNames(JNIEnv* env, jclass, jint token) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr) return nullptr;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(5, stringClass, nullptr);
  for (jsize i = 0; i <= 4; ++i) {
    std::string value;
    if (i < 4) {
      const JMR_IDENTITY_NAME& n = rt->identityNames[i];
      value = std::to_string(n.column) + ":" + std::to_string(n.length) + ":" +
              (n.text != nullptr ? std::string(n.text) : "");
    } else {
      value = std::to_string(rt->identityCount);
    }
    jstring s = env->NewStringUTF(value.c_str());
    env->SetObjectArrayElement(out, i, s);
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(stringClass);
  return out;
}

// Sets the store row table's driver flag word (national values in the
// table's character set).
void JNICALL SetDrvFlags(JNIEnv*, jclass, jint token, jint flags) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt != nullptr && rt->storeTable != nullptr) {
    rt->storeTable->drvFlags = static_cast<uint32_t>(flags);
  }
}

// The prepare definition's texts: {source selection, target selection,
// definition's schema alias, table alias, the row table's external schema
// and table names, identity texts 1 to 4, flags, source and target buffer
// lengths}; null without a definition.
jobjectArray JNICALL Pdef(JNIEnv* env, jclass, jint token) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || rt->storeTable == nullptr || rt->storeTable->pPdef == nullptr) {
    return nullptr;
  }
  const MDS_RRS_TBL* t = rt->storeTable;
  const MDS_RRS_PDEF* p = t->pPdef;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(13, stringClass, nullptr);
  jstring values[13] = {
      Text(env, p->pSrcSel, p->pSrcSel != nullptr ? static_cast<std::size_t>(p->srcSelLen) : 0),
      Text(env, p->pTarSel, p->pTarSel != nullptr ? static_cast<std::size_t>(p->tarSelLen) : 0),
      Text(env, p->aliasSchema, p->aliasSchemaLen),
      Text(env, p->aliasTable, p->aliasTableLen),
      Text(env, t->pAliasSchema, t->aliasSchemaLen),
      Text(env, t->pAliasTable, t->aliasTableLen),
      Text(env, p->idTexts[0].text, p->idTexts[0].len),
      Text(env, p->idTexts[1].text, p->idTexts[1].len),
      Text(env, p->idTexts[2].text, p->idTexts[2].len),
      Text(env, p->idTexts[3].text, p->idTexts[3].len),
      env->NewStringUTF(std::to_string(p->flags).c_str()),
      env->NewStringUTF(std::to_string(p->srcDynLen).c_str()),
      env->NewStringUTF(std::to_string(p->tarDynLen).c_str())};
  for (jsize i = 0; i < 13; ++i) {
    env->SetObjectArrayElement(out, i, values[i]);
    if (values[i] != nullptr) env->DeleteLocalRef(values[i]);
  }
  env->DeleteLocalRef(stringClass);
  return out;
}

// Each column's alias name.
jobjectArray JNICALL ColumnAliases(JNIEnv* env, jclass, jint token) {
  JMR_RTBL_DSC* rt = RowTable(token);
  if (rt == nullptr || rt->storeTable == nullptr) return nullptr;
  const MDS_RRS_TBL* t = rt->storeTable;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(t->vcolCnt, stringClass, nullptr);
  for (int i = 0; i < t->vcolCnt; ++i) {
    const MDS_RRS_COL& c = t->vcolSet[i];
    // Without the alias option, "=" and what the alias points at (the
    // column's name once the store pointed it back).
    const std::string alias = c.aliasName != nullptr ? std::string(c.aliasName, c.aliasLen) : "";
    jstring s = env->NewStringUTF(
        ((c.options & MDS_COLOPT_ALIAS) != 0 ? alias : "=" + alias).c_str());
    env->SetObjectArrayElement(out, i, s);
    if (s != nullptr) env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(stringClass);
  return out;
}

MDS_CTL_HDL* Ctl(jint insToken) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(insToken), SPI_TOKCLS_MINS, &element,
                                 &fb, 0) != 0) {
    return nullptr;
  }
  auto* ins = reinterpret_cast<JMR_INS_HDL*>(element->User);
  return ins != nullptr ? ins->ctlHdl : nullptr;
}

template <typename Fn>
Fn Slot(MDS_CTL_HDL* ctl, int position) {
  return reinterpret_cast<Fn>(ctl->slots[position]);
}

MDS_EXT_TBLREF Ref(JNIEnv* env, jstring schema, jstring table) {
  MDS_EXT_TBLREF ref{};
  const char* s = env->GetStringUTFChars(schema, nullptr);
  const char* t = env->GetStringUTFChars(table, nullptr);
  ref.schemaLen = static_cast<uint8_t>(std::strlen(s));
  std::memcpy(ref.schema, s, ref.schemaLen);
  ref.tableLen = static_cast<uint8_t>(std::strlen(t));
  std::memcpy(ref.table, t, ref.tableLen);
  ref.version = 1;
  ref.dsCode = 0 << 4 | 1;  // the managed store's own data source
  env->ReleaseStringUTFChars(schema, s);
  env->ReleaseStringUTFChars(table, t);
  return ref;
}

// The benchmark's C++ side, on the instance's store handle, schema.table in
// UTF-8: without `adapt`, n generates each released at once, all timed;
// with `adapt`, n generated row tables each prepared on both sides (an
// external source read and an external target insert), only the prepares
// timed, then released. The calling thread's processor nanoseconds of what
// was timed, or -1 when a call failed.
jlong JNICALL StoreRowTableRounds(JNIEnv* env, jclass, jint insToken, jstring schema,
                                  jstring table, jint n, jboolean adapt) {
  MDS_CTL_HDL* ctl = Ctl(insToken);
  if (ctl == nullptr) return -1;
  const MDS_EXT_TBLREF ref = Ref(env, schema, table);
  MDS_EXT_CHRREF cs{};
  cs.length = 5;
  std::memcpy(cs.name, "UTF-8", 5);
  const auto gen = Slot<PFN_AdmGenRtb>(ctl, MDS_CTL_SLOT_ADMGENRTB);
  const auto rel = Slot<PFN_Mds_RrsRelease>(ctl, MDS_CTL_SLOT_RRSRELEASE);
  const auto pdefAcquire = Slot<PFN_Mds_RrsPdefAcquire>(ctl, MDS_CTL_SLOT_RRSPDEFACQUIRE);
  const auto prepare = Slot<PFN_Mds_RrsPrepare>(ctl, MDS_CTL_SLOT_RRSPREPARE);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  if (!adapt) {
    const int64_t start = ThreadCpuNanos();
    for (jint i = 0; i < n; ++i) {
      MDS_RRS_TBL* t = nullptr;
      if (gen(ctl, &ref, &cs, &t, &fb, 0) >= 2 || rel(ctl, t, &fb, 0) >= 2) return -1;
    }
    return ThreadCpuNanos() - start;
  }
  std::vector<MDS_RRS_TBL*> tables(static_cast<std::size_t>(n), nullptr);
  bool failed = false;
  for (MDS_RRS_TBL*& t : tables) failed = failed || gen(ctl, &ref, &cs, &t, &fb, 0) >= 2;
  const int64_t start = ThreadCpuNanos();
  const uint32_t option = MDS_RRS_OPT_SOURCE | MDS_RRS_OPT_TARGET;
  for (MDS_RRS_TBL* t : tables) {
    MDS_RRS_PDEF* p = nullptr;
    if (failed || t == nullptr || pdefAcquire(ctl, t, 0, 0, &p, &fb, option) >= 2) {
      failed = true;
      break;
    }
    p->flags |= option | MDS_PDEF_EXT_SOURCE | MDS_PDEF_EXT_TARGET;
    p->srcOperWord = 10;
    p->tarOperWord = MDS_RRS_OPER_INSERT;
    failed = prepare(ctl, t, &fb, option) >= 2;
    if (failed) break;
  }
  const int64_t took = ThreadCpuNanos() - start;
  for (MDS_RRS_TBL* t : tables) {
    if (t != nullptr) rel(ctl, t, &fb, 0);
  }
  return failed ? -1 : took;
}

// The value benchmark's C++ side on row table `rtToken` of the value
// benchmark's table (ID, two VARCHAR(40), NCHAR(20), PACKED DECIMAL(12,2),
// BIGINT, DATE, TIMESTAMP, an interval day to fraction, INTEGER): n rows,
// each value written into the row and read back with the conversions the
// accessors make (ICU for the texts, units for the national value,
// Mds_ImgCvt with the same host images for the rest). Thread processor
// nanoseconds, or -1 when a call failed.
jlong JNICALL StoreValueRounds(JNIEnv*, jclass, jint rtToken, jint n) {
  JMR_RTBL_DSC* rt = RowTable(rtToken);
  if (rt == nullptr || rt->storeTable == nullptr || rt->instance->ctlHdl == nullptr) return -1;
  MDS_RRS_TBL* t = rt->storeTable;
  MDS_CTL_HDL* ctl = rt->instance->ctlHdl;
  MDS_SPI_DSC* dsc = BoundVector();
  const auto cvt = Slot<PFN_Mds_ImgCvt>(ctl, MDS_CTL_SLOT_IMGCVT);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const auto convert = [&](int16_t action, int col, uint8_t adt, void* image, uint16_t len) {
    MDS_IMG_CVTDESC req{};
    req.FmtId = MDS_IMG_CVTDESC_FMTID;
    if (action == 3) {
      req.IModeId = 1;
      req.InpValue = t;
      req.InpColumn = &t->vcolSet[col];
      req.OModeId = 2;
      req.OutValue = image;
      req.OutCat = MDS_CAT_HOST;
      req.OutAdt = adt;
    } else {
      req.IModeId = 2;
      req.InpValue = image;
      req.InpLen = len;
      req.InpCat = MDS_CAT_HOST;
      req.InpAdt = adt;
      req.OModeId = 1;
      req.OutValue = t;
      req.OutColumn = &t->vcolSet[col];
    }
    return cvt(ctl, action, &req, &fb, 0) < 2;
  };
  MDS_SPI_ICVT* converter = nullptr;
  if (dsc->Slots.Spi_Icu_OpenConverter(dsc, t->pCharSet, &converter, &fb, 0) >= 2) return -1;
  const std::u16string text = u"value text of row 0123456789";
  std::u16string back(64, u'\0');
  const auto textRoundTrip = [&](int col) {
    MDS_RRS_COL& c = t->vcolSet[col];
    MDS_SPI_ICPC r{};
    r.FMTID = 0x065D0894;
    r.pToCvtr = converter;
    r.pSource = reinterpret_cast<const char*>(text.data());
    r.SourceLen = static_cast<int32_t>(text.size());
    r.pSourceLimit = r.pSource + text.size() * 2;
    r.pTarget = reinterpret_cast<char*>(c.value + 2);
    r.TargetCap = c.valLen;
    r.pTargetLimit = r.pTarget + c.valLen;
    std::memset(c.value + 2, 0, c.valLen);
    if (dsc->Slots.Spi_Icu_Ut16ToMbds(dsc, &r, &fb) >= 2) return false;
    const auto length = static_cast<uint16_t>(r.ResultLen);
    std::memcpy(c.value, &length, 2);
    MDS_SPI_ICPC b{};
    b.FMTID = 0x065D0894;
    b.pFromCvtr = converter;
    b.pSource = reinterpret_cast<const char*>(c.value + 2);
    b.SourceLen = length;
    b.pSourceLimit = b.pSource + length;
    b.pTarget = reinterpret_cast<char*>(back.data());
    b.TargetCap = static_cast<int32_t>(back.size());
    b.pTargetLimit = b.pTarget + back.size() * 2;
    return dsc->Slots.Spi_Icu_MbdsToUt16(dsc, &b, &fb) < 2;
  };
  bool ok = true;
  const int64_t start = ThreadCpuNanos();
  for (jint i = 0; i < n && ok; ++i) {
    std::memcpy(t->vcolSet[0].value, &i, 4);
    ok = textRoundTrip(1) && textRoundTrip(2);
    MDS_RRS_COL& nc = t->vcolSet[3];
    std::memcpy(nc.value, text.data(), std::min<std::size_t>(nc.valLen, text.size() * 2));
    std::memcpy(back.data(), nc.value, nc.valLen);
    MDS_HOST_DECTEXT dec;
    MDS_HOST_DECIMAL mag;
    jmr::BuildDecimalText("123456789", 9, 2, false, 12, 2, &dec);
    ok = ok && convert(4, 4, MDS_ADT_HOST_DECTEXT, &dec, dec.textLength) &&
         convert(3, 4, MDS_ADT_HOST_DECIMAL, &mag, 0);
    jmr::BuildIntegerText("9876543210", 10, true, &dec);
    ok = ok && convert(4, 5, MDS_ADT_HOST_INTTEXT, &dec, dec.textLength) &&
         convert(3, 5, MDS_ADT_HOST_UINT64, &mag, 0);
    MDS_HOST_TIMESTAMP ts{};
    ts.year = 2024;
    ts.month = 2;
    ts.day = 29;
    ok = ok && convert(4, 6, MDS_ADT_HOST_DATE, &ts, 0) && convert(3, 6, MDS_ADT_HOST_DATE, &ts, 0);
    ts.hour = 13;
    ts.minute = 45;
    ts.second = 30;
    ok = ok && convert(4, 7, MDS_ADT_HOST_TIMESTAMP, &ts, 0) &&
         convert(3, 7, MDS_ADT_HOST_TIMESTAMP, &ts, 0);
    MDS_HOST_INTERVAL iv{};
    iv.days = 1;
    iv.hours = 2;
    iv.minutes = 3;
    iv.sign = 1;
    iv.bridgeArea[0] = static_cast<uint8_t>(t->vcolSet[8].decP);
    ok = ok && convert(4, 8, MDS_ADT_HOST_DT_INTERVAL, &iv, 0);
    std::memset(&iv, 0, sizeof iv);
    iv.bridgeArea[0] = static_cast<uint8_t>(t->vcolSet[8].decP);
    ok = ok && convert(3, 8, MDS_ADT_HOST_DT_INTERVAL, &iv, 0);
    std::memcpy(t->vcolSet[9].value, &i, 4);
  }
  const int64_t took = ThreadCpuNanos() - start;
  dsc->Slots.Spi_Icu_CloseConverter(dsc, converter, &fb, 0);
  return ok ? took : -1;
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterRowTableProbe(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("rtblColumns", "(I)[J", &Columns),
      Native("rtblState", "(I)[J", &State),
      Native("rtblRowByte", "(II)I", &RowByte),
      Native("rtblSetRowByte", "(III)V", &SetRowByte),
      Native("rtblLobByte", "(IIII)I", &LobByte),
      Native("rtblSetLob", "(IIZII)V", &SetLob),
      Native("rtblLobSlot", "(II)[I", &LobSlot),
      Native("rtblCallback", "(II)I", &Callback),
      Native("rtblAgePresence", "(II)V", &AgePresence),
      Native("rtblSetPrepState", "(II)V", &SetPrepState),
      Native("rtblSetIdentity", "(IIILjava/lang/String;)V", &SetIdentity),
      Native("rtblPdef", "(I)[Ljava/lang/String;", &Pdef),
      Native("storeValueRounds", "(II)J", &StoreValueRounds),
      Native("rtblIdentityNames", "(I)[Ljava/lang/String;", &IdentityNames),
      Native("rtblSetDrvFlags", "(II)V", &SetDrvFlags),
      Native("rtblColumnAliases", "(I)[Ljava/lang/String;", &ColumnAliases),
      Native("storeRowTableRounds", "(ILjava/lang/String;Ljava/lang/String;IZ)J",
             &StoreRowTableRounds),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

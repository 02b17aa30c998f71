#include "jmr/testing/parameter_row_probe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/global_refs.h"
#include "jmr/native_template.h"
#include "jmr/object_access.h"
#include "jmr/parameter_row_build.h"
#include "jmr/parameter_row_hook.h"
#include "jmr/parameter_row_shape.h"
#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "mds/convert/img_cvt.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/token.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace jmr::testing {
namespace {

// Shapes of a synthetic definition.
enum Shape : jint {
  kEveryColumn = 0,   // an element per column but LOB columns
  kNoElement = 1,     // no element, a 64-byte buffer
  kLongElement = 2,   // every column and a character element of 9,000 bytes
  kAdt56 = 3,         // every column, date-and-time elements of ADT 56
  kForeignId = 10,    // refused: the id word of a row table
  kTooMany = 11,      // refused: 1,025 elements
  kNoArray = 12,      // refused: elements without their array
  kNoBuffer = 13,     // refused: a length without its buffer
};

constexpr uint8_t kCatChar = 8;
constexpr uint8_t kCatDateTime = 5;
constexpr uint8_t kCatLob = 15;
constexpr uint16_t kLongBytes = 9000;
constexpr std::size_t kNameRoom = 16;

std::size_t Up8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// The elements of `t` for `shape`, as records to lay out.
std::vector<MDS_RRS_COL> ElementsOf(const MDS_RRS_TBL& t, jint shape) {
  std::vector<MDS_RRS_COL> out;
  if (shape == kNoElement) return out;
  for (uint16_t i = 0; i < t.vcolCnt; ++i) {
    const MDS_RRS_COL& c = t.vcolSet[i];
    if (c.adtCat == kCatLob) continue;
    MDS_RRS_COL e = c;
    if (shape == kAdt56 && e.adtCat == kCatDateTime) e.mdsAdt = 56;
    out.push_back(e);
  }
  if (shape == kLongElement) {
    for (const MDS_RRS_COL& c : out) {
      if (c.adtCat != kCatChar || (c.options & MDS_COLOPT_DOUBLED) != 0) continue;
      MDS_RRS_COL e = c;
      e.name = const_cast<char*>("LONG");
      e.options &= ~(MDS_COLOPT_NULLABLE | MDS_COLOPT_VARYING);
      e.valLen = kLongBytes;
      out.push_back(e);
      break;
    }
  }
  return out;
}

// One C-heap block: the header, the element records, their names, then
// the parameter buffer with the null vector at its start.
MDS_RRS_PARM* Synthetic(const MDS_RRS_TBL& t, jint shape) {
  std::vector<MDS_RRS_COL> elements = ElementsOf(t, shape);
  const std::size_t n = elements.size();
  uint16_t nullable = 0;
  for (const MDS_RRS_COL& e : elements) nullable += (e.options & MDS_COLOPT_NULLABLE) != 0;
  const std::size_t nullVecLen = Up8((nullable + 7) / 8);
  std::size_t bufLen = nullVecLen;
  for (const MDS_RRS_COL& e : elements) {
    bufLen = Up8(bufLen + ((e.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0) + e.valLen);
  }
  if (shape == kNoElement) bufLen = 64;
  const std::size_t head = Up8(sizeof(MDS_RRS_PARM) + n * sizeof(MDS_RRS_COL) + n * kNameRoom);
  auto* base = static_cast<uint8_t*>(std::calloc(1, head + bufLen));
  if (base == nullptr) return nullptr;
  auto* d = reinterpret_cast<MDS_RRS_PARM*>(base);
  d->FMTID = MDS_RRS_PARM_FMTID;
  d->flags = t.drvFlags & MDS_RRS_PARM_NATIONAL_CS;
  d->bufLen = static_cast<uint32_t>(bufLen);
  d->pMdsVector = t.pMdsVector;
  d->nullVecLen = static_cast<uint16_t>(nullVecLen);
  d->peleCnt = static_cast<uint16_t>(n);
  d->peleSet = reinterpret_cast<MDS_RRS_COL*>(base + sizeof(MDS_RRS_PARM));
  d->pBuf = base + head;
  d->pCharSet = t.pCharSet;
  char* names = reinterpret_cast<char*>(d->peleSet + n);
  std::size_t at = nullVecLen;
  uint16_t nullIndex = 0;
  for (std::size_t i = 0; i < n; ++i) {
    MDS_RRS_COL e = elements[i];
    char* name = names + i * kNameRoom;
    std::strncpy(name, e.name != nullptr ? e.name : "", kNameRoom - 1);
    e.name = name;
    e.aliasName = name;
    e.colIndex = static_cast<uint16_t>(i);
    e.keyPos = 0;
    e.pLobRead = nullptr;
    e.pLobUpd = nullptr;
    e.valOff = static_cast<uint16_t>(at);
    e.value = d->pBuf + at;
    e.nullByte = nullptr;
    e.mapBit = 0;
    if ((e.options & MDS_COLOPT_NULLABLE) != 0) {
      e.nullByte = d->pBuf + nullIndex / 8;
      e.mapBit = static_cast<uint8_t>(0x80 >> (nullIndex % 8));
      ++nullIndex;
      ++d->cntNullEle;
    }
    if ((e.options & MDS_COLOPT_VARYING) != 0) ++d->cntVaryEle;
    if ((e.options & MDS_COLOPT_SPECIAL) != 0) ++d->cntSpecEle;
    at = Up8(at + ((e.options & MDS_COLOPT_VARYING) != 0 ? 2 : 0) + e.valLen);
    d->peleSet[i] = e;
  }
  switch (shape) {
    case kForeignId: d->FMTID = MDS_RRS_TBL_GEN_FMTID; break;
    case kTooMany: d->peleCnt = kMaxParameterElements + 1; break;
    case kNoArray: d->peleSet = nullptr; break;
    case kNoBuffer: d->pBuf = nullptr; break;
    default: break;
  }
  return d;
}

template <typename Block>
Block* Resolve(jint token, int32_t tokClass, FMTID idWord) {
  MDS_SPI_DSC* dsc = BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, static_cast<SPI_TOKEN>(token), tokClass, &element, &fb,
                                 0) != 0) {
    return nullptr;
  }
  auto* block = reinterpret_cast<Block*>(element->User);
  return block != nullptr && block->idWord == idWord ? block : nullptr;
}
JMR_RPRM_DSC* ParameterRow(jint token) {
  return Resolve<JMR_RPRM_DSC>(token, SPI_TOKCLS_RPRM, JMR_RPRM_DSC_FMTID);
}
JMR_RTBL_DSC* RowTable(jint token) {
  return Resolve<JMR_RTBL_DSC>(token, SPI_TOKCLS_RTBL, JMR_RTBL_DSC_FMTID);
}

constexpr NativeRow kAttach = {.block = BlockKind::kRowTable,
                               .busy = Busy::kBlock,
                               .missingBlockText = "RTBL NtvDsc is NULL",
                               .area = kAreaRowTable,
                               .classId = kJmrRowTable,
                               .diagClass = jcls::MDSRTbl,
                               .diagField = jfld::MDSRTbl::mdsDiag};

// Types 1 and 2: the definition becomes the store row table's, and the
// parameter row is built as adapt builds it. Type 3: the block owns it, and
// the row table keeps the block as its source parameter row.
void JNICALL Attach(JNIEnv* env, jclass cls, jint rtToken, jint type, jint shape) {
  NativeCall call(env, cls, kAttach);
  if (!call.Enter(rtToken)) return;
  JMR_RTBL_DSC* rt = call.RowTable();
  MDS_RRS_TBL* t = rt->storeTable;
  MDS_RRS_PARM* d = t != nullptr ? Synthetic(*t, shape) : nullptr;
  if (d == nullptr) {
    call.Throw(jcls::IllegalStateException, "test: no definition made");
    return;
  }
  if (type == JMR_RPRM_SOURCE || type == JMR_RPRM_TARGET) {
    // A side that has a definition gets the new one in its place, as a
    // store that prepared the side again would give it.
    MDS_RRS_PARM*& slot = type == JMR_RPRM_SOURCE ? t->pSrcParm : t->pTarParm;
    std::free(slot);
    slot = d;
    BuildPreparedParameterRows(call, rt, {.source = type == JMR_RPRM_SOURCE,
                                          .target = type == JMR_RPRM_TARGET});
    return;
  }
  const bool refused = DefinitionRefusal(d) != nullptr;
  ObjectAccess a(call);
  jobject made = nullptr;
  JMR_RPRM_DSC* block = nullptr;
  if (Jmr_RprmAcquire(a, rt->instance, &made, rt, JMR_RPRM_OWNED, d, &block) >= 2) {
    if (refused) std::free(d);  // refused before a block took it
    return;
  }
  rt->srcParm = block;
  const jobject rowTable = LocalFromWeak(env, rt->object);
  a.PutObject(rowTable, jcls::MDSRTbl, jfld::MDSRTbl::iSParms, made, "test");
  env->DeleteLocalRef(rowTable);
  env->DeleteLocalRef(made);
}

// {type, bufLen, nullVecLen, element count, definition held (1), side in
// the row table (1 source, 2 target, 0 none), the definition's address},
// then per element {valOff, null byte from the buffer's start (-1 none),
// mapBit, options, valLen}.
jlongArray JNICALL Probe(JNIEnv* env, jclass, jint token) {
  JMR_RPRM_DSC* p = ParameterRow(token);
  if (p == nullptr) return nullptr;
  const MDS_RRS_PARM* d = p->definition;
  const JMR_RTBL_DSC* rt = p->rowTable;
  std::vector<jlong> v = {p->type,
                          d != nullptr ? d->bufLen : 0,
                          d != nullptr ? d->nullVecLen : 0,
                          d != nullptr ? d->peleCnt : 0,
                          d != nullptr,
                          rt->srcParm == p ? 1 : rt->tarParm == p ? 2 : 0,
                          static_cast<jlong>(reinterpret_cast<uintptr_t>(d))};
  for (uint16_t i = 0; d != nullptr && i < d->peleCnt; ++i) {
    const MDS_RRS_COL& e = d->peleSet[i];
    v.insert(v.end(), {e.valOff, e.nullByte != nullptr ? e.nullByte - d->pBuf : -1, e.mapBit,
                       static_cast<jlong>(e.options), e.valLen});
  }
  jlongArray out = env->NewLongArray(static_cast<jsize>(v.size()));
  if (out != nullptr) env->SetLongArrayRegion(out, 0, static_cast<jsize>(v.size()), v.data());
  return out;
}

jint JNICALL BufferByte(JNIEnv*, jclass, jint token, jint offset) {
  JMR_RPRM_DSC* p = ParameterRow(token);
  if (p == nullptr || p->definition == nullptr) return -1;
  return p->definition->pBuf[offset];
}

// Takes the definition away (the store still holds a type 1 or 2 one).
void JNICALL DropDefinition(JNIEnv*, jclass, jint token) {
  if (JMR_RPRM_DSC* p = ParameterRow(token)) p->definition = nullptr;
}

void JNICALL Pin(JNIEnv*, jclass, jint token, jint pins) {
  if (JMR_RPRM_DSC* p = ParameterRow(token)) p->pins = static_cast<uint32_t>(pins);
}

// {source, target} parameter-row blocks of the row table (1 when set), and
// its work areas {text bytes, UTF-16 units}.
jintArray JNICALL RowTableSides(JNIEnv* env, jclass, jint rtToken) {
  JMR_RTBL_DSC* rt = RowTable(rtToken);
  if (rt == nullptr) return nullptr;
  const jint v[] = {rt->srcParm != nullptr, rt->tarParm != nullptr,
                    rt->textWork != nullptr ? rt->textWorkBytes : 0,
                    rt->utf16Work != nullptr ? rt->utf16WorkUnits : 0};
  jintArray out = env->NewIntArray(4);
  if (out != nullptr) env->SetIntArrayRegion(out, 0, 4, v);
  return out;
}

// Holds the row table's busy word as a native on another thread would, or
// leaves it again; false when it could not be taken.
jboolean JNICALL Hold(JNIEnv*, jclass, jint rtToken, jboolean hold) {
  JMR_RTBL_DSC* rt = RowTable(rtToken);
  if (rt == nullptr) return JNI_FALSE;
  if (!hold) {
    Leave(&rt->busy);
    return JNI_TRUE;
  }
  return TryEnter(&rt->busy) ? JNI_TRUE : JNI_FALSE;
}

// The store's conversion seen from the bridge: while capturing, the
// instance's Mds_ImgCvt slot notes what the last request named as the
// column side's mode and owner, and what a text image held past its NUL,
// then converts as ever.
struct Captured {
  jint columnMode = 0;
  const void* owner = nullptr;
  jint pastNul = -1;  // 0 zero bytes, 1 "0" characters, 2 anything else, -1 no text image
};
Captured g_captured;
PFN_Mds_ImgCvt g_convert = nullptr;

int32_t CapturingConvert(MDS_CTL_HDL* hdl, int16_t action, MDS_IMG_CVTDESC* req,
                         MDS_FEEDBACK* fb, uint32_t reserved) {
  const bool toHost = req->OModeId == 2 || req->OModeId == 3;
  g_captured.columnMode = toHost ? req->IModeId : req->OModeId;
  g_captured.owner = toHost ? req->InpValue : req->OutValue;
  g_captured.pastNul = -1;
  if (!toHost && (req->InpAdt == MDS_ADT_HOST_DECTEXT || req->InpAdt == MDS_ADT_HOST_INTTEXT)) {
    const auto* image = static_cast<const MDS_HOST_DECTEXT*>(req->InpValue);
    bool zeros = true, digits = true;
    for (std::size_t i = image->textLength + 1u; i < sizeof image->text; ++i) {
      zeros = zeros && image->text[i] == 0;
      digits = digits && image->text[i] == '0';
    }
    g_captured.pastNul = zeros ? 0 : digits ? 1 : 2;
  }
  return g_convert(hdl, action, req, fb, reserved);
}

MDS_CTL_HDL* Ctl(jint insToken) {
  auto* ins = Resolve<JMR_INS_HDL>(insToken, SPI_TOKCLS_MINS, JMR_INS_HDL_FMTID);
  return ins != nullptr ? ins->ctlHdl : nullptr;
}

void JNICALL CaptureConversions(JNIEnv*, jclass, jint insToken, jboolean on) {
  MDS_CTL_HDL* ctl = Ctl(insToken);
  if (ctl == nullptr) return;
  PFN_MdsCtlSlot& slot = ctl->slots[MDS_CTL_SLOT_IMGCVT];
  if (on && g_convert == nullptr) {
    g_convert = reinterpret_cast<PFN_Mds_ImgCvt>(slot);
    slot = reinterpret_cast<PFN_MdsCtlSlot>(&CapturingConvert);
  } else if (!on && g_convert != nullptr) {
    slot = reinterpret_cast<PFN_MdsCtlSlot>(g_convert);
    g_convert = nullptr;
  }
}

// {column side's mode, owner is the parameter row's definition (1), the
// row table's store table (2) or else 0, text image past its NUL}.
jintArray JNICALL LastConversion(JNIEnv* env, jclass, jint prmToken, jint rtToken) {
  JMR_RPRM_DSC* p = ParameterRow(prmToken);
  JMR_RTBL_DSC* rt = RowTable(rtToken);
  const void* owner = g_captured.owner;
  const jint v[] = {g_captured.columnMode,
                    p != nullptr && owner == p->definition               ? 1
                    : rt != nullptr && owner == rt->storeTable ? 2
                                                               : 0,
                    g_captured.pastNul};
  jintArray out = env->NewIntArray(3);
  if (out != nullptr) env->SetIntArrayRegion(out, 0, 3, v);
  return out;
}

// 1 when the memory at `address` was freed, 0 when it is live, -1 when the
// build cannot tell (no AddressSanitizer).
jint JNICALL Freed(JNIEnv*, jclass, jlong address) {
#if defined(__SANITIZE_ADDRESS__)
  return __asan_address_is_poisoned(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
#else
  (void)address;
  return -1;
#endif
}

// One JNI step fails once, then is itself again: 1 the bridge's reference
// to a new object, 2 an object field read, 3 an object array store (the
// last two services of the vector); 0 puts every one back.
PFN_Spi_Jni_GetObjectField g_getObjectField = nullptr;
PFN_Spi_Jni_SetObjectArrayElement g_setElement = nullptr;

void Restore() {
  MDS_SPI_DSC* dsc = BoundVector();
  ArmRefFault(false);
  if (g_getObjectField != nullptr) dsc->Slots.Spi_Jni_GetObjectField = g_getObjectField;
  if (g_setElement != nullptr) dsc->Slots.Spi_Jni_SetObjectArrayElement = g_setElement;
  g_getObjectField = nullptr;
  g_setElement = nullptr;
}

int32_t FailingGetObjectField(MDS_SPI_DSC*, jobject* value, jobject, int32_t, int32_t) {
  Restore();
  *value = nullptr;
  return MDS_RET_SPIJSECBAD;
}
int32_t FailingSetElement(MDS_SPI_DSC*, jobjectArray, jobject, int32_t) {
  Restore();
  return MDS_RET_SPIJSECBAD;
}

void JNICALL FailJniOnce(JNIEnv*, jclass, jint which) {
  Restore();
  MDS_SPI_DSC* dsc = BoundVector();
  switch (which) {
    case 1:
      ArmRefFault(true);
      break;
    case 2:
      g_getObjectField = dsc->Slots.Spi_Jni_GetObjectField;
      dsc->Slots.Spi_Jni_GetObjectField = &FailingGetObjectField;
      break;
    case 3:
      g_setElement = dsc->Slots.Spi_Jni_SetObjectArrayElement;
      dsc->Slots.Spi_Jni_SetObjectArrayElement = &FailingSetElement;
      break;
    default:
      break;
  }
}

template <typename F>
JNINativeMethod Native(const char* name, const char* signature, F* fn) {
  return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn)};
}

}  // namespace

bool RegisterParameterRowProbe(JNIEnv* env, jclass cls) {
  const JNINativeMethod natives[] = {
      Native("rprmAttach", "(III)V", &Attach),
      Native("rprmProbe", "(I)[J", &Probe),
      Native("rprmBufferByte", "(II)I", &BufferByte),
      Native("rprmDropDefinition", "(I)V", &DropDefinition),
      Native("rprmPin", "(II)V", &Pin),
      Native("rtblParameterSides", "(I)[I", &RowTableSides),
      Native("rtblHold", "(IZ)Z", &Hold),
      Native("freed", "(J)I", &Freed),
      Native("captureConversions", "(IZ)V", &CaptureConversions),
      Native("lastConversion", "(II)[I", &LastConversion),
      Native("failJniOnce", "(I)V", &FailJniOnce),
  };
  return env->RegisterNatives(cls, natives, static_cast<jint>(std::size(natives))) == 0;
}

}  // namespace jmr::testing

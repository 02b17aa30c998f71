/*
 * Builds the bridge's parameter-row block over a store parameter definition, then its Java
 * MDSRParm with one MDSRParm$MDSPEle per element. Jmr_RprmAcquire checks the definition, allocates
 * the block, takes its token and grows the row table's work areas, in that order. Fill then
 * creates the MDSRParm with the row table as its owner and stores the token, the buffer length and
 * the counts. It builds each element through Jmr_PEleBuild into the peleSet array and stores a
 * direct buffer as pBuf. Any failure after the block exists goes through Abandon, so the block
 * ends through the same release routine as everywhere else.
 */
#include "jmr/parameter_row_build.h"

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/build_steps.h"
#include "jmr/class_table.h"
#include "jmr/global_refs.h"
#include "jmr/parameter_row_shape.h"
#include "jmr/shared/local_ref.h"
#include "jmr/value_work_areas.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

namespace pf = jfld::MDSRParm;
namespace ef = jfld::MDSRParm_MDSPEle;
constexpr int32_t kPrm = jcls::MDSRParm;
constexpr int32_t kEle = jcls::MDSRParm_MDSPEle;

// Thrown with OutOfMemoryError both when the block cannot be allocated and when the work areas
// cannot grow.
constexpr char kFatal[] = "JMR - Fatal Error cannot acquire NtvHdl";
constexpr char kStepGlobalRef[] = "JMR - RPRM acquire RPRM GlobalRef";
constexpr char kStepPeleSet[] = "JMR - RPRM peleSet invalid";
constexpr char kStepPBuf[] = "JMR - RPRM pBuf Put";
constexpr char kNoByteBuffer[] = "JMR - RPRM JVM no ByteBuffer API";

// The counts of the definition into the MDSRParm, in field order.
struct CountField {
  int32_t field;
  uint16_t MDS_RRS_PARM::*count;
  const char* step;
};
constexpr CountField kCounts[] = {
    {pf::nullVecLen, &MDS_RRS_PARM::nullVecLen, "JMR - RPRM nullVecLen Put"},
    {pf::cntNullEle, &MDS_RRS_PARM::cntNullEle, "JMR - RPRM cntNullCol Put"},
    {pf::cntVaryEle, &MDS_RRS_PARM::cntVaryEle, "JMR - RPRM cntVaryCol Put"},
    {pf::cntSpecEle, &MDS_RRS_PARM::cntSpecEle, "JMR - RPRM cntSpecCol Put"},
};

// Steps 4 to 7 of the build, on a block that holds its token.
int32_t Fill(ObjectAccess& a, JMR_RPRM_DSC* block, jobject* out) {
  MDS_SPI_DSC* dsc = a.dsc();
  MDS_RRS_PARM* d = block->definition;
  const int32_t elements = d->peleCnt;
  // Room is reserved before anything is made: with 5 elements this asks for (5 + 19 + 15) & ~15 =
  // 32 references, the multiple of 16 at or above 24.
  if (!a.Room(ParameterRowLocalRoom(elements))) return MDS_RET_SPIJNIEXCP;

  // The row table's block holds its object weakly: gone once Java
  // dropped it, and the parameter row would have nobody to belong to.
  const LocalRef rowTable(dsc, LocalFromWeak(a.env(), block->rowTable->object));
  if (rowTable.get() == nullptr) return StepFailed(a, kJavaSecInvalid);
  LocalRef object(dsc, a.New(kPrm, rowTable.get(), static_cast<jshort>(block->type),
                             static_cast<jshort>(elements)));
  if (object.get() == nullptr) return MDS_RET_SPIJNIEXCP;
  // The block holds the new MDSRParm only weakly, as the row table's block holds its own object; a
  // failed weak reference ends the build with its step text.
  block->object = NewWeakRef(object.get());
  if (block->object == nullptr) return StepFailed(a, kStepGlobalRef);
  jobject self = object.get();

  // ntvDsc gets the block's token and bufLen the buffer length, each narrowed to int32_t.
  if (!a.PutInt(self, kPrm, pf::ntvDsc, static_cast<int32_t>(block->token),
                "JMR - RPRM ntvDsc Put") ||
      !a.PutInt(self, kPrm, pf::bufLen, static_cast<int32_t>(d->bufLen), "JMR - RPRM bufLen Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  for (const CountField& c : kCounts) {
    if (!a.PutShort(self, kPrm, c.field, d->*c.count, c.step)) return MDS_RET_SPIJNIEXCP;
  }
  LocalRef peleSet(dsc);
  // peleSet is read back from the new object, not created here; when there are elements it must
  // not be null, while zero elements accept a null array.
  if (!a.GetObject(self, kPrm, pf::peleSet, peleSet, kStepPeleSet)) return MDS_RET_SPIJNIEXCP;
  if (elements > 0 && peleSet.get() == nullptr) return StepFailed(a, kStepPeleSet);

  for (int32_t i = 0; i < elements; ++i) {
    jobject element = nullptr;
    // Each element is built as a local reference and stored at its index at once; PutElement drops
    // that reference, so the loop never holds more than one element at a time.
    if (Jmr_PEleBuild(a, self, &element, d, &d->peleSet[i], static_cast<int16_t>(i)) != 0) {
      return MDS_RET_SPIJNIEXCP;
    }
    LocalRef held(dsc, element);
    if (!a.PutElement(peleSet.get(), i, held, kStepPeleSet)) return MDS_RET_SPIJNIEXCP;
  }

  LocalRef pBuf(dsc, DirectBuffer(a, d->pBuf, d->bufLen, kStepPeleSet, kNoByteBuffer));
  if (pBuf.get() == nullptr) return MDS_RET_SPIJNIEXCP;
  if (!a.PutObject(self, kPrm, pf::pBuf, pBuf.get(), kStepPBuf)) return MDS_RET_SPIJNIEXCP;
  *out = object.release();
  return 0;
}

// Releases a block that a build could not finish; a pending exception
// stays pending.
void Abandon(JMR_RPRM_DSC* block) {
  // The release's outcome is ignored: the caller returns MDS_RET_SPIJNIEXCP either way.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  ReleaseParameterRowBlock(block, Holder::kOther, &fb);
}

}  // namespace

int32_t Jmr_RprmAcquire(ObjectAccess& a, JMR_INS_HDL* instance, jobject* out,
                        JMR_RTBL_DSC* rowTable, int16_t type, MDS_RRS_PARM* definition,
                        JMR_RPRM_DSC** out_block) {
  *out = nullptr;
  *out_block = nullptr;
  MDS_SPI_DSC* dsc = a.dsc();
  // When the parameter-row bit is set in the instance's debug bits, a diagnostic break is taken
  // before anything else.
  if (instance != nullptr && (instance->debugBits & kAreaParameterRow) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &instance->fb, 0);
  }
  // A definition the elements cannot be built from is refused before
  // anything is made.
  if (const char* refusal = DefinitionRefusal(definition)) return StepFailed(a, refusal);

  auto* block = static_cast<JMR_RPRM_DSC*>(AllocBlock(sizeof(JMR_RPRM_DSC)));
  if (block == nullptr) {
    // The native ends here: 81, never a success code, so that the caller
    // does not take the missing block for a parameter row.
    a.call().Throw(jcls::OutOfMemoryError, kFatal);
    return MDS_RET_SPIJNIEXCP;
  }
  block->idWord = JMR_RPRM_DSC_FMTID;
  block->instance = instance;
  block->rowTable = rowTable;
  block->definition = definition;
  block->type = type;
  block->fb = spi::PrivateFeedback();
  if (!AcquireBlockToken(a, SPI_TOKCLS_RPRM, block, &block->fb, &block->token)) {
    // The token is zeroed before the block is released, so the block carries no value from the
    // failed acquire.
    block->token = 0;
    Abandon(block);
    return MDS_RET_SPIJNIEXCP;
  }
  // The string accessors of the elements work in the row table's areas.
  if (!GrowWorkAreas(rowTable, LongestElementBytes(*definition))) {
    a.call().Throw(jcls::OutOfMemoryError, kFatal);
    Abandon(block);
    return MDS_RET_SPIJNIEXCP;
  }
  // Fill has already thrown, or left an exception pending; only the block is left to release.
  if (Fill(a, block, out) != 0) {
    Abandon(block);
    return MDS_RET_SPIJNIEXCP;
  }
  *out_block = block;
  return 0;
}

int32_t Jmr_PEleBuild(ObjectAccess& a, jobject parameterRow, jobject* out,
                      const MDS_RRS_PARM* d, const MDS_RRS_COL* element, int16_t index) {
  *out = nullptr;
  // At most two references are held here: the element and its encDtg array.
  if (!a.Room(2)) return MDS_RET_SPIJNIEXCP;
  // The native type record may be absent, and then javaAdt, suppJavaAdt, propJavaAdt and typeJDBC
  // are all 0 and are not stored.
  const MDS_NDTDEF* type = NativeTypeRecord(d->pMdsVector, element->ntvRNum);
  LocalRef made(a.dsc(), a.New(kEle, parameterRow, static_cast<jshort>(index)));
  jobject v = made.get();
  if (v == nullptr) return MDS_RET_SPIJNIEXCP;
  // mapByte is the null byte's offset from pBuf: for example, 2 when nullByte is pBuf + 2. A
  // non-nullable element, or a missing pointer, gives 0.
  const bool nullable = (element->options & MDS_COLOPT_NULLABLE) != 0;
  // Counted from the parameter buffer's start, where the null vector lies.
  const int32_t mapByte = nullable && element->nullByte != nullptr && d->pBuf != nullptr
                              ? static_cast<int32_t>(element->nullByte - d->pBuf)
                              : 0;
  // The new object's fields are zero already: only the others are stored.
  const auto putShort = [&](int32_t field, int32_t value, const char* step) {
    return value == 0 || a.PutShort(v, kEle, field, value, step);
  };
  const auto putInt = [&](int32_t field, int32_t value, const char* step) {
    return value == 0 || a.PutInt(v, kEle, field, value, step);
  };
  // The stores run in order and stop at the first failure. name is always stored, null included,
  // while mapBit is stored only when nonzero, as a byte.
  const bool filled =
      a.PutText(v, kEle, ef::name, element->name, "JMR - PELE name Put") &&
      putInt(ef::options, static_cast<int32_t>(element->options), "JMR - PELE options Put") &&
      putShort(ef::decP, element->decP, "JMR - PELE DecP Put") &&
      putShort(ef::decS, element->decS, "JMR - PELE DecS Put") &&
      putShort(ef::valLen, element->valLen, "JMR - PELE valLen Put") &&
      putInt(ef::valOff, element->valOff, "JMR - PELE valOff Put") &&
      putShort(ef::adtCat, element->adtCat, "JMR - PELE adtCat Put") &&
      putShort(ef::mdsAdt, element->mdsAdt, "JMR - PELE mdsAdt Put") &&
      putShort(ef::ntvAdt, element->ntvAdt, "JMR - PELE ntvAdt Put") &&
      putInt(ef::javaAdt, type != nullptr ? static_cast<int32_t>(type->javaAdt) : 0,
             "JMR - PELE javaAdt") &&
      putInt(ef::suppJavaAdt, type != nullptr ? static_cast<int32_t>(type->suppJavaAdt) : 0,
             "JMR - PELE suppJavaAdt") &&
      putInt(ef::propJavaAdt, type != nullptr ? static_cast<int32_t>(type->properties) : 0,
             "JMR - PELE propJavaAdt") &&
      putInt(ef::typeJDBC, type != nullptr ? type->jdbcType : 0, "JMR - PELE typeJDBC") &&
      putInt(ef::mapByte, mapByte, "JMR - PELE mapByte Put") &&
      (element->mapBit == 0 ||
       a.PutByte(v, kEle, ef::mapBit, element->mapBit, "JMR - PELE mapBit Put"));
  if (!filled) return MDS_RET_SPIJNIEXCP;

  const EncDtg enc =
      ElementEncDtgOf(element->adtCat, element->mdsAdt, element->decP, element->decS);
  // Only date-and-time and interval elements get a count above 0; for the others the encDtg field
  // is not stored.
  if (enc.count > 0) {
    LocalRef array(a.dsc(), a.env()->NewIntArray(enc.count));
    // A failed array creation reports the same step text as a failed store of the array.
    if (array.get() == nullptr) return StepFailed(a, "JMR - PELE encDtg Put");
    a.env()->SetIntArrayRegion(static_cast<jintArray>(array.get()), 0, enc.count,
                               enc.values.data());
    if (!a.PutObject(v, kEle, ef::encDtg, array.get(), "JMR - PELE encDtg Put")) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  *out = made.release();
  return 0;
}

}  // namespace jmr

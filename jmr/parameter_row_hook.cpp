#include "jmr/parameter_row_hook.h"

#include "jmr/block_release.h"
#include "jmr/global_refs.h"
#include "jmr/object_access.h"
#include "jmr/parameter_row_build.h"
#include "jmr/shared/local_ref.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

struct Side {
  int16_t type;
  MDS_RRS_PARM* MDS_RRS_TBL::*definition;
  JMR_RPRM_DSC* JMR_RTBL_DSC::*block;
  int32_t field;
  const char* step;
};
constexpr Side kSource = {JMR_RPRM_SOURCE, &MDS_RRS_TBL::pSrcParm, &JMR_RTBL_DSC::srcParm,
                          jfld::MDSRTbl::iSParms, "JMR - MDSRTbl iSParms Put"};
constexpr Side kTarget = {JMR_RPRM_TARGET, &MDS_RRS_TBL::pTarParm, &JMR_RTBL_DSC::tarParm,
                          jfld::MDSRTbl::iTParms, "JMR - MDSRTbl iTParms Put"};

bool Build(ObjectAccess& a, JMR_RTBL_DSC* rt, const Side& side) {
  // A parameter row over the side's previous definition ends first: the
  // store replaced that definition, and the row table keeps one per side.
  if (rt->*side.block != nullptr) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (ReleaseParameterRowBlock(rt->*side.block, Holder::kOther, &fb).refused) {
      a.call().Throw(jcls::IllegalStateException, kBlockPinned);
      return false;
    }
  }
  jobject made = nullptr;
  JMR_RPRM_DSC* block = nullptr;
  if (Jmr_RprmAcquire(a, rt->instance, &made, rt, side.type, rt->storeTable->*side.definition,
                      &block) >= 2) {
    return false;
  }
  LocalRef object(a.dsc(), made);
  rt->*side.block = block;
  // Weakly held by its block; the build above needed it alive too. The
  // store goes through the services, whose refusal ends the native with
  // the side's step text.
  const LocalRef rowTable(a.dsc(), LocalFromWeak(a.env(), rt->object));
  MDS_SPI_DSC* dsc = a.dsc();
  if (!a.Check(dsc->Slots.Spi_Jni_SetObjectField(dsc, object.get(), rowTable.get(), jcls::MDSRTbl,
                                                 side.field),
               side.step)) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    ReleaseParameterRowBlock(block, Holder::kOther, &fb);  // clears rt->*side.block
    return false;
  }
  return true;
}

}  // namespace

bool BuildPreparedParameterRows(NativeCall& call, JMR_RTBL_DSC* rt, NewParameterSides sides) {
  if (!sides.source && !sides.target) return true;
  ObjectAccess a(call);
  if (sides.source && !Build(a, rt, kSource)) return false;
  return !sides.target || Build(a, rt, kTarget);
}

}  // namespace jmr

// Mds_RrsPdefAcquire: the prepare definition of a row table and the
// dynamic buffers its caller writes selection texts, identity value texts
// and aliases into.
//
// Every block the call needs is allocated before anything is changed, so a
// failed allocation leaves the table as it was. A half that is prepared
// keeps its buffer: its selection and identity texts point into it.
#include <cstdint>
#include <utility>

#include "mds/directory/definition_block.h"
#include "mds/instance/ctl_handle.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/rowtable/rrs_prepare_parts.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

using mds::directory::RoundUp8;

// One half's buffer: where its length and pointer live in the definition.
struct DynamicBuffer {
  int32_t MDS_RRS_PDEF::*length;
  uint8_t* MDS_RRS_PDEF::*buffer;
  uint32_t option;    // the caller option that asks for it
  uint32_t prepared;  // the prepare-state bit of its half
  const char* item;   // named when the heap has no room
};

constexpr DynamicBuffer kSource{&MDS_RRS_PDEF::srcDynLen, &MDS_RRS_PDEF::pSrcDyn,
                                MDS_RRS_OPT_SOURCE, MDS_RRS_STATE_SOURCE_DONE,
                                "MDS_RRS_PDEF_SrcDynVo"};
constexpr DynamicBuffer kTarget{&MDS_RRS_PDEF::tarDynLen, &MDS_RRS_PDEF::pTarDyn,
                                MDS_RRS_OPT_TARGET, MDS_RRS_STATE_TARGET_DONE,
                                "MDS_RRS_PDEF_TarDynVo"};

// A new buffer for one half, allocated before anything changes.
struct NewBuffer {
  const DynamicBuffer* half = nullptr;
  int32_t length = 0;
  uint8_t* block = nullptr;
};

// Whether the call gives `half` a new buffer of `length` bytes.
bool Replaces(const MDS_RRS_TBL& t, const DynamicBuffer& half, int32_t length, uint32_t options) {
  return (options & half.option) && length > 0 && !(t.prepState & half.prepared);
}

// Puts `fresh` in place of the half's former buffer, which goes with
// everything that pointed into it.
void Install(MDS_RRS_TBL& t, MDS_RRS_PDEF& pdef, const NewBuffer& fresh) {
  const DynamicBuffer& half = *fresh.half;
  if (uint8_t* former = pdef.*half.buffer) {
    mds::rowtable::ClearPointersInto(t, former, static_cast<std::size_t>(pdef.*half.length));
    spi::CrtFree(former);
  }
  pdef.*half.buffer = fresh.block;
  pdef.*half.length = fresh.length;
}

}  // namespace

extern "C" int32_t Mds_RrsPdefAcquire(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, int32_t srcDynLen,
                                      int32_t tarDynLen, MDS_RRS_PDEF** pdef, MDS_FEEDBACK* fb,
                                      uint32_t options) {
  if (int32_t rc = mds::instance::EnterHandle(hdl, fb)) return rc;
  const CTL_DSC* ctl = hdl->owner;
  if (table == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "pRTbl");
  if (!mds::rowtable::IsLive(table, ctl))
    return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_RRS_TBL  FMTID");
  if (srcDynLen < 0) return spi::Fail(fb, MDS_RET_IVL_HDL, "LenSrcDyn < 0");
  if (tarDynLen < 0) return spi::Fail(fb, MDS_RET_IVL_HDL, "LenTarDyn < 0");
  if (pdef == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppPrep");
  *pdef = nullptr;

  MDS_RRS_PDEF* made = nullptr;
  if (table->pPdef == nullptr) {
    made = static_cast<MDS_RRS_PDEF*>(spi::CrtAllocZeroed(sizeof(MDS_RRS_PDEF)));
    if (made == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_RRS_PDEF ");
  }
  NewBuffer fresh[2];
  int count = 0;
  for (const auto& [half, length] :
       {std::pair{&kSource, srcDynLen}, std::pair{&kTarget, tarDynLen}}) {
    if (!Replaces(*table, *half, length, options)) continue;
    NewBuffer& b = fresh[count];
    b.half = half;
    // A length whose rounding passes the field's range cannot be had.
    const std::size_t rounded = RoundUp8(static_cast<std::size_t>(length));
    if (rounded <= static_cast<std::size_t>(INT32_MAX)) {
      b.length = static_cast<int32_t>(rounded);
      b.block = static_cast<uint8_t*>(spi::CrtAllocZeroed(rounded));
    }
    if (b.block == nullptr) {
      for (int i = 0; i < count; ++i) spi::CrtFree(fresh[i].block);
      spi::CrtFree(made);
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, half->item);
    }
    ++count;
  }

  if (made != nullptr) {
    made->FMTID = MDS_RRS_PDEF_FMTID;
    made->pOwner = table;
    table->pPdef = made;
  }
  for (int i = 0; i < count; ++i) Install(*table, *table->pPdef, fresh[i]);
  *pdef = table->pPdef;
  return spi::Report(fb, MDS_RET_OK);
}

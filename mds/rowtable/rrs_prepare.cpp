// Mds_RrsPrepare: one or both halves of a row table prepared as its
// prepare definition describes them: the operator and modifiers checked
// for the half's side (the store or an external database), and for an
// external half the SQL texts a driver runs built by the verb generator.
#include <array>
#include <cstdio>

#include "mds/admin/adm_frame.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/rowtable/rrs_prepare_parts.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/return_codes.h"
#include "spi/verb_generate.h"

using namespace mds::admin;

namespace {

constexpr uint32_t kModifierMask = 0x7FFF0000;
// Modifiers that only some operators take.
constexpr uint32_t kModsRestricted = 0x10000 | 0x20000;
constexpr uint32_t kHalvesDone = MDS_RRS_STATE_SOURCE_DONE | MDS_RRS_STATE_TARGET_DONE;

// Store operators.
constexpr uint32_t kOpRead = 10;
constexpr uint32_t kOpReadAlt = 11;
constexpr uint32_t kOpScan = 0x80;
constexpr uint32_t kOpScanAlt = 0x81;
constexpr uint32_t kOpWriteNew = 0x82;
constexpr uint32_t kOpByKey = 0xF0;
constexpr uint32_t kOpAny = 0xF1;

bool Has(uint32_t word, uint32_t bits) { return (word & bits) != 0; }

// The checks every half with an operator passes first.
int32_t CheckCommon(uint32_t mods, uint16_t keyColumns) {
  if (Has(mods, MDS_RRS_MOD_PKD) && keyColumns < 1) return MDS_RET_RRSMPNCP;
  if (Has(mods, MDS_RRS_MOD_PKD) && Has(mods, MDS_RRS_MOD_SEL)) return MDS_RET_RRSMCFLT;
  return MDS_RET_OK;
}

int32_t CheckStoreSource(uint32_t oper, uint32_t mods) {
  switch (oper) {
    case kOpRead:
    case kOpReadAlt:
      return Has(mods, kModsRestricted) ? MDS_RET_RRSMSMDS : MDS_RET_OK;
    case kOpScan:
    case kOpScanAlt:
      return mods != 0 ? MDS_RET_RRSMSMDS : MDS_RET_OK;
    case kOpAny:
      return MDS_RET_OK;
    default:
      return MDS_RET_RRSOSMDS;
  }
}

int32_t CheckExternalSource(uint32_t oper, uint32_t mods) {
  if (oper != kOpRead && oper != kOpReadAlt) return MDS_RET_RRSOSEDS;
  return Has(mods, kModsRestricted) ? MDS_RET_RRSMSEDS : MDS_RET_OK;
}

int32_t CheckStoreTarget(uint32_t oper, uint32_t mods) {
  switch (oper) {
    case MDS_RRS_OPER_INSERT:
    case kOpWriteNew:
      return mods != 0 ? MDS_RET_RRSMTMDS : MDS_RET_OK;
    case MDS_RRS_OPER_UPDATE:
    case MDS_RRS_OPER_DELETE:
    case kOpByKey:
      return Has(mods, MDS_RRS_MOD_PKD) ? MDS_RET_OK : MDS_RET_RRSMPMUD;
    case kOpAny:
      return MDS_RET_OK;
    default:
      return MDS_RET_RRSOTMDS;
  }
}

int32_t CheckExternalTarget(uint32_t oper, uint32_t mods) {
  switch (oper) {
    case MDS_RRS_OPER_INSERT:
      return Has(mods, ~kModsRestricted) ? MDS_RET_RRSMTEDS : MDS_RET_OK;
    case MDS_RRS_OPER_UPDATE:
    case MDS_RRS_OPER_DELETE:
    case MDS_RRS_OPER_UPDATE_INSERT:
      return MDS_RET_OK;
    default:
      return MDS_RET_RRSOTEDS;
  }
}

class PrepareRowTable final : public AdminWork {
 public:
  PrepareRowTable(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, uint32_t options)
      : hdl_(hdl),
        t_(table),
        source_(Has(options, MDS_RRS_OPT_SOURCE)),
        target_(Has(options, MDS_RRS_OPT_TARGET)) {}

  // The frame has checked the handle.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (t_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_RRS_TBL ");
    if (!mds::rowtable::IsLive(t_, hdl_->owner)) {
      return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_RRS_TBL FMTID");
    }
    if (t_->pPdef == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_RRS_PDEF");
    if (!spi::IdWordIs(t_->pPdef, MDS_RRS_PDEF_FMTID)) {
      return spi::Fail(fb, MDS_RET_IVL_HDL, "MDS_RRS_PDEF FMTID");
    }
    const bool sourceDone = Has(t_->prepState, MDS_RRS_STATE_SOURCE_DONE);
    const bool targetDone = Has(t_->prepState, MDS_RRS_STATE_TARGET_DONE);
    if (source_ && sourceDone) {
      return spi::Fail(fb, target_ && targetDone ? MDS_RET_RRSPREPCHL : MDS_RET_RRSPREPSRC);
    }
    if (target_ && targetDone) return spi::Fail(fb, MDS_RET_RRSPREPTAR);
    return MDS_RET_OK;
  }

  int32_t Attempt(AdminRequest& req) override {
    fb_ = req.fb();
    ctl_ = req.ctl();
    const uint32_t usage = t_->pPdef->flags;
    // The caller's prepare options travel in the usage word; they are no
    // sign that a half is prepared, which only a success may mark.
    t_->prepState |= usage & ~kHalvesDone;
    if (source_) {
      if (int32_t rc = PrepareHalf(kSource, usage)) return rc;
    }
    if (target_) {
      if (int32_t rc = PrepareHalf(kTarget, usage)) return rc;
    }
    t_->prepState |=
        (source_ ? MDS_RRS_STATE_SOURCE_DONE : 0) | (target_ ? MDS_RRS_STATE_TARGET_DONE : 0);
    return MDS_RET_OK;
  }

 private:
  // One half as it is prepared: where its operator comes from and goes,
  // the checks of its two sides and what it sets.
  struct Half {
    uint32_t storeUsage, extUsage;
    uint32_t MDS_RRS_PDEF::*operWord;
    uint32_t MDS_RRS_TBL::*oper;
    uint32_t MDS_RRS_TBL::*mods;
    int32_t (*checkStore)(uint32_t oper, uint32_t mods);
    int32_t (*checkExternal)(uint32_t oper, uint32_t mods);
    uint32_t storeState, extState;
    uint32_t selectionUsage, selectionState;
    int32_t MDS_RRS_PDEF::*selectionLength;
    char* MDS_RRS_PDEF::*selectionText;
    MDS_RRS_TEXT MDS_RRS_TBL::*selection;
    uint32_t updateInsertOper;  // the external operator that updates, else inserts; 0: none
    int32_t verbKind;
  };
  static constexpr Half kSource{.storeUsage = MDS_PDEF_STORE_SOURCE,
                                .extUsage = MDS_PDEF_EXT_SOURCE,
                                .operWord = &MDS_RRS_PDEF::srcOperWord,
                                .oper = &MDS_RRS_TBL::srcOper,
                                .mods = &MDS_RRS_TBL::srcMods,
                                .checkStore = &CheckStoreSource,
                                .checkExternal = &CheckExternalSource,
                                .storeState = MDS_RRS_STATE_STORE_SOURCE,
                                .extState = MDS_RRS_STATE_EXT_SOURCE,
                                .selectionUsage = MDS_PDEF_SRC_SELECTION,
                                .selectionState = MDS_RRS_STATE_SRC_SELECTION,
                                .selectionLength = &MDS_RRS_PDEF::srcSelLen,
                                .selectionText = &MDS_RRS_PDEF::pSrcSel,
                                .selection = &MDS_RRS_TBL::SrcSel,
                                .updateInsertOper = 0,
                                .verbKind = EDS_VERB_SOURCE};
  static constexpr Half kTarget{.storeUsage = MDS_PDEF_STORE_TARGET,
                                .extUsage = MDS_PDEF_EXT_TARGET,
                                .operWord = &MDS_RRS_PDEF::tarOperWord,
                                .oper = &MDS_RRS_TBL::tarOper,
                                .mods = &MDS_RRS_TBL::tarMods,
                                .checkStore = &CheckStoreTarget,
                                .checkExternal = &CheckExternalTarget,
                                .storeState = MDS_RRS_STATE_STORE_TARGET,
                                .extState = MDS_RRS_STATE_EXT_TARGET,
                                .selectionUsage = MDS_PDEF_TAR_SELECTION,
                                .selectionState = MDS_RRS_STATE_TAR_SELECTION,
                                .selectionLength = &MDS_RRS_PDEF::tarSelLen,
                                .selectionText = &MDS_RRS_PDEF::pTarSel,
                                .selection = &MDS_RRS_TBL::TarSel,
                                .updateInsertOper = MDS_RRS_OPER_UPDATE_INSERT,
                                .verbKind = EDS_VERB_TARGET};

  // The store's side wins when the usage names both.
  int32_t PrepareHalf(const Half& h, uint32_t usage) {
    if (!Has(usage, h.storeUsage | h.extUsage)) return MDS_RET_OK;
    MDS_RRS_PDEF& pdef = *t_->pPdef;
    const uint32_t word = pdef.*h.operWord;
    const uint32_t oper = t_->*h.oper = word & 0xFF;
    const uint32_t mods = t_->*h.mods = word & kModifierMask;
    if (int32_t rc = CheckCommon(mods, t_->cntPkdCol)) return Refuse(rc);
    if (Has(usage, h.storeUsage)) {
      if (int32_t rc = h.checkStore(oper, mods)) return Refuse(rc);
      t_->prepState |= h.storeState;
      return MDS_RET_OK;
    }
    if (int32_t rc = h.checkExternal(oper, mods)) return Refuse(rc);
    t_->prepState |= h.extState;
    if (Has(usage, h.selectionUsage)) {
      t_->*h.selection = {pdef.*h.selectionLength, pdef.*h.selectionText};
      t_->prepState |= h.selectionState;
    }
    if (h.updateInsertOper != 0 && oper == h.updateInsertOper) {
      t_->prepState |= MDS_RRS_STATE_UPDATE_INSERT;
    }
    return Generate(h.verbKind);
  }

  // An operator or modifier refused, with the four operator words.
  int32_t Refuse(int32_t code) {
    return spi::FailF(fb_, code, "S=%08X(%08X) T=%08X(%08X)", t_->srcOper, t_->srcMods, t_->tarOper,
                      t_->tarMods);
  }

  // The generator puts its texts into the slots without freeing what they
  // held (a text of an earlier failed prepare, or of the other half): a
  // text it replaced is freed here.
  int32_t Generate(int32_t kind) {
    auto slots = mds::rowtable::OwnedTexts(*t_);
    std::array<char*, slots.size()> before;
    for (std::size_t i = 0; i < slots.size(); ++i) before[i] = slots[i]->text;
    const int32_t rc = EdsVerb_Generate(ctl_->spi, hdl_, t_, fb_, kind);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]->text != before[i]) spi::CrtFree(before[i]);
    }
    // The generator leaves the message lines to its caller.
    return rc == MDS_RET_OK ? rc : spi::Report(fb_, rc);
  }

  MDS_CTL_HDL* hdl_;
  MDS_RRS_TBL* t_;
  bool source_;
  bool target_;
  MDS_FEEDBACK* fb_ = nullptr;
  CTL_DSC* ctl_ = nullptr;
};

}  // namespace

extern "C" int32_t Mds_RrsPrepare(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb,
                                  uint32_t options) {
  PrepareRowTable work(hdl, table, options);
  return RunAdminRequest(kMdsRrsPrepare, hdl, fb, options & MDS_ADM_TIMING, work);
}

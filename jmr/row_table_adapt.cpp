// MDSRTbl.adapt: the Java usage description (MDSRTblUsage with its
// MDSRTblAlias) read into the store row table's prepare definition, the
// prepare, and the parameter rows it asks for. MDSRTblUsage.acqText: the
// verb texts the prepare generated.
//
// The definition's dynamic buffers are as long as Java's own sums say
// (cumSrcTextLen, cumTarTextLen, the alias's cumTextLen), so every copy
// into them is bounded by what the sum leaves: a text that does not fit is
// refused with its "length is invalid" text, and a refusal leaves the
// definition and the row table as they were, with nothing prepared.
#include <algorithm>
#include <cstring>

#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/object_access.h"
#include "jmr/parameter_row_hook.h"
#include "jmr/row_table_natives.h"
#include "jmr/shared/local_ref.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

namespace uf = jfld::MDSRTblUsage;
namespace af = jfld::MDSRTblAlias;
constexpr int32_t kUse = jcls::MDSRTblUsage;
constexpr int32_t kAls = jcls::MDSRTblAlias;

constexpr int32_t kOperPrepare = 16;  // MRRS_Prepare

constexpr jint kAdaptSource = 0x01000000;
constexpr jint kAdaptTarget = 0x02000000;

// Usage bits (grpVal).
constexpr uint32_t kUseMdsSrcOpr = 0x1;
constexpr uint32_t kUseMdsTarOpr = 0x2;
constexpr uint32_t kUseEdsSrcOpr = 0x4;
constexpr uint32_t kUseEdsTarOpr = 0x8;
constexpr uint32_t kUseMdsSrcSel = 0x10;
constexpr uint32_t kUseMdsTarSel = 0x20;
constexpr uint32_t kUseEdsSrcSel = 0x40;
constexpr uint32_t kUseEdsTarSel = 0x80;
constexpr uint32_t kUseAlias = 0x10000;

constexpr int32_t kAliasMax = 128;  // bytes of an external or column alias name

constexpr char kNtvDscNull[] = "JMR - RTBL NtvDsc is NULL";
constexpr char kMdsRtblNull[] = "JMR - MDS RTBL is NULL";
constexpr char kInvalidOptions[] = "JMR - RTBL-adapt Invalid Prepare options";
constexpr char kAlreadyPrepared[] = "JMR - RTBL is already prepared";
constexpr char kNotOwned[] = "JMR - RTBL not owned by Resource";
constexpr char kPdefFatal[] = "JMR - Fatal Error cannot acquire MDS_RRS_PDEF ";
constexpr char kStepGrpVal[] = "JMR - RUSE grpVal invalid";
constexpr char kStepSrcLen[] = "JMR - RUSE cumSrcTextLen invalid";
constexpr char kStepAlias[] = "JMR - RUSE alias invalid";
constexpr char kStepAliasLen[] = "JMR - RALS cumTextLen invalid";
constexpr char kStepCidName[] = "JMR - RALS cidName invalid";
constexpr char kStepTblName[] = "JMR - RALS tblName invalid";
constexpr char kStepNameSet[] = "JMR - RALS nameSet invalid";

constexpr int32_t kPrepareStates[] = {MDS_RET_ADMACTSESADM};
// The row-table area breaks on generate only.
constexpr NativeRow kAdapt = {.block = BlockKind::kRowTable,
                              .busy = Busy::kBlock,
                              .missingBlockText = kNtvDscNull,
                              .classId = kJmrRowTable,
                              .operation = kOperPrepare,
                              .stateCodes = kPrepareStates,
                              .outOfMemoryOn800 = true,
                              .diagClass = jcls::MDSRTbl,
                              .diagField = jfld::MDSRTbl::mdsDiag};
constexpr NativeRow kAcqText = {.block = BlockKind::kRowTable,
                                .busy = Busy::kBlock,
                                .missingBlockText = kNtvDscNull,
                                .classId = kJmrRowTable,
                                .diagClass = jcls::MDSRTbl,
                                .diagField = jfld::MDSRTbl::mdsDiag};

// An operator of the usage: its bit, field, the definition's word and flag.
struct OperatorRead {
  uint32_t usageBit;
  int32_t field;
  uint32_t MDS_RRS_PDEF::*word;
  uint32_t pdefFlag;
  const char* step;
};
// A selection text of the usage: its bit, field, the definition's flag and
// its step texts.
struct SelectionRead {
  uint32_t usageBit;
  int32_t field;
  uint32_t pdefFlag;
  const char* isNull;
  const char* lengthInvalid;
  const char* invalid;
};

constexpr OperatorRead kSourceOperators[] = {
    {kUseMdsSrcOpr, uf::mdsSrcOpr, &MDS_RRS_PDEF::srcOperWord, MDS_PDEF_STORE_SOURCE,
     "JMR - RUSE mdsSrcOpr invalid"},
    {kUseEdsSrcOpr, uf::edsSrcOpr, &MDS_RRS_PDEF::srcOperWord, MDS_PDEF_EXT_SOURCE,
     "JMR - RUSE edsSrcOpr invalid"},
};
constexpr SelectionRead kSourceSelections[] = {
    {kUseMdsSrcSel, uf::mdsSrcSel, MDS_PDEF_SRC_SELECTION, "JMR - RUSE mdsSrcSel is NULL",
     "JMR - RUSE mdsSrcSel length is invalid", "JMR - RUSE mdsSrcSel invalid"},
    {kUseEdsSrcSel, uf::edsSrcSel, MDS_PDEF_SRC_SELECTION, "JMR - RUSE edsSrcSel is NULL",
     "JMR - RUSE edsSrcSel length is invalid", "JMR - RUSE edsSrcSel invalid"},
};
// The target side reads in this order: store operator, store selection,
// external operator, external selection.
constexpr OperatorRead kTargetOperators[] = {
    {kUseMdsTarOpr, uf::mdsTarOpr, &MDS_RRS_PDEF::tarOperWord, MDS_PDEF_STORE_TARGET,
     "JMR - RUSE mdsTarOpr invalid"},
    {kUseEdsTarOpr, uf::edsTarOpr, &MDS_RRS_PDEF::tarOperWord, MDS_PDEF_EXT_TARGET,
     "JMR - RUSE edsTarOpr invalid"},
};
constexpr SelectionRead kTargetSelections[] = {
    {kUseMdsTarSel, uf::mdsTarSel, MDS_PDEF_TAR_SELECTION, "JMR - RUSE mdsTarSel is NULL",
     "JMR - RUSE mdsTarSel length is invalid", "JMR - RUSE mdsTarSel invalid"},
    {kUseEdsTarSel, uf::edsTarSel, MDS_PDEF_TAR_SELECTION, "JMR - RUSE edsTarSel is NULL",
     "JMR - RUSE edsTarSel length is invalid", "JMR - RUSE edsTarSel invalid"},
};

// One dynamic buffer, handed out front to back and never past the room
// Java declared for it (which the rounding up may exceed).
class TextArea {
 public:
  TextArea(uint8_t* base, int64_t room) : base_(base), room_(base != nullptr ? room : 0) {}
  // `need` bytes, or null when they do not fit.
  char* Take(int64_t need) {
    if (need < 0 || need > room_ - used_) return nullptr;
    char* at = reinterpret_cast<char*>(base_ + used_);
    used_ += need;
    return at;
  }

 private:
  uint8_t* base_;
  int64_t room_;
  int64_t used_ = 0;
};

// Keeps the usage and alias objects in the block for the one call.
class UsageInBlock {
 public:
  UsageInBlock(JMR_RTBL_DSC* rt, jobject usage) : rt_(rt) { rt_->usageObject = usage; }
  ~UsageInBlock() {
    rt_->usageObject = nullptr;
    rt_->aliasObject = nullptr;
  }
  UsageInBlock(const UsageInBlock&) = delete;
  UsageInBlock& operator=(const UsageInBlock&) = delete;

 private:
  JMR_RTBL_DSC* rt_;
};

// What a refused reading puts back: the definition's fields, the row
// table's external names and the column aliases set so far.
class DefinitionUndo {
 public:
  DefinitionUndo(MDS_RRS_TBL* t, MDS_RRS_PDEF* pdef) : t_(t), pdef_(pdef), saved_(*pdef) {}
  ~DefinitionUndo() {
    if (kept_) return;
    *pdef_ = saved_;
    t_->pAliasSchema = t_->pSchema;
    t_->aliasSchemaLen = t_->schemaLen;
    t_->pAliasTable = t_->pTable;
    t_->aliasTableLen = t_->tableLen;
    for (int32_t i = 0; i < aliased_; ++i) {
      MDS_RRS_COL& c = t_->vcolSet[i];
      if ((c.options & MDS_COLOPT_ALIAS) == 0) continue;
      c.aliasName = c.name;
      c.aliasLen = c.nameLen;
      c.options &= ~MDS_COLOPT_ALIAS;
    }
  }
  DefinitionUndo(const DefinitionUndo&) = delete;
  DefinitionUndo& operator=(const DefinitionUndo&) = delete;
  void ColumnsReached(int32_t n) { aliased_ = n; }
  void Keep() { kept_ = true; }

 private:
  MDS_RRS_TBL* t_;
  MDS_RRS_PDEF* pdef_;
  MDS_RRS_PDEF saved_;
  int32_t aliased_ = 0;
  bool kept_ = false;
};

class UsageReader {
 public:
  UsageReader(ObjectAccess& a, JMR_RTBL_DSC* rt, jobject usage, bool source, bool target)
      : a_(a), rt_(rt), t_(rt->storeTable), usage_(usage), source_(source), target_(target),
        alias_(a.dsc()) {}

  // Reads the usage into the prepare definition: false when the native
  // must end (thrown).
  bool Read(uint32_t option) {
    if (!ReadLengths()) return false;
    MDS_CTL_HDL* ctl = rt_->instance->ctlHdl;
    const auto acquire =
        reinterpret_cast<PFN_Mds_RrsPdefAcquire>(ctl->slots[MDS_CTL_SLOT_RRSPDEFACQUIRE]);
    MDS_RRS_PDEF* pdef = nullptr;
    spi::ClearFeedback(&rt_->fb);
    const int32_t rc =
        acquire(ctl, t_, RoundUp(srcLen_), RoundUp(tarLen_), &pdef, &rt_->fb, option);
    if (rc >= 2 || pdef == nullptr) {
      // The step's own exception; what the store answered goes with it.
      if (rc >= 2) a_.call().StoreFailureDiag();
      a_.call().Throw(jcls::OutOfMemoryError, kPdefFatal);
      return false;
    }
    DefinitionUndo undo(t_, pdef);
    pdef->flags |= option;
    TextArea srcArea(pdef->pSrcDyn, srcLen_);
    TextArea tarArea(pdef->pTarDyn, tarLen_);
    if (source_ && !ReadSource(pdef, srcArea)) return false;
    if (target_ && !ReadTarget(pdef, tarArea, undo)) return false;
    undo.Keep();
    return true;
  }

 private:
  static int32_t RoundUp(int64_t length) {
    return length > 0 ? static_cast<int32_t>((length + 7) & ~int64_t{7}) : 0;
  }

  bool Refuse(const char* text) { return a_.Refuse(text); }

  // The buffer lengths Java declared; a negative one is refused before the
  // store is asked for buffers.
  bool ReadLengths() {
    jint value = 0;
    if (!a_.GetInt(usage_, kUse, uf::grpVal, &value, kStepGrpVal)) return false;
    rt_->usageFlags = static_cast<uint32_t>(value);
    if (source_) {
      if (!a_.GetInt(usage_, kUse, uf::cumSrcTextLen, &value, kStepSrcLen)) return false;
      if (value < 0) return Refuse(kStepSrcLen);
      srcLen_ = value;
      for (int16_t i = 0; i < std::min<int16_t>(rt_->identityCount, 4); ++i) {
        srcLen_ += int64_t{rt_->identityNames[i].length} + 2;
      }
    }
    if (target_) {
      // The target sum's failure shares the source sum's text.
      if (!a_.GetInt(usage_, kUse, uf::cumTarTextLen, &value, kStepSrcLen)) return false;
      if (value < 0) return Refuse(kStepSrcLen);
      tarLen_ = value;
      if ((rt_->usageFlags & kUseAlias) != 0) {
        if (!a_.GetObject(usage_, kUse, uf::alias, alias_, kStepAlias)) return false;
        rt_->aliasObject = alias_.get();
        if (!a_.GetInt(alias_.get(), kAls, af::cumTextLen, &value, kStepAliasLen)) return false;
        if (value < 0) return Refuse(kStepAliasLen);
        tarLen_ += value;
      }
    }
    if (RoundUp(srcLen_) < srcLen_ || srcLen_ > INT32_MAX - 7) return Refuse(kStepSrcLen);
    if (tarLen_ > INT32_MAX - 7) return Refuse(kStepAliasLen);
    return true;
  }

  bool ReadOperator(MDS_RRS_PDEF* pdef, const OperatorRead& op) {
    if ((rt_->usageFlags & op.usageBit) == 0) return true;
    jint value = 0;
    if (!a_.GetInt(usage_, kUse, op.field, &value, op.step)) return false;
    pdef->*op.word = static_cast<uint32_t>(value);
    pdef->flags |= op.pdefFlag;
    return true;
  }

  // A String into `area`: its text and length, NUL-terminated.
  bool CopyString(jstring str, TextArea& area, int32_t maxLength, const char* lengthInvalid,
                  const char* invalid, char** text, int32_t* length) {
    const int32_t n = a_.dsc()->Slots.Spi_Jni_GetStringUtfLength(a_.dsc(), str);
    if (n < 1 || n > maxLength) return Refuse(lengthInvalid);
    char* at = area.Take(int64_t{n} + 1);
    if (at == nullptr) return Refuse(lengthInvalid);
    int16_t got = 0;
    if (!a_.GetText(str, nullptr, -1, -1, at, n, &got, invalid)) return false;
    *text = at;
    *length = got;
    return true;
  }

  bool ReadSelection(MDS_RRS_PDEF* pdef, const SelectionRead& sel, TextArea& area,
                     char* MDS_RRS_PDEF::*text, int32_t MDS_RRS_PDEF::*length) {
    if ((rt_->usageFlags & sel.usageBit) == 0) return true;
    LocalRef str(a_.dsc());
    if (!a_.GetObject(usage_, kUse, sel.field, str, sel.invalid)) return false;
    if (str.get() == nullptr) return Refuse(sel.isNull);
    if (!CopyString(static_cast<jstring>(str.get()), area, INT16_MAX, sel.lengthInvalid,
                    sel.invalid, &(pdef->*text), &(pdef->*length))) {
      return false;
    }
    pdef->flags |= sel.pdefFlag;
    return true;
  }

  bool ReadSource(MDS_RRS_PDEF* pdef, TextArea& area) {
    for (const OperatorRead& op : kSourceOperators) {
      if (!ReadOperator(pdef, op)) return false;
    }
    // The identity names, each followed by two spare bytes.
    const int16_t names = std::min<int16_t>(rt_->identityCount, 4);
    for (int16_t i = 0; i < names; ++i) {
      const JMR_IDENTITY_NAME& name = rt_->identityNames[i];
      char* at = area.Take(int64_t{name.length} + 2);
      if (at == nullptr) return Refuse(kSourceSelections[0].lengthInvalid);
      std::memset(at, 0, static_cast<std::size_t>(name.length) + 2);
      if (name.text != nullptr) std::memcpy(at, name.text, static_cast<std::size_t>(name.length));
      pdef->idTexts[i] = {static_cast<uint16_t>(name.column), static_cast<uint16_t>(name.length),
                          at};
      pdef->flags |= MDS_PDEF_IDENTITY_TEXTS;
    }
    for (const SelectionRead& sel : kSourceSelections) {
      if (!ReadSelection(pdef, sel, area, &MDS_RRS_PDEF::pSrcSel, &MDS_RRS_PDEF::srcSelLen)) {
        return false;
      }
    }
    return true;
  }

  bool ReadTarget(MDS_RRS_PDEF* pdef, TextArea& area, DefinitionUndo& undo) {
    for (std::size_t i = 0; i < 2; ++i) {
      if (!ReadOperator(pdef, kTargetOperators[i]) ||
          !ReadSelection(pdef, kTargetSelections[i], area, &MDS_RRS_PDEF::pTarSel,
                         &MDS_RRS_PDEF::tarSelLen)) {
        return false;
      }
    }
    if ((rt_->usageFlags & kUseAlias) == 0) return true;
    return ReadAlias(pdef, area, undo);
  }

  // An external name (at most 128 bytes) into the definition and the row
  // table; a null name is left as it is.
  bool ReadExternalName(int32_t field, const char* step, char* into, uint8_t* intoLen,
                        char** tablePtr, uint8_t* tableLen, uint32_t flag, MDS_RRS_PDEF* pdef) {
    LocalRef str(a_.dsc());
    if (!a_.GetObject(alias_.get(), kAls, field, str, step)) return false;
    if (str.get() == nullptr) return true;
    const auto text = static_cast<jstring>(str.get());
    const int32_t n = a_.dsc()->Slots.Spi_Jni_GetStringUtfLength(a_.dsc(), text);
    if (n < 0 || n > kAliasMax) return Refuse(step);
    int16_t got = 0;
    if (!a_.GetText(text, nullptr, -1, -1, into, kAliasMax, &got, step)) return false;
    *intoLen = static_cast<uint8_t>(got);
    *tablePtr = into;
    *tableLen = static_cast<uint8_t>(got);
    pdef->flags |= flag;
    return true;
  }

  bool ReadAlias(MDS_RRS_PDEF* pdef, TextArea& area, DefinitionUndo& undo) {
    if (!ReadExternalName(af::cidName, kStepCidName, pdef->aliasSchema, &pdef->aliasSchemaLen,
                          &t_->pAliasSchema, &t_->aliasSchemaLen, MDS_PDEF_ALIAS_SCHEMA, pdef) ||
        !ReadExternalName(af::tblName, kStepTblName, pdef->aliasTable, &pdef->aliasTableLen,
                          &t_->pAliasTable, &t_->aliasTableLen, MDS_PDEF_ALIAS_TABLE, pdef)) {
      return false;
    }
    LocalRef names(a_.dsc());
    if (!a_.GetObject(alias_.get(), kAls, af::nameSet, names, kStepNameSet)) return false;
    if (names.get() == nullptr) return true;
    const auto array = static_cast<jobjectArray>(names.get());
    const int32_t count =
        std::min<int32_t>(a_.dsc()->Slots.Spi_Jni_GetArrayLength(a_.dsc(), array), t_->vcolCnt);
    for (int32_t i = 0; i < count; ++i) {
      LocalRef name(a_.dsc(), a_.dsc()->Slots.Spi_Jni_GetObjectArrayElement(a_.dsc(), array, i));
      if (a_.env()->ExceptionCheck()) return false;
      if (name.get() == nullptr) continue;
      const auto str = static_cast<jstring>(name.get());
      const int32_t n = a_.dsc()->Slots.Spi_Jni_GetStringUtfLength(a_.dsc(), str);
      if (n < 0 || n > kAliasMax) return Refuse(kStepNameSet);
      // Each alias takes its length and two bytes.
      char* at = area.Take(int64_t{n} + 2);
      if (at == nullptr) return Refuse(kStepNameSet);
      std::memset(at, 0, static_cast<std::size_t>(n) + 2);
      int16_t got = 0;
      if (n > 0 && !a_.GetText(str, nullptr, -1, -1, at, n, &got, kStepNameSet)) return false;
      MDS_RRS_COL& column = t_->vcolSet[i];
      column.aliasName = at;
      column.aliasLen = static_cast<uint8_t>(got);
      column.options |= MDS_COLOPT_ALIAS;
      undo.ColumnsReached(i + 1);
      pdef->flags |= MDS_PDEF_COLUMN_ALIAS;
    }
    return true;
  }

  ObjectAccess& a_;
  JMR_RTBL_DSC* rt_;
  MDS_RRS_TBL* t_;
  jobject usage_;
  bool source_;
  bool target_;
  LocalRef alias_;
  int64_t srcLen_ = 0;
  int64_t tarLen_ = 0;
};

// The token of the block that owns the row table: its query or statement,
// none (0) for a generated one.
SPI_TOKEN OwnerToken(const JMR_RTBL_DSC* rt) {
  return rt->type == JMR_RTBL_GENERATED || rt->owner == nullptr ? 0 : rt->owner->token;
}

// The row limits, read at the first adapt that finds them unset, and kept
// in the store row table once the usage was read without a refusal.
class RowLimits {
 public:
  bool Read(ObjectAccess& a, jobject self, const MDS_RRS_TBL* t) {
    for (std::size_t i = 0; i < std::size(kLimits); ++i) {
      const Limit& l = kLimits[i];
      if ((t->drvFlags & l.bit) != 0) continue;
      jlong value = 0;
      if (!a.GetLong(self, jcls::MDSRTbl, l.field, &value, l.step)) return false;
      read_[i] = true;
      values_[i] = value;
    }
    return true;
  }
  void Keep(MDS_RRS_TBL* t) const {
    for (std::size_t i = 0; i < std::size(kLimits); ++i) {
      if (!read_[i]) continue;
      t->*kLimits[i].value = values_[i];
      if (values_[i] != 0) t->drvFlags |= kLimits[i].bit;
    }
  }

 private:
  struct Limit {
    uint32_t bit;
    int64_t MDS_RRS_TBL::*value;
    int32_t field;
    const char* step;
  };
  static constexpr Limit kLimits[] = {
      {MDS_RRS_DRV_QRY_LIMIT, &MDS_RRS_TBL::qryRowLimit, jfld::MDSRTbl::qryRowLimit,
       "JMR - RTBL get QRY Row Limit"},
      {MDS_RRS_DRV_STM_LIMIT, &MDS_RRS_TBL::stmRowLimit, jfld::MDSRTbl::stmRowLimit,
       "JMR - RTBL get STM Row Limit"},
  };
  bool read_[2] = {false, false};
  int64_t values_[2] = {0, 0};
};

void Adapt(JNIEnv* env, jobject self, jint ownerToken, jint token, jobject usage, jint flags) {
  NativeCall call(env, self, kAdapt);
  if (!call.Enter(token)) return;
  ObjectAccess a(call);
  JMR_RTBL_DSC* rt = call.RowTable();
  MDS_RRS_TBL* t = rt->storeTable;
  if (t == nullptr || rt->instance == nullptr || rt->instance->ctlHdl == nullptr) {
    call.Throw(jcls::IllegalArgumentException, kMdsRtblNull);
    return;
  }
  const NewParameterSides before = {.source = t->pSrcParm != nullptr,
                                    .target = t->pTarParm != nullptr};
  const uint32_t option = ((flags & kAdaptSource) != 0 ? MDS_RRS_OPT_SOURCE : 0) |
                          ((flags & kAdaptTarget) != 0 ? MDS_RRS_OPT_TARGET : 0);
  if (option == 0) {
    call.Throw(jcls::IllegalArgumentException, kInvalidOptions);
    return;
  }
  // The prepared sides are kept in the prepare state with the option's bits.
  if ((t->prepState & option) != 0) {
    call.Throw(jcls::IllegalStateException, kAlreadyPrepared);
    return;
  }
  if (static_cast<SPI_TOKEN>(ownerToken) != OwnerToken(rt)) {
    call.Throw(jcls::IllegalArgumentException, kNotOwned);
    return;
  }
  RowLimits limits;
  if (!limits.Read(a, self, t)) return;

  UsageInBlock held(rt, usage);
  UsageReader reader(a, rt, usage, (option & MDS_RRS_OPT_SOURCE) != 0,
                     (option & MDS_RRS_OPT_TARGET) != 0);
  if (!reader.Read(option)) return;
  limits.Keep(t);

  MDS_CTL_HDL* ctl = rt->instance->ctlHdl;
  const auto prepare = reinterpret_cast<PFN_Mds_RrsPrepare>(ctl->slots[MDS_CTL_SLOT_RRSPREPARE]);
  if (call.Run([&](MDS_FEEDBACK* fb) { return prepare(ctl, t, fb, option); }) ==
      Outcome::kRaised) {
    return;
  }
  rt->usageFlags |= static_cast<uint32_t>(flags);
  const NewParameterSides made = {.source = !before.source && t->pSrcParm != nullptr,
                                  .target = !before.target && t->pTarParm != nullptr};
  if (!BuildPreparedParameterRows(call, rt, made)) return;
  // The operator's low byte: the kind the driver bridges prepare for.
  if ((option & MDS_RRS_OPT_SOURCE) != 0) rt->sourceKind = static_cast<int16_t>(t->srcOper & 0xFF);
  if ((option & MDS_RRS_OPT_TARGET) != 0) rt->targetKind = static_cast<int16_t>(t->tarOper & 0xFF);
  if (!a.PutInt(usage, kUse, uf::grpVal, static_cast<int32_t>(rt->usageFlags), kStepGrpVal)) {
    return;
  }
  call.StoreDiag();
}

// The verb texts by kind, 1 to 9.
struct VerbKind {
  MDS_RRS_TEXT MDS_RRS_TBL::*text;
  const char* missing;
};
constexpr VerbKind kVerbs[] = {
    {&MDS_RRS_TBL::MdsSrc, "MdsSrc Verb null"},
    {&MDS_RRS_TBL::MdsTar, "MdsTar Verb null"},
    {&MDS_RRS_TBL::EdsSrc, "EdsSrc Verb null"},
    {&MDS_RRS_TBL::EdsSrcPUPD, "EdsSrcPUPD Verb null"},
    {&MDS_RRS_TBL::EdsSrcPDEL, "EdsSrcPDEL Verb null"},
    {&MDS_RRS_TBL::EdsTar, "EdsTar Verb null"},
    {&MDS_RRS_TBL::EdsTarLOB1, "EdsTarLOB1 Verb null"},
    {&MDS_RRS_TBL::EdsTarLOB2, "EdsTarLOB2 Verb null"},
    {&MDS_RRS_TBL::EdsTarAINS, "EdsTarAINS Verb null"},
};

jstring AcqText(JNIEnv* env, jobject self, jint token, jint kind) {
  NativeCall call(env, self, kAcqText);
  if (!call.Enter(token)) return nullptr;
  const MDS_RRS_TBL* t = call.RowTable()->storeTable;
  if (t == nullptr) {
    call.Throw(jcls::IllegalArgumentException, "MdsRTbl is NULL");
    return nullptr;
  }
  const char* text = "Unknown Verb";
  if (kind >= 1 && kind <= static_cast<jint>(std::size(kVerbs))) {
    const VerbKind& v = kVerbs[kind - 1];
    const MDS_RRS_TEXT& verb = t->*v.text;
    text = verb.len > 0 && verb.text != nullptr ? verb.text : v.missing;
  }
  return env->NewStringUTF(text);
}

}  // namespace

void JNICALL RtblAdapt(JNIEnv* env, jobject self, jint ownerToken, jint token, jobject usage,
                       jint flags) {
  GuardNative(env, [&] { Adapt(env, self, ownerToken, token, usage, flags); });
}

jstring JNICALL RuseAcqText(JNIEnv* env, jobject self, jint token, jint kind) {
  return GuardNative(env, jstring{nullptr}, [&] { return AcqText(env, self, token, kind); });
}

}  // namespace jmr

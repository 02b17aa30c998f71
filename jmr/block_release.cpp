#include "jmr/block_release.h"

#include <atomic>
#include <cstdlib>
#include <initializer_list>

#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/dependents.h"
#include "jmr/global_refs.h"
#include "jmr/idle_units.h"
#include "jmr/shared/block_gate.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/token.h"

namespace jmr {
namespace {

uint32_t Pins(const uint32_t& pins) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(pins)).load(std::memory_order_acquire);
}

// Kills the token and closes the busy word.
int32_t Close(void* block, SPI_TOKEN token, int32_t tokClass, uint32_t* busy, Holder holder,
              MDS_FEEDBACK* fb) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return 0;
  return CloseBlock(dsc, block, token, tokClass, busy, holder == Holder::kCaller, fb);
}

// Deletes a global reference and clears the field.
void Drop(jobject& ref) {
  DeleteGlobalRef(BoundVector(), ref);
  ref = nullptr;
}

// The same for a block's weak reference of its Java object.
void DropWeak(jobject& ref) {
  DeleteWeakRef(ref);
  ref = nullptr;
}

void Free(void* block) {
  spi::ClearIdWord(block);
  FreeBlock(block);
}

jfieldID FieldOf(int32_t cls, int32_t field) {
  return JavaSection().ClassList[cls]->Fields[field].FieldId;
}

// The memory behind a row table's vBuf, its LOB objects' tBuf and uBuf
// (and the buffers of their channels, which Java writes and reads
// through), and its parameter rows' pBuf is freed with the row table (the
// store frees the parameter definitions with it): the Java objects lose
// those fields first, so that the Java layer, which reaches its buffers
// only through them, refuses a released block instead of reading or
// writing freed memory. An object Java dropped already has nobody to read
// them. An exception pending on the thread (a failed build) is set aside
// meanwhile.
class Revoker {
 public:
  Revoker(JNIEnv* env, SPI_JAVA_CLASS* const* classes) : env_(env), classes_(classes) {}

  // A local reference of the object, when it is alive and of class `cls`
  // (a block's object is whatever the native that made it was given);
  // null otherwise.
  jobject Alive(jobject weak, int32_t cls) const {
    return Of(LocalFromWeak(env_, weak), cls);
  }
  // The object field `field` of `obj` (class `cls`), when it holds an
  // object of class `fieldCls`.
  jobject FieldObject(jobject obj, int32_t cls, int32_t field, int32_t fieldCls) const {
    return Of(env_->GetObjectField(obj, FieldOf(cls, field)), fieldCls);
  }
  void Clear(jobject obj, int32_t cls, std::initializer_list<int32_t> fields) const {
    for (int32_t field : fields) env_->SetObjectField(obj, FieldOf(cls, field), nullptr);
  }
  void Drop(jobject local) const { env_->DeleteLocalRef(local); }

 private:
  jobject Of(jobject local, int32_t cls) const {
    if (local == nullptr || env_->IsInstanceOf(local, classes_[cls]->ClassRef)) return local;
    env_->DeleteLocalRef(local);
    return nullptr;
  }

  JNIEnv* env_;
  SPI_JAVA_CLASS* const* classes_;
};

template <typename Revoke>
void RevokeWithPendingAside(Revoke&& revoke) {
  JNIEnv* env = CurrentEnv();
  SPI_JAVA_CLASS* const* classes = JavaSection().ClassList;
  if (env == nullptr || classes == nullptr || classes[jcls::MDSRTbl]->ClassRef == nullptr) return;
  const jthrowable pending = env->ExceptionOccurred();
  if (pending != nullptr) env->ExceptionClear();
  revoke(Revoker(env, classes));
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

// A field of a LOB object that holds one of its channels, and that
// channel's buffer field.
struct ChannelField {
  int32_t field;
  int32_t cls;
  int32_t buffer;
};

// What a LOB object of one class holds over the column's memory.
struct LobFields {
  int32_t cls;
  int32_t tBuf;
  int32_t uBuf;
  ChannelField channels[3];
};

constexpr LobFields kBlobFields = {
    jcls::MDSBlob, jfld::MDSBlob::tBuf, jfld::MDSBlob::uBuf,
    {{jfld::MDSBlob::rChnl, jcls::MDSBlobReadChnl, jfld::MDSBlobReadChnl::rBuf},
     {jfld::MDSBlob::wChnl, jcls::MDSBlobWriteChnl, jfld::MDSBlobWriteChnl::wBuf},
     {jfld::MDSBlob::uChnl, jcls::MDSBlobWriteChnl, jfld::MDSBlobWriteChnl::wBuf}}};
constexpr LobFields kClobFields = {
    jcls::MDSClob, jfld::MDSClob::tBuf, jfld::MDSClob::uBuf,
    {{jfld::MDSClob::rChnl, jcls::MDSClobReadChnl, jfld::MDSClobReadChnl::rBuf},
     {jfld::MDSClob::wChnl, jcls::MDSClobWriteChnl, jfld::MDSClobWriteChnl::wBuf},
     {jfld::MDSClob::uChnl, jcls::MDSClobWriteChnl, jfld::MDSClobWriteChnl::wBuf}}};

void RevokeLob(const Revoker& r, const JMR_LOB_DSC& lob) {
  for (const LobFields* f : {&kBlobFields, &kClobFields}) {
    const jobject obj = r.Alive(lob.object, f->cls);
    if (obj == nullptr) continue;
    r.Clear(obj, f->cls, {f->tBuf, f->uBuf});
    for (const ChannelField& c : f->channels) {
      if (const jobject channel = r.FieldObject(obj, f->cls, c.field, c.cls)) {
        r.Clear(channel, c.cls, {c.buffer});
        r.Drop(channel);
      }
    }
    r.Drop(obj);
    return;
  }
}

void RevokeBuffers(JMR_RTBL_DSC* rt) {
  RevokeWithPendingAside([&](const Revoker& r) {
    if (const jobject obj = r.Alive(rt->object, jcls::MDSRTbl)) {
      r.Clear(obj, jcls::MDSRTbl, {jfld::MDSRTbl::vBuf});
      r.Drop(obj);
    }
    for (int16_t i = 0; rt->lobBlocks != nullptr && i < rt->lobCount; ++i) {
      const JMR_LOB_DSC& lob = rt->lobBlocks[i];
      if (lob.idWord == JMR_LOB_DSC_FMTID) RevokeLob(r, lob);
    }
  });
}

void RevokeBuffer(JMR_RPRM_DSC* prm) {
  RevokeWithPendingAside([&](const Revoker& r) {
    if (const jobject obj = r.Alive(prm->object, jcls::MDSRParm)) {
      r.Clear(obj, jcls::MDSRParm, {jfld::MDSRParm::pBuf});
      r.Drop(obj);
    }
  });
}

void EndLobBlocks(JMR_RTBL_DSC* rt, MDS_FEEDBACK* fb) {
  if (rt->lobBlocks == nullptr) return;
  for (int16_t i = 0; i < rt->lobCount; ++i) {
    JMR_LOB_DSC& lob = rt->lobBlocks[i];
    if (lob.idWord != JMR_LOB_DSC_FMTID) continue;
    // Channel natives enter the row table's word, which the caller holds.
    Close(&lob, lob.token, SPI_TOKCLS_MLOB, nullptr, Holder::kCaller, fb);
    DropWeak(lob.object);
    spi::ClearIdWord(&lob);
  }
  rt->lobBlocks = nullptr;
  rt->lobCount = 0;
}

}  // namespace

bool IsPinned(const JMR_RPRM_DSC* block) { return block != nullptr && Pins(block->pins) > 0; }

bool IsPinned(const JMR_RTBL_DSC* block) {
  return block != nullptr &&
         (Pins(block->pins) > 0 || IsPinned(block->srcParm) || IsPinned(block->tarParm));
}

namespace {

// Ends the blocks of a list taken off an owner. A block that a driver
// pinned after the owner's check stays as it is: the driver still uses it.
void EndList(JMR_DEPENDENT* entry, MDS_FEEDBACK* fb) {
  while (entry != nullptr) {
    JMR_DEPENDENT* next = entry->next;
    switch (entry->tokClass) {
      case SPI_TOKCLS_MSES:
        ReleaseSessionBlock(static_cast<JMR_SES_HDL*>(entry->block), Holder::kOther, fb);
        break;
      case SPI_TOKCLS_MQRY:
      case SPI_TOKCLS_MSTM:
        ReleaseDataBlock(static_cast<JMR_QRY_DSC*>(entry->block), entry->tokClass, Holder::kOther,
                         fb);
        break;
      case SPI_TOKCLS_RTBL:
        ReleaseRowTableBlock(static_cast<JMR_RTBL_DSC*>(entry->block), Holder::kOther, fb);
        break;
      default:
        break;
    }
    FreeDependent(entry);
    entry = next;
  }
}

// Ends the owner's list as `before` hands it on.
template <typename Owner, typename Before>
Released EndDependentsOf(Owner* owner, MDS_FEEDBACK* fb, Before before) {
  Released r;
  if (owner == nullptr) return r;
  const TakenList taken = TakeDependents(owner);
  if (taken.pinned) {
    r.refused = true;
    return r;
  }
  EndList(before(taken.first), fb);
  return r;
}

}  // namespace

Released EndDependents(JMR_INS_HDL* owner, MDS_FEEDBACK* fb, MDS_FEEDBACK* abortFailed) {
  return EndDependentsOf(owner, fb, [abortFailed](JMR_DEPENDENT* list) {
    return AbortUnitsOnceIdle(list, abortFailed);
  });
}
Released EndDependents(JMR_SES_HDL* owner, MDS_FEEDBACK* fb) {
  return EndDependentsOf(owner, fb, [](JMR_DEPENDENT* list) { return list; });
}

Released ReleaseInstanceBlock(JMR_INS_HDL* block, Holder holder, MDS_FEEDBACK* fb,
                              StoreEnd<JMR_INS_HDL*, const MDS_FEEDBACK&> storeEnd) {
  Released r;
  if (block == nullptr) return r;
  if (DependentsPinned(block)) {
    r.refused = true;
    return r;
  }
  r.tokenCode = Close(block, block->token, SPI_TOKCLS_MINS, &block->busy, holder, fb);
  // Generated row tables go back to the store through its handle, so they
  // are ended before the store's end.
  MDS_FEEDBACK abortFailed = spi::PrivateFeedback();
  EndDependents(block, fb, &abortFailed);
  storeEnd(block, abortFailed);
  DropWeak(block->object);
  Free(block);
  return r;
}

Released ReleaseSessionBlock(JMR_SES_HDL* block, Holder holder, MDS_FEEDBACK* fb,
                             StoreEnd<JMR_SES_HDL*> storeEnd) {
  Released r;
  if (block == nullptr) return r;
  if (DependentsPinned(block)) {
    r.refused = true;
    return r;
  }
  r.tokenCode = Close(block, block->token, SPI_TOKCLS_MSES, &block->busy, holder, fb);
  // After the close no native enters the session to add a query or a
  // statement; those already on it are ended with it, before the store
  // closes the handles their blocks point at.
  EndDependents(block, fb);
  storeEnd(block);
  DropWeak(block->object);
  Free(block);
  return r;
}

Released ReleaseParameterRowBlock(JMR_RPRM_DSC* block, Holder holder, MDS_FEEDBACK* fb) {
  Released r;
  if (block == nullptr) return r;
  if (IsPinned(block)) {
    r.refused = true;
    return r;
  }
  r.tokenCode = Close(block, block->token, SPI_TOKCLS_RPRM, &block->busy, holder, fb);
  RevokeBuffer(block);
  // The row table must not release it a second time.
  if (JMR_RTBL_DSC* rt = block->rowTable) {
    if (rt->srcParm == block) rt->srcParm = nullptr;
    if (rt->tarParm == block) rt->tarParm = nullptr;
  }
  // Types 1 and 2 belong to the store, which frees them with the row table.
  if (block->type == JMR_RPRM_OWNED) std::free(block->definition);
  block->definition = nullptr;
  DropWeak(block->object);
  Free(block);
  return r;
}

Released ReleaseRowTableBlock(JMR_RTBL_DSC* block, Holder holder, MDS_FEEDBACK* fb) {
  Released r;
  if (block == nullptr) return r;
  if (IsPinned(block)) {
    r.refused = true;
    return r;
  }
  r.tokenCode = Close(block, block->token, SPI_TOKCLS_RTBL, &block->busy, holder, fb);
  RevokeBuffers(block);
  EndLobBlocks(block, fb);
  for (JMR_IDENTITY_NAME& name : block->identityNames) {
    std::free(name.text);
    name = {};
  }
  block->identityCount = 0;
  // The parameter rows use the row table's work areas and character set.
  ReleaseParameterRowBlock(block->srcParm, Holder::kOther, fb);
  ReleaseParameterRowBlock(block->tarParm, Holder::kOther, fb);
  if (block->type == JMR_RTBL_GENERATED && block->storeTable != nullptr &&
      block->instance != nullptr && block->instance->ctlHdl != nullptr) {
    MDS_CTL_HDL* ctl = block->instance->ctlHdl;
    const auto release = reinterpret_cast<PFN_Mds_RrsRelease>(ctl->slots[MDS_CTL_SLOT_RRSRELEASE]);
    if (release != nullptr) release(ctl, block->storeTable, &block->fb, 0);
  }
  block->storeTable = nullptr;
  FreeBlock(block->textWork);
  FreeBlock(block->utf16Work);
  block->textWork = nullptr;
  block->utf16Work = nullptr;
  Drop(block->charSetString);
  DropWeak(block->object);
  Free(block);
  return r;
}

Released ReleaseDataBlock(JMR_QRY_DSC* block, int32_t tokClass, Holder holder, MDS_FEEDBACK* fb) {
  Released r;
  if (block == nullptr) return r;
  if (IsPinned(block->rowTable)) {
    r.refused = true;
    return r;
  }
  r.tokenCode = Close(block, block->token, tokClass, &block->busy, holder, fb);
  // A native that releases its query or statement holds the row table's
  // word too; a cascade waits for a driver's row mover that holds it.
  ReleaseRowTableBlock(block->rowTable, holder, fb);  // not pinned: checked above
  block->rowTable = nullptr;
  block->rowTableObject = nullptr;  // the row table block's reference, deleted with it
  DropWeak(block->object);
  Free(block);
  return r;
}

}  // namespace jmr

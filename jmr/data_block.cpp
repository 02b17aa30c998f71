#include "jmr/data_block.h"

#include "jmr/admin_values.h"
#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/dependents.h"
#include "jmr/global_refs.h"
#include "jmr/native_template.h"
#include "jmr/object_access.h"
#include "jmr/row_table_build.h"
#include "jmr/shared/block_gate.h"
#include "jmr/shared/local_ref.h"
#include "jmr/table_ref.h"
#include "jmr/token_acquire.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/return_codes.h"
#include "spi/token.h"

namespace jmr {
namespace {

using QueryAcquire = decltype(&Mds_QryAcquire);
using StatementAcquire = decltype(&Mds_StmAcquire);

bool IsStatement(const DataKind& kind) { return kind.tokClass == SPI_TOKCLS_MSTM; }

constexpr char kQueryJavaSecInvalid[] = "JMR - Query JavaSec Invalid";

// The answer of the services' write of an acquire's result field: when the
// services refuse the object or the field (80), a query names both the
// step and the refusal, a statement the refusal alone.
bool CheckFieldWrite(NativeCall& call, const DataKind& kind, int32_t rc, const char* step) {
  if (rc != MDS_RET_SPIJSECBAD) return call.Check(rc, step);
  if (IsStatement(kind)) {
    call.Throw(jcls::IllegalArgumentException, kJavaSecInvalid);
  } else {
    call.Throw(jcls::IllegalArgumentException, step, kQueryJavaSecInvalid);
  }
  return false;
}

// Gives the store's handle back; the handle is gone whatever it answers,
// and the store's row table with it, which a diagnostic of a failed
// release must not read.
int32_t ReleaseStoreHandle(JMR_QRY_DSC* block, bool statement, MDS_FEEDBACK* fb) {
  if (block->rowTable != nullptr) block->rowTable->storeTable = nullptr;
  if (statement) {
    MDS_STBL_STMT* hdl = block->store.statement;
    block->store.statement = nullptr;
    return hdl == nullptr ? 0 : hdl->release(hdl, fb, MDS_STM_RELEASE_TIMING);
  }
  MDS_STBL_QUERY* hdl = block->store.query;
  block->store.query = nullptr;
  return hdl == nullptr ? 0 : hdl->release(hdl, fb, MDS_QRY_RELEASE_TIMING);
}

// The block of an acquire until its token leads to it: what a failure
// leaves is undone here (list entry, row table, store handle, reference).
class NewData {
 public:
  NewData(JMR_QRY_DSC* block, bool statement) : block_(block), statement_(statement) {}
  ~NewData() {
    if (block_ == nullptr) return;
    if (listed_) RemoveDependent(block_->session, block_);
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    ReleaseRowTableBlock(block_->rowTable, Holder::kCaller, &fb);
    block_->rowTable = nullptr;
    block_->rowTableObject = nullptr;
    ReleaseStoreHandle(block_, statement_, &fb);
    DeleteWeakRef(block_->object);
    spi::ClearIdWord(block_);
    FreeBlock(block_);
  }
  NewData(const NewData&) = delete;
  NewData& operator=(const NewData&) = delete;
  JMR_QRY_DSC* get() const { return block_; }
  void Listed() { listed_ = true; }
  void Keep() { block_ = nullptr; }

 private:
  JMR_QRY_DSC* block_;
  bool statement_;
  bool listed_ = false;
};

}  // namespace

jint AcquireData(NativeCall& call, const DataKind& kind, jshort dsVer, jobject tableRef,
                 jint options) {
  MDS_SPI_DSC* dsc = call.dsc();
  JMR_SES_HDL* session = call.Session();
  const bool statement = IsStatement(kind);
  if (session->sesHdl == nullptr) {
    call.MissingBlock();
    return 0;
  }

  auto* raw = static_cast<JMR_QRY_DSC*>(AllocBlock(sizeof(JMR_QRY_DSC)));
  if (raw == nullptr) {
    call.OutOfMemory();
    return 0;
  }
  raw->idWord = JMR_QRY_DSC_FMTID;
  raw->instance = session->instance;
  raw->session = session;
  NewData made(raw, statement);
  JMR_QRY_DSC* block = made.get();
  block->object = NewWeakRef(call.self());
  if (block->object == nullptr) {
    call.Throw(jcls::IllegalStateException, kind.globalRefText);
    return 0;
  }
  block->rowCountCb = kind.rowCountCb;
  block->fb = spi::PrivateFeedback();

  const std::optional<uint8_t> version = DataSourceVersion(dsVer);
  if (!version) {
    call.Throw(jcls::IllegalArgumentException, kind.dsVerText);
    return 0;
  }
  MDS_EXT_TBLREF ref;
  if (Jmr_TrefGet(call, tableRef, &ref) != MDS_RET_OK) return 0;

  call.UseDataBlock(block, statement);
  MDS_SES_HDL* ses = session->sesHdl;
  const auto opts = static_cast<uint32_t>(options);
  if (call.Run([&](MDS_FEEDBACK* fb) {
        if (statement) {
          const auto acquire = reinterpret_cast<StatementAcquire>(
              MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
          return acquire(ses, &ref, *version, &block->store.statement, fb, opts & 0x1);
        }
        const auto acquire =
            reinterpret_cast<QueryAcquire>(MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
        return acquire(ses, &ref, *version, &block->store.query, fb, opts);
      }) == Outcome::kRaised) {
    return 0;
  }
  // Both handles begin with the same head.
  const MDS_STBL_ROWHDL& head =
      statement ? block->store.statement->head : block->store.query->head;

  // Once per acquire: the result fields go through the services, whose
  // answers the texts above tell apart.
  jobject self = call.self();
  const auto putShort = [&](int32_t field, int32_t value, const char* step) {
    return CheckFieldWrite(call, kind,
                           dsc->Slots.Spi_Jni_SetShortField(dsc, static_cast<jshort>(value), self,
                                                            kind.javaClass, field),
                           step);
  };
  if (!putShort(kind.iIdField, head.format->ctnNumber, kind.iIdStep) ||
      !putShort(kind.tIdField, head.format->tableId, kind.tIdStep)) {
    return 0;
  }

  const int16_t type = statement                           ? JMR_RTBL_STATEMENT
                       : (opts & MDS_QRY_OPT_UPDATABLE) != 0 ? JMR_RTBL_UPDATE_QUERY
                                                             : JMR_RTBL_READ_QUERY;
  ObjectAccess a(call);
  LocalRef owner(dsc, LocalFromWeak(call.env(), session->instance->object));
  JMR_RTBL_DSC* rt = nullptr;
  jobject rtObject = nullptr;
  if (Jmr_RTblAcquire(a, session->instance, owner.get() != nullptr ? owner.get() : self, tableRef,
                      type, head.table, &rt, &rtObject) >= 2) {
    return 0;
  }
  // Held here until the query or statement holds it in its field: the
  // block's reference is weak.
  LocalRef rowTableObject(dsc, rtObject);
  rt->owner = block;
  block->rowTable = rt;
  block->rowTableObject = rt->object;
  if (!CheckFieldWrite(call, kind,
                       dsc->Slots.Spi_Jni_SetObjectField(dsc, rowTableObject.get(), self,
                                                         kind.javaClass, kind.rowTableField),
                       kind.rowTableStep)) {
    return 0;
  }

  // On the session's list before its token leads to it: the session's
  // end, which waits for this native to leave, then ends it too.
  if (!AddDependent(session, block, kind.tokClass)) {
    call.OutOfMemory();
    return 0;
  }
  made.Listed();
  SPI_TOK_ELE* element = nullptr;
  SPI_TOKEN token = 0;
  if (call.Run([&](MDS_FEEDBACK* fb) {
        return AcquireToken(dsc, kind.tokClass, &token, &element, fb);
      }) == Outcome::kRaised) {
    return 0;
  }
  block->token = token;
  if (!call.StoreDiag()) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    dsc->Slots.Spi_Tok_Release(dsc, token, kind.tokClass, element, &fb);
    return 0;
  }
  element->User = reinterpret_cast<uintptr_t>(block);
  made.Keep();
  return static_cast<jint>(token);
}

void ReleaseData(NativeCall& call, const DataKind& kind, jint token, JMR_QRY_DSC* block) {
  if (block == nullptr) {
    // A live token without a block: only the token goes.
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    if (CloseBlock(call.dsc(), nullptr, static_cast<SPI_TOKEN>(token), kind.tokClass, nullptr, true,
                   &fb) >= 2) {
      call.ThrowInvalidToken(&fb);
    }
    return;
  }
  if (IsPinned(block->rowTable)) {
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  // Off the list first: whoever takes it off releases it. When it is gone
  // already, the session's end is releasing it.
  if (!RemoveDependent(block->session, block)) return;
  // The store's handle first, while the block can still name it in a
  // diagnostic; nothing reaches the row table's memory meanwhile, because
  // this native holds the block and its row table.
  const Outcome outcome = call.Run(
      [&](MDS_FEEDBACK* fb) { return ReleaseStoreHandle(block, IsStatement(kind), fb); });
  MDS_FEEDBACK tokenFb = spi::PrivateFeedback();
  const Released released = ReleaseDataBlock(block, kind.tokClass, Holder::kCaller, &tokenFb);
  if (released.refused) {
    // A driver pinned the row table since the check above: the block
    // stays, without a store handle, and its natives refuse.
    AddDependent(block->session, block, kind.tokClass);
    if (outcome != Outcome::kRaised) call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  call.BlockReleased();
  if (outcome == Outcome::kRaised) return;
  if (released.tokenCode >= 2) {
    call.ThrowInvalidToken(&tokenFb);
    return;
  }
  call.StoreDiag();
}

int32_t PutRowCount(JMR_QRY_DSC* block, int32_t javaClass, int32_t field) noexcept {
  if (BoundVector() == nullptr || block == nullptr || block->object == nullptr ||
      block->store.query == nullptr) {
    return MDS_RET_SPIJSECBAD;
  }
  JNIEnv* env = CurrentEnv();
  if (env == nullptr) return MDS_RET_SPIJSECBAD;
  // The block holds its object weakly: once Java dropped it, nobody reads
  // the count, and the row it counts still moved.
  const jobject object = LocalFromWeak(env, block->object);
  if (object == nullptr) return MDS_RET_OK;
  // Both handles begin with the same head. Once a fetched or written row:
  // straight to JNI with the field the bind resolved, not through the
  // services' checks.
  const auto count = static_cast<jint>(block->store.query->head.rowCount);
  env->SetIntField(object, ObjectAccess::FieldOf(javaClass, field), count);
  env->DeleteLocalRef(object);
  return MDS_RET_OK;
}

jint AcquireDataNative(JNIEnv* env, jobject self, const NativeRow& row, const DataKind& kind,
                       jint sesToken, jshort dsVer, jobject tableRef, jint options) {
  return GuardNative(env, jint{0}, [&] {
    NativeCall call(env, self, row);
    if (!call.Enter(sesToken)) return jint{0};
    return AcquireData(call, kind, dsVer, tableRef, options);
  });
}

void ReleaseDataNative(JNIEnv* env, jobject self, const NativeRow& row, const DataKind& kind,
                       jint token) {
  GuardNative(env, [&] {
    NativeCall call(env, self, row);
    switch (call.EnterToEnd(token)) {
      case NativeCall::Entered::kRefused:
        return;
      case NativeCall::Entered::kEmpty:
        ReleaseData(call, kind, token, nullptr);
        return;
      case NativeCall::Entered::kBlock:
        ReleaseData(call, kind, token, call.Query());
        return;
    }
  });
}

}  // namespace jmr

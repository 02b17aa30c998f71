// The query and statement natives: qrprepare, qropen, qrclose, qrupdate,
// qrdelete, qrfetch, qrfree, stprepare, stexecute and stfree.
//
// A query or statement runs over a store row table: the driver fills its
// row buffer at a fetch and reads it at an execution. Its block keeps the
// row table's token; every native resolves it again and holds the row
// table's busy word while the driver and the row callbacks work, so that
// no store native reads or writes the row meanwhile and a row table the
// store bridge has ended is refused, never read. While the block holds a
// driver descriptor, the row table is pinned: the store bridge refuses to
// release it.
//
// A prepare the driver refused while handing back its descriptor keeps its
// block, reachable through refHdl, so that Java can read the diagnostics
// and free it.
#include <jni.h>

#include <array>
#include <cstddef>
#include <cstdio>

#include "jnr/bridge_state.h"
#include "jnr/child_ends.h"
#include "jnr/child_steps.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/raisers.h"
#include "jnr/store_blocks.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
constexpr char kNoConnection[] = "JNR - NCON no NDS Connection active";
constexpr char kRowTableCollected[] = "JNR - NQRY RTBL MDSRTbl collected";
constexpr int32_t kEndOfData = 2;  // WCode of a fetch past the last row

constexpr std::array<int32_t, 3> kQueryStates = {201, 400, 9999};
constexpr std::array<int32_t, 3> kStatementStates = {201, 300, 9999};
constexpr std::array<int32_t, 2> kPrepareStates = {201, 9999};

// What tells a query from a statement.
struct DataKind {
  ChildClass child;
  FMTID idWord;
  int32_t rowCountField;
  uint32_t debugOption;
  int32_t prepareOper;
  int32_t freeOper;
  std::span<const int32_t> states;
  const char* fatalText;
  const char* invalidText;
  const char* notPrepared;
  const char* released;      // its row table's token no longer resolves
};

constexpr DataKind kQuery = {
    {SPI_TOKCLS_NQRY, jcls::NDSQuery, jfld::NDSQuery::refHdl, jfld::NDSQuery::ndsDiag,
     jfld::NDSQuery::cntEDiag, 5},
    JNR_QRY_HDL_FMTID, jfld::NDSQuery::rowCount, kDebugQuery, 60, 61, kQueryStates,
    "JNR - Fatal Error cannot acquire QryHdl", "JNR - NQRY Invalid RefHdl",
    "JNR - NQRY not prepared", "JNR - NQRY RTBL released",
};
constexpr DataKind kStatement = {
    {SPI_TOKCLS_NSTM, jcls::NDSStatement, jfld::NDSStatement::refHdl,
     jfld::NDSStatement::ndsDiag, jfld::NDSStatement::cntEDiag, 6},
    JNR_STM_HDL_FMTID, jfld::NDSStatement::rowCount, kDebugStatement, 50, 52, kStatementStates,
    "JNR - Fatal Error cannot acquire StmHdl", "JNR - NSTM Invalid RefHdl",
    "JNR - NSTM not prepared", "JNR - NSTM RTBL released",
};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

void SetRowCount(MDS_SPI_DSC* dsc, const DataKind& k, jobject object, int32_t value) {
  dsc->Slots.Spi_Jni_SetIntField(dsc, value, object, k.child.objectClass, k.rowCountField);
}

// Raises for a row table that cannot be entered; true when entered.
bool EnterRowTable(MDS_SPI_DSC* dsc, const DataKind& k, SPI_TOKEN token, EnteredRowTable* rt) {
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  switch (rt->Enter(dsc, token, &mfb)) {
    case Resolved::kEntered:
      if ((*rt)->storeTable != nullptr) return true;
      break;
    case Resolved::kBusy:
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return false;
    default:
      break;
  }
  Throw(dsc, jcls::IllegalStateException, k.released, nullptr);
  return false;
}

jint Prepare(JNIEnv* env, const DataKind& k, jint conToken, jobject object, jint rtToken,
             uint32_t flags) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return 0;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(conToken), SPI_TOKCLS_NCON,
                  {"JNR - Illogic NCON Invalid Token", "JNR - Invalid NCON RefHdl"}, &mfb,
                  &entered, &block)) {
    return 0;
  }
  auto* con = static_cast<JNR_CON_HDL*>(block);
  if ((con->attachment->debugBits & k.debugOption) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }
  EnteredRowTable rt;
  mfb = spi::PrivateFeedback();
  if (!EnteredOrThrown(dsc, rt.Enter(dsc, static_cast<SPI_TOKEN>(rtToken), &mfb),
                       {"JNR - Illogic RTBL Invalid Token", "JNR - Invalid RTBL RefHdl"}, mfb)) {
    return 0;
  }
  if (rt->storeTable == nullptr) {
    Throw(dsc, jcls::IllegalStateException, k.released, nullptr);
    return 0;
  }
  if (con->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
    return 0;
  }
  auto* q = static_cast<JNR_QRY_HDL*>(CreateBlock(env, sizeof(JNR_QRY_HDL), k.idWord,
                                                  k.child.tokClass, con, object,
                                                  offsetof(JNR_QRY_HDL, fb), k.fatalText,
                                                  con->attachment->attHdl));
  if (q == nullptr) return 0;
  q->rowTable = rt->token;
  SetRefHdl(dsc, k.child, q->object, q->token);

  NDS_CONN_HDL* hdl = con->connHdl;
  const int32_t drc = (k.child.tokClass == SPI_TOKCLS_NQRY ? hdl->Slots.Nds_QryPrepare
                                                           : hdl->Slots.Nds_StmPrepare)(
      hdl, rt->storeTable, &q->driverToken, &q->fb, flags);
  if (drc < 2) {
    Pin(rt.get());
    ListChild(q, k.child.tokClass, con);
    StoreOutcome(dsc, k.child, ViewOf(q), nullptr);
    return static_cast<jint>(q->token);
  }
  // A kept block keeps its pin until the free (or the disconnect).
  RefusedPrepare(env, dsc, k.child, ViewOf(q), drc, {kPrepareStates, true}, k.prepareOper,
                 rt->storeTable, 0, [&] { Pin(rt.get()); });
  return 0;
}

// The row of an operation on a prepared query or statement.
NativeRow RowOf(const DataKind& k, int32_t ndsOper) {
  return NativeRow{k.child.tokClass,    kInvalidToken,       k.invalidText,
                   0,                   k.child.jnrId,       ndsOper,
                   k.states,            true,                k.child.objectClass,
                   k.child.ndsDiagField, k.child.cntEDiagField};
}

// Everything a call on a prepared block needs before the driver: a
// driver descriptor, a live session and its row table entered.
bool Ready(MDS_SPI_DSC* dsc, const DataKind& k, const NativeCall& c, bool needsDescriptor,
           EnteredRowTable* rt) {
  auto* q = static_cast<JNR_QRY_HDL*>(c.block);
  if (needsDescriptor && q->driverToken == 0) {
    Throw(dsc, jcls::IllegalStateException, k.notPrepared, nullptr);
    return false;
  }
  if (c.connection->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
    return false;
  }
  return EnterRowTable(dsc, k, q->rowTable, rt);
}

DriverAnswer Refused() {
  DriverAnswer a{0};
  a.refused = true;
  return a;
}

enum class QueryOp { kOpen, kClose, kUpdate, kDelete };

void QueryOperation(JNIEnv* env, jint token, QueryOp op) {
  static constexpr int32_t kOpers[] = {62, 63, 65, 66};
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  EnteredRowTable rt;
  RunNative(
      env, RowOf(kQuery, kOpers[static_cast<int>(op)]), static_cast<SPI_TOKEN>(token),
      [&](const NativeCall& c) {
        if (!Ready(dsc, kQuery, c, true, &rt)) return Refused();
        auto* q = static_cast<JNR_QRY_HDL*>(c.block);
        NDS_CONN_HDL* hdl = c.connection->connHdl;
        DriverAnswer a{0, q->driverToken, rt->storeTable};
        switch (op) {
          case QueryOp::kOpen: a.rc = hdl->Slots.Nds_QryOpen(hdl, q->driverToken, c.fb, 0); break;
          case QueryOp::kClose: a.rc = hdl->Slots.Nds_QryClose(hdl, q->driverToken, c.fb); break;
          case QueryOp::kUpdate: a.rc = hdl->Slots.Nds_QryUpdate(hdl, q->driverToken, c.fb); break;
          case QueryOp::kDelete: a.rc = hdl->Slots.Nds_QryDelete(hdl, q->driverToken, c.fb); break;
        }
        return a;
      },
      [&](const NativeCall& c) {
        if (op == QueryOp::kOpen) {
          SetRowCount(dsc, kQuery, static_cast<JNR_QRY_HDL*>(c.block)->object, 0);
        }
      });
}

jobject Fetch(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return nullptr;
  EnteredRowTable rt;
  jobject row = nullptr;
  const bool ok = RunNative(
      env, RowOf(kQuery, 64), static_cast<SPI_TOKEN>(token),
      [&](const NativeCall& c) {
        if (!Ready(dsc, kQuery, c, false, &rt)) return Refused();
        auto* q = static_cast<JNR_QRY_HDL*>(c.block);
        if (rt->rowAbsentCb != nullptr) rt->rowAbsentCb(rt.get());
        NDS_CONN_HDL* hdl = c.connection->connHdl;
        DriverAnswer a{hdl->Slots.Nds_QryFetch(hdl, q->driverToken, c.fb), q->driverToken,
                       rt->storeTable};
        a.reportWarning = c.fb->WCode != kEndOfData;
        return a;
      },
      [&](const NativeCall& c) {
        auto* q = static_cast<JNR_QRY_HDL*>(c.block);
        SetRowCount(dsc, kQuery, q->object, c.fb->QryField1);
        if (c.fb->WCode == kEndOfData) return;
        row = rt->object;
        if (rt->rowPresentCb != nullptr) rt->rowPresentCb(rt.get());
        if (rt->lobRefreshCb != nullptr) rt->lobRefreshCb(rt.get(), 0);
      });
  if (!ok || row == nullptr) return nullptr;
  // The row table's reference is its block's, and weak: Java gets a local
  // one. Once Java's MDSRTbl is collected, the row fetched has no object
  // to hand back, and null would read as the end of the data.
  jobject local = env->NewLocalRef(row);
  if (local == nullptr) {
    char which[32];
    std::snprintf(which, sizeof which, " (RTBL token %u)", static_cast<unsigned>(rt->token));
    Throw(dsc, jcls::IllegalStateException, kRowTableCollected, which);
  }
  return local;
}

void Execute(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  EnteredRowTable rt;
  RunNative(
      env, RowOf(kStatement, 51), static_cast<SPI_TOKEN>(token),
      [&](const NativeCall& c) {
        if (!Ready(dsc, kStatement, c, false, &rt)) return Refused();
        auto* s = static_cast<JNR_STM_HDL*>(c.block);
        NDS_CONN_HDL* hdl = c.connection->connHdl;
        return DriverAnswer{hdl->Slots.Nds_StmExecute(hdl, s->driverToken, c.fb), s->driverToken,
                            rt->storeTable};
      },
      [&](const NativeCall& c) {
        if (rt->rowAbsentCb != nullptr) rt->rowAbsentCb(rt.get());
        SetRowCount(dsc, kStatement, static_cast<JNR_STM_HDL*>(c.block)->object,
                    c.fb->PsmField1);
        if (rt->lobResetCb != nullptr) rt->lobResetCb(rt.get(), 0);
      });
}

void Free(JNIEnv* env, const DataKind& k, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(token), k.child.tokClass,
                  {kInvalidToken, k.invalidText, true}, &mfb, &entered, &block)) {
    return;
  }
  auto* q = static_cast<JNR_QRY_HDL*>(block);
  NDS_CONN_HDL* hdl = q->connection->connHdl;
  if (q->driverToken != 0 && hdl != nullptr) {
    // The driver frees its descriptor, which binds the row buffer: nobody
    // else is in the row meanwhile. A row table already ended is no
    // reason to keep the driver's descriptor.
    EnteredRowTable rt;
    mfb = spi::PrivateFeedback();
    if (rt.Enter(dsc, q->rowTable, &mfb) == Resolved::kBusy) {
      return Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
    }
    const int32_t rc = (k.child.tokClass == SPI_TOKCLS_NQRY ? hdl->Slots.Nds_QryFree
                                                            : hdl->Slots.Nds_StmFree)(
        hdl, q->driverToken, &q->fb, 0);
    if (rc >= 2) {
      StoreDiag(env, dsc, k.child, ViewOf(q), k.freeOper,
                rt.get() != nullptr ? rt->storeTable : nullptr, 0);
      RaiseNds(rc, {k.states, true}, &q->fb);
      return;
    }
    q->driverToken = 0;
  }
  UnpinRowTable(dsc, q->rowTable);
  EndChild(dsc, k.child, ViewOf(q));
}

}  // namespace

// The end of a query or statement whose session the driver has ended.
void EndDataBlock(JNR_QRY_HDL* q) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  const DataKind& k = q->idWord == JNR_QRY_HDL_FMTID ? kQuery : kStatement;
  UnpinRowTable(dsc, q->rowTable);
  SetRefHdl(dsc, k.child, q->object, 0);
  q->driverToken = 0;
  FreeChild(k.child, q);
}

jint JNICALL NativeQrprepare(JNIEnv* env, jobject, jint conToken, jobject query, jint rtToken,
                             jint options) noexcept {
  try {
    // Only the driver's two query options pass.
    return Prepare(env, kQuery, conToken, query, rtToken, static_cast<uint32_t>(options) & 0x3);
  } catch (...) {
    return 0;
  }
}

jint JNICALL NativeStprepare(JNIEnv* env, jobject, jint conToken, jobject statement, jint rtToken,
                             jint) noexcept {
  try {
    return Prepare(env, kStatement, conToken, statement, rtToken, 0);
  } catch (...) {
    return 0;
  }
}

void JNICALL NativeQropen(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    QueryOperation(env, token, QueryOp::kOpen);
  } catch (...) {
  }
}

void JNICALL NativeQrclose(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    QueryOperation(env, token, QueryOp::kClose);
  } catch (...) {
  }
}

void JNICALL NativeQrupdate(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    QueryOperation(env, token, QueryOp::kUpdate);
  } catch (...) {
  }
}

void JNICALL NativeQrdelete(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    QueryOperation(env, token, QueryOp::kDelete);
  } catch (...) {
  }
}

jobject JNICALL NativeQrfetch(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    return Fetch(env, token);
  } catch (...) {
    return nullptr;
  }
}

void JNICALL NativeQrfree(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Free(env, kQuery, token);
  } catch (...) {
  }
}

void JNICALL NativeStexecute(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Execute(env, token);
  } catch (...) {
  }
}

void JNICALL NativeStfree(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Free(env, kStatement, token);
  } catch (...) {
  }
}

}  // namespace jnr

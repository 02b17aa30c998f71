// ancopy, anreturn and antransfer: one routine moves rows through the
// driver's three movers, each move a row of one table.
//
// Everything a move touches is resolved from its tokens within the call
// and held until the mover has answered, refused at once when another
// thread is in it: the first driver block's connection, the attachment's
// move word (the attachment's records serve every move of it), the store
// statement or query block, or the second driver block's connection when
// it is another one, and each row table involved once. A move that
// governs the store session's unit of work holds the session block too:
// another move's commit, or Java's own commit or abort on the session,
// would end the unit under the mover, which then commits or keeps rows
// it was to roll back. The store side is
// read through the store bridge's blocks after they are entered, never
// kept. The row tables stay pinned by their driver descriptors meanwhile,
// so the store bridge refuses to release them.
//
// A move answering 1 leaves its diagnostic in the attachment's ndsDiag
// without an exception, so that forgiven duplicates and the warnings the
// mover keeps are visible to Java.
#include <jni.h>

#include <array>

#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/move_rules.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "jnr/store_blocks.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

constexpr char kNoConnection[] = "JNR - NCON no NDS Connection active";
constexpr int32_t kMoveJnrId = 1;
constexpr uint32_t kRetainClear = 0x20000;
constexpr uint32_t kReportSource = 0x20000;
constexpr uint32_t kReportTarget = 0x40000;
constexpr std::array<int32_t, 0> kNoStateCodes{};
constexpr NdsRaiseRule kMoveRule{kNoStateCodes, true};

struct MoveRow {
  MoveKind kind;
  int32_t firstClass;         // the driver block: NQRY, or NSTM for a return
  int32_t secondClass;        // MSTM, MQRY, or NSTM for a transfer
  const char* firstIllogic;
  const char* firstInvalid;
  const char* secondIllogic;
  const char* secondInvalid;
  const char* firstUnprepared;
  const char* firstReleased;  // its row table's token no longer resolves
  uint32_t debugOption;
  int32_t ndsOper;
};

constexpr MoveRow kCopyRow = {
    MoveKind::kCopy, SPI_TOKCLS_NQRY, SPI_TOKCLS_MSTM,
    "JNR - NDS_COPY NQRY Illogic Invalid Token", "JNR - NDS_COPY NQRY Invalid RefHdl",
    "JNR - NDS_COPY MSTM Illogic Invalid Token", "JNR - NDS_COPY MSTM Invalid RefHdl",
    "JNR - NQRY not prepared", "JNR - NQRY RTBL released", kDebugCopy, 3,
};
constexpr MoveRow kReturnRow = {
    MoveKind::kReturn, SPI_TOKCLS_NSTM, SPI_TOKCLS_MQRY,
    "JNR - NDS_RETURN NSTM Illogic Invalid Token", "JNR - NDS_RETURN NSTM Invalid RefHdl",
    "JNR - NDS_RETURN MQRY Illogic Invalid Token", "JNR - NDS_RETURN MQRY Invalid RefHdl",
    "JNR - NSTM not prepared", "JNR - NSTM RTBL released", kDebugReturn, 4,
};
constexpr MoveRow kTransferRow = {
    MoveKind::kTransfer, SPI_TOKCLS_NQRY, SPI_TOKCLS_NSTM,
    "JNR - NDS_TRANSFER NQRY Illogic Invalid Token", "JNR - NDS_TRANSFER NQRY Invalid RefHdl",
    "JNR - NDS_TRANSFER NSTM Illogic Invalid Token", "JNR - NDS_TRANSFER NSTM Invalid RefHdl",
    "JNR - NQRY not prepared", "JNR - NQRY RTBL released", kDebugTransfer, 5,
};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

jmr::BusyWords StoreBlockWord(void* block) { return {&static_cast<JMR_QRY_DSC*>(block)->busy}; }

// Everything a move holds, left on every path.
struct Holds {
  jmr::BusyWords firstConnection;
  uint32_t* moveWord = nullptr;
  jmr::BusyWords second;           // the store block, or the second connection when another
  EnteredRowTable firstRows;
  EnteredRowTable secondRows;      // a transfer target's own row table
  uint32_t* storeRowsWord = nullptr;  // the store block's row table when not the driver's
  uint32_t* sessionWord = nullptr;    // the store session whose unit the mover governs
  Holds() = default;
  Holds(const Holds&) = delete;
  Holds& operator=(const Holds&) = delete;
  ~Holds() {
    if (sessionWord != nullptr) jmr::Leave(sessionWord);
    if (storeRowsWord != nullptr) jmr::Leave(storeRowsWord);
    jmr::Leave(second);
    if (moveWord != nullptr) jmr::Leave(moveWord);
    jmr::Leave(firstConnection);
  }
};

// Raises for a resolve that did not enter; true when entered.
bool Entered(MDS_SPI_DSC* dsc, Resolved r, const char* illogic, const char* invalid,
             const MDS_FEEDBACK& mfb) {
  switch (r) {
    case Resolved::kEntered: return true;
    case Resolved::kBadToken:
      Throw(dsc, jcls::IllegalArgumentException, illogic, mfb.MdsTxt);
      return false;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      Throw(dsc, jcls::IllegalArgumentException, invalid, nullptr);
      return false;
    case Resolved::kBusy:
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return false;
  }
  return false;
}

// A driver query or statement ready to move: prepared, its session live,
// its row table entered into `rows`.
bool DriverSideReady(MDS_SPI_DSC* dsc, const JNR_QRY_HDL* q, const char* unprepared,
                     const char* released, EnteredRowTable* rows) {
  if (q->driverToken == 0) {
    Throw(dsc, jcls::IllegalStateException, unprepared, nullptr);
    return false;
  }
  if (q->connection->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
    return false;
  }
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  const Resolved r = rows->Enter(dsc, q->rowTable, &mfb);
  if (r == Resolved::kEntered && (*rows)->storeTable != nullptr) return true;
  if (r == Resolved::kBusy) {
    Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
  } else {
    Throw(dsc, jcls::IllegalStateException, released, nullptr);
  }
  return false;
}

// A store statement or query with its session open and its row table.
bool StoreSideLive(const JMR_QRY_DSC* s) {
  return s->session != nullptr && s->session->idWord == JMR_SES_HDL_FMTID &&
         s->session->sesHdl != nullptr && s->store.statement != nullptr &&
         s->rowTable != nullptr && s->rowTable->idWord == JMR_RTBL_DSC_FMTID &&
         s->rowTable->storeTable != nullptr;
}

void SetRowCount(MDS_SPI_DSC* dsc, jobject object, int32_t cls, int32_t field, int32_t value) {
  dsc->Slots.Spi_Jni_SetIntField(dsc, value, object, cls, field);
}

// Builds the diagnostic of one side (its report written once) and hands
// it back; null when none could be built (an exception is then pending).
jobject SideDiag(JNIEnv* env, JNR_ATT_HDL* att, int32_t ndsOper, JNR_CON_HDL* con,
                 NDS_TOKEN driverToken, MDS_RRS_TBL* table, NDS_FEEDBACK* fb, uint32_t flags) {
  jobject diag = nullptr;
  Rctl_NdsDiag(env, att->object, att->object, &diag, kMoveJnrId, ndsOper, con, driverToken,
               table, fb, flags);
  return env->ExceptionCheck() ? nullptr : diag;
}

void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, JNR_ATT_HDL* att, jobject diag) {
  if (env->ExceptionCheck()) return;
  dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, att->object, jcls::NDSAttachment,
                                    jfld::NDSAttachment::ndsDiag);
}

void DropLocal(JNIEnv* env, jobject ref) {
  if (ref != nullptr) env->DeleteLocalRef(ref);
}

// The descriptor's diagnostics the mover retained are released once the
// report has read them; its own record is reset by the call.
void ClearRetained(JNR_QRY_HDL* q) {
  NDS_CONN_HDL* hdl = q->connection->connHdl;
  if (hdl != nullptr && hdl->Slots.Nds_DiagRetain != nullptr) {
    hdl->Slots.Nds_DiagRetain(hdl, q->driverToken, &q->fb, kRetainClear);
  }
}

void Move(JNIEnv* env, const MoveRow& row, jint firstToken, jint firstCommit, jint secondToken,
          jint secondCommit, jint options) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  Holds holds;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();

  void* found = nullptr;
  if (!Entered(dsc,
               ResolveBlock(dsc, static_cast<SPI_TOKEN>(firstToken), row.firstClass,
                            kThisBuild.kind, &found, &mfb, &holds.firstConnection),
               row.firstIllogic, row.firstInvalid, mfb)) {
    return;
  }
  auto* first = static_cast<JNR_QRY_HDL*>(found);
  JNR_CON_HDL* firstCon = first->connection;
  JNR_ATT_HDL* att = firstCon->attachment;
  if (!jmr::TryEnter(&att->moveBusy)) {
    Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
    return;
  }
  holds.moveWord = &att->moveBusy;

  // The second side: a store block, or a driver statement that may share
  // the first side's connection (held once).
  JMR_QRY_DSC* store = nullptr;
  JNR_STM_HDL* target = nullptr;
  mfb = spi::PrivateFeedback();
  found = nullptr;
  if (row.kind == MoveKind::kTransfer) {
    if (!Entered(dsc,
                 ResolveBlock(dsc, static_cast<SPI_TOKEN>(secondToken), row.secondClass,
                              kThisBuild.kind, &found, &mfb, &holds.second, firstCon),
                 row.secondIllogic, row.secondInvalid, mfb)) {
      return;
    }
    target = static_cast<JNR_STM_HDL*>(found);
  } else {
    const Resolved r = ResolvedOf(
        jmr::EnterByToken(dsc, static_cast<SPI_TOKEN>(secondToken), row.secondClass,
                          JMR_QRY_DSC_FMTID, &StoreBlockWord, &found, &mfb, &holds.second),
        &mfb);
    if (!Entered(dsc, r, row.secondIllogic, row.secondInvalid, mfb)) return;
    store = static_cast<JMR_QRY_DSC*>(found);
    if (!StoreSideLive(store)) {
      Throw(dsc, jcls::IllegalArgumentException, row.secondInvalid, nullptr);
      return;
    }
    // The session block outlives the move: a release of it waits for the
    // natives inside it and in its statements and queries.
    if (GovernsStoreUnit(row.kind, static_cast<uint32_t>(options))) {
      if (!jmr::TryEnter(&store->session->busy)) {
        Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
        return;
      }
      holds.sessionWord = &store->session->busy;
    }
  }

  // Each row table once.
  if (!DriverSideReady(dsc, first, row.firstUnprepared, row.firstReleased, &holds.firstRows)) {
    return;
  }
  JMR_RTBL_DSC* firstRows = holds.firstRows.get();
  JMR_RTBL_DSC* secondRows = firstRows;
  if (target != nullptr) {
    if (target->rowTable == first->rowTable) {
      if (target->driverToken == 0) {
        Throw(dsc, jcls::IllegalStateException, "JNR - NSTM not prepared", nullptr);
        return;
      }
      if (target->connection->connHdl == nullptr) {
        Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
        return;
      }
    } else {
      if (!DriverSideReady(dsc, target, "JNR - NSTM not prepared", "JNR - NSTM RTBL released",
                           &holds.secondRows)) {
        return;
      }
      secondRows = holds.secondRows.get();
    }
  } else if (store->rowTable != firstRows) {
    // The mover refuses a pair that does not share one row table; the
    // store's stays untouched meanwhile all the same.
    if (!jmr::TryEnter(&store->rowTable->busy)) {
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return;
    }
    holds.storeRowsWord = &store->rowTable->busy;
    secondRows = store->rowTable;
  }

  if ((att->debugBits & row.debugOption) != 0) {
    MDS_FEEDBACK bfb = spi::PrivateFeedback();
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &bfb, 0);
  }

  const uint32_t flags = MoverFlags(row.kind, static_cast<uint32_t>(options));
  NDS_FEEDBACK* src = &att->sourceFb;
  NDS_FEEDBACK* tar = &att->targetFb;
  NDS_ATT_HDL* hdl = att->attHdl;
  int32_t rc = 0;
  switch (row.kind) {
    case MoveKind::kCopy:
      src->QryField1 = 0;
      rc = hdl->Slots.NDS_COPY(firstCon->connHdl, first->driverToken, src, firstCommit,
                               store->session->sesHdl, store->store.statement, secondCommit,
                               &att->mdsFb, flags);
      break;
    case MoveKind::kReturn:
      src->PsmField1 = src->PsmField2 = src->PsmRowSum = 0;
      rc = hdl->Slots.NDS_RETURN(firstCon->connHdl, first->driverToken, src, firstCommit,
                                 store->session->sesHdl, store->store.query, secondCommit,
                                 &att->mdsFb, flags);
      break;
    case MoveKind::kTransfer:
      src->QryField1 = 0;
      tar->PsmField1 = tar->PsmField2 = tar->PsmRowSum = 0;
      rc = hdl->Slots.NDS_TRANSFER(firstCon->connHdl, first->driverToken, src, firstCommit,
                                   target->connection->connHdl, target->driverToken, tar,
                                   secondCommit, firstRows->storeTable, flags);
      break;
  }

  // The table the report shows with the source record.
  MDS_RRS_TBL* reportTable = row.kind == MoveKind::kTransfer ? firstRows->storeTable
                                                             : secondRows->storeTable;
  if (rc == 0 || rc == 1) {
    jobject diag = nullptr;
    if (rc == 1) {
      diag = SideDiag(env, att, row.ndsOper, firstCon, first->driverToken, reportTable, src, 0);
      if (diag == nullptr) return;
    }
    switch (row.kind) {
      case MoveKind::kCopy:
        SetRowCount(dsc, first->object, jcls::NDSQuery, jfld::NDSQuery::rowCount, src->QryField1);
        break;
      case MoveKind::kReturn:
        SetRowCount(dsc, first->object, jcls::NDSStatement, jfld::NDSStatement::rowCount,
                    RowsByTargetKind(store->rowTable->targetKind, *src));
        break;
      case MoveKind::kTransfer:
        SetRowCount(dsc, first->object, jcls::NDSQuery, jfld::NDSQuery::rowCount, src->QryField1);
        SetRowCount(dsc, target->object, jcls::NDSStatement, jfld::NDSStatement::rowCount,
                    RowsByTargetKind(secondRows->targetKind, *tar));
        break;
    }
    StoreDiag(env, dsc, att, diag);
    DropLocal(env, diag);
    if (store != nullptr && store->rowCountCb != nullptr && !env->ExceptionCheck()) {
      store->rowCountCb(store);
    }
    return;
  }

  // A failed move: one diagnostic per side, the retained entries released
  // after the report has read them, then the raise.
  jobject sourceDiag = SideDiag(env, att, row.ndsOper, firstCon, first->driverToken, reportTable,
                                src, row.kind == MoveKind::kTransfer ? kReportSource : 0);
  jobject targetDiag = nullptr;
  JNR_ATT_HDL* targetAtt = target != nullptr ? target->connection->attachment : nullptr;
  if (target != nullptr && !env->ExceptionCheck()) {
    targetDiag = SideDiag(env, targetAtt, row.ndsOper, target->connection, target->driverToken,
                          secondRows->storeTable, tar, kReportTarget);
  }
  if (src->CntEDiag > 0) ClearRetained(first);
  if (target != nullptr && tar->CntEDiag > 0) ClearRetained(target);
  // Into each side's attachment; one attachment ends with the target's.
  StoreDiag(env, dsc, att, sourceDiag);
  if (target != nullptr) StoreDiag(env, dsc, targetAtt, targetDiag);
  DropLocal(env, sourceDiag);
  DropLocal(env, targetDiag);

  const MoveSides sides{row.kind != MoveKind::kTransfer && att->mdsFb.RCode >= 2,
                        row.kind == MoveKind::kTransfer && tar->RCode >= 2};
  switch (ChooseNdsRaise(rc, kMoveRule, sides)) {
    case NdsRaise::kWithMds:
      Rctl_ThrowNdsWithMds(src, src->NdsTxt, src->IntTxt, &att->mdsFb);
      break;
    case NdsRaise::kWithNds:
      Rctl_ThrowNdsWithNds(src, src->NdsTxt, src->IntTxt, tar);
      break;
    default:
      RaiseNds(rc, kMoveRule, src);
      break;
  }
}

}  // namespace

void JNICALL NativeAncopy(JNIEnv* env, jobject, jint qryToken, jint nCommit, jint stmToken,
                          jint mCommit, jint options) noexcept {
  try {
    Move(env, kCopyRow, qryToken, nCommit, stmToken, mCommit, options);
  } catch (...) {
  }
}

void JNICALL NativeAnreturn(JNIEnv* env, jobject, jint stmToken, jint nCommit, jint qryToken,
                            jint mCommit, jint options) noexcept {
  try {
    Move(env, kReturnRow, stmToken, nCommit, qryToken, mCommit, options);
  } catch (...) {
  }
}

void JNICALL NativeAntransfer(JNIEnv* env, jobject, jint qryToken, jint sourceCommit,
                              jint stmToken, jint targetCommit, jint options) noexcept {
  try {
    Move(env, kTransferRow, qryToken, sourceCommit, stmToken, targetCommit, options);
  } catch (...) {
  }
}

}  // namespace jnr

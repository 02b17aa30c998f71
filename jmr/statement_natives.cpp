/*
 * Implements the MDSStatement natives for acquire, release and execute on top of the shared native
 * template, each call described by a NativeRow. Acquire enters on a session block and goes through
 * AcquireDataNative with kStatementKind, which names the MDSStatement fields to fill and the row
 * count callback. Release and execute enter on the statement block. Execute picks the prepared row
 * table's insert, update or delete operation from kExecutions and runs it on the statement handle.
 * After that it checks row presence, resets LOB state, updates the row count and stores the
 * diagnostic field, in that order.
 */
#include <cstdint>

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/data_block.h"
#include "jmr/data_natives.h"
#include "jmr/diag_names.h"
#include "jmr/native_template.h"
#include "jmr/row_callbacks.h"
#include "mds/data/statement.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

namespace f = jfld::MDSStatement;
constexpr int32_t kStatementClass = jcls::MDSStatement;

constexpr char kInvalidDsc[] = "JMR - MSTM Invalid StmDsc or RtbDsc";
constexpr char kNotPrepared[] = "JMR - MSTM Exec = RTBL not Prepared";

constexpr int32_t kOperAcquire = 30;  // MSTM_Acquire
constexpr int32_t kOperDiscard = 31;  // MSTM_Discard
constexpr int32_t kOperExecute = 32;  // MSTM_Execute: a kind without its own

constexpr int32_t kAcquireStates[] = {300, 301, 305, 9999};
constexpr int32_t kStates[] = {300, 301, 302};

// Acquire differs from the statement rows: it enters on a session token with shared busy, has its
// own state codes, and sets outOfMemoryOn800 and a fatal text.
constexpr NativeRow kAcquire = {.block = BlockKind::kSession,
                                .busy = Busy::kShared,
                                .invalidTokenText = "JMR - MSTM Illogic Invalid Session Token",
                                .missingBlockText = "JMR - MSTM Invalid SesRef",
                                .area = kAreaStatement,
                                .classId = kJmrStatement,
                                .operation = kOperAcquire,
                                .stateCodes = kAcquireStates,
                                .outOfMemoryOn800 = true,
                                .diagClass = kStatementClass,
                                .diagField = f::mdsDiag,
                                .fatalText = "JMR - Fatal Error cannot acquire StmDsc"};

constexpr NativeRow StatementRow(int32_t operation) {
  // The statement area breaks on acquire only.
  return {.block = BlockKind::kStatement, .busy = Busy::kWithRow, .missingBlockText = kInvalidDsc,
          .classId = kJmrStatement, .operation = operation,
          .stateCodes = kStates, .diagClass = kStatementClass, .diagField = f::mdsDiag};
}
constexpr NativeRow kDiscard = StatementRow(kOperDiscard);
constexpr NativeRow kExecute = StatementRow(kOperExecute);

// Shared by MstmAcquire and MstmRelease, so both bind the same fields, step texts and row count
// callback.
constexpr DataKind kStatementKind = {.tokClass = SPI_TOKCLS_MSTM,
                                     .javaClass = kStatementClass,
                                     .rowTableField = f::stmRTbl,
                                     .iIdField = f::iId,
                                     .tIdField = f::tId,
                                     .iIdStep = "JMR - MSTM iId Put",
                                     .tIdStep = "JMR - MSTM tId Put",
                                     .rowTableStep = "JMR - MSTM stmRTbl Put",
                                     .globalRefText = "JMR - MSTM acquire RTBL GlobalRef",
                                     .dsVerText = "JMR - MSTM dsVer invalid",
                                     .rowCountCb = &Jmr_StmRowCountCb};

// The handle's operation for a target prepare kind, with its operation id.
struct Execution {
  // Compared with the row table's targetKind.
  int16_t targetKind;
  // A member pointer to one of the handle's function slots; it is called with the handle as its
  // first argument.
  PFN_MdsStmExec MDS_STBL_STMT::*op;
  // Replaces kOperExecute in the call once the target kind is known.
  int32_t operation;
};
constexpr Execution kExecutions[] = {
    {MDS_RRS_OPER_INSERT, &MDS_STBL_STMT::insert, 33},  // MSTM_ExecIns
    {MDS_RRS_OPER_UPDATE, &MDS_STBL_STMT::update, 34},  // MSTM_ExecUpd
    {MDS_RRS_OPER_DELETE, &MDS_STBL_STMT::remove, 35},  // MSTM_ExecDel
};

void Execute(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kExecute);
  if (!call.Enter(token)) return;
  JMR_STM_DSC* s = call.Query();
  JMR_RTBL_DSC* rt = s->rowTable;
  // Execute needs both a row table and a store statement handle. If either is missing it reports
  // kInvalidDsc through MissingBlock.
  if (rt == nullptr || s->store.statement == nullptr) {
    call.MissingBlock();
    return;
  }
  const Execution* execution = nullptr;
  for (const Execution& e : kExecutions) {
    // Each target kind appears once in kExecutions, so at most one entry matches.
    if (e.targetKind == rt->targetKind) execution = &e;
  }
  // A row table with any other target kind was not prepared for insert, update or delete, so the
  // call throws IllegalStateException.
  if (execution == nullptr) {
    call.Throw(jcls::IllegalStateException, kNotPrepared);
    return;
  }
  call.SetOperation(execution->operation);
  MDS_STBL_STMT* hdl = s->store.statement;
  if (call.Run([&](MDS_FEEDBACK* fb) { return (hdl->*(execution->op))(hdl, fb); }) ==
      Outcome::kRaised) {
    // Only a raised outcome stops here, after zeroing the row table's presenceTime. Every other
    // outcome goes on to the steps below.
    rt->presenceTime = 0;
    return;
  }
  // The steps after the operation run in this order, and the first Check that fails ends the call.
  // StoreDiag runs only when all of them have passed.
  if (!call.Check(RowAbsent(env, rt), kJavaSecInvalid)) return;
  // LOB state is reset only when the row table has LOB blocks.
  if (rt->lobBlocks != nullptr) Jmr_LobResetAfterExec(rt, 0);
  if (!call.Check(Jmr_StmRowCountCb(s), kJavaSecInvalid)) return;
  call.StoreDiag();
}

}  // namespace

jint JNICALL MstmAcquire(JNIEnv* env, jobject self, jint sesToken, jshort dsVer, jobject tableRef,
                         jint options) {
  return AcquireDataNative(env, self, kAcquire, kStatementKind, sesToken, dsVer, tableRef, options);
}

// The second jint is not used.
void JNICALL MstmRelease(JNIEnv* env, jobject self, jint token, jint) {
  ReleaseDataNative(env, self, kDiscard, kStatementKind, token);
}

void JNICALL MstmExecute(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Execute(env, self, token); });
}

}  // namespace jmr

// Also reached through kStatementKind.rowCountCb. It writes the count into MDSStatement's rowCount
// field.
extern "C" int32_t Jmr_StmRowCountCb(JMR_STM_DSC* block) noexcept {
  return jmr::PutRowCount(block, jmr::jcls::MDSStatement, jmr::jfld::MDSStatement::rowCount);
}

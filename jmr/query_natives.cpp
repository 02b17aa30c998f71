/*
 * Implements the JNI natives of the MDSQuery class over a store query handle. Acquire and release
 * go through the shared data natives with kQueryKind. Open, close, fetch, update and delete each
 * build a NativeCall from a constant NativeRow, enter the query block by token, and check that it
 * has a row table and a store handle. Each then runs one slot of MDS_STBL_QUERY with the call's
 * feedback and stores the diagnostic. Fetch also drives the row callbacks around the store fetch
 * and answers with the row table's Java object.
 */
#include <cstdint>

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/data_block.h"
#include "jmr/data_natives.h"
#include "jmr/diag_names.h"
#include "jmr/global_refs.h"
#include "jmr/native_template.h"
#include "jmr/object_access.h"
#include "jmr/row_callbacks.h"
#include "mds/data/mds_stbl_query.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

namespace f = jfld::MDSQuery;
constexpr int32_t kQueryClass = jcls::MDSQuery;

constexpr char kInvalidDsc[] = "JMR - MQRY Invalid QryDsc or RtbDsc";
constexpr char kInvalidDscClose[] = "JMR - MQRY Invalid QryDsc or Invalid RtbDsc";
constexpr char kNotPrepared[] = "JMR - MQRY RTBL not prepared";

constexpr int32_t kOperAcquire = 40;  // MQRY_Acquire
constexpr int32_t kOperDiscard = 41;  // MQRY_Discard
constexpr int32_t kOperOpen = 42;     // MQRY_Open
constexpr int32_t kOperClose = 43;    // MQRY_Close
constexpr int32_t kOperFetch = 44;    // MQRY_Fetch
constexpr int32_t kOperUpdate = 45;   // MQRY_Update
constexpr int32_t kOperDelete = 46;   // MQRY_Delete

// Return codes that each native's row lists as state codes; open and the two writes each list one
// code beyond the set of close and fetch.
constexpr int32_t kAcquireStates[] = {300, 301, 306, 9999};
constexpr int32_t kDiscardStates[] = {300, 301, 302, 319};
constexpr int32_t kOpenStates[] = {300, 301, 302, 318, 319};
constexpr int32_t kRowStates[] = {300, 301, 302, 319};
constexpr int32_t kWriteStates[] = {300, 301, 302, 319, 320};

// Acquire enters by session token rather than query token, and of these rows it alone sets
// outOfMemoryOn800 and a fatal text.
constexpr NativeRow kAcquire = {.block = BlockKind::kSession,
                                .busy = Busy::kShared,
                                .invalidTokenText = "JMR - MQRY Illogic Invalid Session Token",
                                .missingBlockText = "JMR - MQRY Invalid SesRef",
                                .area = kAreaQuery,
                                .classId = kJmrQuery,
                                .operation = kOperAcquire,
                                .stateCodes = kAcquireStates,
                                .outOfMemoryOn800 = true,
                                .diagClass = kQueryClass,
                                .diagField = f::mdsDiag,
                                .fatalText = "JMR - Fatal Error cannot acquire QryDsc"};

constexpr NativeRow QueryRow(int32_t operation, std::span<const int32_t> states,
                             const char* missing, bool warningLeavesDiag = false) {
  // The query area breaks on acquire only.
  return {.block = BlockKind::kQuery, .busy = Busy::kWithRow, .missingBlockText = missing,
          .classId = kJmrQuery, .operation = operation, .stateCodes = states,
          .warningLeavesDiag = warningLeavesDiag, .diagClass = kQueryClass,
          .diagField = f::mdsDiag};
}
constexpr NativeRow kDiscard = QueryRow(kOperDiscard, kDiscardStates, kInvalidDsc);
constexpr NativeRow kOpen = QueryRow(kOperOpen, kOpenStates, kInvalidDsc);
constexpr NativeRow kClose = QueryRow(kOperClose, kRowStates, kInvalidDscClose);
// Fetch alone passes true, so a warning other than end of data leaves its diagnostic.
constexpr NativeRow kFetch = QueryRow(kOperFetch, kRowStates, kInvalidDsc, true);
constexpr NativeRow kUpdate = QueryRow(kOperUpdate, kWriteStates, kInvalidDsc);
constexpr NativeRow kDelete = QueryRow(kOperDelete, kWriteStates, kInvalidDsc);

// Field ids and step texts that the shared acquire and release natives use for a query, together
// with the row-count callback below.
constexpr DataKind kQueryKind = {.tokClass = SPI_TOKCLS_MQRY,
                                 .javaClass = kQueryClass,
                                 .rowTableField = f::qryRTbl,
                                 .iIdField = f::iId,
                                 .tIdField = f::tId,
                                 .iIdStep = "JMR - MQRY iId Put",
                                 .tIdStep = "JMR - MQRY tId Put",
                                 .rowTableStep = "JMR - MQRY qryRTbl Put",
                                 .globalRefText = "JMR - MQRY acq RTBL GlobalRef",
                                 .dsVerText = "JMR - MQRY dsVer invalid",
                                 .rowCountCb = &Jmr_QryRowCountCb};

// Enters the query with its row table and store handle: null when the
// native ends here (thrown).
JMR_QRY_DSC* EnterQuery(NativeCall& call, jint token) {
  if (!call.Enter(token)) return nullptr;
  JMR_QRY_DSC* q = call.Query();
  // Every operation here needs both the row table and the store's query handle, so a block lacking
  // either is reported as missing and the native ends.
  if (q->rowTable == nullptr || q->store.query == nullptr) {
    call.MissingBlock();
    return nullptr;
  }
  return q;
}

bool PutRowCount(NativeCall& call, JMR_QRY_DSC* q) {
  // Writes the store's row count into the Java rowCount field through the extern callback at the
  // end of this file; false means the native has ended.
  return call.Check(Jmr_QryRowCountCb(q), kJavaSecInvalid);
}

// Update and delete at the cursor: the handle's slot `op`.
void WriteAtCursor(JNIEnv* env, jobject self, jint token, const NativeRow& row,
                   PFN_MdsQryOp MDS_STBL_QUERY::*op) {
  NativeCall call(env, self, row);
  JMR_QRY_DSC* q = EnterQuery(call, token);
  if (q == nullptr) return;
  MDS_STBL_QUERY* hdl = q->store.query;
  if (call.Run([&](MDS_FEEDBACK* fb) { return (hdl->*op)(hdl, fb); }) == Outcome::kRaised) return;
  call.StoreDiag();
}

jobject Fetch(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kFetch);
  JMR_QRY_DSC* q = EnterQuery(call, token);
  if (q == nullptr) return nullptr;
  JMR_RTBL_DSC* rt = q->rowTable;
  // Row absent runs before the store fetch: it closes the Java time of the previous row and clears
  // hasRow, so a failed fetch never leaves the old row showing.
  if (!call.Check(RowAbsent(env, rt), kJavaSecInvalid)) return nullptr;
  MDS_STBL_QUERY* hdl = q->store.query;
  if (call.Run([&](MDS_FEEDBACK* fb) { return hdl->fetch(hdl, fb); }) == Outcome::kRaised) {
    return nullptr;
  }
  jobject result = nullptr;
  // At end of data, result stays null, which reads as no more rows; the row count and diagnostic
  // are still stored.
  if (q->fb.WCode != MDS_RET_WARN_EOD) {
    // LOB lengths are refreshed before hasRow turns true, so the row appears together with its LOB
    // objects' new lengths.
    if (rt->lobBlocks != nullptr) Jmr_LobRefreshAfterFetch(rt, 0);
    if (!call.Check(RowPresent(env, rt), kJavaSecInvalid)) return nullptr;
    // The row table's object is what the fetch answers: held weakly by its
    // block, it is gone when Java dropped it (the query's field too), and
    // null would read as the end of the data.
    result = LocalFromWeak(env, rt->object);
    if (result == nullptr) {
      call.Check(MDS_RET_SPIJSECBAD, kJavaSecInvalid);
      return nullptr;
    }
  }
  if (!PutRowCount(call, q) || !call.StoreDiag()) {
    // Without this, the local reference would leak when the native ends by exception.
    if (result != nullptr) env->DeleteLocalRef(result);
    return nullptr;
  }
  return result;
}

void Open(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kOpen);
  JMR_QRY_DSC* q = EnterQuery(call, token);
  if (q == nullptr) return;
  const MDS_RRS_TBL* table = q->rowTable->storeTable;
  // The source side must already be prepared; without the done bit, the native throws
  // IllegalStateException before the store is asked.
  if (table == nullptr || (table->prepState & MDS_RRS_STATE_SOURCE_DONE) == 0) {
    call.Throw(jcls::IllegalStateException, kNotPrepared);
    return;
  }
  MDS_STBL_QUERY* hdl = q->store.query;
  if (call.Run([&](MDS_FEEDBACK* fb) { return hdl->open(hdl, fb); }) == Outcome::kRaised) return;
  ObjectAccess a(call);
  // A freshly opened cursor restarts the Java rowCount at 0; if that write fails, the diagnostic
  // is not stored.
  if (!a.PutInt(self, kQueryClass, f::rowCount, 0, kJavaSecInvalid)) return;
  call.StoreDiag();
}

void Close(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kClose);
  JMR_QRY_DSC* q = EnterQuery(call, token);
  if (q == nullptr) return;
  MDS_STBL_QUERY* hdl = q->store.query;
  if (call.Run([&](MDS_FEEDBACK* fb) { return hdl->close(hdl, fb); }) == Outcome::kRaised) return;
  call.StoreDiag();
}

}  // namespace

jint JNICALL MqryAcquire(JNIEnv* env, jobject self, jint sesToken, jshort dsVer, jobject tableRef,
                         jint options) {
  // Acquire and release share their whole flow with the other data classes; only the row and
  // kQueryKind differ.
  return AcquireDataNative(env, self, kAcquire, kQueryKind, sesToken, dsVer, tableRef, options);
}

// The second jint is accepted and ignored.
void JNICALL MqryRelease(JNIEnv* env, jobject self, jint token, jint) {
  ReleaseDataNative(env, self, kDiscard, kQueryKind, token);
}

void JNICALL MqryOpen(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Open(env, self, token); });
}

void JNICALL MqryClose(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Close(env, self, token); });
}

jobject JNICALL MqryFetch(JNIEnv* env, jobject self, jint token) {
  return GuardNative(env, jobject{nullptr}, [&] { return Fetch(env, self, token); });
}

void JNICALL MqryUpdate(JNIEnv* env, jobject self, jint token) {
  // Update and delete differ only in their row and their store slot.
  GuardNative(env, [&] { WriteAtCursor(env, self, token, kUpdate, &MDS_STBL_QUERY::update); });
}

void JNICALL MqryDelete(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { WriteAtCursor(env, self, token, kDelete, &MDS_STBL_QUERY::del); });
}

}  // namespace jmr

// The C entry point that kQueryKind's rowCountCb points to; it forwards to the PutRowCount
// overload that takes a block, a class and a field.
extern "C" int32_t Jmr_QryRowCountCb(JMR_QRY_DSC* block) noexcept {
  return jmr::PutRowCount(block, jmr::jcls::MDSQuery, jmr::jfld::MDSQuery::rowCount);
}

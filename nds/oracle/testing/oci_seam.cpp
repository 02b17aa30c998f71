#include "nds/oracle/testing/oci_seam.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "nds/oracle/oci_imports.h"

namespace nds::oracle::testing {
namespace {

constexpr std::size_t kCalls = static_cast<std::size_t>(OciCall::kErrorGet) + 1;

struct SeamState {
  std::array<int, kCalls> countdown{};
  std::array<sword, kCalls> answer{};
  std::array<int, kCalls> calls{};
  int live = 0;
  std::vector<ScriptedRecord> records;
  bool scripted = false;
  void* errorGetHandle = nullptr;
  ub4 errorGetType = 0;
  ub1 failedPiece = 0;
  // The back end's read callback of the read under way.
  OCICallbackLobRead readCallback = nullptr;
};
SeamState state;

// True when this call is the one to fail.
bool Failing(OciCall call) {
  const auto index = static_cast<std::size_t>(call);
  ++state.calls[index];
  return state.countdown[index] > 0 && --state.countdown[index] == 0;
}
sword Answer(OciCall call) { return state.answer[static_cast<std::size_t>(call)]; }

sword EnvNlsCreate(OCIEnv** envp, ub4 mode, void* ctxp, void* (*a)(void*, size_t),
                   void* (*r)(void*, void*, size_t), void (*f)(void*, void*), size_t x, void** u,
                   ub2 charset, ub2 ncharset) {
  if (Failing(OciCall::kEnvNlsCreate)) return Answer(OciCall::kEnvNlsCreate);
  return ocs_OCIEnvNlsCreate(envp, mode, ctxp, a, r, f, x, u, charset, ncharset);
}
sword HandleAlloc(const void* parent, void** out, ub4 type, size_t x, void** u) {
  if (Failing(OciCall::kHandleAlloc)) return Answer(OciCall::kHandleAlloc);
  const sword rc = ocs_OCIHandleAlloc(parent, out, type, x, u);
  if (rc == OCI_SUCCESS) ++state.live;
  return rc;
}
sword HandleFree(void* handle, ub4 type) {
  const sword rc = ocs_OCIHandleFree(handle, type);
  if (rc == OCI_SUCCESS && type != OCI_HTYPE_ENV) --state.live;
  return rc;
}
sword DescriptorAlloc(const void* parent, void** out, ub4 type, size_t x, void** u) {
  if (Failing(OciCall::kDescriptorAlloc)) return Answer(OciCall::kDescriptorAlloc);
  const sword rc = ocs_OCIDescriptorAlloc(parent, out, type, x, u);
  if (rc == OCI_SUCCESS) ++state.live;
  return rc;
}
sword DescriptorFree(void* descriptor, ub4 type) {
  const sword rc = ocs_OCIDescriptorFree(descriptor, type);
  if (rc == OCI_SUCCESS) --state.live;
  return rc;
}
sword AttrSet(void* target, ub4 type, void* value, ub4 size, ub4 attribute, OCIError* err) {
  if (Failing(OciCall::kAttrSet)) return Answer(OciCall::kAttrSet);
  return ocs_OCIAttrSet(target, type, value, size, attribute, err);
}
sword NlsNameMap(void* env, OraText* buf, size_t length, const OraText* source, ub4 flag) {
  if (Failing(OciCall::kNlsNameMap)) return Answer(OciCall::kNlsNameMap);
  return ocs_OCINlsNameMap(env, buf, length, source, flag);
}
ub2 NameToId(void* env, const OraText* name) {
  if (Failing(OciCall::kNameToId)) return 0;
  return ocs_OCINlsCharSetNameToId(env, name);
}
sword ServerAttach(OCIServer* server, OCIError* err, const OraText* link, sb4 length, ub4 mode) {
  if (Failing(OciCall::kServerAttach)) return Answer(OciCall::kServerAttach);
  return ocs_OCIServerAttach(server, err, link, length, mode);
}
sword SessionBegin(OCISvcCtx* svc, OCIError* err, OCISession* session, ub4 credt, ub4 mode) {
  if (Failing(OciCall::kSessionBegin)) return Answer(OciCall::kSessionBegin);
  return ocs_OCISessionBegin(svc, err, session, credt, mode);
}
sword TransCommit(OCISvcCtx* svc, OCIError* err, ub4 flags) {
  if (Failing(OciCall::kTransCommit)) return Answer(OciCall::kTransCommit);
  return ocs_OCITransCommit(svc, err, flags);
}
sword StmtPrepare(OCIStmt* stmt, OCIError* err, const OraText* text, ub4 length, ub4 language,
                  ub4 mode) {
  if (Failing(OciCall::kStmtPrepare)) return Answer(OciCall::kStmtPrepare);
  return ocs_OCIStmtPrepare(stmt, err, text, length, language, mode);
}
sword StmtExecute(OCISvcCtx* svc, OCIStmt* stmt, OCIError* err, ub4 iters, ub4 rowoff,
                  const OCISnapshot* in, OCISnapshot* out, ub4 mode) {
  if (Failing(OciCall::kStmtExecute)) return Answer(OciCall::kStmtExecute);
  return ocs_OCIStmtExecute(svc, stmt, err, iters, rowoff, in, out, mode);
}
sword StmtFetch2(OCIStmt* stmt, OCIError* err, ub4 rows, ub2 orientation, sb4 offset, ub4 mode) {
  if (Failing(OciCall::kStmtFetch2)) return Answer(OciCall::kStmtFetch2);
  return ocs_OCIStmtFetch2(stmt, err, rows, orientation, offset, mode);
}
sword LobWrite(OCISvcCtx* svc, OCIError* err, OCILobLocator* locator, ub4* amount, ub4 offset,
               void* buffer, ub4 length, ub1 piece, void* context, OCICallbackLobWrite callback,
               ub2 csid, ub1 form) {
  if (Failing(OciCall::kLobWrite)) {
    state.failedPiece = piece;
    return Answer(OciCall::kLobWrite);
  }
  return ocs_OCILobWrite(svc, err, locator, amount, offset, buffer, length, piece, context,
                         callback, csid, form);
}
// Stands between the client and the back end's read callback.
sb4 ReadPiece(void* context, const void* buffer, ub4 length, ub1 piece) {
  if (Failing(OciCall::kLobRead)) {
    state.failedPiece = piece;
    return OCI_ERROR;
  }
  return state.readCallback(context, buffer, length, piece);
}
sword LobRead(OCISvcCtx* svc, OCIError* err, OCILobLocator* locator, ub4* amount, ub4 offset,
              void* buffer, ub4 length, void* context, OCICallbackLobRead callback, ub2 csid,
              ub1 form) {
  if (callback == nullptr) {
    return ocs_OCILobRead(svc, err, locator, amount, offset, buffer, length, context, callback,
                          csid, form);
  }
  state.readCallback = callback;
  return ocs_OCILobRead(svc, err, locator, amount, offset, buffer, length, context, &ReadPiece,
                        csid, form);
}
sword DefineByPos(OCIStmt* stmt, OCIDefine** define, OCIError* err, ub4 position, void* value,
                  sb4 size, ub2 type, void* indicator, ub2* length, ub2* code, ub4 mode) {
  if (Failing(OciCall::kDefineByPos)) return Answer(OciCall::kDefineByPos);
  return ocs_OCIDefineByPos(stmt, define, err, position, value, size, type, indicator, length,
                            code, mode);
}
sword IntervalFromTz(void* handle, OCIError* err, const OraText* text, size_t length,
                     OCIInterval* result) {
  if (Failing(OciCall::kIntervalFromTz)) return Answer(OciCall::kIntervalFromTz);
  return ocs_OCIIntervalFromTZ(handle, err, text, length, result);
}
sword ErrorGet(void* handle, ub4 number, OraText* state_text, sb4* native, OraText* buffer,
               ub4 size, ub4 type) {
  ++state.calls[static_cast<std::size_t>(OciCall::kErrorGet)];
  state.errorGetHandle = handle;
  state.errorGetType = type;
  if (!state.scripted) return ocs_OCIErrorGet(handle, number, state_text, native, buffer, size, type);
  if (number == 0 || number > state.records.size()) return OCI_NO_DATA;
  const ScriptedRecord& record = state.records[number - 1];
  *native = record.native;
  const std::size_t length = std::min<std::size_t>(record.message.size(), size - 1);
  std::memcpy(buffer, record.message.data(), length);
  buffer[length] = '\0';
  return OCI_SUCCESS;
}

void Patch(OciImports& calls) {
  calls.OCIEnvNlsCreate = &EnvNlsCreate;
  calls.OCIHandleAlloc = &HandleAlloc;
  calls.OCIHandleFree = &HandleFree;
  calls.OCIDescriptorAlloc = &DescriptorAlloc;
  calls.OCIDescriptorFree = &DescriptorFree;
  calls.OCIAttrSet = &AttrSet;
  calls.OCINlsNameMap = &NlsNameMap;
  calls.OCINlsCharSetNameToId = &NameToId;
  calls.OCIServerAttach = &ServerAttach;
  calls.OCISessionBegin = &SessionBegin;
  calls.OCITransCommit = &TransCommit;
  calls.OCIStmtPrepare = &StmtPrepare;
  calls.OCIStmtExecute = &StmtExecute;
  calls.OCIStmtFetch2 = &StmtFetch2;
  calls.OCILobWrite = &LobWrite;
  calls.OCILobRead = &LobRead;
  calls.OCIDefineByPos = &DefineByPos;
  calls.OCIIntervalFromTZ = &IntervalFromTz;
  calls.OCIErrorGet = &ErrorGet;
}

}  // namespace

OciSeam::OciSeam() {
  state = SeamState{};
  SetImportPatch(&Patch);
  Patch(Imports());
}

OciSeam::~OciSeam() {
  SetImportPatch(nullptr);
  LoadImports();
  state = SeamState{};
}

void OciSeam::FailNth(OciCall call, int nth, sword rc) {
  state.countdown[static_cast<std::size_t>(call)] = nth;
  state.answer[static_cast<std::size_t>(call)] = rc;
}

int OciSeam::live() const { return state.live; }
int OciSeam::calls(OciCall call) const { return state.calls[static_cast<std::size_t>(call)]; }
ub1 OciSeam::failedPiece() const { return state.failedPiece; }

void OciSeam::ScriptRecords(std::vector<ScriptedRecord> records) {
  state.records = std::move(records);
  state.scripted = true;
}
void* OciSeam::lastErrorGetHandle() const { return state.errorGetHandle; }
ub4 OciSeam::lastErrorGetType() const { return state.errorGetType; }

}  // namespace nds::oracle::testing

/*
 * Wraps each client entry of the back end's import table so that every call is appended to a
 * shared log in a short text form before it runs, then either runs unchanged or is swapped for a
 * real failure. `Patch` puts the wrappers into the table, and `ClientLog::Install` registers it
 * with `SetImportPatch` and reloads. The namespace-scope state is read by the wrappers and set by
 * `FailAt`, `BusyFor` and `AnswerAt`. Every wrapper starts with `Log`, whose countdown picks the
 * call to fail. Prepare, Execute and Fetch also run `MaybeAnswer` after the real call, which
 * rewrites SQLCODE.
 */
#include "nds/morvane/testing/client_log.h"

#include <cstring>

#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane::testing {
namespace {

// Each logged entry is a short name, optionally followed by its arguments in parentheses. Only the
// text before "(" is used for matching.
std::vector<std::string> calls;
std::string fail_name;
// Counts down matching calls only, so `FailAt("Fetch", 3)` lets two fetches run and fails the
// third. At 0, no call is failed.
int fail_countdown = 0;
// At 0, requests reach the client. A positive value is used up one request at a time, and -1 is
// never decremented, so every request answers busy.
int busy_left = 0;
std::string answer_name;
int answer_countdown = 0;
// `Clear` leaves this value in place, but with `answer_countdown` at 0 it is never used.
int32_t answer_sqlcode = 0;

// After the real call: the answer the test asked for, when this is the one.
void MaybeAnswer(std::string_view name) {
  // The decrement happens only when the name matches, so calls with other names don't use up the
  // count. Both SQLCODE locations are written so that either one the back end reads shows the
  // chosen code.
  if (answer_countdown > 0 && name == answer_name && --answer_countdown == 0) {
    *::Mrvc_SqlcodeAddr() = answer_sqlcode;
    ::Mrvc_SqlcaAddr()->sqlcode = answer_sqlcode;
  }
}

// Logs the call; true when it is the one to fail.
bool Log(std::string entry) {
  // With no "(", `find` returns npos and the whole entry is the name. For example, "BeginWork"
  // stays "BeginWork" and "Connect(ldb@s1,c1)" becomes "Connect".
  const std::string name = entry.substr(0, entry.find('('));
  calls.push_back(std::move(entry));
  if (fail_countdown > 0 && name == fail_name && --fail_countdown == 0) return true;
  return false;
}

// A real failure on whatever connection is current (or none).
void FailOnCurrent() { ::Mrvc_ExecuteImmediate("FAIL HERE"); }

// Shortens statement text to a fixed tag when it contains one of the listed fragments, checked in
// list order with the first hit winning. Other text is logged in full, and null texts log as
// empty.
std::string Short(const char* const* texts) {
  const std::string_view text = texts != nullptr && texts[0] != nullptr ? texts[0] : "";
  for (const auto& [part, name] : {std::pair{"sysdbslocale", "collation"},
                                   {"systables", "owner"},
                                   {"sysusers", "usertype"},
                                   {"ISOLATION", "isolation"},
                                   {"LOCK MODE", "lockmode"}}) {
    if (text.find(part) != std::string_view::npos) return name;
  }
  return std::string(text);
}

int32_t PutEnv(const char* text) {
  calls.push_back("PutEnv(" + std::string(text) + ")");
  return ::Mrvc_PutEnv(text);
}
mrvc_userinfo* UserInfoAlloc(const char* user, const char* password) {
  // Only the password length goes into the log, never its text.
  calls.push_back("UserInfoAlloc(" + std::string(user) + "," +
                  std::to_string(std::strlen(password)) + ")");
  return ::Mrvc_UserInfoAlloc(user, password);
}
void Connect(int32_t v, int32_t r, const char* target, const char* name, mrvc_userinfo* info,
             int32_t with) {
  // When this call is the chosen one, the client still really connects, but to a different target,
  // so the failure comes from the client itself.
  if (Log("Connect(" + std::string(target) + "," + name + ")")) {
    ::Mrvc_Connect(v, r, "nodb@noserver", name, info, with);
    return;
  }
  ::Mrvc_Connect(v, r, target, name, info, with);
}
void Disconnect(int32_t scope, const char* name, int32_t a, int32_t b) {
  // Disconnect-all is logged without a name. A chosen call instead disconnects a fixed other name.
  if (Log(scope == MRVC_DISCONNECT_ALL ? std::string("Disconnect(all)")
                                       : "Disconnect(" + std::string(name) + ")")) {
    ::Mrvc_Disconnect(MRVC_DISCONNECT_ONE, "ZqfNone", 0, 0);
    return;
  }
  ::Mrvc_Disconnect(scope, name, a, b);
}
void SetConnection(int32_t scope, const char* name, int32_t request) {
  // Logging comes before the busy check, so a request answered busy still shows in the log, and a
  // chosen failure takes precedence over busy.
  if (Log("SetConnection(" + std::string(name) + "," + std::to_string(request) + ")")) {
    ::Mrvc_SetConnection(0, "ZqfNone", request);
    return;
  }
  // Only requests to make a connection current are answered busy. For example, after `BusyFor(2)`
  // the first two answer `MRVC_SQLCODE_CONNECTION_BUSY` without calling the client, and the third
  // goes through.
  if (request == MRVC_MAKE_CURRENT && busy_left != 0) {
    if (busy_left > 0) --busy_left;
    *::Mrvc_SqlcodeAddr() = MRVC_SQLCODE_CONNECTION_BUSY;
    return;
  }
  ::Mrvc_SetConnection(scope, name, request);
}
const char* CurrentConnName() {
  calls.push_back("CurrentConnName");
  return ::Mrvc_CurrentConnName();
}
int32_t SetOption(int32_t v, int32_t r, int32_t option) {
  if (Log("SetOption(" + std::to_string(v) + "," + std::to_string(r) + "," +
          std::to_string(option) + ")")) {
    // The failing statement runs on whatever connection is current, so the client's error state is
    // real, and -1 is returned in place of the option result.
    FailOnCurrent();
    return -1;
  }
  return ::Mrvc_SetOption(v, r, option);
}
void SelectInto(int32_t v, void* record, const char* const* texts, int32_t ic, mrvc_hostvar* in,
                int32_t oc, mrvc_hostvar* out, int32_t a, int32_t b, int32_t c, int32_t d) {
  // The SQL text is logged through `Short`, so a query is matched by its tag, such as
  // "SelectInto(owner)", not by its full text.
  if (Log("SelectInto(" + Short(texts) + ")")) return FailOnCurrent();
  ::Mrvc_SelectInto(v, record, texts, ic, in, oc, out, a, b, c, d);
}
void ExecStatic(int32_t v, void* record, const char* const* texts, int32_t ic, mrvc_hostvar* in,
                int32_t oc, mrvc_hostvar* out, int32_t a, int32_t b, int32_t kind, int32_t c,
                int32_t d) {
  if (Log("ExecStatic(" + Short(texts) + ")")) return FailOnCurrent();
  ::Mrvc_ExecStatic(v, record, texts, ic, in, oc, out, a, b, kind, c, d);
}
void ExecuteImmediate(const char* text) {
  if (Log("ExecuteImmediate(" + std::string(text) + ")")) return FailOnCurrent();
  ::Mrvc_ExecuteImmediate(text);
}
void BeginWork(int32_t v) {
  if (Log("BeginWork")) return FailOnCurrent();
  ::Mrvc_BeginWork(v);
}
void CommitWork() {
  if (Log("CommitWork")) return FailOnCurrent();
  ::Mrvc_CommitWork();
}
void RollbackWork() {
  if (Log("RollbackWork")) return FailOnCurrent();
  ::Mrvc_RollbackWork();
}

void Prepare(int32_t v, const char* name, const char* text, int32_t a, int32_t b, int32_t c,
             int32_t d, int32_t e) {
  if (Log("Prepare(" + std::string(name) + "," + text + ")")) return FailOnCurrent();
  ::Mrvc_Prepare(v, name, text, a, b, c, d, e);
  // Runs after the real prepare, so the client's own SQLCODE is overwritten only when this is the
  // `nth` matching call.
  MaybeAnswer("Prepare");
}
int32_t LocateName(int32_t v, const char* name, int32_t kind) {
  if (Log("LocateName(" + std::string(name) + "," + std::to_string(kind) + ")")) {
    FailOnCurrent();
    return 0;
  }
  return ::Mrvc_LocateName(v, name, kind);
}
void Execute(int32_t v, int32_t id, mrvc_sqlda* in, int32_t a, int32_t b, int32_t c, int32_t d,
             int32_t e, int32_t f) {
  // Only whether an input descriptor was given is logged, not its contents.
  if (Log(std::string("Execute(") + (in != nullptr ? "descriptor" : "none") + ")")) {
    return FailOnCurrent();
  }
  ::Mrvc_Execute(v, id, in, a, b, c, d, e, f);
  MaybeAnswer("Execute");
}
void DeclareCursor(int32_t v, int32_t cursor, const char* name, int32_t statement, int32_t option,
                   int32_t r) {
  if (Log("DeclareCursor(" + std::string(name) + "," + std::to_string(option) + ")")) {
    return FailOnCurrent();
  }
  ::Mrvc_DeclareCursor(v, cursor, name, statement, option, r);
}
void OpenCursor(int32_t v, int32_t cursor, mrvc_sqlda* in, int32_t a, int32_t b, int32_t with,
                int32_t c) {
  if (Log("OpenCursor(" + std::to_string(with) + ")")) return FailOnCurrent();
  ::Mrvc_OpenCursor(v, cursor, in, a, b, with, c);
}
void Fetch(int32_t v, int32_t cursor, int32_t a, mrvc_sqlda* row, int32_t b,
           const mrvc_fetch_request* request) {
  if (Log("Fetch")) return FailOnCurrent();
  ::Mrvc_Fetch(v, cursor, a, row, b, request);
  MaybeAnswer("Fetch");
}
void CloseCursor(int32_t v, int32_t cursor) {
  if (Log("CloseCursor")) return FailOnCurrent();
  ::Mrvc_CloseCursor(v, cursor);
}
void Free(int32_t v, int32_t id) {
  if (Log("Free")) return FailOnCurrent();
  ::Mrvc_Free(v, id);
}

int32_t LoRead(int32_t descriptor, char* buffer, int32_t size, int32_t* error) {
  // A failure of the client's own: a descriptor no LOB has.
  if (Log("lo_read")) return ::lo_read(-1, buffer, size, error);
  return ::lo_read(descriptor, buffer, size, error);
}
int32_t LoWrite(int32_t descriptor, const char* buffer, int32_t size, int32_t* error) {
  if (Log("lo_write")) return ::lo_write(-1, buffer, size, error);
  return ::lo_write(descriptor, buffer, size, error);
}

// Points each listed entry of the import table at the matching wrapper above.
void Patch(MrvcImports& table) {
  table.LoRead = &LoRead;
  table.LoWrite = &LoWrite;
  table.Prepare = &Prepare;
  table.LocateName = &LocateName;
  table.Execute = &Execute;
  table.DeclareCursor = &DeclareCursor;
  table.OpenCursor = &OpenCursor;
  table.Fetch = &Fetch;
  table.CloseCursor = &CloseCursor;
  table.Free = &Free;
  table.PutEnv = &PutEnv;
  table.UserInfoAlloc = &UserInfoAlloc;
  table.Connect = &Connect;
  table.Disconnect = &Disconnect;
  table.SetConnection = &SetConnection;
  table.CurrentConnName = &CurrentConnName;
  table.SetOption = &SetOption;
  table.SelectInto = &SelectInto;
  table.ExecStatic = &ExecStatic;
  table.ExecuteImmediate = &ExecuteImmediate;
  table.BeginWork = &BeginWork;
  table.CommitWork = &CommitWork;
  table.RollbackWork = &RollbackWork;
}

}  // namespace

// The patch must be registered before `LoadImports` so that the loaded table contains the
// wrappers. `Clear` then empties the log and cancels any pending failure or answer.
void ClientLog::Install() {
  SetImportPatch(&Patch);
  LoadImports();
  Clear();
}

void ClientLog::Remove() {
  // Reloading with no patch gives the back end the client entries without the wrappers.
  SetImportPatch(nullptr);
  LoadImports();
  Clear();
}

void ClientLog::Clear() {
  calls.clear();
  fail_name.clear();
  fail_countdown = 0;
  busy_left = 0;
  answer_name.clear();
  answer_countdown = 0;
}

const std::vector<std::string>& ClientLog::Calls() { return calls; }

// Keeps log order. A name given twice in `names` copies each matching call twice.
std::vector<std::string> ClientLog::Only(std::initializer_list<std::string_view> names) {
  std::vector<std::string> kept;
  for (const std::string& call : calls) {
    const std::string_view name = std::string_view(call).substr(0, call.find('('));
    for (std::string_view wanted : names) {
      if (name == wanted) kept.push_back(call);
    }
  }
  return kept;
}

// Counts by exact name, so "Execute" does not count "ExecuteImmediate" calls.
int ClientLog::Count(std::string_view name) { return static_cast<int>(Only({name}).size()); }

void ClientLog::FailAt(std::string_view name, int nth) {
  fail_name = name;
  fail_countdown = nth;
}

void ClientLog::BusyFor(int times) { busy_left = times; }

void ClientLog::AnswerAt(std::string_view name, int32_t sqlcode, int nth) {
  answer_name = name;
  answer_sqlcode = sqlcode;
  answer_countdown = nth;
}

}  // namespace nds::morvane::testing

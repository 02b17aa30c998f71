// Eds_Connect: the session's OCI connection on the environment of its
// character set.
//
// A failed connect gives back what it took, after its diagnostics were
// read (the framework never calls Eds_Disconnect for a session that did
// not connect): it ends a begun session, detaches an attached server,
// frees the handles and descriptors and lowers the environment's use
// count. A new environment entry whose set-up failed is freed and cleared,
// so a later connection in that set tries again. The texts, decoded and
// converted, are wiped on every path.
#include <string.h>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/connection_release.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/environment_table.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

using cli::Answer;

// The time-zone query; the static_assert pins its length at 32, which is the first value of
// queryLength.
constexpr char kTimeZoneQuery[] = "SELECT SESSIONTIMEZONE FROM DUAL";
static_assert(sizeof kTimeZoneQuery - 1 == 32);

// The texts of one connect; wiped whatever way the connect leaves.
struct ConnectTexts {
  // Each buffer leaves room for a NUL after its text. The local buffers hold the forms that are
  // handed to OCI.
  char cstr[128];
  char uid[31];
  char pwd[31];
  char localDsn[512];
  char localUid[124];
  char localPwd[124];
  int32_t cstrLength = 0, uidLength = 0, pwdLength = 0;
  // Wiped in both the constructor and the destructor; copying is deleted so that no second,
  // unwiped copy can exist.
  ConnectTexts() { explicit_bzero(this, sizeof *this); }
  ~ConnectTexts() { explicit_bzero(this, sizeof *this); }
  ConnectTexts(const ConnectTexts&) = delete;
  ConnectTexts& operator=(const ConnectTexts&) = delete;
};

// One session text into its buffer: copied when plain (refused when it
// would not leave room for the NUL), else decoded from Base64. False: 17.
bool TakeText(MDS_SPI_DSC* vector, bool plain, const char* text, int32_t length, char* buffer,
              std::size_t capacity, int32_t& taken) {
  // Plain text: a length of 0 is taken with taken = 0, while a length equal to capacity is
  // refused, so 128 bytes do not fit cstr[128].
  if (plain) {
    if (length < 0 || static_cast<std::size_t>(length) >= capacity) return false;
    if (length > 0) memcpy(buffer, text, static_cast<std::size_t>(length));
    taken = length;
    return true;
  }
  // Base64: the decoder gets capacity - 1 bytes of room and must yield at least one byte.
  taken = vector->Slots.Spi_B64Decode(vector, text, length, buffer,
                                      static_cast<int32_t>(capacity) - 1);
  return taken >= 1;
}

// Converts UTF-8 `in` into the session's character set; the request's work
// areas, which saw the text, are wiped after.
bool ToLocal(NDS_SES_DSC* ses, NDS_CTL_DSC* ctl, const char* in, int32_t length, char* out,
             int32_t capacity, int32_t& converted) {
  // The request lives in the session and is refilled for each text.
  MDS_SPI_ICPC& req = ses->Icpc;
  req.FMTID = MDS_SPI_ICPC_FMTID;
  req.pToCvtr = ses->ConHdl.pConverter;
  req.pSource = in;
  req.pSourceLimit = in + length;
  req.SourceLen = length;
  req.pTarget = out;
  req.pTargetLimit = out + capacity;
  req.TargetCap = capacity;
  req.ResultLen = 0;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  const int32_t rc = vector->Slots.Spi_Icu_Ut08ToMbds(vector, &req, &ctl->MdsFb);
  converted = req.ResultLen;
  // Only the scratch areas are wiped here; out keeps the converted text for the connect.
  explicit_bzero(req.InvalidUnits, sizeof req.InvalidUnits);
  explicit_bzero(req.InvalidBytes, sizeof req.InvalidBytes);
  explicit_bzero(req.Pivot, sizeof req.Pivot);
  return IsSuccess(rc);
}

// Step 4: the environment of the session's character set, found or set up
// in the first free entry, its use count raised. 0, or the code with its
// item in `item`.
int32_t TakeEnvironment(NDS_SES_DSC* ses, EDL_GBL_DSC* gbl, EDL_CON_DSC* con, const char*& item) {
  // The lock covers both the search and the set-up, so two connects in one set cannot set up two
  // entries.
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  MDS_SPI_ICSR* charset = ses->ConHdl.pCharset;
  EDL_ENV* found = nullptr;
  EDL_ENV* free = nullptr;
  // The search stops at a matching set, and the first empty entry seen before it is remembered as
  // the free one.
  for (EDL_ENV& entry : table.entries) {
    if (entry.charset == charset) {
      found = &entry;
      break;
    }
    if (entry.charset == nullptr && free == nullptr) free = &entry;
  }
  if (found == nullptr) {
    if (free == nullptr) {
      item = "EDL ORA ENV";
      return NDS_RET_EDLMAXENV;
    }
    const OciImports& call = Imports();
    // Both name mapping and id lookup go through entry 0's environment.
    OCIEnv* first = table.entries[0].environment;
    char nativeName[SPI_ICU_NATIVE_SIZE] = {};
    gbl->lastCode = call.OCINlsNameMap(first, reinterpret_cast<OraText*>(nativeName),
                                       sizeof nativeName,
                                       reinterpret_cast<const OraText*>(charset->IanaName),
                                       OCI_NLS_CS_IANA_TO_ORA);
    if (!OciSucceeded(gbl->lastCode)) return NDS_RET_EDLCSET;
    const ub2 csid =
        call.OCINlsCharSetNameToId(first, reinterpret_cast<const OraText*>(nativeName));
    // A zero id answers NDS_RET_EDLCSID; neither this nor a failed name map sets item.
    if (csid == 0) return NDS_RET_EDLCSID;
    FillNative(charset, csid, nativeName);
    bool errorHandleFailed = false;
    if (CreateEnvironment(table, *free, csid, gbl->lastCode, errorHandleFailed) != NDS_RET_OK) {
      // The item tells whether the error handle or the environment handle failed.
      item = errorHandleFailed ? "ENV ERR Hdl" : "OCI ENV Hdl";
      return NDS_RET_EDS_ENVACQ;
    }
    gbl->created = table.created;
    free->charset = charset;
    // A new entry starts at 0 and is raised to 1 below, the same as a found entry.
    free->useCount = 0;
    found = free;
  }
  ++found->useCount;
  con->environment = found;
  return NDS_RET_OK;
}

// A failing step: its code, item and function code.
struct Failure {
  int32_t code = NDS_RET_OK;
  const char* item = nullptr;
  int16_t function = kFuncUnknown;
  bool failed() const { return code != NDS_RET_OK; }
};

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  using nds::cli::Answer;
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  EDL_CON_DSC* con = ConnectionOf(ses);
  *con = EDL_CON_DSC{};
  // The block is cleared and stamped before any text is taken.
  con->FMTID = kConId;
  con->prefetchRows = kPrefetchRows;

  ConnectTexts texts;
  // NDS_SES_PLAINTEXT chooses copying over Base64 decoding. NDS_SES_NOUSER skips the user and
  // password here and in conversion, and later keeps external credentials.
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  const bool noUser = (ses->Flags & NDS_SES_NOUSER) != 0;
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  if (!TakeText(vector, plain, ses->pCStr, ses->LCStr, texts.cstr, sizeof texts.cstr,
                texts.cstrLength)) {
    return Answer(fb, NDS_RET_IVL_CTLTXT, "CStr");
  }
  if (!noUser) {
    if (!TakeText(vector, plain, ses->pCUid, ses->LCUid, texts.uid, sizeof texts.uid,
                  texts.uidLength)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CUid");
    }
    if (!TakeText(vector, plain, ses->pCPwd, ses->LCPwd, texts.pwd, sizeof texts.pwd,
                  texts.pwdLength)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CPwd");
    }
  }

  // A UTF-8 session copies its texts as they are; any other session converts each text and takes
  // the converted length.
  const bool sessionIsUtf8 = ses->ConHdl.pCharset == vector->pCsUtf8;
  struct Local {
    const char* in;
    int32_t& length;
    char* out;
    int32_t capacity;
    const char* item;
    bool wanted;
  };
  const Local locals[] = {
      {texts.cstr, texts.cstrLength, texts.localDsn, sizeof texts.localDsn, "LclDsn", true},
      {texts.uid, texts.uidLength, texts.localUid, sizeof texts.localUid, "LclUid", !noUser},
      {texts.pwd, texts.pwdLength, texts.localPwd, sizeof texts.localPwd, "LclPwd", !noUser},
  };
  for (const Local& local : locals) {
    if (!local.wanted) continue;
    if (sessionIsUtf8) {
      // The decoded lengths are at most capacity - 1 of the source buffers, and each fits its
      // larger local buffer (128 into 512, 31 into 124).
      memcpy(local.out, local.in, static_cast<std::size_t>(local.length));
      continue;
    }
    int32_t converted = 0;
    if (!ToLocal(ses, ctl, local.in, local.length, local.out, local.capacity, converted)) {
      nds::StoreServicesFailure(fb, ctl->MdsFb, local.item);
      return Answer(fb, NDS_RET_SPI);
    }
    // length refers into texts, so the converted length replaces the decoded one used by the OCI
    // calls.
    local.length = converted;
  }

  const char* envItem = nullptr;
  if (const int32_t rc = TakeEnvironment(ses, GlobalOf(ctl), con, envItem); rc != NDS_RET_OK) {
    // Environment failures that set no item answer the bare code.
    return envItem != nullptr ? Answer(fb, rc, envItem) : Answer(fb, rc);
  }

  const OciImports& call = Imports();
  OCIEnv* env = con->environment->environment;
  ConnectProgress progress;
  Failure failure;
  // step stores each code in lastCode and latches the first failure. After that, later steps
  // return false without changing lastCode or the failure, so the first failing step is the one
  // reported.
  const auto step = [&](sword rc, int32_t code, const char* item, int16_t function) {
    if (failure.failed()) return false;
    con->lastCode = rc;
    if (OciSucceeded(rc)) return true;
    failure = {code, item, function};
    return false;
  };
  const auto allocate = [&](void* handle, ub4 type, const char* item) {
    if (failure.failed()) return false;
    const sword rc = call.OCIHandleAlloc(env, static_cast<void**>(handle), type, 0, nullptr);
    // A failed allocation leaves its handle null.
    if (!OciSucceeded(rc)) *static_cast<void**>(handle) = nullptr;
    return step(rc, NDS_RET_EDS_CONACQ, item, kFuncUnknown);
  };

  allocate(&con->error, OCI_HTYPE_ERROR, "SES ERR Hdl");
  allocate(&con->server, OCI_HTYPE_SERVER, "SRV Hdl");
  allocate(&con->service, OCI_HTYPE_SVCCTX, "SVC Hdl");
  allocate(&con->session, OCI_HTYPE_SESSION, "SES Hdl");
  if (!failure.failed()) {
    // attached and begun are set only by successful steps, and they tell ReleaseConnection what to
    // undo.
    progress.attached = step(call.OCIServerAttach(con->server, con->error,
                                                  reinterpret_cast<OraText*>(texts.localDsn),
                                                  texts.cstrLength, OCI_DEFAULT),
                             NDS_RET_EDS_CONACQ, nullptr, kFuncServerAttach);
  }
  if (!failure.failed()) {
    step(call.OCIAttrSet(con->service, OCI_HTYPE_SVCCTX, con->server, 0, OCI_ATTR_SERVER,
                         con->error),
         NDS_RET_EDS_CONSET, nullptr, kFuncAttrSet);
  }
  // External credentials are used unless a user and password were given.
  ub4 credentials = OCI_CRED_EXT;
  if (!failure.failed() && !noUser) {
    credentials = OCI_CRED_RDBMS;
    step(call.OCIAttrSet(con->session, OCI_HTYPE_SESSION, texts.localUid,
                         static_cast<ub4>(texts.uidLength), OCI_ATTR_USERNAME, con->error),
         NDS_RET_EDS_CONSET, nullptr, kFuncAttrSet);
    if (!failure.failed()) {
      step(call.OCIAttrSet(con->session, OCI_HTYPE_SESSION, texts.localPwd,
                           static_cast<ub4>(texts.pwdLength), OCI_ATTR_PASSWORD, con->error),
           NDS_RET_EDS_CONSET, nullptr, kFuncAttrSet);
    }
  }
  if (!failure.failed()) {
    progress.begun = step(call.OCISessionBegin(con->service, con->error, con->session,
                                               credentials, OCI_DEFAULT),
                          NDS_RET_EDS_CONCON, nullptr, kFuncSessionBegin);
  }
  if (!failure.failed()) {
    step(call.OCIAttrSet(con->service, OCI_HTYPE_SVCCTX, con->session, 0, OCI_ATTR_SESSION,
                         con->error),
         NDS_RET_EDS_CONSET, nullptr, kFuncAttrSet);
  }
  if (!failure.failed()) {
    const sword rc = call.OCIDescriptorAlloc(env, reinterpret_cast<void**>(&con->emptyLob),
                                             OCI_DTYPE_LOB, 0, nullptr);
    if (!OciSucceeded(rc)) con->emptyLob = nullptr;
    step(rc, NDS_RET_EDS_CONACQ, "SES Empty LOB", kFuncUnknown);
  }
  if (!failure.failed()) {
    step(call.OCIAttrSet(con->emptyLob, OCI_DTYPE_LOB, &con->emptyFlag, 0, OCI_ATTR_LOBEMPTY,
                         con->error),
         NDS_RET_EDS_CONSET, "Set LOB Empty", kFuncAttrSet);
  }
  if (!failure.failed()) {
    const sword rc = call.OCIDescriptorAlloc(env, reinterpret_cast<void**>(&con->timeZone),
                                             OCI_DTYPE_INTERVAL_DS, 0, nullptr);
    if (!OciSucceeded(rc)) con->timeZone = nullptr;
    step(rc, NDS_RET_EDS_CONACQ, "SES TZ", kFuncUnknown);
  }

  // The session time zone, read on temporary handles. The query goes in
  // the session's character set, as every statement text does.
  allocate(&progress.tempStatement, OCI_HTYPE_STMT, "Temp Stmt");
  allocate(&progress.tempError, OCI_HTYPE_ERROR, "Temp Err");
  char* localQuery = nullptr;
  // 32 is the query's length without its NUL; Nds_TextToLocal replaces it with the converted
  // length.
  int32_t queryLength = 32;
  if (!failure.failed() && !sessionIsUtf8) {
    int32_t size = 0;
    if (Nds_TextToLocal(ses, ctl, kTimeZoneQuery, queryLength, &localQuery, &queryLength, &size,
                        fb) != NDS_RET_OK) {
      // fb already holds the conversion's answer, so fb->RCode is returned after the release.
      ReleaseConnection(ses, progress);
      return fb->RCode;
    }
  }
  const auto* query = reinterpret_cast<const OraText*>(localQuery != nullptr ? localQuery
                                                                              : kTimeZoneQuery);
  // Failures from the prepare on leave their records on the temporary error handle, not on the
  // connection's handle.
  bool onTempError = false;
  if (!failure.failed()) {
    onTempError = true;
    step(call.OCIStmtPrepare(progress.tempStatement, progress.tempError, query,
                             static_cast<ub4>(queryLength), OCI_NTV_SYNTAX, OCI_DEFAULT),
         NDS_RET_EDS_STMEXEC, "SQL Prep", kFuncStmtPrepare);
  }
  // Freed right after the prepare, whatever its outcome; for a UTF-8 session, or after an earlier
  // failure, the pointer is still null.
  nds::Free(localQuery);
  // zone has one byte beyond the 32 given to the define, so it stays NUL-terminated.
  char zone[33] = {};
  ub2 zoneLength = 0;
  OCIDefine* define = nullptr;
  if (!failure.failed()) {
    step(call.OCIDefineByPos(progress.tempStatement, &define, progress.tempError, 1, zone, 32,
                             SQLT_CHR, nullptr, &zoneLength, nullptr, OCI_DEFAULT),
         NDS_RET_EDS_STMEXEC, "Temp Define", kFuncDefineByPos);
  }
  if (!failure.failed()) {
    // One row with OCI_EXACT_FETCH: the query has to return exactly one row.
    step(call.OCIStmtExecute(con->service, progress.tempStatement, progress.tempError, 1, 0,
                             nullptr, nullptr, OCI_EXACT_FETCH),
         NDS_RET_EDS_STMEXEC, "SQL Exec", kFuncStmtExecute);
  }
  if (!failure.failed()) {
    // The fetched zone text becomes the interval kept in con->timeZone.
    step(call.OCIIntervalFromTZ(con->session, progress.tempError,
                                reinterpret_cast<const OraText*>(zone), zoneLength,
                                con->timeZone),
         NDS_RET_EDS_STMEXEC, "Itv TZone", kFuncIntervalFromTz);
  }

  if (failure.failed()) {
    // The records of the time-zone steps sit on their own error handle.
    if (onTempError) {
      CollectFrom(ses, nullptr, failure.function, fb, 0, con->lastCode, progress.tempError,
                  OCI_HTYPE_ERROR);
    } else {
      EdsOra_DiagCollect(ses, nullptr, failure.function, fb, 0);
    }
    // Released only after collecting, so the records are read while their handles still exist.
    ReleaseConnection(ses, progress);
    return failure.item != nullptr ? Answer(fb, failure.code, failure.item)
                                   : Answer(fb, failure.code);
  }
  // On success only the temporaries are freed; the connection's handles and descriptors stay for
  // the session.
  FreeTemporaries(progress);
  // Marked connected last, and only when every step succeeded.
  ses->Flags |= NDS_SES_CONNECTED;
  return Answer(fb, NDS_RET_OK);
}

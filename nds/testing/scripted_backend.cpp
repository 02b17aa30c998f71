/*
 * A fake back end with the framework's Eds_* entry points that answers from per-operation step
 * queues kept in one process-wide State. Each entry point goes through Answer, which records the
 * call, pops the next step or uses the default, and writes the feedback. Successful writes go
 * through LogWrite into the connection's pending log, which commit moves into the database named
 * by the connect string. Fetch serves queued rows and the steady row before any step, and writes
 * LOB bytes through each column's update list. Eds_Connect must succeed before writes are logged,
 * because it creates the per-session log that disconnect frees.
 */
#include "nds/testing/scripted_backend.h"

#include <string.h>

#include <charconv>
#include <deque>
#include <map>
#include <string_view>
#include <type_traits>

#include "nds/framework/driver_kind.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "spi/row_table.h"

namespace nds::testing {
namespace {

// Indexed by EdsOp, so the order must follow the enum; the assertion checks only the count.
constexpr const char* kOpNames[] = {
    "Init",       "Term",       "Connect",       "Disconnect", "TxnCommit",  "TxnAbort",
    "CmdExecute", "CmdFree",    "StmPrepare",    "StmExecute", "StmExecuteAlt", "StmFree",
    "PrcPrepare", "PrcCall",    "PrcFree",       "QryPrepare", "QryOpen",    "QryClose",
    "QryFetch",   "QryUpdate",  "QryDelete",     "QryFree",
};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(EdsOp::Count));

// The back end's connection block in the session's room: the database the
// connection writes to and its pending writes.
struct ConnectionLog {
  // The decoded connect string as a whole; commit uses it as the key into State::databases.
  std::string database;
  std::vector<WrittenRow> pending;
};
// Overlaid on the session's EdlCon room; log is null until a connect succeeds and again after a
// disconnect.
struct ScriptConnection {
  uint32_t FMTID;
  ConnectionLog* log;
};
static_assert(sizeof(ScriptConnection) <= EDL_CON_ROOM);

ScriptConnection* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<ScriptConnection*>(ses->EdlCon);
}

struct State {
  // One FIFO queue per operation, consumed by Answer and filled by Script::Push and by
  // connect-string entries.
  std::deque<Step> steps[static_cast<int>(EdsOp::Count)];
  // The transparent comparator lets Committed look up a string_view without building a string.
  std::map<std::string, std::vector<WrittenRow>, std::less<>> databases;
  std::deque<ScriptRow> rows;
  RowReader rowReader;
  std::vector<Call> calls;
  std::vector<ConnectRecord> connects;
  std::string expectedPassword;
  bool steady = false;
  ScriptRow steadyRow;
};

State& S() {
  static State* state = new State();  // lives to the process's end
  return *state;
}

// The back end's own global block in the control block's room.
struct ScriptGlobal {
  uint32_t FMTID;
  // Counts Init calls; only Term zeroes it.
  uint32_t Inits;
};
static_assert(sizeof(ScriptGlobal) <= EDL_GBL_ROOM);

// A decoded (or plain) copy of a session text from the framework's heap,
// wiped before it goes back.
class SecretCopy {
 public:
  SecretCopy() = default;
  // Wipes the whole buffer, including the trailing zero, before freeing it.
  ~SecretCopy() {
    if (bytes_ != nullptr) {
      explicit_bzero(bytes_, capacity_);
      nds::Free(bytes_);
    }
  }
  SecretCopy(const SecretCopy&) = delete;
  SecretCopy& operator=(const SecretCopy&) = delete;

  // False when the text does not decode (or no room can be had).
  bool Take(MDS_SPI_DSC* vector, const char* text, int32_t length, bool plain) {
    // One byte more than the text, zeroed, so every copy keeps a terminator. Decoding is limited
    // to length bytes.
    capacity_ = static_cast<std::size_t>(length) + 1;
    bytes_ = static_cast<char*>(nds::AllocZeroed(capacity_));
    if (bytes_ == nullptr) return false;
    if (plain) {
      std::memcpy(bytes_, text, static_cast<std::size_t>(length));
      length_ = length;
      return true;
    }
    length_ = vector->Slots.Spi_B64Decode(vector, text, length, bytes_,
                                          static_cast<int32_t>(capacity_) - 1);
    // A decode yielding less than one byte counts as failure, while a plain text of length 0 is
    // accepted.
    return length_ >= 1;
  }
  std::string_view view() const { return {bytes_, static_cast<std::size_t>(length_)}; }

 private:
  char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  int32_t length_ = 0;
};

// "<Operation>=<code>[:<WCode>][+diag]" entries; anything else is ignored.
void PushConnectStringSteps(std::string_view text) {
  // Each ';'-separated entry is parsed on its own. For "QryFetch=1019+diag", the code 1019 parses
  // up to '+', no ':' follows so WCode stays 0, and "+diag" adds one diagnostic. An unknown name,
  // a missing '=' or a non-numeric code skips the entry silently.
  while (!text.empty()) {
    const std::size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t eq = entry.find('=');
    EdsOp op;
    if (eq == std::string_view::npos || !OpFromName(entry.substr(0, eq), &op)) continue;
    std::string_view value = entry.substr(eq + 1);
    Step step;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    auto [p, ec] = std::from_chars(first, last, step.rc);
    if (ec != std::errc{}) continue;
    // On a parse failure from_chars leaves wcode untouched, so it stays 0.
    if (p != last && *p == ':') std::from_chars(p + 1, last, step.wcode).ptr;
    if (value.find("+diag") != std::string_view::npos) {
      step.diags.push_back({4711, std::string(OpName(op)) + " diagnostic"});
    }
    // The step is appended to the process-wide queue, so it is consumed after any steps already
    // queued for that operation.
    Script::Push(op, std::move(step));
  }
}

int32_t AddDiag(NDS_SES_DSC* ses, SES_TOK_ELE* element, const DiagSpec& diag, NDS_FEEDBACK* fb) {
  EDS_DIAG_REC rec{};
  rec.Validity = EDS_DIAG_NTVERR;
  rec.NtvErr = diag.ntvErr;
  rec.pMsgText = diag.msg.c_str();
  return Nds_DiagAdd(ses, element, &rec, fb);
}

void Record(EdsOp op, const void* block, uint32_t flags) {
  State& s = S();
  // In steady mode nothing is recorded, so long runs hold no memory.
  if (!s.steady) s.calls.push_back({op, block, flags});
}

// Records the call, takes the op's next step (or the default), runs its
// action and diagnostics, sets the row count it gives and stores its answer.
int32_t Answer(EdsOp op, const void* block, uint32_t flags, NDS_SES_DSC* ses,
               SES_TOK_ELE* element, NDS_FEEDBACK* fb, int32_t defaultRc, int32_t defaultW,
               int32_t* rowCount = nullptr) {
  State& s = S();
  Record(op, block, flags);
  auto& queue = s.steps[static_cast<int>(op)];
  Step step;
  bool scripted = false;
  // Steps are consumed in FIFO order; with none queued, only RCode and WCode are set to the
  // defaults.
  if (!queue.empty()) {
    step = std::move(queue.front());
    queue.pop_front();
    scripted = true;
  }
  if (!scripted) {
    fb->WCode = defaultW;
    fb->RCode = defaultRc;
    return defaultRc;
  }
  // The action runs first, so it can re-enter the framework before this call's feedback is filled.
  if (step.action) step.action();
  // Init and Term pass no session, so their steps' diagnostics are dropped.
  if (ses != nullptr) {
    for (const DiagSpec& d : step.diags) AddDiag(ses, element, d, fb);
  }
  if (!step.item.empty()) nds::SetItem(fb, step.item);
  // Applies only when the caller passes a count pointer, which AnswerDescriptor does for
  // descriptor operations.
  if (step.rows.has_value() && rowCount != nullptr) *rowCount = *step.rows;
  if (step.icode != 0) fb->ICode = step.icode;
  if (!step.intTxt.empty()) nds::SetIntText(fb, step.intTxt);
  // Set last, so anything the action or Nds_DiagAdd wrote into the codes is replaced by the
  // step's.
  fb->WCode = step.wcode;
  fb->RCode = step.rc;
  return step.rc;
}

// The row table a statement or query descriptor names, or null.
MDS_RRS_TBL* RowTableOf(EdsOp op, const NDS_DSC_HEAD* head) {
  // Only statement executions and positioned query operations carry a row table; commands and
  // every other operation yield null.
  switch (op) {
    case EdsOp::StmExecute:
    case EdsOp::StmExecuteAlt:
      return reinterpret_cast<const SES_PSM_DSC*>(head)->pRTbl;
    case EdsOp::QryUpdate:
    case EdsOp::QryDelete:
    case EdsOp::QryFetch:
      return reinterpret_cast<const SES_QRY_DSC*>(head)->pRTbl;
    default:
      return nullptr;
  }
}

MDS_SPI_DSC* VectorOf(NDS_SES_DSC* ses) { return ses->pAttHdl->pCtl->pSpiDsc; }
MDS_FEEDBACK* ServicesRecordOf(NDS_SES_DSC* ses) { return &ses->pAttHdl->pCtl->MdsFb; }

// A services-side failure of the back end: the item, the store's code in
// ICode and its text in IntTxt.
int32_t FailWithStore(NDS_FEEDBACK* fb, int32_t code, const char* item, const MDS_FEEDBACK& mfb) {
  StoreServicesFailure(fb, mfb, item);
  fb->RCode = code;
  return code;
}

// Reads the LOB of each LOB column through the list its slot names.
int32_t ReadLobs(NDS_SES_DSC* ses, MDS_RRS_TBL* rtbl, std::vector<std::vector<uint8_t>>* lobs,
                 NDS_FEEDBACK* fb) {
  // The services feedback record is shared by the whole control block, so it is cleared and
  // re-stamped before each column.
  MDS_SPI_DSC* vector = VectorOf(ses);
  MDS_FEEDBACK* mfb = ServicesRecordOf(ses);
  for (uint16_t i = 0; i < rtbl->cntLobCol; ++i) {
    MDS_RRS_COL* col = rtbl->ppLobCols[i];
    MDS_STBL_LOBL* list = nullptr;
    *mfb = MDS_FEEDBACK{};
    mfb->FMTID = MDS_FEEDBACK_FMTID;
    if (mds::rowtable::GetLobSlot(vector, col->value, &list, mfb) != MDS_RET_OK) {
      return FailWithStore(fb, NDS_RET_PSMGETLOB, "LobSlot", *mfb);
    }
    // A column whose slot names no list still pushes an empty vector, so lobs stays indexed like
    // the LOB columns.
    std::vector<uint8_t> bytes;
    if (list != nullptr) {
      // Rewinds first, so a list that was already read is read again from its start.
      if (!IsSuccess(list->control(list, MDS_LOB_REWIND, mfb, 0))) {
        return FailWithStore(fb, NDS_RET_PSMGETLOB, "LobRewind", *mfb);
      }
      uint8_t buffer[4096];
      for (;;) {
        list->callerBuffer = buffer;
        list->callerCapacity = sizeof buffer;
        const int32_t rc = list->read(list, mfb, MDS_LOBOPT_CALLER_BUFFER);
        // The end of data is a warning with the EOD WCode; any other warning or failure falls
        // through to the check below.
        if (rc == MDS_RET_WARN && mfb->WCode == MDS_RET_WARN_EOD) break;
        // A LOB cut short would be written as if whole: the execution fails.
        if (!IsSuccess(rc)) return FailWithStore(fb, NDS_RET_PSMGETLOB, "LobRead", *mfb);
        bytes.insert(bytes.end(), buffer, buffer + list->callerLength);
      }
    }
    lobs->push_back(std::move(bytes));
  }
  return NDS_RET_OK;
}

// Logs a successful write of a descriptor on its connection; a failed LOB
// read fails the write instead.
int32_t LogWrite(EdsOp op, const NDS_DSC_HEAD* head, NDS_FEEDBACK* fb) {
  // Writes are logged only when a session exists, steady mode is off and the connection has a log.
  // Otherwise the answer already stored in RCode is returned unchanged.
  if (head == nullptr || head->pSes == nullptr || S().steady) return fb->RCode;
  ScriptConnection* con = ConnectionOf(head->pSes);
  if (con->log == nullptr) return fb->RCode;
  WrittenRow written{op, head->Token, {}, {}};
  MDS_RRS_TBL* rtbl = RowTableOf(op, head);
  const RowReader& reader = S().rowReader;
  // An installed row reader takes precedence over copying the raw row image.
  if (reader) {
    written.row = reader(op, head);
  } else if (rtbl != nullptr && rtbl->pRowBuf != nullptr) {
    written.row.assign(reinterpret_cast<const char*>(rtbl->pRowBuf), rtbl->rowLen);
  }
  // A delete carries no LOBs, so its lists are not read.
  if (rtbl != nullptr && op != EdsOp::QryDelete) {
    // A failed LOB read returns before the push, so nothing of this write is logged.
    if (const int32_t rc = ReadLobs(head->pSes, rtbl, &written.lobs, fb); rc != NDS_RET_OK) {
      return rc;
    }
  }
  con->log->pending.push_back(std::move(written));
  return fb->RCode;
}

// Writes `bytes` through the column's second list and names the list in
// the row's slot.
int32_t WriteLob(NDS_SES_DSC* ses, MDS_RRS_COL* col, const std::vector<uint8_t>& bytes,
                 NDS_FEEDBACK* fb) {
  MDS_FEEDBACK* mfb = ServicesRecordOf(ses);
  MDS_STBL_LOBL* second = col->pLobUpd;
  // An error of the services record is reported even though no services call failed here.
  if (second == nullptr) return FailWithStore(fb, NDS_RET_QRYPUTLOB, "pLobUpd", *mfb);
  if (!IsSuccess(second->control(second, MDS_LOB_RESET, mfb, 0))) {
    return FailWithStore(fb, NDS_RET_QRYRESETLOB, "LobReset", *mfb);
  }
  // An empty LOB is reset and finished without a write, so its slot still receives a token.
  if (!bytes.empty()) {
    second->callerBuffer = const_cast<uint8_t*>(bytes.data());
    second->callerLength = static_cast<uint32_t>(bytes.size());
    if (!IsSuccess(second->write(second, mfb, MDS_LOBOPT_CALLER_BUFFER))) {
      return FailWithStore(fb, NDS_RET_QRYPUTLOB, "LobWrite", *mfb);
    }
  }
  if (!IsSuccess(second->control(second, MDS_LOB_FINISH, mfb, 0))) {
    return FailWithStore(fb, NDS_RET_QRYPUTLOB, "LobFinish", *mfb);
  }
  // The token of the finished list is what the fetching side finds in the row's LOB slot.
  mds::rowtable::PutLobSlot(col->value, second->token);
  return NDS_RET_OK;
}

// Resets both lists of every LOB column of the row before the next fetch.
int32_t ResetLobs(NDS_SES_DSC* ses, MDS_RRS_TBL* rtbl, NDS_FEEDBACK* fb) {
  MDS_FEEDBACK* mfb = ServicesRecordOf(ses);
  for (uint16_t i = 0; i < rtbl->cntLobCol; ++i) {
    MDS_RRS_COL* col = rtbl->ppLobCols[i];
    for (MDS_STBL_LOBL* list : {col->pLobRead, col->pLobUpd}) {
      if (list == nullptr) continue;
      // A LOB written for a row the store did not take (a refused or
      // forgiven duplicate) is purged, or its segments would stay behind.
      const bool untaken = list == col->pLobUpd && list->state == MDS_LOB_EOL;
      if (!IsSuccess(list->control(list, untaken ? MDS_LOB_PURGE : MDS_LOB_RESET, mfb, 0))) {
        return FailWithStore(fb, NDS_RET_QRYRESETLOB, "LobReset", *mfb);
      }
    }
    // Clearing the slot keeps the next row from seeing the previous row's token.
    mds::rowtable::PutLobSlot(col->value, 0);
  }
  return NDS_RET_OK;
}

// One queued row into the query's row table.
int32_t FillRow(SES_QRY_DSC* qry, const ScriptRow& row, NDS_FEEDBACK* fb) {
  MDS_RRS_TBL* rtbl = qry->pRTbl;
  if (rtbl == nullptr || rtbl->pRowBuf == nullptr) {
    SetItem(fb, "pRTbl");
    fb->RCode = NDS_RET_EDS_CSRFETCH;
    return NDS_RET_EDS_CSRFETCH;
  }
  // The buffer is zeroed before the image is copied. A 10-byte image in a 16-byte row leaves bytes
  // 10 to 15 at zero, and an image longer than rowLen is cut.
  std::memset(rtbl->pRowBuf, 0, rtbl->rowLen);
  std::memcpy(rtbl->pRowBuf, row.image.data(), std::min<std::size_t>(row.image.size(), rtbl->rowLen));
  // LOB entries past either the column count or the row's list are ignored, and an absent entry
  // leaves that column's slot as it is.
  for (uint16_t i = 0; i < rtbl->cntLobCol && i < row.lobs.size(); ++i) {
    if (!row.lobs[i].has_value()) continue;
    if (const int32_t rc = WriteLob(qry->Head.pSes, rtbl->ppLobCols[i], *row.lobs[i], fb);
        rc != NDS_RET_OK) {
      return rc;
    }
  }
  // This count also decides in Eds_QryFetch whether the LOB lists must be reset before the next
  // row.
  ++qry->Head.RowCount;
  fb->RCode = NDS_RET_OK;
  return NDS_RET_OK;
}

bool IsWrite(EdsOp op) {
  return op == EdsOp::CmdExecute || op == EdsOp::StmExecute || op == EdsOp::StmExecuteAlt ||
         op == EdsOp::QryUpdate || op == EdsOp::QryDelete;
}

// Reads every descriptor type through its leading NDS_DSC_HEAD. For StmExecuteAlt a step's row
// count goes to AltRowCount instead of RowCount.
template <typename Dsc>
int32_t AnswerDescriptor(EdsOp op, Dsc* dsc, uint32_t flags, NDS_FEEDBACK* fb,
                         int32_t defaultRc = NDS_RET_OK, int32_t defaultW = 0) {
  auto* head = reinterpret_cast<NDS_DSC_HEAD*>(dsc);
  int32_t* rowCount = head != nullptr ? &head->RowCount : nullptr;
  if constexpr (std::is_same_v<Dsc, SES_PSM_DSC>) {
    if (op == EdsOp::StmExecuteAlt && dsc != nullptr) rowCount = &dsc->AltRowCount;
  }
  const int32_t rc = Answer(op, dsc, flags, head != nullptr ? head->pSes : nullptr,
                            head != nullptr ? head->pEle : nullptr, fb, defaultRc, defaultW,
                            rowCount);
  // A successful write can still fail here when LogWrite cannot read one of its LOBs.
  if (IsWrite(op) && IsSuccess(rc)) return LogWrite(op, head, fb);
  return rc;
}

}  // namespace

// op must be below EdsOp::Count, since it indexes kOpNames directly.
const char* OpName(EdsOp op) { return kOpNames[static_cast<int>(op)]; }

// Matches names exactly and case-sensitively, for example "QryFetch" but not "qryfetch".
bool OpFromName(std::string_view name, EdsOp* op) {
  for (int i = 0; i < static_cast<int>(EdsOp::Count); ++i) {
    if (name == kOpNames[i]) {
      *op = static_cast<EdsOp>(i);
      return true;
    }
  }
  return false;
}

// Also drops committed databases, queued rows, the row reader and steady mode. Logs held by live
// sessions' connection blocks are left in place.
void Script::Reset() {
  State& s = S();
  for (auto& q : s.steps) q.clear();
  s.calls.clear();
  s.connects.clear();
  s.expectedPassword.clear();
  s.databases.clear();
  s.rows.clear();
  s.rowReader = nullptr;
  s.steady = false;
  s.steadyRow = {};
}

// The steady row is replaced even when steady mode is turned off; turning it off with the default
// argument clears the row.
void Script::SetSteady(bool on, std::vector<uint8_t> row) {
  S().steady = on;
  S().steadyRow.image = std::move(row);
}

void Script::SetRowReader(RowReader reader) { S().rowReader = std::move(reader); }

void Script::QueueRows(std::vector<ScriptRow> rows) {
  for (ScriptRow& row : rows) S().rows.push_back(std::move(row));
}

// Returns a copy, so later commits do not change a vector a test already holds.
std::vector<WrittenRow> Script::Committed(std::string_view database) {
  auto it = S().databases.find(database);
  return it != S().databases.end() ? it->second : std::vector<WrittenRow>{};
}

// Reads the log through con->pSes, which must point to a session whose block was set up by
// Eds_Connect.
std::vector<WrittenRow> Script::Uncommitted(const NDS_CONN_HDL* con) {
  const ScriptConnection* block = ConnectionOf(con->pSes);
  return block->log != nullptr ? block->log->pending : std::vector<WrittenRow>{};
}

void Script::Push(EdsOp op, Step step) { S().steps[static_cast<int>(op)].push_back(std::move(step)); }
void Script::ExpectPassword(std::string_view password) { S().expectedPassword = password; }
const std::vector<Call>& Script::Calls() { return S().calls; }
const std::vector<ConnectRecord>& Script::Connects() { return S().connects; }

std::vector<EdsOp> Script::CallOps() {
  std::vector<EdsOp> ops;
  for (const Call& c : S().calls) ops.push_back(c.op);
  return ops;
}

std::size_t Script::Pending() {
  std::size_t n = 0;
  for (const auto& q : S().steps) n += q.size();
  return n;
}

}  // namespace nds::testing

using nds::testing::AnswerDescriptor;
using nds::testing::EdsOp;

// Stamps the back end's global block on every Init; Inits keeps counting across repeated Init
// calls until Term.
extern "C" int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t flags) {
  auto* gbl = reinterpret_cast<nds::testing::ScriptGlobal*>(ctl->EdlGbl);
  gbl->FMTID = nds::EdsBlockId(nds::kEdlGbl, NdsDriverKind,
                               static_cast<uint16_t>(sizeof(nds::testing::ScriptGlobal)));
  ++gbl->Inits;
  return nds::testing::Answer(EdsOp::Init, ctl, flags, nullptr, nullptr, fb, 0, 0);
}

extern "C" int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc = nds::testing::Answer(EdsOp::Term, ctl, flags, nullptr, nullptr, fb, 0, 0);
  // Cleared after the answer, so a step's action still sees the stamped block.
  std::memset(ctl->EdlGbl, 0, sizeof(nds::testing::ScriptGlobal));
  return rc;
}

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  MDS_SPI_DSC* vector = ses->pAttHdl->pCtl->pSpiDsc;
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  nds::testing::SecretCopy cstr, user, pwd;
  nds::testing::ConnectRecord record;
  record.flags = flags;
  // The connect string is decoded first, then the user, then the password. The first text that
  // fails names the refusal's item.
  int32_t refused = NDS_RET_OK;
  const char* item = nullptr;
  if (!cstr.Take(vector, ses->pCStr, ses->LCStr, plain)) {
    refused = NDS_RET_IVL_CTLTXT;
    item = "pCStr";
  } else if ((ses->Flags & NDS_SES_NOUSER) == 0) {
    if (!user.Take(vector, ses->pCUid, ses->LCUid, plain)) {
      refused = NDS_RET_IVL_CTLTXT;
      item = "pCUid";
    } else if (!pwd.Take(vector, ses->pCPwd, ses->LCPwd, plain)) {
      refused = NDS_RET_IVL_CTLTXT;
      item = "pCPwd";
    }
  }
  // A refusal records the call but consumes no Connect step and adds no ConnectRecord.
  if (refused != NDS_RET_OK) {
    nds::testing::Record(EdsOp::Connect, ses, flags);
    nds::SetItem(fb, item);
    fb->RCode = refused;
    return refused;
  }
  record.cstr = cstr.view();
  record.user = user.view();
  record.pwdLen = static_cast<int32_t>(pwd.view().size());
  record.pwdMatched = pwd.view() == nds::testing::S().expectedPassword;
  nds::testing::S().connects.push_back(record);
  // Entries are pushed before Answer runs, so a "Connect=..." entry in the connect string answers
  // this very connect.
  nds::testing::PushConnectStringSteps(cstr.view());

  const int32_t rc =
      nds::testing::Answer(EdsOp::Connect, ses, flags, ses, nullptr, fb, NDS_RET_OK, 0);
  if (nds::IsSuccess(rc)) {
    nds::testing::ScriptConnection* block = nds::testing::ConnectionOf(ses);
    block->FMTID = nds::EdsBlockId(nds::kEdlCon, NdsDriverKind,
                                   static_cast<uint16_t>(sizeof(nds::testing::ScriptConnection)));
    // Created only when the connect succeeds, and freed by Eds_Disconnect.
    block->log = new nds::testing::ConnectionLog{std::string(cstr.view()), {}};
    ses->Flags |= NDS_SES_CONNECTED;
  }
  return rc;
}

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc =
      nds::testing::Answer(EdsOp::Disconnect, ses, flags, ses, nullptr, fb, NDS_RET_OK, 0);
  nds::testing::ScriptConnection* block = nds::testing::ConnectionOf(ses);
  // The log is freed, the block zeroed and the connected flag cleared even when the step makes the
  // disconnect fail.
  delete block->log;  // what was not committed is lost
  *block = {};
  ses->Flags &= ~NDS_SES_CONNECTED;
  return rc;
}

extern "C" int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc =
      nds::testing::Answer(EdsOp::TxnCommit, ses, flags, ses, nullptr, fb, NDS_RET_OK, 0);
  nds::testing::ConnectionLog* log = nds::testing::ConnectionOf(ses)->log;
  if (nds::IsSuccess(rc) && log != nullptr) {
    // operator[] creates the database's entry on its first commit; the pending rows are appended
    // in the order they were written.
    auto& rows = nds::testing::S().databases[log->database];
    rows.insert(rows.end(), log->pending.begin(), log->pending.end());
    log->pending.clear();
  }
  return rc;
}

extern "C" int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  const int32_t rc =
      nds::testing::Answer(EdsOp::TxnAbort, ses, flags, ses, nullptr, fb, NDS_RET_OK, 0);
  nds::testing::ConnectionLog* log = nds::testing::ConnectionOf(ses)->log;
  // A failed abort keeps the pending writes.
  if (nds::IsSuccess(rc) && log != nullptr) log->pending.clear();
  return rc;
}

// Each operation defined here answers 0 when no step is queued.
#define NDS_SCRIPTED_DESCRIPTOR_OP(Name, Dsc)                                        \
  extern "C" int32_t Eds_##Name(Dsc* dsc, NDS_FEEDBACK* fb, uint32_t flags) {        \
    return AnswerDescriptor(EdsOp::Name, dsc, flags, fb);                            \
  }
NDS_SCRIPTED_DESCRIPTOR_OP(CmdExecute, SES_STM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(CmdFree, SES_STM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(StmPrepare, SES_PSM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(StmExecute, SES_PSM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(StmExecuteAlt, SES_PSM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(StmFree, SES_PSM_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(PrcFree, SES_PRC_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryPrepare, SES_QRY_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryOpen, SES_QRY_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryClose, SES_QRY_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryUpdate, SES_QRY_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryDelete, SES_QRY_DSC)
NDS_SCRIPTED_DESCRIPTOR_OP(QryFree, SES_QRY_DSC)
#undef NDS_SCRIPTED_DESCRIPTOR_OP

extern "C" int32_t Eds_PrcPrepare(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t flags) {
  // A procedure prepare or call with no step answers NDS_RET_SRV_NSUP.
  return AnswerDescriptor(EdsOp::PrcPrepare, prc, flags, fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_PrcCall(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t flags) {
  return AnswerDescriptor(EdsOp::PrcCall, prc, flags, fb, NDS_RET_SRV_NSUP);
}

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  nds::testing::State& s = nds::testing::S();
  NDS_DSC_HEAD& head = qry->Head;
  // Once at the end, every fetch answers so without going further.
  if ((head.Flags & NDS_QRY_EOD) != 0) {
    nds::testing::Record(EdsOp::QryFetch, qry, flags);
    fb->WCode = NDS_RET_WARN_EOD;
    fb->RCode = NDS_RET_WARN;
    return NDS_RET_WARN;
  }
  // LOB lists are reset only after a row has been delivered, so the first fetch of a query does
  // not reset them.
  if ((head.Flags & NDS_QRY_HAS_LOBS) != 0 && head.RowCount > 0 && qry->pRTbl != nullptr) {
    if (const int32_t rc = nds::testing::ResetLobs(head.pSes, qry->pRTbl, fb); rc != NDS_RET_OK) {
      nds::testing::Record(EdsOp::QryFetch, qry, flags);
      return rc;
    }
  }
  // A queued fetch step comes before the queued rows. Queued rows go to whichever query fetches
  // next.
  if (s.steps[static_cast<int>(EdsOp::QryFetch)].empty() && !s.rows.empty()) {
    nds::testing::Record(EdsOp::QryFetch, qry, flags);
    const nds::testing::ScriptRow row = std::move(s.rows.front());
    s.rows.pop_front();
    return nds::testing::FillRow(qry, row, fb);
  }
  // The steady row is delivered again on every fetch, and each delivery raises RowCount.
  if (s.steps[static_cast<int>(EdsOp::QryFetch)].empty() && !s.steadyRow.image.empty()) {
    nds::testing::Record(EdsOp::QryFetch, qry, flags);
    return nds::testing::FillRow(qry, s.steadyRow, fb);
  }
  const int32_t rc =
      AnswerDescriptor(EdsOp::QryFetch, qry, flags, fb, NDS_RET_WARN, NDS_RET_WARN_EOD);
  // The end-of-data flag makes every later fetch of this query answer end of data without
  // consuming a step.
  if (rc == NDS_RET_WARN && fb->WCode == NDS_RET_WARN_EOD) head.Flags |= NDS_QRY_EOD;
  return rc;
}

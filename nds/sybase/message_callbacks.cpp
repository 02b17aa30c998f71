#include "nds/sybase/message_callbacks.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_feedback.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

// A text of a message record as a NUL-terminated copy: `length` bytes
// read at most, never past the record's buffer (a negative length: up to
// its first NUL), cut at `Cut` bytes.
template <std::size_t Cut>
struct CutText {
  std::array<char, Cut + 1> bytes{};

  template <std::size_t N>
  CutText(const CS_CHAR (&buffer)[N], CS_INT length) {
    std::size_t n = length < 0 ? strnlen(buffer, N) : std::min<std::size_t>(length, N);
    n = std::min(n, Cut);
    memcpy(bytes.data(), buffer, n);
    bytes[n] = '\0';
  }
  // Null for an empty text: the record then holds none.
  const char* c_str() const { return bytes[0] != '\0' ? bytes.data() : nullptr; }
};

// The session a connection serves, and where its records go.
struct Target {
  NDS_SES_DSC* ses = nullptr;
  SES_TOK_ELE* element = nullptr;
  NDS_FEEDBACK* operation = nullptr;
  EDL_CON_DSC* con = nullptr;  // the session's block once its connect began
};

// Reads the user data of the context and of the connection (when there
// is one). False when either lookup fails.
bool Lookup(CS_CONTEXT* context, CS_CONNECTION* connection, Target& target) {
  const CtImports& call = Imports();
  NDS_CTL_DSC* ctl = nullptr;
  CS_INT length = 0;
  if (call.cs_config(context, CS_GET, CS_USERDATA, &ctl, sizeof ctl, &length) != CS_SUCCEED ||
      length != CS_INT{sizeof ctl} || ctl == nullptr) {
    return false;
  }
  if (connection == nullptr) return true;
  NDS_SES_DSC* ses = nullptr;
  if (call.ct_con_props(connection, CS_GET, CS_USERDATA, &ses, sizeof ses, &length) !=
          CS_SUCCEED ||
      length != CS_INT{sizeof ses} || ses == nullptr) {
    return false;
  }
  target.ses = ses;
  EDL_CON_DSC* con = ConnectionOf(ses);
  if (con->FMTID == kConId) {
    if (con->running != nullptr) target.element = con->running->pEle;
    target.operation = con->feedback;
    target.con = con;
  }
  return true;
}

void Record(const Target& target, const EDS_DIAG_REC& record) {
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  if (Nds_DiagAdd(target.ses, target.element, &record, &fb) != 0) return;
  if (NDS_FEEDBACK* operation = target.operation) {
    operation->CntEDiag = fb.CntEDiag;
    if (fb.ICode != 0 || fb.IntTxt[0] != '\0') {
      operation->ICode = fb.ICode;
      memcpy(operation->IntTxt, fb.IntTxt, sizeof operation->IntTxt);
    }
  }
}

EDS_DIAG_REC BaseRecord(CS_MSGNUM number) {
  EDS_DIAG_REC record{};
  record.FMTID = EDS_DIAG_REC_FMTID;
  record.Options = 0x1;  // an error
  record.Validity = EDS_DIAG_NTVERR | EDS_DIAG_ANCERR;
  record.NtvErr = number;
  return record;
}

bool GivesConnectionUp(CS_INT severity) {
  switch (severity) {
    case CS_SV_RETRY_FAIL:
    case CS_SV_RESOURCE_FAIL:
    case CS_SV_COMM_FAIL:
    case CS_SV_INTERNAL_FAIL:
    case CS_SV_FATAL:
      return true;
    default:
      return false;
  }
}

constexpr CS_MSGNUM kKeptNotices[] = {7412, 7413, 7415, 3606, 3607, 3621, 266};

bool ServerMessageRecorded(const CS_SERVERMSG& message) {
  const CS_MSGNUM number = message.msgnumber;
  if (number == 911 || number == 4001) return false;
  if (message.severity == 0 || number == 266 || number == 5701) {
    return std::find(std::begin(kKeptNotices), std::end(kKeptNotices), number) !=
           std::end(kKeptNotices);
  }
  return true;
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;

extern "C" CS_RETCODE EdsSyb_ClientMsgCb(CS_CONTEXT* context, CS_CONNECTION* connection,
                                         CS_CLIENTMSG* message) {
  try {
    Target target;
    if (message == nullptr || !Lookup(context, connection, target)) return CS_FAIL;
    const CS_INT number = CS_NUMBER(message->msgnumber);
    if (number == 91 || number == 132 || number == 83) return CS_SUCCEED;
    if (connection != nullptr) {
      const CutText<kClientMessageCut> text(message->msgstring, message->msgstringlen);
      const CutText<kClientMessageCut> os(message->osstring, message->osstringlen);
      EDS_DIAG_REC record = BaseRecord(message->msgnumber);
      record.pMsgText = text.c_str();
      record.pSupText = os.c_str();
      Record(target, record);
      if (target.con != nullptr && message->severity != CS_SV_INFORM) {
        ++target.con->clientFailures;
      }
    }
    return GivesConnectionUp(message->severity) ? CS_FAIL : CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

extern "C" CS_RETCODE EdsSyb_ServerMsgCb(CS_CONTEXT* context, CS_CONNECTION* connection,
                                         CS_SERVERMSG* message) {
  try {
    Target target;
    if (message == nullptr || !Lookup(context, connection, target)) return CS_FAIL;
    if (target.ses == nullptr || !ServerMessageRecorded(*message)) return CS_SUCCEED;
    const CutText<kServerTextCut> text(message->text, message->textlen);
    const CutText<kServerNameCut> server(message->svrname, message->svrnlen);
    const CutText<kServerNameCut> procedure(message->proc, message->proclen);
    EDS_DIAG_REC record = BaseRecord(message->msgnumber);
    record.pMsgText = text.c_str();
    record.pApiName = server.c_str();
    record.pPrcName = procedure.c_str();
    Record(target, record);
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

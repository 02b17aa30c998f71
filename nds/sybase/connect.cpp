// Eds_Connect: one client connection per session, logged in, moved to the
// database the connect string names, with its options set.
//
// The decoded texts are wiped on every path once ct_connect has answered
// (ConnectTexts). A connect string over 32 characters, or a user or
// password over 30, plain or decoded, answers 17 with its item: nothing is
// written past a buffer and every text keeps its terminator. A database
// name is pasted into "use %s", so one that holds anything but letters,
// digits and "_" answers 17 "CStr" before anything is taken. A failed
// connect releases its command and connection after the client's messages
// were recorded; the session stays unconnected.
#include <string.h>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/connect_texts.h"
#include "nds/sybase/connection_ops.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/language_command.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

using cli::Answer;

// Puts one session text into its buffer: copied when plain, else decoded
// from Base64; either way one byte stays for the terminator. False: 17.
bool TakeText(MDS_SPI_DSC* vector, bool plain, const char* text, int32_t length, char* buffer,
              std::size_t capacity) {
  if (plain) {
    if (text == nullptr || length < 0 || static_cast<std::size_t>(length) >= capacity) {
      return false;
    }
    memcpy(buffer, text, static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return true;
  }
  return vector->Slots.Spi_B64Decode(vector, text, length, buffer,
                                     static_cast<int32_t>(capacity) - 1) >= 1;
}

bool IsDatabaseName(std::string_view name) {
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Gives back what a failed connect took.
void Release(EDL_CON_DSC* con, bool connected) {
  const CtImports& call = Imports();
  if (con->command != nullptr) {
    call.ct_cancel(nullptr, con->command, CS_CANCEL_ALL);
    call.ct_cmd_drop(con->command);
    con->command = nullptr;
  }
  if (con->connection != nullptr) {
    if (connected) call.ct_close(con->connection, CS_UNUSED);
    call.ct_con_drop(con->connection);
    con->connection = nullptr;
  }
}

int32_t Fail(EDL_CON_DSC* con, bool connected, NDS_FEEDBACK* fb, int32_t code,
             const char* item = nullptr) {
  Release(con, connected);
  return item != nullptr ? Answer(fb, code, item) : Answer(fb, code);
}

}  // namespace
}  // namespace nds::sybase

extern "C" int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sybase;
  const CtImports& call = Imports();
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  EDL_CON_DSC* con = ConnectionOf(ses);
  *con = EDL_CON_DSC{};
  con->FMTID = kConId;
  const RunningOperation running(ses, fb);

  ConnectTexts texts;
  const bool plain = (ses->Flags & NDS_SES_PLAINTEXT) != 0;
  const bool login = (ses->Flags & NDS_SES_NOUSER) == 0;
  if (!TakeText(ctl->pSpiDsc, plain, ses->pCStr, ses->LCStr, texts.cstr, sizeof texts.cstr)) {
    return Answer(fb, NDS_RET_IVL_CTLTXT, "CStr");
  }
  if (login) {
    if (!TakeText(ctl->pSpiDsc, plain, ses->pCUid, ses->LCUid, texts.uid, sizeof texts.uid)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CUid");
    }
    if (!TakeText(ctl->pSpiDsc, plain, ses->pCPwd, ses->LCPwd, texts.pwd, sizeof texts.pwd)) {
      return Answer(fb, NDS_RET_IVL_CTLTXT, "CPwd");
    }
  }
  // "server" or "server@database", split at the first "@".
  const char* database = nullptr;
  if (char* at = strchr(texts.cstr, '@')) {
    *at = '\0';
    database = at + 1;
    if (!IsDatabaseName(database)) return Answer(fb, NDS_RET_IVL_CTLTXT, "CStr");
  }

  if (call.ct_con_alloc(GlobalOf(ctl)->context, &con->connection) != CS_SUCCEED) {
    con->connection = nullptr;
    return Answer(fb, NDS_RET_EDS_CONACQ);
  }
  NDS_SES_DSC* self = ses;
  if (call.ct_con_props(con->connection, CS_SET, CS_USERDATA, &self, sizeof self, nullptr) !=
      CS_SUCCEED) {
    return Fail(con, false, fb, NDS_RET_EDS_CONSET, "CON USERDATA");
  }
  CS_BOOL on = CS_TRUE;
  if (call.ct_capability(con->connection, CS_SET, CS_CAP_RESPONSE, CS_RES_NOEED, &on) !=
      CS_SUCCEED) {
    return Fail(con, false, fb, NDS_RET_EDS_CONSET, "CAPABILITY NOEED");
  }
  if (login) {
    if (call.ct_con_props(con->connection, CS_SET, CS_USERNAME, texts.uid, CS_NULLTERM,
                          nullptr) != CS_SUCCEED) {
      return Fail(con, false, fb, NDS_RET_EDS_CONSET, "CON USER");
    }
    if (call.ct_con_props(con->connection, CS_SET, CS_PASSWORD, texts.pwd, CS_NULLTERM,
                          nullptr) != CS_SUCCEED) {
      return Fail(con, false, fb, NDS_RET_EDS_CONSET, "CON PASSWORD");
    }
  }
  const bool connected = call.ct_connect(con->connection, texts.cstr, CS_NULLTERM) == CS_SUCCEED;
  texts.WipeLogin();
  if (!connected) return Fail(con, false, fb, NDS_RET_EDS_CONCON, "CONNECT");
  if (con->command == nullptr &&
      call.ct_cmd_alloc(con->connection, &con->command) != CS_SUCCEED) {
    con->command = nullptr;
    return Fail(con, true, fb, NDS_RET_EDS_STMACQ, "Conn Imm->Cmd");
  }
  if (database != nullptr && *database != '\0') {
    char use[sizeof texts.cstr + 8];
    snprintf(use, sizeof use, "use %s", database);
    if (RunLanguageCommand(con->command, use) != LanguageOutcome::kDone) {
      return Fail(con, true, fb, NDS_RET_EDS_CONSET, "USE DB");
    }
  }
  if (EdsSyb_ConOptions(ses, fb) >= 2) {
    return Fail(con, true, fb, NDS_RET_EDS_CONSET, "Set Options");
  }
  ses->Flags |= NDS_SES_CONNECTED;
  return Answer(fb, NDS_RET_OK);
}

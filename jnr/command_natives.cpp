// icexecute and icfree: immediate commands on a connection.
//
// The command text reaches the driver as its UTF-8 bytes, whatever the
// JVM's default charset (under a C locale that is ASCII, and every other
// character would arrive as '?'). A command the driver refused while
// handing back its token keeps its block, reachable through refHdl, so
// that Java can read its diagnostics and free it.
#include <jni.h>

#include <array>
#include <cstddef>

#include "jnr/bridge_state.h"
#include "jnr/child_steps.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/raisers.h"
#include "jnr/report_text.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

// Text for a token that resolves to no block; EnterBlock gets it for the connection token here and
// the command token in Free.
constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
// Passed to RaiseNds through kExecuteRule; in the tests a code in such a list (250 from a free)
// surfaces as IllegalStateException, while others such as 1016 surface as NDSException.
constexpr std::array<int32_t, 2> kExecuteStates = {201, 9999};
constexpr std::array<int32_t, 3> kFreeStates = {201, 250, 9999};
constexpr NdsRaiseRule kExecuteRule{kExecuteStates, true};
constexpr NdsRaiseRule kFreeRule{kFreeStates, true};

// The NDSCommand side of the shared child helpers: the token class, the Java class, and the
// refHdl, ndsDiag and cntEDiag fields that SetRefHdl, StoreOutcome, StoreDiag and EndChild write.
constexpr ChildClass kCommand = {SPI_TOKCLS_NCMD,           jcls::NDSCommand,
                                 jfld::NDSCommand::refHdl,  jfld::NDSCommand::ndsDiag,
                                 jfld::NDSCommand::cntEDiag, 3};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

// Answers the new command's token, or 0 with or without a pending exception. The connection stays
// entered through the driver call, so the tests see the connection's own natives refused as busy
// meanwhile.
jint Execute(JNIEnv* env, jint conToken, jobject command, jstring text) {
  MDS_SPI_DSC* dsc = BoundVector();
  // No bound vector or no env: nothing can be raised, so the answer is a bare 0.
  if (dsc == nullptr || env == nullptr) return 0;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(conToken), SPI_TOKCLS_NCON,
                  {kInvalidToken, "JNR - NCMD Invalid NCON RefHdl"}, &mfb, &entered, &block)) {
    return 0;
  }
  auto* con = static_cast<JNR_CON_HDL*>(block);
  if ((con->attachment->debugBits & kDebugCommand) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }
  // The modified UTF-8 length bounds the UTF-8 bytes (a supplementary
  // character takes 6 bytes there and 4 here).
  const int32_t capacity =
      text != nullptr ? dsc->Slots.Spi_Jni_GetStringUtfLength(dsc, text) : 0;
  // A null text and an empty one both give 0 here and are refused before any block exists, so
  // nothing has to be undone.
  if (capacity < 1) {
    Throw(dsc, jcls::IllegalArgumentException, "JNR - NCMD Invalid Command length", nullptr);
    return 0;
  }
  // A connection kept after a failed disconnect has connHdl cleared; its token still resolves, so
  // the check cannot be left to EnterBlock.
  if (con->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, "JNR - NCON no NDS Connection active", nullptr);
    return 0;
  }
  // Room for the header, capacity text bytes and a NUL. For "insert 'é😀'" the capacity is 8 + 2 +
  // 6 + 1 = 17, so textArea gets 18 bytes while the UTF-8 text needs 15.
  auto* cmd = static_cast<JNR_CMD_HDL*>(CreateBlock(
      env, offsetof(JNR_CMD_HDL, textArea) + static_cast<std::size_t>(capacity) + 1,
      JNR_CMD_HDL_FMTID, SPI_TOKCLS_NCMD, con, command, offsetof(JNR_CMD_HDL, fb),
      "JNR - Fatal Error cannot acquire CmdHdl", con->attachment->attHdl));
  if (cmd == nullptr) return 0;
  cmd->text = cmd->textArea;
  // Java holds the token before the text is read and the driver called, so a command the driver
  // refuses stays reachable for its diagnostics and for icfree.
  SetRefHdl(dsc, kCommand, cmd->object, cmd->token);
  int32_t length = 0;
  if (!TakeUtf8Text(env, dsc, kCommand, ViewOf(cmd), text, cmd->textArea, capacity,
                    "JNR - NCMD Text invalid", &length)) {
    return 0;
  }
  // The UTF-8 byte count actually read, which can be smaller than capacity; only this length goes
  // to the driver.
  cmd->textLength = length;

  const int32_t drc = con->connHdl->Slots.Nds_CmdExecute(con->connHdl, length, cmd->text,
                                                         &cmd->driverToken, &cmd->fb, 0);
  // Codes 0 and 1 count as success, as for every driver call in the bridge.
  if (drc < 2) {
    ListChild(cmd, SPI_TOKCLS_NCMD, con);
    // The driver's row count from the feedback; a scripted step with 7 rows shows 7 in rowResult.
    dsc->Slots.Spi_Jni_SetIntField(dsc, cmd->fb.SmtField1, cmd->object, jcls::NDSCommand,
                                   jfld::NDSCommand::rowResult);
    // A success leaves ndsDiag null, so a diagnostic from an earlier refusal does not linger.
    StoreOutcome(dsc, kCommand, ViewOf(cmd), nullptr);
    return static_cast<jint>(cmd->token);
  }
  RefusedPrepare(env, dsc, kCommand, ViewOf(cmd), drc, kExecuteRule, 31, cmd->text, kDiagSqlText);
  return 0;
}

// A failed driver free stores the diagnostic (operation 32), raises, and keeps the block and its
// token, so Java can call icfree again.
void Free(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NCMD,
                  {kInvalidToken, "JNR - NCMD Invalid RefHdl", true}, &mfb, &entered, &block)) {
    return;
  }
  auto* cmd = static_cast<JNR_CMD_HDL*>(block);
  // Read through the command's connection; it is null once that connection's session has ended,
  // and then only the block is ended.
  NDS_CONN_HDL* hdl = cmd->connection->connHdl;
  if (cmd->driverToken != 0 && hdl != nullptr) {
    const int32_t rc = hdl->Slots.Nds_CmdFree(hdl, cmd->driverToken, &cmd->fb, 0);
    if (rc >= 2) {
      StoreDiag(env, dsc, kCommand, ViewOf(cmd), 32, nullptr, 0);
      RaiseNds(rc, kFreeRule, &cmd->fb);
      return;
    }
    // Cleared as soon as the driver has freed the statement, before the block ends.
    cmd->driverToken = 0;
  }
  EndChild(dsc, kCommand, ViewOf(cmd));
}

}  // namespace

// The noexcept wrapper keeps any C++ exception from crossing into the JVM; Java then sees 0.
jint JNICALL NativeIcexecute(JNIEnv* env, jobject, jint conToken, jobject command, jstring text,
                             jint) noexcept {
  try {
    return Execute(env, conToken, command, text);
  } catch (...) {
    return 0;
  }
}

// Same wrapper for the void native; a C++ exception is swallowed.
void JNICALL NativeIcfree(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Free(env, token);
  } catch (...) {
  }
}

}  // namespace jnr

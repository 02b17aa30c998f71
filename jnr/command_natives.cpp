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
#include <cstring>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
constexpr std::array<int32_t, 2> kExecuteStates = {201, 9999};
constexpr std::array<int32_t, 3> kFreeStates = {201, 250, 9999};
constexpr NdsRaiseRule kExecuteRule{kExecuteStates, true};
constexpr NdsRaiseRule kFreeRule{kFreeStates, true};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

void SetRefHdl(MDS_SPI_DSC* dsc, jobject object, SPI_TOKEN token) {
  dsc->Slots.Spi_Jni_SetIntField(dsc, static_cast<jint>(token), object, jcls::NDSCommand,
                                 jfld::NDSCommand::refHdl);
}

void FreeCommand(JNR_CMD_HDL* cmd) {
  UnlistChild(cmd);
  std::array<jobject, 1> refs = {cmd->object};
  ReleaseBlock(cmd, SPI_TOKCLS_NCMD, refs, false);
}

// The record's outcome into the command object: the diagnostic (or null)
// and CntEDiag.
void StoreOutcome(MDS_SPI_DSC* dsc, JNR_CMD_HDL* cmd, jobject diag) {
  dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, cmd->object, jcls::NDSCommand,
                                    jfld::NDSCommand::ndsDiag);
  dsc->Slots.Spi_Jni_SetIntField(dsc, cmd->fb.CntEDiag, cmd->object, jcls::NDSCommand,
                                 jfld::NDSCommand::cntEDiag);
}

void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, JNR_CMD_HDL* cmd, int32_t ndsOper, void* text,
               uint32_t flags) {
  jobject diag = nullptr;
  Rctl_NdsDiag(env, cmd->connection->attachment->object, cmd->object, &diag, 3, ndsOper,
               cmd->connection, cmd->driverToken, text, &cmd->fb, flags);
  if (!env->ExceptionCheck()) StoreOutcome(dsc, cmd, diag);
  if (diag != nullptr) env->DeleteLocalRef(diag);
}

struct Left {
  jmr::BusyWords words;
  ~Left() { jmr::Leave(words); }
};

jint Execute(JNIEnv* env, jint conToken, jobject command, jstring text) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return 0;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  Left entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(conToken), SPI_TOKCLS_NCON, kThisBuild.kind,
                       &block, &mfb, &entered.words)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken:
      Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
      return 0;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - NCMD Invalid NCON RefHdl", nullptr);
      return 0;
    case Resolved::kBusy:
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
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
  if (capacity < 1) {
    Throw(dsc, jcls::IllegalArgumentException, "JNR - NCMD Invalid Command length", nullptr);
    return 0;
  }
  if (con->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, "JNR - NCON no NDS Connection active", nullptr);
    return 0;
  }
  auto* cmd = static_cast<JNR_CMD_HDL*>(CreateBlock(
      env, offsetof(JNR_CMD_HDL, textArea) + static_cast<std::size_t>(capacity) + 1,
      JNR_CMD_HDL_FMTID, SPI_TOKCLS_NCMD, con, command, offsetof(JNR_CMD_HDL, fb),
      "JNR - Fatal Error cannot acquire CmdHdl", con->attachment->attHdl));
  if (cmd == nullptr) return 0;
  cmd->text = cmd->textArea;
  SetRefHdl(dsc, cmd->object, cmd->token);

  jstring utf8 = env->NewStringUTF("UTF-8");
  int32_t length = 0;
  const int32_t rc =
      utf8 == nullptr ? MDS_RET_SPIJNIEXCP
                      : dsc->Slots.Spi_Jni_GetStringBytesCs(dsc, text, utf8, nullptr, cmd->textArea,
                                                            jcls::String, 0, &length, capacity);
  if (utf8 != nullptr) env->DeleteLocalRef(utf8);
  if (rc != MDS_RET_OK) {
    SetRefHdl(dsc, cmd->object, 0);
    if (rc != MDS_RET_SPIJNIEXCP) {
      Throw(dsc, jcls::IllegalArgumentException, "JNR - NCMD Text invalid",
            rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
    }
    FreeCommand(cmd);
    return 0;
  }
  cmd->textArea[length] = '\0';
  cmd->textLength = length;

  const int32_t drc = con->connHdl->Slots.Nds_CmdExecute(con->connHdl, length, cmd->text,
                                                         &cmd->driverToken, &cmd->fb, 0);
  if (drc < 2) {
    ListChild(cmd, SPI_TOKCLS_NCMD, con);
    dsc->Slots.Spi_Jni_SetIntField(dsc, cmd->fb.SmtField1, cmd->object, jcls::NDSCommand,
                                   jfld::NDSCommand::rowResult);
    StoreOutcome(dsc, cmd, nullptr);
    return static_cast<jint>(cmd->token);
  }
  StoreDiag(env, dsc, cmd, 31, cmd->text, 0x10000);
  if (cmd->driverToken != 0) {
    // Kept for cgetedsdiag and icfree; Java has its token in refHdl.
    ListChild(cmd, SPI_TOKCLS_NCMD, con);
    RaiseNds(drc, kExecuteRule, &cmd->fb);
    return 0;
  }
  SetRefHdl(dsc, cmd->object, 0);
  RaiseNds(drc, kExecuteRule, &cmd->fb);
  FreeCommand(cmd);
  return 0;
}

void Free(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  Left entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NCMD, kThisBuild.kind,
                       &block, &mfb, &entered.words)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken: return Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
    case Resolved::kNoBlock: return;
    case Resolved::kForeign:
      return Throw(dsc, jcls::IllegalArgumentException, "JNR - NCMD Invalid RefHdl", nullptr);
    case Resolved::kBusy: return Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
  }
  auto* cmd = static_cast<JNR_CMD_HDL*>(block);
  NDS_CONN_HDL* hdl = cmd->connection->connHdl;
  if (cmd->driverToken != 0 && hdl != nullptr) {
    const int32_t rc = hdl->Slots.Nds_CmdFree(hdl, cmd->driverToken, &cmd->fb, 0);
    if (rc >= 2) {
      StoreDiag(env, dsc, cmd, 32, nullptr, 0);
      RaiseNds(rc, kFreeRule, &cmd->fb);
      return;
    }
    cmd->driverToken = 0;
  }
  StoreOutcome(dsc, cmd, nullptr);
  SetRefHdl(dsc, cmd->object, 0);
  FreeCommand(cmd);
}

}  // namespace

jint JNICALL NativeIcexecute(JNIEnv* env, jobject, jint conToken, jobject command, jstring text,
                             jint) noexcept {
  try {
    return Execute(env, conToken, command, text);
  } catch (...) {
    return 0;
  }
}

void JNICALL NativeIcfree(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Free(env, token);
  } catch (...) {
  }
}

}  // namespace jnr

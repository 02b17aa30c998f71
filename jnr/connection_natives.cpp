// The connection natives: cconnect, cdisconnect, ctxncommit, ctxnabort and
// cchrverify.
//
// A connection's texts are read as UTF-8 within the lengths the build's
// back end holds, and the password's bytes are wiped as soon as the
// driver has them. A connect the driver fails after handing out its
// session is disconnected at once, so no session of the 16 is lost; when
// that disconnect fails too, the block stays and Java keeps its token.
#include <jni.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/block_texts.h"
#include "jnr/child_blocks.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/connect_text.h"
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
constexpr char kNoConnection[] = "JNR - NCON no NDS Connection active";
constexpr uint32_t kPlainTexts = 0x10000;  // the driver does not Base64-decode them
constexpr uint32_t kNoUser = 0x1;

constexpr std::array<int32_t, 1> kConnectStates = {200};
constexpr std::array<int32_t, 1> kSessionStates = {201};
constexpr NdsRaiseRule kConnectRule{kConnectStates, true};
constexpr NdsRaiseRule kSessionRule{kSessionStates, false};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

void SetRefHdl(MDS_SPI_DSC* dsc, jobject object, SPI_TOKEN token) {
  dsc->Slots.Spi_Jni_SetIntField(dsc, static_cast<jint>(token), object, jcls::NDSConnection,
                                 jfld::NDSConnection::refHdl);
}

void WipeTexts(JNR_CON_HDL* con) {
  explicit_bzero(con->texts, ConnectionBlockSize(kThisBuild) - offsetof(JNR_CON_HDL, texts));
}

// Frees a connection block that holds no session; `held`: the caller is
// inside it. False when the token release failed (raised; the block stays).
bool FreeConnection(JNR_CON_HDL* con, bool held) {
  UnlistConnection(con);
  WipeTexts(con);
  std::array<jobject, 2> refs = {con->object, con->charsetString};
  return ReleaseBlock(con, SPI_TOKCLS_NCON, refs, held);
}

// The NDSDiagnostic of a failed connection operation into ndsDiag, and
// CntEDiag into cntEDiag.
void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, JNR_CON_HDL* con, int32_t ndsOper) {
  jobject diag = nullptr;
  Rctl_NdsDiag(env, con->attachment->object, con->object, &diag, 2, ndsOper, con, 0, nullptr,
               &con->fb, 0);
  if (!env->ExceptionCheck()) {
    dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, con->object, jcls::NDSConnection,
                                      jfld::NDSConnection::ndsDiag);
    dsc->Slots.Spi_Jni_SetIntField(dsc, con->fb.CntEDiag, con->object, jcls::NDSConnection,
                                   jfld::NDSConnection::cntEDiag);
  }
  if (diag != nullptr) env->DeleteLocalRef(diag);
}

void StoreSuccess(MDS_SPI_DSC* dsc, JNR_CON_HDL* con) {
  dsc->Slots.Spi_Jni_SetObjectField(dsc, nullptr, con->object, jcls::NDSConnection,
                                    jfld::NDSConnection::ndsDiag);
  dsc->Slots.Spi_Jni_SetIntField(dsc, con->fb.CntEDiag, con->object, jcls::NDSConnection,
                                 jfld::NDSConnection::cntEDiag);
}

// A refused text, raised as the step says.
void RaiseRefusedText(MDS_SPI_DSC* dsc, JNR_CON_HDL* con, int32_t rc, const char* step) {
  if (rc == MDS_RET_SPINTVMAXLEN) {
    Throw(dsc, jcls::IllegalArgumentException, step, kWrongLength);
  } else if (rc == kTextHoldsNul) {
    Throw(dsc, jcls::IllegalArgumentException, step, kHoldsNul);
  } else if (rc != MDS_RET_SPIJNIEXCP) {
    Rctl_ThrowIllegalStateNds(&con->fb, "JNR - Illogic initialize GetNStr", nullptr);
  }
}

// Enters the attachment block of `token`; raises and answers null when it
// cannot.
JNR_ATT_HDL* EnterAttachment(MDS_SPI_DSC* dsc, jint token, jmr::BusyWords* entered) {
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NATT, kThisBuild.kind,
                       &block, &mfb, entered)) {
    case Resolved::kEntered: return static_cast<JNR_ATT_HDL*>(block);
    case Resolved::kBadToken: Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt); break;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - NATT Invalid RefHdl", nullptr);
      break;
    case Resolved::kBusy: Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr); break;
  }
  return nullptr;
}

struct Left {
  jmr::BusyWords words;
  ~Left() { jmr::Leave(words); }
};

jint Connect(JNIEnv* env, jint attToken, jobject connection, jstring conStr, jstring charset,
             jstring user, jstring password, jint options) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return 0;
  // One connect, disconnect or unbind at a time on an attachment's sessions.
  Left attWord;
  JNR_ATT_HDL* att = EnterAttachment(dsc, attToken, &attWord.words);
  if (att == nullptr) return 0;
  uint32_t flags = kPlainTexts;
  if ((att->debugBits & kDebugConnect) != 0) {
    MDS_FEEDBACK mfb = spi::PrivateFeedback();
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }
  if (connection == nullptr || charset == nullptr) return 0;
  auto* con = static_cast<JNR_CON_HDL*>(
      CreateBlock(env, ConnectionBlockSize(kThisBuild), kThisBuild.conIdWord, SPI_TOKCLS_NCON, att,
                  connection, offsetof(JNR_CON_HDL, fb), "JNR - Fatal Error cannot acquire ConHdl",
                  att->attHdl));
  if (con == nullptr) return 0;
  con->charsetString = NewCountedGlobalRef(charset);
  if (con->charsetString == nullptr) {
    FreeConnection(con, false);
    return 0;
  }
  // Java holds the token from here on, so that a block kept after a
  // failure stays reachable.
  SetRefHdl(dsc, con->object, con->token);
  const ConnectionTexts texts = TextsOf(con, kThisBuild);
  // refHdl is cleared before the raise: no JNI call runs over a pending
  // exception but the reference deletes of the free.
  const auto refuse = [&](int32_t rc, const char* step) {
    SetRefHdl(dsc, con->object, 0);
    RaiseRefusedText(dsc, con, rc, step);
    FreeConnection(con, false);
    return 0;
  };
  int32_t rc = ReadConnectText(dsc, env, conStr, texts.conStr, kThisBuild.lenConStr,
                               &con->lenConStr);
  if (rc != MDS_RET_OK) return refuse(rc, "JNR - NCON Connect String");
  int16_t charsetLength = 0;
  rc = dsc->Slots.Spi_Jni_GetStringUtf(dsc, charset, nullptr, texts.charset, 0, 0,
                                       &charsetLength, kCharsetNameBuffer - 2);
  con->lenCharset = static_cast<uint16_t>(charsetLength);
  if (rc != MDS_RET_OK) return refuse(rc, "JNR - NCON CharSet Name");
  if ((options & 0x1) != 0) {
    flags |= kNoUser;
  } else {
    rc = ReadConnectText(dsc, env, user, texts.user, kThisBuild.lenConUsr, &con->lenUser);
    if (rc != MDS_RET_OK) return refuse(rc, "JNR - NCON UserId");
    rc = ReadConnectText(dsc, env, password, texts.password, kThisBuild.lenConPwd,
                         &con->lenPassword);
    if (rc != MDS_RET_OK) return refuse(rc, "JNR - NCON Password");
  }

  rc = att->attHdl->Slots.Nds_Connect(att->attHdl, con->lenConStr, texts.conStr, con->lenCharset,
                                      texts.charset, con->lenUser, texts.user, con->lenPassword,
                                      texts.password, &con->connHdl, &con->fb, flags);
  explicit_bzero(texts.password, static_cast<std::size_t>(kThisBuild.h64ConPwd) + 2);
  if (rc < 2) {
    ListConnection(con);
    StoreSuccess(dsc, con);
    return static_cast<jint>(con->token);
  }
  // The diagnostic reads the session's diagnostics: before the disconnect.
  StoreDiag(env, dsc, con, 10);
  if (con->connHdl != nullptr) {
    NDS_FEEDBACK local{};
    local.FMTID = NDS_FEEDBACK_FMTID;
    const int32_t drc = con->connHdl->Slots.Nds_Disconnect(con->connHdl, &local, 0);
    // The driver ends the session whatever the back end answers: the
    // handle is not used again.
    con->connHdl = nullptr;
    if (drc >= 2) {
      // The block stays, its token in refHdl, until Java disconnects it.
      ListConnection(con);
      RaiseNds(rc, kConnectRule, &con->fb);
      return 0;
    }
  }
  SetRefHdl(dsc, con->object, 0);
  RaiseNds(rc, kConnectRule, &con->fb);
  FreeConnection(con, false);
  return 0;
}

void Disconnect(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  jmr::BusyWords entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NCON, kThisBuild.kind,
                       &block, &mfb, &entered)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken: return Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
    case Resolved::kNoBlock: return;
    case Resolved::kForeign:
      return Throw(dsc, jcls::IllegalArgumentException, "JNR - NCON Invalid RefHdl", nullptr);
    case Resolved::kBusy: return Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
  }
  auto* con = static_cast<JNR_CON_HDL*>(block);
  // The attachment's session table changes: no connect or unbind beside it.
  JNR_ATT_HDL* att = con->attachment;
  if (!jmr::TryEnter(&att->busy)) {
    jmr::Leave(entered);
    return Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
  }
  if (con->connHdl != nullptr) {
    const int32_t rc = con->connHdl->Slots.Nds_Disconnect(con->connHdl, &con->fb, 0);
    // The driver ends the session whatever the back end answers; a block
    // that kept the handle would hand freed memory to the next call.
    con->connHdl = nullptr;
    if (rc >= 2) {
      StoreDiag(env, dsc, con, 11);
      RaiseNds(rc, kSessionRule, &con->fb);
      jmr::Leave(&att->busy);
      jmr::Leave(entered);
      return;
    }
  }
  EndChildBlocks(con);
  StoreSuccess(dsc, con);
  SetRefHdl(dsc, con->object, 0);
  if (!FreeConnection(con, true)) jmr::Leave(entered);
  jmr::Leave(&att->busy);
}

// ctxncommit and ctxnabort.
void Transaction(JNIEnv* env, jint token, jint options, bool commit) {
  const NativeRow row = {
      SPI_TOKCLS_NCON, kInvalidToken, "JNR - NCON invalid RefHdl", 0, 2, commit ? 13 : 14,
      kSessionStates, false, jcls::NDSConnection, jfld::NDSConnection::ndsDiag,
      jfld::NDSConnection::cntEDiag,
  };
  RunNative(env, row, static_cast<SPI_TOKEN>(token), [&](const NativeCall& c) {
    NDS_CONN_HDL* hdl = c.connection->connHdl;
    if (hdl == nullptr) {
      Throw(BoundVector(), jcls::IllegalStateException, kNoConnection, nullptr);
      DriverAnswer refused{0};
      refused.refused = true;
      return refused;
    }
    const uint32_t flags = static_cast<uint32_t>(options);
    return DriverAnswer{commit ? hdl->Slots.Nds_TxnCommit(hdl, c.fb, flags)
                               : hdl->Slots.Nds_TxnAbort(hdl, c.fb, flags)};
  });
}

jboolean VerifyCharset(JNIEnv* env, jint token, jstring name) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return JNI_FALSE;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  if (token != 0) {
    jmr::BusyWords entered;
    void* block = nullptr;
    switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NCON, kThisBuild.kind,
                         &block, &mfb, &entered)) {
      case Resolved::kEntered: break;
      case Resolved::kBadToken:
        Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
        return JNI_FALSE;
      case Resolved::kNoBlock:
      case Resolved::kForeign:
        Throw(dsc, jcls::IllegalArgumentException, "JNR - NCON invalid RefHdl", nullptr);
        return JNI_FALSE;
      case Resolved::kBusy:
        Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
        return JNI_FALSE;
    }
    const bool active = static_cast<JNR_CON_HDL*>(block)->connHdl != nullptr;
    jmr::Leave(entered);
    if (!active) {
      Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
      return JNI_FALSE;
    }
  }
  char buffer[kCharsetNameBuffer] = {};
  if (name != nullptr) {
    int16_t length = 0;
    const int32_t rc =
        dsc->Slots.Spi_Jni_GetStringUtf(dsc, name, nullptr, buffer, 0, 0, &length,
                                        kCharsetNameBuffer - 2);
    if (rc == MDS_RET_SPINTVMAXLEN) {
      Throw(dsc, jcls::IllegalArgumentException, "JNR - NCON CharSet Name", kWrongLength);
      return JNI_FALSE;
    }
    if (rc == MDS_RET_SPIJNIEXCP) return JNI_FALSE;
    if (rc >= 2) {
      Throw(dsc, jcls::IllegalStateException, "JNR - Illogic initialize GetUStr", nullptr);
      return JNI_FALSE;
    }
  }
  // A null or empty name is a bad name like any other, not bad input to
  // the character-set service.
  if (buffer[0] == '\0') return JNI_FALSE;
  MDS_SPI_ICSR* cs = nullptr;
  const int32_t rc = dsc->Slots.Spi_Icu_OpenCharset(dsc, buffer, &cs, &mfb, 0);
  if (rc == MDS_RET_OK) return JNI_TRUE;
  if (rc == 1 || rc == 75) return JNI_FALSE;
  Throw(dsc, jcls::IllegalArgumentException, mfb.MdsWrn, mfb.MdsTxt);
  return JNI_FALSE;
}

}  // namespace

jint JNICALL NativeCconnect(JNIEnv* env, jobject, jint attToken, jobject connection,
                            jstring connect, jstring charset, jstring user, jstring password,
                            jint options) noexcept {
  try {
    return Connect(env, attToken, connection, connect, charset, user, password, options);
  } catch (...) {
    return 0;
  }
}

void JNICALL NativeCdisconnect(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Disconnect(env, token);
  } catch (...) {
  }
}

void JNICALL NativeCtxncommit(JNIEnv* env, jobject, jint token, jint options) noexcept {
  try {
    Transaction(env, token, options, true);
  } catch (...) {
  }
}

void JNICALL NativeCtxnabort(JNIEnv* env, jobject, jint token, jint options) noexcept {
  try {
    Transaction(env, token, options, false);
  } catch (...) {
  }
}

jboolean JNICALL NativeCchrverify(JNIEnv* env, jobject, jint token, jstring name, jint) noexcept {
  try {
    return VerifyCharset(env, token, name);
  } catch (...) {
    return JNI_FALSE;
  }
}

}  // namespace jnr

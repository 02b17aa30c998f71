// The procedure natives: spprepare, spcall and spfree.
//
// A procedure runs over a store parameter row, whose definition the
// driver keeps at prepare: the block keeps the parameter row's token and
// pins it while it holds a driver descriptor; each use resolves the token
// again and holds the parameter row's busy word while the driver works.
// The text reaches the driver as its UTF-8 bytes. A prepare the driver
// refused while handing back its descriptor keeps its block, reachable
// through refHdl; so does a free the driver refused. The blocks left are
// ended with their connection.
#include <jni.h>

#include <array>
#include <cstddef>

#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/child_ends.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "jnr/store_blocks.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
constexpr char kInvalidRefHdl[] = "JNR - NPRC Invalid RefHdl";
constexpr char kReleased[] = "JNR - NPRC RPRM released";
constexpr char kNoConnection[] = "JNR - NCON no NDS Connection active";
constexpr uint32_t kDiagSqlText = 0x10000;
constexpr std::array<int32_t, 2> kPrepareStates = {201, 9999};
constexpr std::array<int32_t, 3> kProcedureStates = {201, 350, 9999};
constexpr NdsRaiseRule kPrepareRule{kPrepareStates, true};
constexpr NdsRaiseRule kProcedureRule{kProcedureStates, true};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

void SetRefHdl(MDS_SPI_DSC* dsc, jobject object, SPI_TOKEN token) {
  dsc->Slots.Spi_Jni_SetIntField(dsc, static_cast<jint>(token), object, jcls::NDSProcedure,
                                 jfld::NDSProcedure::refHdl);
}

void StoreOutcome(MDS_SPI_DSC* dsc, JNR_PRC_HDL* prc, jobject diag) {
  dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, prc->object, jcls::NDSProcedure,
                                    jfld::NDSProcedure::ndsDiag);
  dsc->Slots.Spi_Jni_SetIntField(dsc, prc->fb.CntEDiag, prc->object, jcls::NDSProcedure,
                                 jfld::NDSProcedure::cntEDiag);
}

void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, JNR_PRC_HDL* prc, int32_t ndsOper, void* text,
               uint32_t flags) {
  jobject diag = nullptr;
  Rctl_NdsDiag(env, prc->connection->attachment->object, prc->object, &diag, 4, ndsOper,
               prc->connection, prc->driverToken, text, &prc->fb, flags);
  if (!env->ExceptionCheck()) StoreOutcome(dsc, prc, diag);
  if (diag != nullptr) env->DeleteLocalRef(diag);
}

void FreeProcedure(JNR_PRC_HDL* prc) {
  UnlistChild(prc);
  std::array<jobject, 1> refs = {prc->object};
  ReleaseBlock(prc, SPI_TOKCLS_NPRC, refs, false);
}

struct Left {
  jmr::BusyWords words;
  ~Left() { jmr::Leave(words); }
};

jint Prepare(JNIEnv* env, jint conToken, jobject procedure, jint prmToken, jstring text) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return 0;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  Left entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(conToken), SPI_TOKCLS_NCON, kThisBuild.kind,
                       &block, &mfb, &entered.words)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - Illogic NCON Invalid Token", mfb.MdsTxt);
      return 0;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - Invalid NCON RefHdl", nullptr);
      return 0;
    case Resolved::kBusy:
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return 0;
  }
  auto* con = static_cast<JNR_CON_HDL*>(block);
  if ((con->attachment->debugBits & kDebugProcedure) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }
  EnteredParameterRow prm;
  mfb = spi::PrivateFeedback();
  switch (prm.Enter(dsc, static_cast<SPI_TOKEN>(prmToken), &mfb)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - Illogic RPRM Invalid Token", mfb.MdsTxt);
      return 0;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      Throw(dsc, jcls::IllegalArgumentException, "JNR - Invalid RPRM RefHdl", nullptr);
      return 0;
    case Resolved::kBusy:
      Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return 0;
  }
  // The modified UTF-8 length bounds the UTF-8 bytes.
  const int32_t capacity =
      text != nullptr ? dsc->Slots.Spi_Jni_GetStringUtfLength(dsc, text) : 0;
  if (capacity < 1) {
    Throw(dsc, jcls::IllegalArgumentException, "JNR - Invalid Procedure length", nullptr);
    return 0;
  }
  if (con->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
    return 0;
  }
  auto* prc = static_cast<JNR_PRC_HDL*>(CreateBlock(
      env, offsetof(JNR_PRC_HDL, textArea) + static_cast<std::size_t>(capacity) + 1,
      JNR_PRC_HDL_FMTID, SPI_TOKCLS_NPRC, con, procedure, offsetof(JNR_PRC_HDL, fb),
      "JNR - Fatal Error cannot acquire PrcHdl", con->attachment->attHdl));
  if (prc == nullptr) return 0;
  prc->text = prc->textArea;
  prc->parameterRow = prm->token;
  SetRefHdl(dsc, prc->object, prc->token);

  jstring utf8 = env->NewStringUTF("UTF-8");
  int32_t length = 0;
  const int32_t rc =
      utf8 == nullptr ? MDS_RET_SPIJNIEXCP
                      : dsc->Slots.Spi_Jni_GetStringBytesCs(dsc, text, utf8, nullptr, prc->textArea,
                                                            jcls::String, 0, &length, capacity);
  if (utf8 != nullptr) env->DeleteLocalRef(utf8);
  if (rc != MDS_RET_OK) {
    SetRefHdl(dsc, prc->object, 0);
    if (rc != MDS_RET_SPIJNIEXCP) {
      Throw(dsc, jcls::IllegalArgumentException, "JNR - NPRC Text invalid",
            rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
    }
    FreeProcedure(prc);
    return 0;
  }
  prc->textArea[length] = '\0';
  prc->textLength = length;

  NDS_CONN_HDL* hdl = con->connHdl;
  const int32_t drc = hdl->Slots.Nds_PrcPrepare(hdl, length, prc->text, prm->definition,
                                                &prc->driverToken, &prc->fb, 0);
  if (drc < 2) {
    Pin(prm.get());
    ListChild(prc, SPI_TOKCLS_NPRC, con);
    StoreOutcome(dsc, prc, nullptr);
    return static_cast<jint>(prc->token);
  }
  StoreDiag(env, dsc, prc, 40, prc->text, kDiagSqlText);
  if (prc->driverToken != 0) {
    // Kept, with its pin, for cgetedsdiag and the free (or the disconnect);
    // Java has its token in refHdl.
    Pin(prm.get());
    ListChild(prc, SPI_TOKCLS_NPRC, con);
    RaiseNds(drc, kPrepareRule, &prc->fb);
    return 0;
  }
  SetRefHdl(dsc, prc->object, 0);
  RaiseNds(drc, kPrepareRule, &prc->fb);
  FreeProcedure(prc);
  return 0;
}

void Call(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  const NativeRow row = {SPI_TOKCLS_NPRC,    kInvalidToken, kInvalidRefHdl, 0, 4, 41,
                         kProcedureStates,   true,          jcls::NDSProcedure,
                         jfld::NDSProcedure::ndsDiag,       jfld::NDSProcedure::cntEDiag};
  EnteredParameterRow prm;
  RunNative(env, row, static_cast<SPI_TOKEN>(token), [&](const NativeCall& c) {
    auto* prc = static_cast<JNR_PRC_HDL*>(c.block);
    DriverAnswer refused{0};
    refused.refused = true;
    if (prc->driverToken == 0) {
      Throw(dsc, jcls::IllegalStateException, "JNR - NPRC not prepared", nullptr);
      return refused;
    }
    NDS_CONN_HDL* hdl = c.connection->connHdl;
    if (hdl == nullptr) {
      Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
      return refused;
    }
    MDS_FEEDBACK mfb = spi::PrivateFeedback();
    switch (prm.Enter(dsc, prc->parameterRow, &mfb)) {
      case Resolved::kEntered: break;
      case Resolved::kBusy:
        Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
        return refused;
      default:
        Throw(dsc, jcls::IllegalStateException, kReleased, nullptr);
        return refused;
    }
    return DriverAnswer{hdl->Slots.Nds_PrcCall(hdl, prc->driverToken, c.fb), prc->driverToken};
  });
}

void Free(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  Left entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NPRC, kThisBuild.kind,
                       &block, &mfb, &entered.words)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken:
      return Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
    case Resolved::kNoBlock: return;
    case Resolved::kForeign:
      return Throw(dsc, jcls::IllegalArgumentException, kInvalidRefHdl, nullptr);
    case Resolved::kBusy: return Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
  }
  auto* prc = static_cast<JNR_PRC_HDL*>(block);
  NDS_CONN_HDL* hdl = prc->connection->connHdl;
  if (prc->driverToken != 0 && hdl != nullptr) {
    const int32_t rc = hdl->Slots.Nds_PrcFree(hdl, prc->driverToken, &prc->fb, 0);
    if (rc >= 2) {
      StoreDiag(env, dsc, prc, 42, nullptr, 0);
      RaiseNds(rc, kProcedureRule, &prc->fb);
      return;
    }
    prc->driverToken = 0;
  }
  UnpinParameterRow(dsc, prc->parameterRow);
  StoreOutcome(dsc, prc, nullptr);
  SetRefHdl(dsc, prc->object, 0);
  FreeProcedure(prc);
}

}  // namespace

void EndProcedureBlock(JNR_PRC_HDL* prc) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  UnpinParameterRow(dsc, prc->parameterRow);
  SetRefHdl(dsc, prc->object, 0);
  prc->driverToken = 0;
  FreeProcedure(prc);
}

jint JNICALL NativeSpprepare(JNIEnv* env, jobject, jint conToken, jobject procedure,
                             jint prmToken, jstring text, jint) noexcept {
  try {
    return Prepare(env, conToken, procedure, prmToken, text);
  } catch (...) {
    return 0;
  }
}

void JNICALL NativeSpcall(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Call(env, token);
  } catch (...) {
  }
}

void JNICALL NativeSpfree(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Free(env, token);
  } catch (...) {
  }
}

}  // namespace jnr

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

#include "jnr/bridge_state.h"
#include "jnr/child_ends.h"
#include "jnr/child_steps.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/raisers.h"
#include "jnr/report_text.h"
#include "jnr/store_blocks.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
constexpr char kInvalidRefHdl[] = "JNR - NPRC Invalid RefHdl";
constexpr char kReleased[] = "JNR - NPRC RPRM released";
constexpr char kNoConnection[] = "JNR - NCON no NDS Connection active";
// Driver codes raised as IllegalStateException; call and free add 350. The true in each rule makes
// 800 an OutOfMemoryError.
constexpr std::array<int32_t, 2> kPrepareStates = {201, 9999};
constexpr std::array<int32_t, 3> kProcedureStates = {201, 350, 9999};
constexpr NdsRaiseRule kPrepareRule{kPrepareStates, true};
constexpr NdsRaiseRule kProcedureRule{kProcedureStates, true};

constexpr ChildClass kProcedure = {SPI_TOKCLS_NPRC,             jcls::NDSProcedure,
                                   jfld::NDSProcedure::refHdl,  jfld::NDSProcedure::ndsDiag,
                                   jfld::NDSProcedure::cntEDiag, 4};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

jint Prepare(JNIEnv* env, jint conToken, jobject procedure, jint prmToken, jstring text) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return 0;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(conToken), SPI_TOKCLS_NCON,
                  {"JNR - Illogic NCON Invalid Token", "JNR - Invalid NCON RefHdl"}, &mfb,
                  &entered, &block)) {
    return 0;
  }
  auto* con = static_cast<JNR_CON_HDL*>(block);
  // When the attachment's debug bits include kDebugProcedure, the store's diagnostic break runs
  // before any work.
  if ((con->attachment->debugBits & kDebugProcedure) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }
  EnteredParameterRow prm;
  // A fresh record, so codes from the connection entry cannot reach a parameter-row raise.
  mfb = spi::PrivateFeedback();
  if (!EnteredOrThrown(dsc, prm.Enter(dsc, static_cast<SPI_TOKEN>(prmToken), &mfb),
                       {"JNR - Illogic RPRM Invalid Token", "JNR - Invalid RPRM RefHdl"}, mfb)) {
    return 0;
  }
  // The modified UTF-8 length bounds the UTF-8 bytes.
  const int32_t capacity =
      text != nullptr ? dsc->Slots.Spi_Jni_GetStringUtfLength(dsc, text) : 0;
  // A null or empty text gives capacity 0 and an IllegalArgumentException before any block exists.
  if (capacity < 1) {
    Throw(dsc, jcls::IllegalArgumentException, "JNR - Invalid Procedure length", nullptr);
    return 0;
  }
  if (con->connHdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, kNoConnection, nullptr);
    return 0;
  }
  // The header up to textArea plus capacity and one more byte; capacity 12 reserves 13 bytes of
  // text area.
  auto* prc = static_cast<JNR_PRC_HDL*>(CreateBlock(
      env, offsetof(JNR_PRC_HDL, textArea) + static_cast<std::size_t>(capacity) + 1,
      JNR_PRC_HDL_FMTID, SPI_TOKCLS_NPRC, con, procedure, offsetof(JNR_PRC_HDL, fb),
      "JNR - Fatal Error cannot acquire PrcHdl", con->attachment->attHdl));
  if (prc == nullptr) return 0;
  prc->text = prc->textArea;
  prc->parameterRow = prm->token;
  SetRefHdl(dsc, kProcedure, prc->object, prc->token);
  int32_t length = 0;
  // length can fall below capacity: a supplementary character is 6 modified UTF-8 bytes but 4
  // UTF-8 bytes, so the driver gets length, not capacity.
  if (!TakeUtf8Text(env, dsc, kProcedure, ViewOf(prc), text, prc->textArea, capacity,
                    "JNR - NPRC Text invalid", &length)) {
    return 0;
  }
  prc->textLength = length;

  NDS_CONN_HDL* hdl = con->connHdl;
  // The driver fills driverToken and the block's own feedback record.
  const int32_t drc = hdl->Slots.Nds_PrcPrepare(hdl, length, prc->text, prm->definition,
                                                &prc->driverToken, &prc->fb, 0);
  // Codes 0 and 1 are success. The parameter row is pinned only now, and the block is listed under
  // its connection before the token is returned.
  if (drc < 2) {
    Pin(prm.get());
    ListChild(prc, SPI_TOKCLS_NPRC, con);
    StoreOutcome(dsc, kProcedure, ViewOf(prc), nullptr);
    return static_cast<jint>(prc->token);
  }
  // A kept block keeps its pin until the free (or the disconnect).
  RefusedPrepare(env, dsc, kProcedure, ViewOf(prc), drc, kPrepareRule, 40, prc->text,
                 kDiagSqlText, [&] { Pin(prm.get()); });
  return 0;
}

void Call(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  // Gives RunNative the token class, the invalid-token texts, the state codes with 800 as out of
  // memory, and where a diagnostic is stored.
  const NativeRow row = {SPI_TOKCLS_NPRC,    kInvalidToken, kInvalidRefHdl, 0, 4, 41,
                         kProcedureStates,   true,          jcls::NDSProcedure,
                         jfld::NDSProcedure::ndsDiag,       jfld::NDSProcedure::cntEDiag};
  // Declared outside the lambda, so it lives until RunNative returns instead of ending with the
  // lambda.
  EnteredParameterRow prm;
  RunNative(env, row, static_cast<SPI_TOKEN>(token), [&](const NativeCall& c) {
    auto* prc = static_cast<JNR_PRC_HDL*>(c.block);
    DriverAnswer refused{0};
    refused.refused = true;
    // driverToken is 0 when no prepare succeeded or after a free or a connection end cleared it.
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
    // Only kEntered goes on to the driver; any result besides kBusy is reported as a released row.
    switch (prm.Enter(dsc, prc->parameterRow, &mfb)) {
      case Resolved::kEntered: break;
      case Resolved::kBusy:
        Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
        return refused;
      default:
        Throw(dsc, jcls::IllegalStateException, kReleased, nullptr);
        return refused;
    }
    // The answer carries the driver code and the descriptor it concerns.
    return DriverAnswer{hdl->Slots.Nds_PrcCall(hdl, prc->driverToken, c.fb), prc->driverToken};
  });
}

void Free(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  if (!EnterBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NPRC,
                  {kInvalidToken, kInvalidRefHdl, true}, &mfb, &entered, &block)) {
    return;
  }
  auto* prc = static_cast<JNR_PRC_HDL*>(block);
  NDS_CONN_HDL* hdl = prc->connection->connHdl;
  // Without a descriptor or a driver connection there is nothing to free at the driver, but the
  // block is still unpinned and ended.
  if (prc->driverToken != 0 && hdl != nullptr) {
    const int32_t rc = hdl->Slots.Nds_PrcFree(hdl, prc->driverToken, &prc->fb, 0);
    // A refused free returns before the unpin, so the block keeps its descriptor and pin for a
    // later free or the disconnect.
    if (rc >= 2) {
      StoreDiag(env, dsc, kProcedure, ViewOf(prc), 42, nullptr, 0);
      RaiseNds(rc, kProcedureRule, &prc->fb);
      return;
    }
    // Cleared so that a later EndProcedureBlock or Call sees no descriptor.
    prc->driverToken = 0;
  }
  // Unpinned while prc, which holds the row's token, is still valid, before EndChild.
  UnpinParameterRow(dsc, prc->parameterRow);
  EndChild(dsc, kProcedure, ViewOf(prc));
}

}  // namespace

// Ends a block without a driver call: drops the pin, clears the Java object's refHdl, zeroes
// driverToken and frees the block. Without a bound vector it does nothing.
void EndProcedureBlock(JNR_PRC_HDL* prc) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  UnpinParameterRow(dsc, prc->parameterRow);
  SetRefHdl(dsc, kProcedure, prc->object, 0);
  prc->driverToken = 0;
  FreeChild(kProcedure, prc);
}

// Any C++ exception from Prepare ends as a 0 result.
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

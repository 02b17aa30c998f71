// cgetedsdiag: the database's diagnostics of a connection, or of one of
// its commands, procedures, queries or statements, as an EDSDiagnostic
// array; null when none are held.
#include <jni.h>

#include <cstddef>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/eds_diag.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

// One row per resource kind, used when resToken is nonzero. It gives the token class to resolve,
// the two error texts, the jnrId the diagnostics report, and the Java class and field where that
// resource's ndsDiag is kept.
struct ResourceKind {
  int32_t tokClass;
  const char* illogicText;
  const char* invalidText;
  int32_t jnrId;
  int32_t objectClass;
  int32_t ndsDiagField;
};

// Indexed by kind - 1. Kind 1 is a command (jnrId 3), 2 a procedure (4), 3 a query (5) and 4 a
// statement (6).
constexpr ResourceKind kKinds[] = {
    {SPI_TOKCLS_NCMD, "JMR - Illogic Invalid Token NCMD", "JNR - EDRD - NCMD Invalid RefHdl", 3,
     jcls::NDSCommand, jfld::NDSCommand::ndsDiag},
    {SPI_TOKCLS_NPRC, "JMR - Illogic Invalid Token NPRC", "JNR - EDRD - NPRC Invalid RefHdl", 4,
     jcls::NDSProcedure, jfld::NDSProcedure::ndsDiag},
    {SPI_TOKCLS_NQRY, "JMR - Illogic Invalid Token NQRY", "JNR - EDRD - NQRY Invalid RefHdl", 5,
     jcls::NDSQuery, jfld::NDSQuery::ndsDiag},
    {SPI_TOKCLS_NSTM, "JMR - Illogic Invalid Token NSTM", "JNR - EDRD - NSTM Invalid RefHdl", 6,
     jcls::NDSStatement, jfld::NDSStatement::ndsDiag},
};

// Leaves whichever busy words are held at scope exit, so every early return releases them.
struct Left {
  jmr::BusyWords words;
  ~Left() { jmr::Leave(words); }
};

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

// Resolves and enters; raises the texts given and answers null when it
// cannot.
void* Enter(MDS_SPI_DSC* dsc, jint token, int32_t tokClass, const char* illogic,
            const char* invalid, jmr::BusyWords* entered) {
  // Only kEntered yields a block. A bad token raises IllegalArgumentException with the illogic
  // text plus the feedback's MdsTxt. No block, or a foreign one, raises it with the invalid text.
  // A busy block raises IllegalStateException.
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), tokClass, kThisBuild.kind, &block,
                       &mfb, entered)) {
    case Resolved::kEntered: return block;
    case Resolved::kBadToken: Throw(dsc, jcls::IllegalArgumentException, illogic, mfb.MdsTxt); break;
    case Resolved::kNoBlock:
    case Resolved::kForeign: Throw(dsc, jcls::IllegalArgumentException, invalid, nullptr); break;
    case Resolved::kBusy: Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr); break;
  }
  return nullptr;
}

// The driver token and record of a resource block (all share the header).
void ResourceOf(void* block, int32_t tokClass, NDS_TOKEN* token, NDS_FEEDBACK** fb) {
  switch (tokClass) {
    case SPI_TOKCLS_NCMD: {
      auto* b = static_cast<JNR_CMD_HDL*>(block);
      *token = b->driverToken;
      *fb = &b->fb;
      return;
    }
    case SPI_TOKCLS_NPRC: {
      auto* b = static_cast<JNR_PRC_HDL*>(block);
      *token = b->driverToken;
      *fb = &b->fb;
      return;
    }
    // Query and statement blocks both take this branch and are read through the query layout.
    default: {
      auto* b = static_cast<JNR_QRY_HDL*>(block);
      *token = b->driverToken;
      *fb = &b->fb;
      return;
    }
  }
}

jobjectArray Read(JNIEnv* env, jint conToken, jint resToken, jint kind) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return nullptr;
  Left entered;
  auto* con = static_cast<JNR_CON_HDL*>(Enter(dsc, conToken, SPI_TOKCLS_NCON,
                                              "JMR - Illogic Invalid Token NCON",
                                              "JNR - EDRD - NCON Invalid RefHdl", &entered.words));
  if (con == nullptr) return nullptr;
  jobject owner = con->object;
  // Defaults describe the connection itself: jnrId 2, its ndsDiag field, its own record and driver
  // token 0.
  int32_t jnrId = 2;
  int32_t ownerClass = jcls::NDSConnection;
  int32_t ndsDiagField = jfld::NDSConnection::ndsDiag;
  NDS_FEEDBACK* fb = &con->fb;
  NDS_TOKEN driverToken = 0;
  if (resToken != 0) {
    // The kind is checked before it indexes kKinds, so only the four rows are ever read.
    if (kind < 1 || kind > 4) {
      Throw(dsc, jcls::IllegalArgumentException, "JNR - EDRD Opts Unknown Resource", nullptr);
      return nullptr;
    }
    const ResourceKind& k = kKinds[kind - 1];
    // The resource holds its connection's busy word: left here, entered
    // again through the resource, which must be one of this connection.
    jmr::Leave(entered.words);
    entered.words = {};
    void* block = Enter(dsc, resToken, k.tokClass, k.illogicText, k.invalidText, &entered.words);
    if (block == nullptr) return nullptr;
    // The resource's connection is read through the command layout for every kind. A resource of
    // another connection is refused with the invalid-handle text.
    if (static_cast<JNR_CMD_HDL*>(block)->connection != con) {
      Throw(dsc, jcls::IllegalArgumentException, k.invalidText, nullptr);
      return nullptr;
    }
    owner = static_cast<JNR_CMD_HDL*>(block)->object;
    jnrId = k.jnrId;
    ownerClass = k.objectClass;
    ndsDiagField = k.ndsDiagField;
    ResourceOf(block, k.tokClass, &driverToken, &fb);
  }
  NDS_CONN_HDL* hdl = con->connHdl;
  if (hdl == nullptr) {
    Throw(dsc, jcls::IllegalStateException, "JNR - NCON no NDS Connection active", nullptr);
    return nullptr;
  }
  NDS_DIAG_REF ref{};
  ref.Token = driverToken;
  // The first call fetches the first record. rc 1 with WCode 1 means none are held, which is
  // answered with null and no exception.
  int32_t rc = hdl->Slots.Nds_GetDiag(hdl, &ref, fb);
  if (rc == 1 && fb->WCode == 1) return nullptr;
  jobjectArray array = nullptr;
  if (rc < 2) {
    // The current record's Count sizes the array. For example, Count 3 makes three slots, and each
    // later Nds_GetDiag advances ref.pCurrent.
    const int32_t total = ref.pCurrent != nullptr ? ref.pCurrent->Count : 0;
    if (total < 1) return nullptr;
    SPI_JAVA_CLASS* cls = JavaSection().ClassList[jcls::EDSDiagnostic];
    array = env->NewObjectArray(total, cls->ClassRef, nullptr);
    if (array == nullptr) return nullptr;
    int32_t index = 0;
    while (rc == 0) {
      jobject diag = nullptr;
      // More records than Count, or a record that cannot be converted, abandons the array and
      // returns null.
      if (index >= total || Rctl_EdsDiag(env, owner, jnrId, ref.pCurrent, con->attachment->object,
                                         &diag) != 0) {
        env->DeleteLocalRef(array);
        return nullptr;
      }
      dsc->Slots.Spi_Jni_SetObjectArrayElement(dsc, array, diag, index++);
      // Each element's local reference is dropped once stored, so the loop holds a fixed number of
      // locals whatever the total.
      env->DeleteLocalRef(diag);
      if (env->ExceptionCheck()) {
        env->DeleteLocalRef(array);
        return nullptr;
      }
      rc = hdl->Slots.Nds_GetDiag(hdl, &ref, fb);
    }
    // rc 1 after the loop means every record was read: the owner's stored ndsDiag is cleared and
    // the array returned. Any other rc drops the array and falls to the failure report.
    if (rc == 1) {
      dsc->Slots.Spi_Jni_SetObjectField(dsc, nullptr, owner, ownerClass, ndsDiagField);
      return array;
    }
    env->DeleteLocalRef(array);
  }
  jobject diag = nullptr;
  // On failure, an NDS diagnostic for operation 12 is built and stored in the owner's ndsDiag,
  // unless an exception is already pending. Only then is the failure raised.
  Rctl_NdsDiag(env, con->attachment->object, owner, &diag, jnrId, 12, con, driverToken, nullptr,
               fb, 0);
  if (!env->ExceptionCheck()) dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, owner, ownerClass, ndsDiagField);
  if (diag != nullptr) env->DeleteLocalRef(diag);
  // rc above 28 goes to the plain NDS raiser; lower failing codes raise IllegalArgumentException.
  if (rc > 28) {
    Rctl_ThrowNdsPlain(fb, fb->NdsTxt, fb->IntTxt);
  } else {
    Rctl_ThrowIllegalArgNds(fb, fb->NdsTxt, fb->IntTxt);
  }
  return nullptr;
}

}  // namespace

jobjectArray JNICALL NativeCgetedsdiag(JNIEnv* env, jobject, jint conToken, jint resToken,
                                       jint kind) noexcept {
  // Any C++ exception becomes a null answer, so none crosses into the JVM.
  try {
    return Read(env, conToken, resToken, kind);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace jnr

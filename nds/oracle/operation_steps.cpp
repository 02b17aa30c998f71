/*
 * Takes and frees OCI handles on the connection's environment, prepares statement texts, and
 * reports a failed OCI step through FailStep, which stores the code in the block, collects the
 * descriptor's diagnostics and answers. AcquireHandle and PrepareText both end in FailStep when
 * the client call fails. PrepareText sends the text as given when the connection's charset is
 * pStdCharset[1], and otherwise converts it first. When the prepare of a converted text fails,
 * AttachedText hangs that text on the descriptor only for the length of the FailStep call.
 */
#include "nds/oracle/operation_steps.h"

#include <memory>

#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/nds_alloc.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {

int32_t FailStep(const StepTarget& target, sword code, int16_t function, int32_t answer,
                 NDS_FEEDBACK* fb, uint32_t extraFlags, const char* item) {
  *target.lastCode = code;
  EdsOra_DiagCollect(target.ses, target.dsc, function, fb, kDiagDescriptor | extraFlags);
  return cli::Answer(fb, answer, item != nullptr ? item : "");
}

// On failure *handle is cleared, so a later ReleaseHandle skips it, and the answer is
// NDS_RET_EDS_STMACQ with item.
int32_t AcquireHandle(const StepTarget& target, void** handle, ub4 type, const char* item,
                      NDS_FEEDBACK* fb) {
  OCIEnv* env = ConnectionOf(target.ses)->environment->environment;
  const sword rc = Imports().OCIHandleAlloc(env, handle, type, 0, nullptr);
  if (OciSucceeded(rc)) return NDS_RET_OK;
  *handle = nullptr;
  return FailStep(target, rc, kFuncHandleAlloc, NDS_RET_EDS_STMACQ, fb, 0, item);
}

// Clearing *handle makes a repeated call do nothing.
void ReleaseHandle(void** handle, ub4 type) {
  if (*handle == nullptr) return;
  Imports().OCIHandleFree(*handle, type);
  *handle = nullptr;
}

namespace {

// The descriptor's text to attach to a report, for the report's length.
struct AttachedText {
  // Sets the descriptor's pDiagText and DiagTextLen on construction and clears them on
  // destruction, so the text is attached only while the object lives. Descriptors of other formats
  // are left untouched. Copying is deleted so that each set is matched by exactly one clear.
  AttachedText(void* dsc, char* text, int32_t length) : dsc_(dsc) { Set(text, length); }
  ~AttachedText() { Set(nullptr, 0); }
  AttachedText(const AttachedText&) = delete;
  AttachedText& operator=(const AttachedText&) = delete;

 private:
  void Set(char* text, int32_t length) {
    auto* head = static_cast<NDS_DSC_HEAD*>(dsc_);
    switch (head->FMTID) {
      case SES_STM_DSC_FMTID:
        static_cast<SES_STM_DSC*>(dsc_)->pDiagText = text;
        static_cast<SES_STM_DSC*>(dsc_)->DiagTextLen = length;
        break;
      case SES_PSM_DSC_FMTID:
        static_cast<SES_PSM_DSC*>(dsc_)->pDiagText = text;
        static_cast<SES_PSM_DSC*>(dsc_)->DiagTextLen = length;
        break;
      case SES_QRY_DSC_FMTID:
        static_cast<SES_QRY_DSC*>(dsc_)->pDiagText = text;
        static_cast<SES_QRY_DSC*>(dsc_)->DiagTextLen = length;
        break;
      default:
        break;
    }
  }
  void* dsc_;
};

}  // namespace

int32_t PrepareText(const StepTarget& target, OCIStmt* statement, char* text, int32_t length,
                    NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = target.ses;
  const NDS_CONN_HDL& con = ses->ConHdl;
  if (con.pCharset == con.pStdCharset[1]) {
    const sword rc = Imports().OCIStmtPrepare(statement, *target.error,
                                              reinterpret_cast<const OraText*>(text),
                                              static_cast<ub4>(length), OCI_NTV_SYNTAX,
                                              OCI_DEFAULT);
    if (OciSucceeded(rc)) return NDS_RET_OK;
    return FailStep(target, rc, kFuncStmtPrepare, NDS_RET_EDS_STMPREP, fb);
  }
  char* local = nullptr;
  int32_t localLength = 0;
  int32_t localSize = 0;
  // A failed conversion returns its own code without FailStep, so nothing is attached.
  if (const int32_t rc = Nds_TextToLocal(ses, ses->pAttHdl->pCtl, text, length, &local,
                                         &localLength, &localSize, fb);
      rc != NDS_RET_OK) {
    return rc;
  }
  // The converted buffer is freed with nds::Free on every return below.
  std::unique_ptr<char, void (*)(void*)> owner(local, nds::Free);
  const sword rc = Imports().OCIStmtPrepare(statement, *target.error,
                                            reinterpret_cast<const OraText*>(local),
                                            static_cast<ub4>(localLength), OCI_NTV_SYNTAX,
                                            OCI_DEFAULT);
  if (OciSucceeded(rc)) return NDS_RET_OK;
  // The caller has the UTF-8 text; only the text as sent helps a reader,
  // and it goes whole (its buffer's bytes past the text are zero).
  AttachedText attached(target.dsc, local, localSize);
  // attached is declared after owner and destroyed before it, so the descriptor's pointer is
  // cleared before local is freed.
  return FailStep(target, rc, kFuncStmtPrepare, NDS_RET_EDS_STMPREP, fb, kDiagAttachText);
}

}  // namespace nds::oracle

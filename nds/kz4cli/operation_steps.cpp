#include "nds/kz4cli/operation_steps.h"

#include <sqlext.h>

#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/cli/lob_stream.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {
namespace {

// The descriptor's diagnostic text fields: the text as sent, for the
// collector (option 0x20), only while a failure is read.
struct DiagTextFields {
  char** text = nullptr;
  int32_t* length = nullptr;
};

DiagTextFields FieldsOf(void* dsc) {
  switch (static_cast<NDS_DSC_HEAD*>(dsc)->FMTID) {
    case SES_STM_DSC_FMTID: {
      auto* stm = static_cast<SES_STM_DSC*>(dsc);
      return {&stm->pDiagText, &stm->DiagTextLen};
    }
    case SES_PSM_DSC_FMTID: {
      auto* psm = static_cast<SES_PSM_DSC*>(dsc);
      return {&psm->pDiagText, &psm->DiagTextLen};
    }
    case SES_QRY_DSC_FMTID: {
      auto* qry = static_cast<SES_QRY_DSC*>(dsc);
      return {&qry->pDiagText, &qry->DiagTextLen};
    }
    default:
      return {};
  }
}

}  // namespace

LocalText::~LocalText() {
  if (local_ != nullptr) nds::Free(local_);
}

int32_t LocalText::Take(NDS_SES_DSC* ses, char* text, int32_t length, NDS_FEEDBACK* fb) {
  const NDS_CONN_HDL& con = ses->ConHdl;
  if (con.pCharset == con.pStdCharset[1]) {
    text_ = text;
    length_ = length;
    return NDS_RET_OK;
  }
  const int32_t rc = Nds_TextToLocal(ses, ses->pAttHdl->pCtl, text, length, &local_, &length_,
                                     &size_, fb);
  if (rc != NDS_RET_OK) {
    local_ = nullptr;
    length_ = size_ = 0;
    return rc;
  }
  text_ = local_;
  return NDS_RET_OK;
}

int32_t FailWithDiagnostics(void* dsc, NDS_FEEDBACK* fb, int32_t functionId, uint32_t diagOptions,
                            int32_t code, std::string_view item, const LocalText* text) {
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  const DiagTextFields fields = FieldsOf(dsc);
  const bool attach = text != nullptr && text->converted() && fields.text != nullptr;
  if (attach) {
    *fields.text = text->local();
    *fields.length = text->size();
    diagOptions |= cli::kDiagAttachText;
  }
  EdsCli_DiagCollect(head->pSes, dsc, functionId, fb, diagOptions);
  if (attach) {
    *fields.text = nullptr;
    *fields.length = 0;
  }
  return cli::Answer(fb, code, item);
}

int32_t ExecuteStreaming(void* dsc, SQLHSTMT stm, uint32_t diagOptions, bool positionedUpdate,
                         NDS_FEEDBACK* fb, Execution* out) {
  out->answer = Imports().calls.SQLExecute(stm);
  out->functionId = SQL_API_SQLEXECUTE;
  if (out->answer != SQL_NEED_DATA) return NDS_RET_OK;
  const cli::LobStream stream{stm, diagOptions, positionedUpdate};
  out->functionId = cli::kParamDataFunction;
  return cli::StreamLobParameters(static_cast<NDS_DSC_HEAD*>(dsc)->pSes, dsc, stream, fb,
                                  &out->answer);
}

}  // namespace nds::kz4cli

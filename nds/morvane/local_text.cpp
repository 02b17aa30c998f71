/*
 * If the connection's character set is pStdCharset[1], LocalText::Take keeps the caller's text as
 * it stands. Otherwise Nds_TextToLocal converts it into a buffer that LocalText owns and its
 * destructor frees. A failed conversion leaves nothing owned.
 */
#include "nds/morvane/local_text.h"

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::morvane {

LocalText::~LocalText() {
  if (local_ != nullptr) nds::Free(local_);
}

int32_t LocalText::Take(NDS_SES_DSC* ses, char* text, int32_t length, NDS_FEEDBACK* fb) {
  const NDS_CONN_HDL& con = ses->ConHdl;
  if (con.pCharset == con.pStdCharset[1]) {
    text_ = text;
    return NDS_RET_OK;
  }
  int32_t localLength = 0;
  const int32_t rc = Nds_TextToLocal(ses, ses->pAttHdl->pCtl, text, length, &local_,
                                     &localLength, &size_, fb);
  if (rc != NDS_RET_OK) {
    local_ = nullptr;
    size_ = 0;
    return rc;
  }
  text_ = local_;
  return NDS_RET_OK;
}

}  // namespace nds::morvane

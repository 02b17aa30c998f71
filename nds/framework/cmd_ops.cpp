// Immediate commands (slots 8 and 9): a command is made and executed in one
// call, then only freed. Its descriptor holds a copy of the text behind
// the block and stays after a failed execution, for the caller to free.
#include <cstring>

#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/eds_contract.h"

extern "C" int32_t Nds_CmdExecute(NDS_CONN_HDL* con, int32_t len, const char* text,
                                  NDS_TOKEN* tok, NDS_FEEDBACK* fb, uint32_t flags) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (!nds::TextGiven(text, len)) return nds::Fail(fb, NDS_RET_IVL_REF, "pText");
  NDS_DSC_HEAD* head = nullptr;
  const std::size_t size = sizeof(SES_STM_DSC) + static_cast<std::size_t>(len) + 1;
  rc = nds::MakeDescriptor(ses, nds::kCommandClass, size, 0, fb, &head);
  if (rc != NDS_RET_OK) return nds::Report(fb, rc);
  auto* stm = reinterpret_cast<SES_STM_DSC*>(head);
  stm->pText = reinterpret_cast<char*>(stm + 1);
  std::memcpy(stm->pText, text, static_cast<std::size_t>(len));
  stm->pText[len] = '\0';
  stm->TextLen = len;
  *tok = head->Token;

  nds::DescriptorOperation op;
  op.Adopt(ses, head, fb);
  rc = Eds_CmdExecute(stm, fb, flags);
  head->Flags |= NDS_DSC_PREPARED;  // whatever the result: the free must reach the back end
  fb->SmtField1 = head->RowCount;
  return op.Finish(rc);
}

extern "C" int32_t Nds_CmdFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                               uint32_t flags) {
  return nds::FreeDescriptor(
      con, tok, fb, flags, nds::kCommandClass,
      [](NDS_DSC_HEAD* head, NDS_FEEDBACK* f) {
        return Eds_CmdFree(reinterpret_cast<SES_STM_DSC*>(head), f, 0);
      },
      false);
}

/*
 * Helpers for named client statements. PrepareNamed converts the text, prepares it and collects
 * diagnostics on failure. FreeNamed frees a name and reports a failed free. DropNamed frees a name
 * silently. BuildDescriptor wraps the descriptor build. In each case, Sqlcode() read right after
 * the client call decides the outcome.
 */
#include "nds/morvane/prepared_steps.h"

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/local_text.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"

namespace nds::morvane {

int32_t PrepareNamed(NDS_SES_DSC* ses, DiagTextFields diag, const char* name, char* text,
                     int32_t length, std::string_view item, NDS_FEEDBACK* fb) {
  LocalText local;
  if (const int32_t rc = local.Take(ses, text, length, fb); rc != NDS_RET_OK) return rc;
  Imports().Prepare(MRVC_VERSION, name, local.text(), 0, 0, -1, 0, 0);
  // Any nonnegative SQLCODE, warnings included, counts as a successful prepare.
  if (Sqlcode() >= 0) return Answer(fb, NDS_RET_OK);
  // The first answer carries the item; the final one repeats the code after the collect.
  Answer(fb, NDS_RET_EDS_STMPREP, item);
  // The caller has the UTF-8 text; only a converted one tells more.
  uint32_t collect = kCollectToDescriptor;
  if (local.converted()) {
    diag.text = local.local();
    diag.size = local.size();
    collect |= kCollectWithText;
  }
  EdsZqf_DiagCollect(ses, diag.head, kOpPrepare, fb, collect);
  // The text points into local, which ends at return, so the descriptor must not keep it.
  diag.text = nullptr;
  diag.size = 0;
  return Answer(fb, NDS_RET_EDS_STMPREP);
}

int32_t BuildDescriptor(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, NDS_FEEDBACK* fb, uint32_t mode) {
  const int32_t rc = EdsZqf_SqldaBuild(ses, head, fb, mode);
  // A build answering NDS_RET_FAIL becomes success with its warning emptied; any other code passes
  // through.
  if (rc == NDS_RET_FAIL) {
    fb->NdsWrn[0] = '\0';
    return Answer(fb, NDS_RET_OK);
  }
  return rc;
}

int32_t FreeNamed(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, std::span<char> name,
                  std::string_view item, int16_t operation, NDS_FEEDBACK* fb) {
  // An empty name means nothing was prepared, so no client call is made.
  if (name[0] == '\0') return NDS_RET_OK;
  const MrvcImports& call = Imports();
  call.Free(MRVC_VERSION, call.LocateName(MRVC_VERSION, name.data(), MRVC_NAME_FREE));
  const bool failed = Sqlcode() < 0;
  // Cleared even when the free failed, so a later free or drop never retries the name.
  name[0] = '\0';
  if (!failed) return NDS_RET_OK;
  Answer(fb, NDS_RET_EDS_STMFREE, item);
  EdsZqf_DiagCollect(ses, head, operation, fb, kCollectToDescriptor);
  return Answer(fb, NDS_RET_EDS_STMFREE);
}

// Same client free as FreeNamed, but its SQLCODE is ignored and nothing is collected.
void DropNamed(std::span<char> name) {
  if (name[0] == '\0') return;
  const MrvcImports& call = Imports();
  call.Free(MRVC_VERSION, call.LocateName(MRVC_VERSION, name.data(), MRVC_NAME_FREE));
  name[0] = '\0';
}

}  // namespace nds::morvane

#include "nds/framework/session_ops.h"

namespace nds {

void AppendSession(NDS_CTL_DSC* ctl, NDS_SES_DSC* ses) {
  ses->pNext = nullptr;
  ses->ppBack = ctl->ppSesTail;
  *ctl->ppSesTail = ses;
  ctl->ppSesTail = &ses->pNext;
  ++ctl->SesCount;
}

void RemoveSession(NDS_CTL_DSC* ctl, NDS_SES_DSC* ses) {
  *ses->ppBack = ses->pNext;
  if (ses->pNext != nullptr) {
    ses->pNext->ppBack = ses->ppBack;
  } else {
    ctl->ppSesTail = ses->ppBack;
  }
  if (--ctl->SesCount < 1) {
    ctl->SesCount = 0;
    ctl->ppSesTail = &ctl->pSesFirst;
  }
  ses->pNext = nullptr;
  ses->ppBack = nullptr;
}

bool SessionListed(NDS_CTL_DSC* ctl, const NDS_SES_DSC* ses) {
  // The search's working fields live in the control block.
  ctl->pSrchSes = ctl->pSesFirst;
  for (ctl->SrchIdx = 0; ctl->SrchIdx < ctl->SesCount && ctl->pSrchSes != nullptr;
       ++ctl->SrchIdx, ctl->pSrchSes = ctl->pSrchSes->pNext) {
    if (ctl->pSrchSes == ses) return true;
  }
  return false;
}

std::size_t SessionSize(std::size_t cstrLen, std::size_t chrsLen, std::size_t uidLen,
                        std::size_t pwdLen) {
  const std::size_t raw = sizeof(NDS_SES_DSC) + cstrLen + 1 + chrsLen + 1 +
                          (uidLen != 0 || pwdLen != 0 ? uidLen + 1 + pwdLen + 1 : 0);
  return (raw + 7) & ~std::size_t{7};
}

}  // namespace nds

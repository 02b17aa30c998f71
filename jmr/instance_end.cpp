#include "jmr/instance_end.h"

#include "jmr/block_release.h"
#include "jmr/instance_table.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/feedback.h"

namespace jmr {

int32_t TerminateStore(JMR_INS_HDL* block, uint32_t mode, MDS_FEEDBACK* fb) {
  MDS_CTL_HDL* ctl = block->ctlHdl;
  if (ctl == nullptr) return 0;
  block->ctlHdl = nullptr;
  const auto terminate = reinterpret_cast<PFN_Mds_Terminate>(ctl->slots[MDS_CTL_SLOT_TERMINATE]);
  return terminate(ctl, fb, mode);
}

int32_t EndOpenInstances() {
  int32_t left = 0;
  JMR_INS_HDL* next = nullptr;
  for (JMR_INS_HDL* block = Instances().TakeAll(); block != nullptr; block = next) {
    next = block->nextOpen;
    block->nextOpen = nullptr;
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    const Released r =
        ReleaseInstanceBlock(block, Holder::kOther, &fb, [](JMR_INS_HDL* b, const MDS_FEEDBACK&) {
          MDS_FEEDBACK end = spi::PrivateFeedback();
          TerminateStore(b, kTerminateMode, &end);
        });
    if (r.refused) ++left;
  }
  return left;
}

}  // namespace jmr

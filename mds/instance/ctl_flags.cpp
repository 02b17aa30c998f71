/*
 * Turns the parsed URI fields into the effective mode and flag bits in one pass: new bits are
 * gathered in locals and ORed into the existing words at the end, so bits set before stay.
 */
#include "mds/instance/ctl_flags.h"

namespace mds::instance {

void DeriveInstanceFlags(CTL_DSC& ctl) {
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  if (ctl.creMode != 0) {
    ctl.mode = ctl.creMode;
    flags |= CTL_CREATE;
    if (ctl.creMode == CTL_MODE_VIRTUAL) flags |= CTL_VIRTUAL;
  } else {
    ctl.mode = ctl.accMode;
  }
  if (ctl.mode == CTL_MODE_SHARED) flags |= CTL_SHARED;
  if (ctl.frm == CTL_FRM_SECURED) flags |= CTL_SECURED;
  if (ctl.opt == CTL_OPT_SMALL_DISK) flags |= CTL_SMALL_DISK;
  if ((flags & CTL_VIRTUAL) == 0) {
    flags |= CTL_TRANSACTIONAL;
    if (ctl.enc == CTL_URI_TRUE) flags |= CTL_ENCRYPTED;
  }
  if (ctl.jspec == CTL_URI_TRUE) {
    flags |= CTL_JSPEC;
    if (ctl.txn == CTL_URI_TRUE) {
      flags2 |= CTL2_TXN;
      // txn= under jspec= removes the transactional bit set above, so this must follow the virtual
      // test.
      flags &= ~CTL_TRANSACTIONAL;
    }
    if (ctl.cmp == CTL_URI_TRUE) flags2 |= CTL2_CMP;
    if (ctl.uld == CTL_URI_TRUE) flags2 |= CTL2_ULD;
  }
  ctl.flags |= flags;
  ctl.flags2 |= flags2;
}

}  // namespace mds::instance

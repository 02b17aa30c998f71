#include "mds/session/session_vector.h"

#include <array>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/directory/ctn_cache.h"
#include "mds/session/session_close.h"
#include "mds/session/session_txn.h"
#include "mds/session/ses_dsc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

template <typename Fn>
PFN_MdsSesSlot Slot(Fn* fn) {
  return reinterpret_cast<PFN_MdsSesSlot>(fn);
}

const std::array<PFN_MdsSesSlot, MDS_SES_SLOTS> kSessionSlots = {
    /*  1 */ nullptr,
    /*  2 close                */ Slot(&Mds_SesClose),
    /*  3 */ nullptr,
    /*  4 */ nullptr,
    /*  5 */ nullptr,
    /*  6 begin unit of work   */ Slot(&Mds_SesBeginTxn),
    /*  7 commit               */ Slot(&Mds_SesCommitTxn),
    /*  8 abort                */ Slot(&Mds_SesAbortTxn),
    /*  9 */ nullptr,
    /* 10 statement acquire    */ Slot(&Mds_StmAcquire),
    /* 11 query acquire        */ Slot(&Mds_QryAcquire),
    /* 12 */ nullptr,
    /* 13 */ nullptr,
    /* 14 */ nullptr,
    /* 15 */ nullptr,
    /* 16 */ nullptr,
    /* 17 */ nullptr,
};

}  // namespace

namespace mds::session {

void FillSessionHandle(SES_DSC* ses) {
  MDS_SES_HDL& hdl = ses->hdl;
  hdl.instance = ses->instance;
  hdl.containerName = ses->containerName;
  hdl.containerLocation =
      reinterpret_cast<const char*>(ses->container) + ses->container->locationOffset;
  for (int i = 0; i < MDS_SES_SLOTS; ++i) hdl.slots[i] = kSessionSlots[i];
}

}  // namespace mds::session

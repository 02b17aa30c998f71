#include "jmr/idle_units.h"

#include <chrono>
#include <thread>

#include "jmr/dependents.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_txn.h"
#include "spi/feedback.h"
#include "spi/token.h"

namespace jmr {
namespace {

// The store's abort of whatever the session has active, as its close
// would abort it; a failure goes into `failed` unless one is there.
void AbortUnit(JMR_SES_HDL* session, MDS_FEEDBACK* failed) {
  MDS_SES_HDL* hdl = session->sesHdl;
  if (hdl == nullptr) return;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const int32_t rc = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl, MDS_SES_SLOT_ABORT))(
      hdl, &fb, MDS_SES_TXN_ANY);
  if (rc >= 2 && failed->RCode < 2) *failed = fb;
}

}  // namespace

JMR_DEPENDENT* AbortUnitsOnceIdle(JMR_DEPENDENT* list, MDS_FEEDBACK* failed) noexcept {
  JMR_DEPENDENT* done = nullptr;  // aborted, or no session
  JMR_DEPENDENT* pending = list;
  for (;;) {
    // Every session is closed before any unit is aborted: a native that
    // an abort frees finds its session closed when it comes back.
    JMR_DEPENDENT* idle = nullptr;
    JMR_DEPENDENT* waiting = nullptr;
    while (pending != nullptr) {
      JMR_DEPENDENT* entry = pending;
      pending = entry->next;
      JMR_DEPENDENT*& to =
          entry->tokClass != SPI_TOKCLS_MSES ? done
          : CloseSessionWords(static_cast<JMR_SES_HDL*>(entry->block)) ? idle
                                                                        : waiting;
      entry->next = to;
      to = entry;
    }
    while (idle != nullptr) {
      JMR_DEPENDENT* entry = idle;
      idle = entry->next;
      AbortUnit(static_cast<JMR_SES_HDL*>(entry->block), failed);
      entry->next = done;
      done = entry;
    }
    if (waiting == nullptr) return done;
    // Natives are short, or wait for a lock that one of these aborts
    // frees: a plain poll, as a release's.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    pending = waiting;
  }
}

}  // namespace jmr

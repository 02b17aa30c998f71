// The switch of the client's current connection around every operation,
// and the frame that holds the library lock across it.
#include <chrono>
#include <cstring>
#include <thread>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane {
namespace {

// -1802: another thread's call holds the connection. Asked again for at
// most a second, one platform tick apart.
constexpr int kBusyRetries = 50;
constexpr auto kBusyPause = std::chrono::milliseconds(20);

bool Connected(const NDS_SES_DSC* ses) { return (ses->Flags & NDS_SES_CONNECTED) != 0; }

}  // namespace

// Writes the item only when one is given, so an empty item keeps whatever item the feedback
// already holds.
int32_t Answer(NDS_FEEDBACK* fb, int32_t code, std::string_view item) {
  if (!item.empty()) SetItem(fb, item);
  fb->RCode = code;
  return code;
}

// RCode is written again after collecting, so the given code stands whatever the collector left in
// the feedback.
int32_t AnswerCollected(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, int32_t code, std::string_view item,
                        int16_t operation) {
  Answer(fb, code, item);
  EdsZqf_DiagCollect(ses, nullptr, operation, fb, 0);
  fb->RCode = code;
  return code;
}

// The library lock is held for the frame's whole life, and code_ keeps the answer of making the
// connection current, for the operation to check before it goes on.
OperationFrame::OperationFrame(NDS_SES_DSC* ses, NDS_FEEDBACK* fb)
    : guard_(LibraryLock()), ses_(ses), fb_(fb), code_(EdsZqf_ConCurrent(ses, fb, 0)) {}

// ConDormant's own answer lands in RCode too, so RCode is overwritten with the operation's code.
int32_t OperationFrame::Finish(int32_t code) {
  EdsZqf_ConDormant(ses_, fb_, 0);
  fb_->RCode = code;
  return code;
}

}  // namespace nds::morvane

using namespace nds::morvane;

extern "C" int32_t EdsZqf_ConCurrent(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t) {
  const LibraryGuard guard(LibraryLock());
  if (!Connected(ses)) return Answer(fb, NDS_RET_OK);
  const MrvcImports& call = Imports();
  const EDL_CON_DSC* con = ConnectionOf(ses);
  const char* current = call.CurrentConnName();
  // The name is compared within its field, which it may fill with no terminator; a connection that
  // is already current is not switched again.
  if (current != nullptr &&
      std::strncmp(current, con->connectionName, sizeof con->connectionName) == 0) {
    return Answer(fb, NDS_RET_OK);
  }
  call.SetConnection(0, con->connectionName, MRVC_MAKE_CURRENT);
  // Only a busy answer is asked again; one still busy after the last retry is below zero and fails
  // like any other error.
  for (int retry = 0; retry < kBusyRetries && Sqlcode() == MRVC_SQLCODE_CONNECTION_BUSY;
       ++retry) {
    std::this_thread::sleep_for(kBusyPause);
    call.SetConnection(0, con->connectionName, MRVC_MAKE_CURRENT);
  }
  if (Sqlcode() < 0) {
    return AnswerCollected(ses, fb, NDS_RET_EDS_CONSET, "CONN-CURR", kOpSetConnection);
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsZqf_ConDormant(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t) {
  const LibraryGuard guard(LibraryLock());
  if (!Connected(ses)) return Answer(fb, NDS_RET_OK);
  Imports().SetConnection(0, ConnectionOf(ses)->connectionName, MRVC_MAKE_DORMANT);
  if (Sqlcode() < 0) {
    return AnswerCollected(ses, fb, NDS_RET_EDS_CONSET, "CONN-DORM", kOpSetConnection);
  }
  return Answer(fb, NDS_RET_OK);
}

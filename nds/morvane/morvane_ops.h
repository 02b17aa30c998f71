// The Morvane back end's own routines that its operations share: the
// switch of the client's current connection, the diagnostics collector
// and its operation names, and the frame every operation runs in.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "nds/framework/eds_contract.h"
#include "nds/morvane/library_state.h"

extern "C" {

// Makes the session's connection the client's current one; 0 without a
// client call when the session is not connected or already current.
// -1802 (the connection busy in another thread's call) is asked again up
// to 50 times, 20 ms apart; then, like any other failure, 1005 "CONN-CURR".
int32_t EdsZqf_ConCurrent(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);
// Puts it to dormant; 1005 "CONN-DORM" on failure.
int32_t EdsZqf_ConDormant(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);

// Turns the client's answer to its last call into diagnostic records of
// the session, or with flag 2 of the descriptor's token element (0x20
// also attaches the descriptor's local statement text). Always 0.
int32_t EdsZqf_DiagCollect(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, int16_t operation,
                           NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace nds::morvane {

// Flag words of the collector.
constexpr uint32_t kCollectToDescriptor = 0x2;
constexpr uint32_t kCollectWithText = 0x20;

// EdsZqfOper: the client operations by number; 0 stands for any number
// outside 1..26.
extern const std::array<std::string_view, 27> EdsZqfOper;
std::string_view OperationName(int32_t operation);

enum Operation : int16_t {
  kOpConnect = 1,
  kOpDisconnect = 2,
  kOpSetConnection = 3,
  kOpCommit = 4,
  kOpRollback = 5,
  kOpPrepare = 6,
  kOpExecute = 7,
  kOpExecuteImmediate = 8,
  kOpDeclareCursor = 9,
  kOpOpenCursor = 10,
  kOpCloseCursor = 11,
  kOpFreeCursor = 12,
  kOpFreeStatement = 13,
  kOpSelectInto = 15,
  kOpFetch = 16,
  kOpSetIsolation = 17,
  kOpBeginWork = 18,
  kOpSetLockMode = 19,
};

// Stores `code` (and `item` when given) and returns the code.
int32_t Answer(NDS_FEEDBACK* fb, int32_t code, std::string_view item = {});
// The code and item, then the client's diagnostics of `operation` on the
// session (no descriptor). Returns the code.
int32_t AnswerCollected(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, int32_t code, std::string_view item,
                        int16_t operation);

// The frame of one operation: the library lock for its whole length, the
// switch to the session's connection first, and the switch back to dormant
// at Finish whatever happened, without changing the operation's code.
class OperationFrame {
 public:
  OperationFrame(NDS_SES_DSC* ses, NDS_FEEDBACK* fb);
  OperationFrame(const OperationFrame&) = delete;
  OperationFrame& operator=(const OperationFrame&) = delete;

  // The switch's code; below 2 the work may run.
  int32_t code() const { return code_; }
  bool entered() const { return code_ < 2; }
  // Switches back to dormant, stores `code` in RCode and returns it.
  int32_t Finish(int32_t code);

 private:
  LibraryGuard guard_;
  NDS_SES_DSC* ses_;
  NDS_FEEDBACK* fb_;
  int32_t code_;
};

}  // namespace nds::morvane

// Sending a command and reading its results, the one pattern every
// operation of the Sybase back end follows: ct_send (a failure cancels
// everything), then ct_results until it stops answering CS_SUCCEED, each
// result type handled as the operation's table says.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "nds/standin/ct/cts.h"

namespace nds::sybase {

// What an operation does with a result type.
enum class ResultAction : uint8_t {
  kPass,           // read on
  kCancelCurrent,  // ct_cancel CS_CANCEL_CURRENT, read on
  kCount,          // the affected rows (CS_ROW_COUNT) become the count, read on
  kStop,           // stop reading: the caller goes on with this result
  kUnexpected,     // the result is -1, read on
};
using ResultRule = ResultAction (*)(CS_INT type);

struct Drained {
  bool sent = false;      // ct_send succeeded
  bool ended = false;     // ct_results answered CS_END_RESULTS
  bool rejected = false;  // a statement was rejected (CS_CMD_FAIL): its messages came
  bool unexpected = false;
  CS_INT stoppedAt = 0;   // the type a kStop rule stopped at, else 0
  int32_t rows = -1;      // the last count read, -1 none
  // What the operation answers by the rules above: 0, or -1 for a failed
  // send, a result cut short or an unexpected type.
  int32_t Result() const { return sent && !unexpected && (ended || stoppedAt != 0) ? 0 : -1; }
  // Every result read and none rejected.
  bool Clean() const { return Result() == 0 && !rejected; }
};

// Sends `command` (unless `alreadySent`) and reads its results by `rule`.
// A rejected statement's CS_CMD_FAIL is always read on; results that stop
// short are cancelled, so nothing stays pending on the command.
Drained SendAndDrain(CS_COMMAND* command, ResultRule rule, bool alreadySent = false);

// The usual rules.
ResultAction CancelRowsPassDone(CS_INT type);  // 4040..4045 cancelled, 4046 and 4047 pass
ResultAction CountRowsCancelRest(CS_INT type);  // as above, the done results counted

// Raises the connection's counter and writes `letter` and it, in at
// least six digits, into `name` (kNameRoom bytes).
void MakeName(NDS_SES_DSC* ses, char letter, char* name);

// Allocates a command on the session's connection with the descriptor as
// its user data (and sticky binds when asked). Null when a step failed;
// `failedStep` says which: 0 alloc, 1 sticky binds, 2 user data.
CS_COMMAND* AllocateCommand(NDS_SES_DSC* ses, void* descriptor, bool sticky, int* failedStep);

}  // namespace nds::sybase

extern "C" {

// Releases `command`: with flag 0x1 its cursor is deallocated, with 0x2
// the dynamic statement `name`; then everything pending is cancelled and
// the command dropped. The first failure answers 1017 ("DEALLOC_CURSOR",
// "DEALLOC_CMD"); the command is dropped all the same.
int32_t EdsSyb_Dealloc(NDS_SES_DSC* ses, void* descriptor, CS_COMMAND* command, const char* name,
                       NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

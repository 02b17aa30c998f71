// The steps the Oracle back end's descriptor operations share: handles
// taken on the connection's environment, a statement text prepared (in the
// session's character set), and a failure reported with its descriptor.
#pragma once

#include <cstdint>

#include "nds/framework/eds_contract.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle {

// What a step works on: the descriptor, its block's error handle and the
// block's last return code, which the collector reads.
struct StepTarget {
  NDS_SES_DSC* ses;
  void* dsc;
  OCIError* const* error;
  sword* lastCode;
};

// A handle of `type` on the connection's environment into `*handle`;
// 0, or 1012 with `item` and the client's diagnostics.
int32_t AcquireHandle(const StepTarget& target, void** handle, ub4 type, const char* item,
                      NDS_FEEDBACK* fb);

// Frees `*handle` when present and clears it.
void ReleaseHandle(void** handle, ub4 type);

// Prepares `text` (UTF-8) on `statement`, converted first when the session
// uses another character set; a failed prepare of a converted text attaches
// that text to its diagnostics. 0, the conversion's code, or 1015.
int32_t PrepareText(const StepTarget& target, OCIStmt* statement, char* text, int32_t length,
                    NDS_FEEDBACK* fb);

// Stores `code` in the block, collects the diagnostics of `function` with
// the descriptor (plus `extraFlags`) and answers `answer`.
int32_t FailStep(const StepTarget& target, sword code, int16_t function, int32_t answer,
                 NDS_FEEDBACK* fb, uint32_t extraFlags = 0, const char* item = nullptr);

}  // namespace nds::oracle

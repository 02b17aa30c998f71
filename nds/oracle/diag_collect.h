// EdsOra_DiagCollect: every failing OCI call of the back end is reported
// here. It names the OCI return code and the failing function, reads every
// record OCI holds for the call and hands each to Nds_DiagAdd, chained to
// the descriptor (flag 0x2) or the session. Always answers 0; a failure of
// Nds_DiagAdd shows in the feedback record as that service sets it.
#pragma once

#include <cstdint>

#include "nds/framework/eds_contract.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle {

constexpr uint32_t kDiagDescriptor = 0x2;    // the descriptor's handles, code and rows
constexpr uint32_t kDiagAlternateRows = 0x10;  // a prepared statement's alternate row count
constexpr uint32_t kDiagAttachText = 0x20;   // the descriptor's statement text

// The OCI text buffer of one record: OCIErrorGet writes no more.
constexpr ub4 kDiagTextCapacity = 1000;

// What the collector reads for a descriptor: its element, error handle,
// last return code, row count (0: none) and statement text.
struct Sources {
  SES_TOK_ELE* element = nullptr;
  OCIError* error = nullptr;
  sword code = OCI_SUCCESS;
  int32_t rows = 0;
  const char* text = nullptr;
  int32_t textLength = 0;
};
Sources FromDescriptor(void* dsc, uint32_t flags);

// The collector on an error handle the caller names: the connection's
// set-up reads the records of its temporary error handle this way.
int32_t CollectFrom(NDS_SES_DSC* ses, void* dsc, int16_t function, NDS_FEEDBACK* fb,
                    uint32_t flags, sword code, void* handle, ub4 handleType);

}  // namespace nds::oracle

extern "C" int32_t EdsOra_DiagCollect(NDS_SES_DSC* ses, void* dsc, int16_t function,
                                      NDS_FEEDBACK* fb, uint32_t flags);

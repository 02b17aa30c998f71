// The client steps that statements and queries share: a text prepared
// under a name, a named statement or cursor freed, and the answer of a
// client call inside which the locator callbacks ran.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "nds/framework/eds_contract.h"
#include "spi/row_table.h"

namespace nds::morvane {

// Where a descriptor's diagnostics find the text as it was sent.
struct DiagTextFields {
  NDS_DSC_HEAD* head;
  char*& text;
  int32_t& size;
};

// Prepares `text` (UTF-8, `length` bytes) under `name` through the
// session's local statement text, freed on every path. A failed PREPARE
// answers 1015 with `item` (when given) and the client's diagnostics on
// the descriptor, the text attached only when it was converted.
int32_t PrepareNamed(NDS_SES_DSC* ses, DiagTextFields diag, const char* name, char* text,
                     int32_t length, std::string_view item, NDS_FEEDBACK* fb);

// Builds the descriptor of `mode` (sqlda.h). A mode that finds nothing to
// describe leaves its holder null and is no failure; otherwise 0 or the
// build's failure.
int32_t BuildDescriptor(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, NDS_FEEDBACK* fb, uint32_t mode);

// Frees the client's statement or cursor `name` and empties the name;
// nothing when it is empty. A failed FREE answers 1017 with `item` and the
// client's diagnostics of `operation` on the descriptor; otherwise the
// feedback record is left as it was.
int32_t FreeNamed(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, std::span<char> name,
                  std::string_view item, int16_t operation, NDS_FEEDBACK* fb);

// Frees `name` in the client and empties it, leaving the feedback record
// and diagnostics alone: the clean-up of a failed prepare.
void DropNamed(std::span<char> name);

// Call before a client call that may run the locator callbacks: they
// leave their failure in RCode.
inline void ClearCallbackFailure(NDS_FEEDBACK* fb) { fb->RCode = 0; }
// The code of a callback that failed inside the last client call, or 0.
// A callback that failed means the LOB went incomplete, whatever SQLCODE
// the client answered.
inline int32_t CallbackFailure(const NDS_FEEDBACK* fb) { return fb->RCode >= 2 ? fb->RCode : 0; }

}  // namespace nds::morvane

// The diagnostics lists: the DBMS diagnostics a back end hands over with
// Nds_DiagAdd (eds_contract.h), kept per session (connection level) and per
// token element (descriptor level) until the next operation on that object
// clears them through Nds_DiagFree.
//
// An entry is one block from the framework's heap: the SES_DIAG_DSC header
// with its EDS_DIAG_REC, then the five texts, each with its NUL. Texts are
// measured within their limits (message and supplement 8192 bytes,
// interface name 48, procedure name 128); the raw text by its given length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nds/framework/nds_layouts.h"

constexpr std::size_t NDS_DIAG_MSG_MAX = 8192;
constexpr std::size_t NDS_DIAG_SUP_MAX = 8192;
constexpr std::size_t NDS_DIAG_API_MAX = 48;
constexpr std::size_t NDS_DIAG_PRC_MAX = 128;

extern "C" {

// Empties the session's list and, when `element` is given, the element's
// list and its diagnostics marks; frees every detached entry.
void Nds_DiagFree(NDS_SES_DSC* ses, SES_TOK_ELE* element);

}  // extern "C"

namespace nds {

inline void InitDiagList(SES_DIAG_LIST& list) {
  list.Count = 0;
  list.pFirst = nullptr;
  list.ppTail = &list.pFirst;
}

}  // namespace nds

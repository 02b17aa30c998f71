// The frame of every exported call: no exception leaves the library, and
// a handle is found in the registry, by address and type, before anything
// behind it is read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/handle_registry.h"
#include "nds/standin/oci/ocs.h"
#include "nds/standin/oci/ocs_handles.h"

namespace nds::standin::oci {

#define OCS_EXPORT extern "C" __attribute__((visibility("default")))

template <class Body>
sword Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return OCI_ERROR;
  }
}

template <class T>
std::shared_ptr<T> Find(const void* address, uint32_t type_word) {
  return HandleRegistry::Process().Find<T>(address, type_word);
}

// The answer of a core outcome.
sword ReturnOf(Outcome outcome);

// Adds `code` to `records` and answers OCI_ERROR.
sword Fail(DiagList& records, const ClientCode& code, std::string_view detail = {});

// A text argument in the environment's character set as UTF-8, into `out`
// (reserved first, so that a secret is never left behind by a
// reallocation). A null text with a positive length, or a negative length,
// is a bad argument; false, with the record in `records`.
bool TextToUtf8(const OcsEnvironment& environment, const OraText* text, sb4 length,
                std::string_view name, std::string& out, DiagList& records);

}  // namespace nds::standin::oci

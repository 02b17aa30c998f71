// Checks of the arguments a client call passes in, before any of them is
// used: a null text, a negative length other than the client's "up to the
// NUL" marker, or a text longer than the call takes gets the client's
// bad-argument record, and nothing past `largest` bytes is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nds/standin/core/client_profile.h"
#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

// The text of an argument given as pointer and length; `name` names it in
// the record. A null pointer with length 0 is the empty text.
std::optional<std::string_view> TextArgument(const ClientProfile& profile, const char* text,
                                             int32_t length, std::size_t largest,
                                             std::string_view name, DiagList& out);

}  // namespace nds::standin

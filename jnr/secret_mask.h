// Connection strings on their way into a report: the value of every PWD or
// PASSWORD attribute (any case, white space around the key) shows as
// "(suppressed)", a braced value whole (to its closing brace, a doubled
// "}}" inside it kept), and with it the pieces after it that name no
// attribute ("PWD=s3;cret"), so no report shows a password however the
// string spells it. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace jnr {

inline constexpr char kSuppressed[] = "(suppressed)";

std::string MaskConnectSecrets(std::string_view connect);

}  // namespace jnr

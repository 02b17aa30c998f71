// The client's message template with its parameter in place: the one
// thing a template says about its parameter is where "%s" stands. The
// template is never read as a format: a "%" other than that first "%s"
// and "%%" reads nothing and is copied as it stands.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace nds::morvane {

// Writes `templ` with `parameter` in place of its first "%s" and every
// "%%" as "%" into `out`, cut to out.size() - 1 bytes and terminated;
// returns the bytes written before the terminator.
std::size_t FillTemplate(std::string_view templ, std::string_view parameter,
                         std::span<char> out);

}  // namespace nds::morvane

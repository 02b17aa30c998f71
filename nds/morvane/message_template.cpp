/*
 * FillTemplate copies the template one byte at a time, with the parameter in place of the first
 * "%s" and "%" for each "%%". Every put is cut to the room left. Example: "a%s%%" with "xy" into 5
 * bytes gives "axy%" and returns 4.
 */
#include "nds/morvane/message_template.h"

#include <algorithm>
#include <cstring>

namespace nds::morvane {

std::size_t FillTemplate(std::string_view templ, std::string_view parameter,
                         std::span<char> out) {
  // Empty output has no room for the terminator, so nothing is written.
  if (out.empty()) return 0;
  const std::size_t room = out.size() - 1;
  std::size_t written = 0;
  auto put = [&](std::string_view piece) {
    const std::size_t n = std::min(piece.size(), room - written);
    std::memcpy(out.data() + written, piece.data(), n);
    written += n;
  };
  bool parameter_placed = false;
  for (std::size_t i = 0; i < templ.size() && written < room; ++i) {
    if (templ[i] == '%' && i + 1 < templ.size()) {
      if (templ[i + 1] == '%') {
        put("%");
        ++i;
        continue;
      }
      if (templ[i + 1] == 's' && !parameter_placed) {
        put(parameter);
        parameter_placed = true;
        ++i;
        continue;
      }
    }
    put(templ.substr(i, 1));
  }
  out[written] = '\0';
  return written;
}

}  // namespace nds::morvane

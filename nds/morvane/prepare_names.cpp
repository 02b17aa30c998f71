/*
 * Hands out prepare numbers from each connection's 16-bit statementSequence, skipping numbers
 * recorded as held in a static map keyed by connection name, and formats prepared names from them.
 * None of these functions lock the map themselves.
 */
#include "nds/morvane/prepare_names.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "nds/morvane/morvane_blocks.h"
#include "nds/morvane/prepared_blocks.h"

namespace nds::morvane {
namespace {

// Guarded by LibraryLock(): per connection name, the numbers held.
std::map<std::string, std::set<uint16_t>, std::less<>>& HeldNumbers() {
  static std::map<std::string, std::set<uint16_t>, std::less<>> held;
  return held;
}

}  // namespace

bool TakePrepareNumber(NDS_SES_DSC* ses, bool hold, uint16_t& number) {
  EDL_CON_DSC* con = ConnectionOf(ses);
  std::set<uint16_t>& held = HeldNumbers()[con->connectionName];
  // Tries each of the 65536 values at most once. The sequence advances even past held numbers,
  // e.g. at 65535 with 0 held it wraps to 0, skips it and takes 1.
  for (uint32_t step = 0; step <= UINT16_MAX; ++step) {
    const auto n = static_cast<uint16_t>(con->statementSequence + 1);
    con->statementSequence = n;
    if (held.contains(n)) continue;
    if (hold) held.insert(n);
    number = n;
    return true;
  }
  return false;
}

void ReleasePrepareNumber(const char* connectionName, uint16_t number) {
  const auto found = HeldNumbers().find(std::string_view(connectionName));
  if (found == HeldNumbers().end()) return;
  found->second.erase(number);
  // Drops the emptied entry so the map keeps no connection without held numbers.
  if (found->second.empty()) HeldNumbers().erase(found);
}

void ReleaseAllPrepareNumbers(const char* connectionName) {
  const auto found = HeldNumbers().find(std::string_view(connectionName));
  if (found != HeldNumbers().end()) HeldNumbers().erase(found);
}

void ReleaseAllPrepareNumbers() { HeldNumbers().clear(); }

void FormatPreparedName(std::span<char> name, const char* connectionName, char letter,
                        uint16_t number) {
  // %2.2hu pads to two digits, e.g. 7 gives "07"; snprintf truncates to the span's size.
  std::snprintf(name.data(), name.size(), "%s%c%2.2hu", connectionName, letter, number);
}

}  // namespace nds::morvane

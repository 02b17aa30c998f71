/*
 * Keeps the library's process-wide state, the attachment count and the set of connection names
 * that live sessions hold, each read or changed only by callers holding the recursive mutex
 * LibraryLock returns. A claimed name stays held until released by name or all at once, and either
 * release also frees the matching prepare numbers.
 */
#include "nds/morvane/library_state.h"

#include <cstdio>
#include <set>
#include <string>

#include "nds/morvane/prepare_names.h"

namespace nds::morvane {
namespace {

int32_t attachments = 0;                         // guarded by LibraryLock()
std::set<std::string, std::less<>> held_names;   // guarded by LibraryLock()

}  // namespace

std::recursive_mutex& LibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

int32_t AttachmentStarted() { return ++attachments; }

int32_t AttachmentEnded() {
  // The count never drops below zero, so an extra end still reports zero.
  if (attachments > 0) --attachments;
  return attachments;
}

bool ClaimConnectionName(uint16_t sequence, char (&connection)[kConnectionNameSize],
                         char (&master)[12]) {
  for (uint32_t step = 0; step <= UINT16_MAX; ++step) {
    // The sum wraps at 16 bits: sequence 65535 at step 2 tries number 1, so all 65536 numbers are
    // tried once.
    const auto number = static_cast<unsigned>(static_cast<uint16_t>(sequence + step));
    std::snprintf(connection, sizeof connection, "ZqfC%04u", number);
    if (held_names.contains(std::string_view(connection))) continue;
    std::snprintf(master, sizeof master, "ZqfM%04u", number);
    held_names.emplace(connection);
    return true;
  }
  return false;
}

void ReleaseConnectionName(std::string_view connection) {
  const auto found = held_names.find(connection);
  if (found != held_names.end()) held_names.erase(found);
  // The client's statements went with the connection.
  ReleaseAllPrepareNumbers(std::string(connection).c_str());
}

void ReleaseAllConnectionNames() {
  held_names.clear();
  ReleaseAllPrepareNumbers();
}

}  // namespace nds::morvane

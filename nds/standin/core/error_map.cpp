#include "nds/standin/core/error_map.h"

namespace nds::standin {

namespace {

bool MessageFits(const ErrorMapEntry& entry, std::string_view message) {
  return entry.message_start == nullptr || message.starts_with(entry.message_start);
}

}  // namespace

const ErrorMapEntry* FindMapping(const ClientProfile& profile, int extended_code,
                                 std::string_view sqlite_message) {
  for (const ErrorMapEntry& entry : profile.error_map) {
    if (entry.sqlite_code == extended_code && MessageFits(entry, sqlite_message)) return &entry;
  }
  const int primary = extended_code & 0xff;
  for (const ErrorMapEntry& entry : profile.error_map) {
    if (entry.sqlite_code == primary && MessageFits(entry, sqlite_message)) return &entry;
  }
  return nullptr;
}

void AddSqliteFailure(const ClientProfile& profile, int extended_code,
                      std::string_view sqlite_message, DiagList& list) {
  const ErrorMapEntry* entry = FindMapping(profile, extended_code, sqlite_message);
  if (entry == nullptr || entry->records.empty()) {
    list.Add(MakeRecord(profile.unmapped_failure, sqlite_message));
    return;
  }
  bool first = true;
  for (const ClientCode& code : entry->records) {
    list.Add(MakeRecord(code, first ? sqlite_message : std::string_view{}));
    first = false;
  }
}

}  // namespace nds::standin

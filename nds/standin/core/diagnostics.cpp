#include "nds/standin/core/diagnostics.h"

#include <string.h>

namespace nds::standin {

DiagRecord MakeRecord(const ClientCode& code, std::string_view detail) {
  DiagRecord record;
  record.native = code.native;
  if (code.sqlstate != nullptr) {
    strncpy(record.sqlstate, code.sqlstate, sizeof record.sqlstate - 1);
  }
  const std::string_view text = code.message != nullptr ? code.message : "";
  const std::size_t marker = text.find("%s");
  if (marker == std::string_view::npos) {
    record.message.assign(text);
  } else {
    record.message.reserve(text.size() + detail.size());
    record.message.append(text.substr(0, marker)).append(detail).append(text.substr(marker + 2));
  }
  record.severity = code.severity;
  record.state = code.state;
  return record;
}

void DiagList::Add(DiagRecord record) {
  records_.push_back(std::move(record));
  if (sink_) sink_(records_.back());
}

bool DiagList::HasError() const {
  for (const DiagRecord& r : records_) {
    if (r.severity == Severity::kError) return true;
  }
  return false;
}

Outcome OutcomeOf(const DiagList& list, std::size_t first) {
  const auto records = list.records();
  Outcome outcome = Outcome::kSuccess;
  for (std::size_t i = first; i < records.size(); ++i) {
    if (records[i].severity == Severity::kError) return Outcome::kFailure;
    outcome = Outcome::kSuccessWithInfo;
  }
  return outcome;
}

}  // namespace nds::standin

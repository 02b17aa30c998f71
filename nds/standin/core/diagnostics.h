// The diagnostic records a stand-in client keeps on each handle, and the
// list that holds them. One failure may leave several records; records that
// report no failure (information at login or at a database switch,
// warnings) are kept the same way, and the stand-in decides how its client
// shows them: as records to read, through a message callback (the list's
// sink, called on the caller's thread inside the call that adds the
// record), or in a communication area.
//
// A list belongs to one handle and is used by the one call that holds its
// connection's busy mark: it takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nds::standin {

enum class Severity : uint8_t { kInformation, kWarning, kError };

// One answer of a client, as its code tables give it. `message` may hold
// one "%s", which takes the detail of the failure (a name, SQLite's text).
struct ClientCode {
  int32_t native;
  const char* sqlstate;  // five characters
  const char* message;
  Severity severity;
  int32_t state = 0;  // the client's state or class number, where it has one
};

struct DiagRecord {
  int32_t native = 0;
  char sqlstate[6] = "00000";
  std::string message;
  Severity severity = Severity::kError;
  int32_t state = 0;
  int32_t line = 0;
  std::string server;
  std::string procedure;
  int64_t row = -1;     // -1: no row
  int32_t column = -1;  // -1: no column
  // Where in the caller's statement text the failure lies (a syntax
  // error), counted in bytes from 0; -1: nowhere in particular.
  int32_t position = -1;
  std::array<int32_t, 6> extra{};
};

// A record for `code`, its "%s" replaced by `detail` (the template is
// never read as a format, so a detail holding "%" is shown as it is).
DiagRecord MakeRecord(const ClientCode& code, std::string_view detail = {});

class DiagList {
 public:
  using Sink = std::function<void(const DiagRecord&)>;

  void Clear() { records_.clear(); }
  void Add(DiagRecord record);
  std::span<const DiagRecord> records() const { return records_; }
  bool HasError() const;
  // Called with each record as it is added; empty to keep records only.
  void SetSink(Sink sink) { sink_ = std::move(sink); }

 private:
  std::vector<DiagRecord> records_;
  Sink sink_;
};

// What a core call came to: success, success with information or warnings
// in the list, or failure with its records in the list.
enum class Outcome : uint8_t { kSuccess, kSuccessWithInfo, kFailure };

// The outcome that the records added since `first` describe.
Outcome OutcomeOf(const DiagList& list, std::size_t first = 0);

}  // namespace nds::standin

// The state the stand-in keeps per process and per thread, and the frame
// of every exported call.
//
// Per process, each behind a mutex: the named connections with the one
// current connection (the core's ConnectionSet), the settings environment
// that Mrvc_PutEnv fills, the code set each connection took from
// CLIENT_LOCALE and DB_LOCALE at its connect, and the 16-bit client setting.
// Per thread: the answer of the thread's last call (SQLCODE, SQLSTATE, the
// communication area) and its exceptions, so that a call on one thread
// never changes what another thread's caller reads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "nds/standin/core/connection_set.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv {

ConnectionSet& Connections();

// The settings environment: the value of `name`, or `fallback` when unset.
std::string Setting(std::string_view name, std::string_view fallback);
void PutSetting(std::string_view name, std::string_view value);

// The ICU name of the code set of a locale such as "en_US.819"; empty
// when the client does not know the code set.
std::string CharsetOfLocale(std::string_view locale);

// The character set of the connection's host values and statement texts
// (CLIENT_LOCALE), and that of its database (DB_LOCALE; the client's own
// when unset), both fixed at its connect.
void SetConnectionCharsets(const Connection* connection, std::string client,
                           std::string database);
std::string ConnectionCharset(const Connection* connection);
void ForgetConnection(const Connection* connection);

// Whether UTF-8 `text` converts into the connection's database code set,
// as the client converts every statement text and character value it
// sends: false, with the client's conversion record naming `what` in
// `out`, for a character that set lacks.
bool FitsDatabaseCharset(const Connection& connection, std::string_view text,
                         std::string_view what, DiagList& out);
// The same for a character host value in the connection's own code set.
bool HostTextFitsDatabase(const Connection& connection, std::span<const char> text, DiagList& out);

// DELIMIDENT as the environment holds it now: "..." names an identifier
// for "y" or "Y", else it is a string.
DoubleQuoteRule DelimidentRule();

// What a call reports beside its records.
struct CallNotes {
  bool not_found = false;  // SQLCODE 100
  int64_t rows = 0;        // rows processed
  bool logged = false;     // a connect to a logged database
  bool ansi = false;       // a connect to an ANSI database
};

struct ThreadAnswer {
  mrvc_sqlca sqlca{};
  char sqlstate[6] = "00000";
  DiagList records;
  std::string current_name;  // Mrvc_CurrentConnName's answer
};
ThreadAnswer& ThisThread();

// Sets the thread's answer from a call's outcome, records and notes.
void SetAnswer(ThreadAnswer& answer, std::string_view origin, Outcome outcome,
               const CallNotes& notes);

// Runs `body(records, notes)` as the call `origin` (at most 8 characters,
// the communication area's origin field): the thread's records start
// empty, no exception leaves, and the answer is set at the end.
template <class Body>
void RunCall(std::string_view origin, Body body) noexcept {
  ThreadAnswer& answer = ThisThread();
  CallNotes notes;
  Outcome outcome = Outcome::kFailure;
  try {
    answer.records.Clear();
    outcome = body(answer.records, notes);
  } catch (...) {
    outcome = Outcome::kFailure;
  }
  try {
    SetAnswer(answer, origin, outcome, notes);
  } catch (...) {
    answer.sqlca = {};
    answer.sqlca.sqlcode = -2999;
  }
}

// Whether the text's last statement is one that changes rows (INSERT,
// UPDATE, DELETE): only such a statement answers 100 for no row.
bool ChangesRows(std::string_view text);

// The current connection, or null with the client's record in `out`.
std::shared_ptr<Connection> CurrentOrRecord(DiagList& out);

}  // namespace nds::standin::mrv

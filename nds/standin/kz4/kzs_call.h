// The frame of every exported call: no exception leaves the library, a
// handle is found in the registry before anything behind it is read, and
// a connection call holds the connection's busy mark, clears its records
// and leaves its communication area when it ends.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/handle_registry.h"
#include "nds/standin/kz4/kzs.h"
#include "nds/standin/kz4/kzs_handles.h"
#include "nds/standin/kz4/sqlca.h"

namespace nds::standin::kz4 {

#define KZS_EXPORT extern "C" __attribute__((visibility("default"))) KZSRETURN

// The answer of a core outcome.
KZSRETURN ReturnOf(Outcome outcome);

// The records of a call that met another thread's call on its connection:
// they go to the caller's thread, never into the list the other call is
// writing.
DiagList& BusyAnswers();

template <class Body>
KZSRETURN Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return KZS_ERROR;
  }
}

// What a call adds to its communication area beside its answer and
// records: the rows it affected, and a connect's SQLERRD 1 and 2 and
// message tokens (already joined, at most SQLERRMC's size).
struct CallNotes {
  int64_t rows = -1;
  int32_t errd[2] = {0, 0};
  std::string tokens;
};

// Runs `body(connection, records, notes)` on the live connection `dbc`
// inside its call frame, then keeps the call's communication area. A
// closing call passes `allow_broken`.
template <class Body>
KZSRETURN OnConnection(KZSHANDLE dbc, Body body, bool allow_broken = false) noexcept {
  return Guarded([&]() -> KZSRETURN {
    const auto connection = HandleRegistry::Process().Find<KzsConnection>(dbc, kConnectionHandle);
    if (connection == nullptr) return KZS_INVALID_HANDLE;
    BusyAnswers().Clear();
    ConnectionCall call(*connection, BusyAnswers(), allow_broken);
    if (!call.entered()) return KZS_ERROR;
    DiagList& out = connection->diagnostics();
    out.Clear();
    CallNotes notes;
    const KZSRETURN rc = body(*connection, out, notes);
    kzs_sqlca& sqlca = connection->last_sqlca;
    sqlca = SqlcaOf(rc, out.records(), notes.rows);
    sqlca.sqlerrd[0] = notes.errd[0];
    sqlca.sqlerrd[1] = notes.errd[1];
    SetMessageText(sqlca, notes.tokens);
    return rc;
  });
}

}  // namespace nds::standin::kz4

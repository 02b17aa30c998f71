// The frame of every exported call: no exception leaves the library, a
// handle is found in the registry before anything behind it is read, and
// the call's records reach the callbacks before it returns.
#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/handle_registry.h"
#include "nds/standin/ct/ct_handles.h"
#include "nds/standin/ct/ct_messages.h"
#include "nds/standin/ct/ct_profile.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {

#define CTS_EXPORT extern "C" __attribute__((visibility("default"))) CS_RETCODE

template <class Body>
CS_RETCODE Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return CS_FAIL;
  }
}

inline CS_RETCODE AnswerOf(Outcome outcome) {
  return outcome == Outcome::kFailure ? CS_FAIL : CS_SUCCEED;
}

inline std::shared_ptr<CtContext> FindContext(const void* address) {
  return HandleRegistry::Process().Find<CtContext>(address, kContextHandle);
}
inline std::shared_ptr<CtConnection> FindConnection(const void* address) {
  return HandleRegistry::Process().Find<CtConnection>(address, kConnectionHandle);
}
inline std::shared_ptr<CtCommand> FindCommand(const void* address) {
  return HandleRegistry::Process().Find<CtCommand>(address, kCommandHandle);
}

// How a connection call is framed.
struct ConnectionRules {
  bool enter = true;           // holds the connection's busy mark for the body
  bool allow_given_up = false;  // close and drop go on after the connection was given up
  bool allow_broken = false;    // ... and after it broke
};

// Runs `body(connection, out)` on the live connection `handle`, then
// delivers the records of `out`.
template <class Body>
CS_RETCODE OnConnection(CS_CONNECTION* handle, Body body, ConnectionRules rules = {}) noexcept {
  return Guarded([&]() -> CS_RETCODE {
    const auto connection = FindConnection(handle);
    if (connection == nullptr) return CS_FAIL;
    DiagList out;
    CS_RETCODE rc = CS_FAIL;
    if (connection->given_up && !rules.allow_given_up) {
      out.Add(MakeRecord(kGivenUp));
    } else if (!rules.enter) {
      rc = body(*connection, out);
    } else {
      ConnectionCall call(*connection, out, rules.allow_broken);
      if (call.entered()) rc = body(*connection, out);
    }
    DeliverToConnection(*connection, out.records());
    return rc;
  });
}

// Runs `body(command, connection, out)` on the live command `handle`; a
// command in use by another thread's call answers the client's busy
// message. The body enters the connection itself (the core's statements
// do). Then delivers the records of `out`.
template <class Body>
CS_RETCODE OnCommand(CS_COMMAND* handle, Body body, bool allow_given_up = false) noexcept {
  return Guarded([&]() -> CS_RETCODE {
    const auto command = FindCommand(handle);
    if (command == nullptr) return CS_FAIL;
    CtConnection& connection = command->connection();
    DiagList out;
    CS_RETCODE rc = CS_FAIL;
    std::unique_lock lock(command->call_mutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
      out.Add(MakeRecord(connection.profile().busy));
    } else if (connection.given_up && !allow_given_up) {
      out.Add(MakeRecord(kGivenUp));
    } else {
      rc = body(*command, connection, out);
    }
    DeliverToConnection(connection, out.records());
    return rc;
  });
}

// Copies a property's bytes out: CS_FAIL with the client's message when
// the buffer is too small; `outlen` (when given) takes the full length.
CS_RETCODE CopyOut(const void* bytes, std::size_t size, CS_VOID* buffer, CS_INT buflen,
                   CS_INT* outlen, const char* property, DiagList& out);
// The same for a text, which is given with its NUL: the NUL must fit too;
// `outlen` takes the text's length.
CS_RETCODE CopyTextOut(std::string_view text, CS_VOID* buffer, CS_INT buflen, CS_INT* outlen,
                       const char* property, DiagList& out);

}  // namespace nds::standin::ct

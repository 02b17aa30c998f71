// What the Morvane back end keeps per driver library in the process.
//
// The client has one current connection, one environment and one error
// state per process, and the back end keeps static statement records and
// locale buffers: one recursive mutex per library is held from the switch
// to a session's connection to its switch back, across Eds_Init, Eds_Term,
// Eds_Connect and Eds_Disconnect (which run a commit's frame inside), so
// that no operation of another session runs between an operation's switch
// and its last client call.
//
// Under it: the number of the library's live attachments (Eds_Term ends
// client connections only with the last), and the connection names that
// live sessions of the process hold (each attachment numbers its own
// sessions from 1, so two attachments' first sessions would share a name).
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "nds/morvane/morvane_blocks.h"

namespace nds::morvane {

std::recursive_mutex& LibraryLock();
using LibraryGuard = std::lock_guard<std::recursive_mutex>;

// Under the lock: counts an attachment in, or out; the count after.
int32_t AttachmentStarted();
int32_t AttachmentEnded();

// Under the lock. Writes "ZqfC<n>" and "ZqfM<n>" for the first number
// from `sequence` on (the session's, then the next ones, unsigned, at
// least four digits) whose connection name no live session holds, and
// holds that name. False when every number is taken.
bool ClaimConnectionName(uint16_t sequence, char (&connection)[kConnectionNameSize],
                         char (&master)[12]);
// Under the lock: the name is free again.
void ReleaseConnectionName(std::string_view connection);
// Under the lock: every name is free (the client closed all connections).
void ReleaseAllConnectionNames();

}  // namespace nds::morvane

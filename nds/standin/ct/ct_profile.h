// The Open Client stand-in's client profile: its server message numbers,
// the mapping of SQLite's failures onto them, its client messages, and how
// a connect names a database ("server@database", or the server alone).
//
// A record of the core whose native number has a layer (bits 24 to 31) is
// a client message, with layer, origin, severity and number packed as the
// client packs them; any other record is a server message, its number the
// server's and its severity (class) in the record's state.
#pragma once

#include <cstdint>

#include "nds/standin/core/client_profile.h"

namespace nds::standin::ct {

// The server message numbers tests and callers look for.
inline constexpr int32_t kDuplicateKey = 2601;
inline constexpr int32_t kNotNull = 515;
inline constexpr int32_t kSyntax = 102;
inline constexpr int32_t kNoObject = 208;
inline constexpr int32_t kLockTimeout = 12205;
inline constexpr int32_t kDeadlock = 1205;
inline constexpr int32_t kNoDatabase = 911;
inline constexpr int32_t kLoginFailed = 4002;
inline constexpr int32_t kDatabaseChanged = 5701;
inline constexpr int32_t kBatchAborted = 3621;
inline constexpr int32_t kNotInTransaction = 226;
inline constexpr int32_t kTruncation = 8152;

// A client message number: layer, origin, severity and number packed.
constexpr int32_t ClientNumber(int32_t layer, int32_t origin, int32_t severity, int32_t number) {
  return layer << 24 | origin << 16 | severity << 8 | number;
}
inline bool IsClientMessage(int32_t native) { return (native & 0x7F000000) != 0; }

const ClientProfile& CtProfile();

// The client's own messages, outside the core's table.
extern const ClientCode kBadArgument;       // "%s": the argument
extern const ClientCode kOutOfOrder;        // "%s": what the call found
extern const ClientCode kNotConnected;
extern const ClientCode kAlreadyConnected;
extern const ClientCode kGivenUp;           // a call on a connection given up
extern const ClientCode kServerNotFound;    // "%s": the server
extern const ClientCode kNoDirectory;       // "%s": why the directory cannot be read
extern const ClientCode kNoVersion;         // the directory names no version
extern const ClientCode kBufferTooSmall;    // "%s": the property
extern const ClientCode kUnsupported;       // "%s": the property, option or type
extern const ClientCode kUnknownCharset;    // "%s": the character set
extern const ClientCode kBatchAbortedNote;  // 3621 after a rejected statement
extern const ClientCode kUnknownDynamic;    // "%s": a dynamic id naming no statement
extern const ClientCode kCursorOpen;        // "%s": the cursor
extern const ClientCode kFetchFailedValue;  // "%s": the column of a value not converted

}  // namespace nds::standin::ct

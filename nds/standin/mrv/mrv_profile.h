// The Morvane stand-in's client profile: its SQLCODEs and SQLSTATEs, the
// mapping of SQLite's failures onto them (some failures leave several
// exceptions), its catalogue (morvane.systables with the ' VERSION' row,
// morvane.sysusers) and how a connect names a database
// ("database@server").
#pragma once

#include <cstdint>
#include <string_view>

#include "nds/standin/core/client_profile.h"

namespace nds::standin::mrv {

// The SQLCODEs tests and callers look for.
inline constexpr int32_t kDuplicateKey = -2239;
inline constexpr int32_t kNotNullViolated = -2391;
inline constexpr int32_t kSyntaxError = -2201;
inline constexpr int32_t kNoSuchTable = -2206;
inline constexpr int32_t kNoSuchColumn = -2217;
inline constexpr int32_t kLockTimeout = -2244;
inline constexpr int32_t kNotInTransaction = -2255;
inline constexpr int32_t kAlreadyInTransaction = -2535;
inline constexpr int32_t kNoLog = -2256;
inline constexpr int32_t kConnectionBusy = -1802;
inline constexpr int32_t kConnectionNameInUse = -1800;
inline constexpr int32_t kUnknownConnection = -1803;
inline constexpr int32_t kNoCurrentConnection = -1811;
inline constexpr int32_t kLoginRefused = -2951;
inline constexpr int32_t kCannotResolve = -2329;
inline constexpr int32_t kBadArgument = -2000;
inline constexpr int32_t kNotOneRow = -2284;
inline constexpr int32_t kConversionFailed = -2202;
inline constexpr int32_t kNotPrepared = -2403;
inline constexpr int32_t kUnknownCursor = -2404;
inline constexpr int32_t kCursorNotOpen = -2400;
inline constexpr int32_t kPieceFailed = -2611;
inline constexpr int32_t kInvalidLocator = -2610;

// The catalogue's owner. A user whose directory line ends in
// "administrator" is the database's administrator (user type "D"); every
// other user is a resource user.
inline constexpr std::string_view kCatalogueOwner = "morvane";

const ClientProfile& MrvProfile();

// Records the stand-in leaves outside the core's table.
extern const ClientCode kAlreadyInTransactionCode;
extern const ClientCode kNoCurrentConnectionCode;
extern const ClientCode kNotOneRowCode;
extern const ClientCode kBadSettingCode;
extern const ClientCode kNotPreparedCode;

// The message template of a SQLCODE the client gives, or null.
const char* TemplateOf(int32_t sqlcode);

}  // namespace nds::standin::mrv

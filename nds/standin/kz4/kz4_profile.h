// The KZ4 CLI stand-in's client profile: its SQLCODEs and SQLSTATEs, the
// mapping of SQLite's failures onto them, and how a connect names a
// database (the alias is a server of the directory).
#pragma once

#include <cstdint>

#include "nds/standin/core/client_profile.h"

namespace nds::standin::kz4 {

// The SQLCODEs tests and callers look for.
inline constexpr int32_t kDuplicateKey = -803;
inline constexpr int32_t kLockTimeout = -911;
inline constexpr int32_t kSyntaxError = -104;
inline constexpr int32_t kNoSuchTable = -204;
inline constexpr int32_t kNotNullViolated = -407;
inline constexpr int32_t kConversionFailed = -420;
inline constexpr int32_t kUnknownAlias = -1013;
inline constexpr int32_t kLoginRefused = -30082;
inline constexpr int32_t kCallRefused = -99999;  // a CLI-level refusal (bad argument, state)

const ClientProfile& Kz4Profile();

// Records the CLI layer itself leaves, outside the core's table.
extern const ClientCode kOptionalFeature;      // HYC00 "%s": the attribute
extern const ClientCode kBadAttributeValue;    // HY024 "%s": the attribute
extern const ClientCode kUnknownAttribute;     // HY092 "%s": the attribute
extern const ClientCode kUnknownInfoType;      // HY096
extern const ClientCode kBadLength;            // HY090 "%s": the argument
extern const ClientCode kTransactionOpen;      // 25000 at disconnect
extern const ClientCode kNotConnected;         // 08003
extern const ClientCode kAlreadyConnected;     // 08002
extern const ClientCode kOutputCut;            // 01004, a warning
extern const ClientCode kNoVersion;            // HY000 the version probe failed
extern const ClientCode kSequenceError;        // HY010 "%s": the call out of its order
extern const ClientCode kBadDatetime;          // 22007 "%s": a DATE, TIME or TIMESTAMP out of range
extern const ClientCode kFractionCut;          // 01S07 "%s": places cut to the digits, a warning

}  // namespace nds::standin::kz4

// The OCI stand-in's client profile: its ORA- codes, the mapping of
// SQLite's failures onto them, and its catalogue (DUAL with the session's
// time zone, EMPTY_BLOB() and EMPTY_CLOB()). A connect string is an alias:
// a server of the directory.
#pragma once

#include <cstdint>

#include "nds/standin/core/client_profile.h"

namespace nds::standin::oci {

// The native codes tests and callers look for.
inline constexpr int32_t kUniqueViolated = 1;
inline constexpr int32_t kResourceBusy = 54;
inline constexpr int32_t kInvalidStatement = 900;
inline constexpr int32_t kInvalidIdentifier = 904;
inline constexpr int32_t kNotProperlyEnded = 933;
inline constexpr int32_t kNoSuchTable = 942;
inline constexpr int32_t kFetchOutOfSequence = 1002;
inline constexpr int32_t kNotAllBound = 1008;
inline constexpr int32_t kLogonDenied = 1017;
inline constexpr int32_t kNoDataFound = 1403;
inline constexpr int32_t kNullIntoNotNull = 1400;
inline constexpr int32_t kColumnTruncated = 1406;
inline constexpr int32_t kCheckViolated = 2290;
inline constexpr int32_t kParentKeyNotFound = 2291;
inline constexpr int32_t kUnknownAlias = 12154;
inline constexpr int32_t kCallbackFailed = 24343;
inline constexpr int32_t kTruncatedFetch = 24345;

const ClientProfile& OciProfile();

// Records the call layer itself leaves, outside the core's table.
extern const ClientCode kNoDataRecord;         // ORA-01403
extern const ClientCode kBadArgument;          // "%s": the argument
extern const ClientCode kNotAttached;          // a call that needs an attached server
extern const ClientCode kNoSession;            // a call that needs a begun session
extern const ClientCode kInvalidSqlStatement;  // ORA-00900 "%s": the first word
extern const ClientCode kUnknownCharsetName;   // "%s": the name
extern const ClientCode kBadImage;             // ORA-01483 "%s": the image a bind holds
// A stored value a define's image cannot hold ("%s": the value): a
// number past NUMBER's range, a text that is no number, or no date, time
// or interval of the define's type.
extern const ClientCode kNumberOutOfRange;     // ORA-01426
extern const ClientCode kNotANumber;           // ORA-01722
extern const ClientCode kNotADatetime;         // ORA-01861
extern const ClientCode kBadTimeZone;          // "%s": the text

}  // namespace nds::standin::oci

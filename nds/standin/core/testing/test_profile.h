// A client profile for the core's own tests only: the code tables of a
// small make-believe client that shows each rule the core serves (a
// mapping table, a failure that leaves three records, an informational
// record at login and at every switch, a catalogue of TEMP tables and a
// catalogue function). No stand-in ships it.
#pragma once

#include "nds/standin/core/client_profile.h"

namespace nds::standin::testing {

// The directory variable the test profile reads.
inline constexpr const char* kTestDirectoryVariable = "KYO_STANDIN_TEST_DIRECTORY";

// The test client's native codes.
enum TestCode : int32_t {
  kCannotResolve = -908,
  kLoginFailed = -951,
  kBusy = -1802,
  kCommunicationFailure = -25582,
  kSwitchInTransaction = -535,
  kBadArgument = -1820,
  kNameInUse = -1803,
  kUnknownConnection = -1804,
  kUnmapped = -999,
  kDuplicate = -268,
  kDuplicateIsam = -100,
  kDuplicateIndex = -239,
  kCheck = -530,
  kNotNull = -391,
  kForeignKey = -691,
  kLockTimeout = -244,
  kSyntax = -201,
  kNoTable = -206,
  kNoColumn = -217,
  kTooBig = -1279,
  kInterrupted = -213,
  kIo = -271,
  kDatabaseNotice = 5701,
  kBadText = -202,
  kStatementNameInUse = -1810,
  kUnboundMarker = -254,
  kConversion = -1213,
  kTruncated = 1,
  kNoResult = -400,
  kUnknownCharset = -23101,
  kNoLog = -256,
  kNoTransaction = -255,
  kRolledBack = -458,
  kUnknownCursor = -259,
  kNoCurrentRow = -266,
  kReadOnlyCursor = -260,
  kNotOneTable = -262,
  kWithoutRowid = -263,
  kFetchAfterEnd = -1002,
  kInvalidLocator = -22275,
  kPieceFailed = -1819,
  kValueTooLong = -1262,
  kNumericOverflow = -1226,
  kBadValueText = -1218,
  kValueOutOfRange = -1263,
};

const ClientProfile& TestProfile();

}  // namespace nds::standin::testing

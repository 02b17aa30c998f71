// The texts of one connect: the decoded connect string, user and password,
// the connection string sent to the driver manager and the completed one
// it fills in (which echoes the password). All of it is wiped when the
// object goes, on every path out of the connect.
#pragma once

#include <sql.h>

#include <cstddef>
#include <string_view>

namespace nds::sqlserver {

struct ConnectTexts {
  static constexpr std::size_t kCStrCapacity = 33;  // at most 32 characters
  static constexpr std::size_t kUidCapacity = 31;   // at most 30
  static constexpr std::size_t kPwdCapacity = 31;
  static constexpr std::size_t kSentCapacity = 260;
  static constexpr std::size_t kCompletedCapacity = 256;

  ConnectTexts() = default;
  ~ConnectTexts();
  ConnectTexts(const ConnectTexts&) = delete;
  ConnectTexts& operator=(const ConnectTexts&) = delete;

  // The connect string, then ";UID=", the user, ";PWD=", the password and
  // ";". A user or password that starts or ends with a blank is braced, so
  // the driver keeps the blank; other values go in as written. False, and
  // nothing built, when the user or password is not Sendable or the string
  // would not fit (it always does within the capacities above).
  bool BuildSent();

  char cstr[kCStrCapacity] = {};
  char uid[kUidCapacity] = {};
  char pwd[kPwdCapacity] = {};
  char sent[kSentCapacity] = {};
  SQLCHAR completed[kCompletedCapacity] = {};
};

// False when `value` holds ';', '{' or '}'. Braces cannot keep such a user
// or password one value for every driver (SQLite's splits at a ';' inside
// them), so a connect refuses it rather than let it add attributes.
bool Sendable(std::string_view value);

// True when `value` must be braced to keep its outer blanks.
bool NeedsBraces(std::string_view value);

}  // namespace nds::sqlserver

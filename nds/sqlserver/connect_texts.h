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
  // ";". A user or password that could end its value early or add an
  // attribute (it holds ';', '{' or '}', or starts or ends with a blank) is
  // braced, each '}' doubled; other values go in as written. False when it
  // would not fit (it always does within the capacities above).
  bool BuildSent();

  char cstr[kCStrCapacity] = {};
  char uid[kUidCapacity] = {};
  char pwd[kPwdCapacity] = {};
  char sent[kSentCapacity] = {};
  SQLCHAR completed[kCompletedCapacity] = {};
};

// True when `value` must be braced to stay one value.
bool NeedsBraces(std::string_view value);

}  // namespace nds::sqlserver

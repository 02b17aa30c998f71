// The texts of one connect: the decoded connect string ("server" or
// "server@database", at most 32 bytes), user and password (at most 30
// each), each with room for its terminator. User and password are wiped
// as soon as the login has answered, everything when the object goes, on
// every path out of the connect.
#pragma once

#include <string.h>

namespace nds::sybase {

struct ConnectTexts {
  char cstr[33] = {};
  char uid[31] = {};
  char pwd[31] = {};

  ConnectTexts() = default;
  ConnectTexts(const ConnectTexts&) = delete;
  ConnectTexts& operator=(const ConnectTexts&) = delete;
  ~ConnectTexts() {
    explicit_bzero(cstr, sizeof cstr);
    WipeLogin();
  }
  void WipeLogin() {
    explicit_bzero(uid, sizeof uid);
    explicit_bzero(pwd, sizeof pwd);
  }
};

}  // namespace nds::sybase

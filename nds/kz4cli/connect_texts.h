// The texts of one connect in the buffers the client is given: the
// connect string (the database alias), user and password, decoded from
// Base64 (or copied when plain) into 9, 31 and 31 bytes, and converted
// into the session's character set, when it is not UTF-8, into 36, 124
// and 124 bytes. Lengths travel with the texts; the client reads no NUL.
//
// Every buffer is bounded: a text longer than 8, 30 or 30 bytes, plain or
// decoded, is refused, and so is a conversion that does not fit; nothing
// is cut. All buffers are wiped with explicit_bzero when the texts go, on
// every path, and the conversion request's work areas after each
// conversion.
#pragma once

#include <sql.h>

#include <cstdint>
#include <span>

#include "nds/framework/nds_layouts.h"

namespace nds::kz4cli {

// A text as the client is given it.
struct ClientText {
  SQLCHAR* bytes;
  SQLSMALLINT length;
};

class ConnectTexts {
 public:
  ConnectTexts() = default;
  ~ConnectTexts();
  ConnectTexts(const ConnectTexts&) = delete;
  ConnectTexts& operator=(const ConnectTexts&) = delete;

  // Decodes or copies the session's texts (user and password stay empty
  // under NDS_SES_NOUSER). Null, or the item of the text refused with 17.
  const char* Take(NDS_SES_DSC* ses);
  // The texts in the session's character set; 0 or 30 with the services
  // failure and the text's item ("LclDsn", "LclUid", "LclPwd").
  int32_t Convert(NDS_SES_DSC* ses, NDS_FEEDBACK* fb);

  // The texts to send: converted where Convert converted them.
  ClientText alias() { return Pick(cstr_, cstrLength_, cstrLocal_, cstrLocalLength_); }
  ClientText user() { return Pick(user_, userLength_, userLocal_, userLocalLength_); }
  ClientText password() {
    return Pick(password_, passwordLength_, passwordLocal_, passwordLocalLength_);
  }

 private:
  ClientText Pick(char* text, int32_t length, char* local, int32_t localLength) const {
    return converted_ ? ClientText{reinterpret_cast<SQLCHAR*>(local),
                                   static_cast<SQLSMALLINT>(localLength)}
                      : ClientText{reinterpret_cast<SQLCHAR*>(text),
                                   static_cast<SQLSMALLINT>(length)};
  }

  bool converted_ = false;
  char cstr_[9] = {};
  char user_[31] = {};
  char password_[31] = {};
  int32_t cstrLength_ = 0;
  int32_t userLength_ = 0;
  int32_t passwordLength_ = 0;
  char cstrLocal_[36] = {};
  char userLocal_[124] = {};
  char passwordLocal_[124] = {};
  int32_t cstrLocalLength_ = 0;
  int32_t userLocalLength_ = 0;
  int32_t passwordLocalLength_ = 0;
};

}  // namespace nds::kz4cli

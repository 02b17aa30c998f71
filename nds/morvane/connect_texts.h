// The texts of a connect in the buffers the client is given: the connect
// string, user and password, decoded from Base64 (or copied when plain),
// split into database and server, and converted into the session's
// character set when it is not UTF-8.
//
// Every buffer is bounded: a connect string over 48 bytes, a user over 128
// or a password over 18, plain or decoded, is refused, and so is a
// database or server name over 18 bytes; nothing is cut. All buffers are
// wiped with explicit_bzero when the texts go, and the conversion
// request's work areas after each conversion.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

namespace nds::morvane {

class ConnectTexts {
 public:
  ConnectTexts() = default;
  ~ConnectTexts();
  ConnectTexts(const ConnectTexts&) = delete;
  ConnectTexts& operator=(const ConnectTexts&) = delete;

  // Decodes or copies the session's texts (user and password stay empty
  // under NDS_SES_NOUSER). Null, or the item of the text refused with 17.
  const char* Take(NDS_SES_DSC* ses);
  // The database and server names and the master target; 0, 202 "Missing
  // @ DLM" or 17 "CStr", stored in the feedback record.
  int32_t Split(NDS_FEEDBACK* fb);
  // The texts in the session's character set; 0 or 30 with the services
  // failure and the text's item.
  int32_t Convert(NDS_SES_DSC* ses, NDS_FEEDBACK* fb);

  // The texts to send: converted where Convert converted them.
  const char* target() const { return converted_ ? cstrLocal_ : cstr_; }
  const char* masterTarget() const { return converted_ ? masterLocal_ : master_; }
  const char* user() const { return converted_ && !noUser_ ? userLocal_ : user_; }
  const char* password() const { return converted_ && !noUser_ ? passwordLocal_ : password_; }
  const char* database() const { return database_; }
  const char* server() const { return server_; }

 private:
  bool noUser_ = false;
  bool converted_ = false;
  char cstr_[49] = {};
  char user_[129] = {};
  char password_[19] = {};
  char database_[19] = {};
  char server_[19] = {};
  char master_[49] = {};
  char cstrLocal_[196] = {};
  char masterLocal_[196] = {};
  char userLocal_[516] = {};
  char passwordLocal_[76] = {};
};

}  // namespace nds::morvane

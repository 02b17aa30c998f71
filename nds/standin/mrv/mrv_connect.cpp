// Set-up, settings, user information and the process's named connections.
#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>

#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/mrv/mrv_client.h"
#include "nds/standin/mrv/mrv_profile.h"
#include "nds/standin/mrv/mrvc.h"

#define MRVC_EXPORT extern "C" __attribute__((visibility("default")))

// The user and password of a connect, in the client's own buffers that
// are wiped when freed.
struct mrvc_userinfo {
  nds::standin::SecretText user;
  nds::standin::SecretText password;
};

namespace nds::standin::mrv {
namespace {

// Longest names the client takes.
constexpr std::size_t kLargestTarget = 256;
constexpr std::size_t kLargestConnectionName = 128;

std::string_view Bounded(const char* text, std::size_t largest, bool& fits) {
  if (text == nullptr) {
    fits = false;
    return {};
  }
  const std::size_t length = strnlen(text, largest + 1);
  fits = length <= largest;
  return {text, fits ? length : 0};
}

int16_t client_setting = 0;

}  // namespace
}  // namespace nds::standin::mrv

using namespace nds::standin;
using namespace nds::standin::mrv;

MRVC_EXPORT int16_t* Mrvc_ClientSettingAddr(void) { return &client_setting; }

MRVC_EXPORT int32_t Mrvc_PutEnv(const char* setting) {
  try {
    if (setting == nullptr) return -1;
    const std::string_view text(setting, strnlen(setting, 4096));
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) return -1;
    PutSetting(text.substr(0, equals), text.substr(equals + 1));
    return 0;
  } catch (...) {
    return -1;
  }
}

MRVC_EXPORT mrvc_userinfo* Mrvc_UserInfoAlloc(const char* user, const char* password) {
  try {
    bool user_fits = false, password_fits = false;
    const std::string_view u = Bounded(user != nullptr ? user : "", 512, user_fits);
    const std::string_view p = Bounded(password != nullptr ? password : "", 512, password_fits);
    if (!user_fits || !password_fits) return nullptr;
    auto* info = new (std::nothrow) mrvc_userinfo;
    if (info == nullptr) return nullptr;
    info->user = SecretText(u);
    info->password = SecretText(p);
    return info;
  } catch (...) {
    return nullptr;
  }
}

MRVC_EXPORT void Mrvc_UserInfoFree(mrvc_userinfo** info) {
  if (info == nullptr) return;
  delete *info;  // SecretText wipes its bytes
  *info = nullptr;
}

MRVC_EXPORT void Mrvc_Connect(int32_t version, int32_t reserved, const char* target,
                              const char* name, mrvc_userinfo* info, int32_t with_user) {
  RunCall("CONNECT", [&](DiagList& out, CallNotes& notes) {
    const ClientProfile& profile = MrvProfile();
    bool target_fits = false, name_fits = false;
    const std::string_view t = Bounded(target, kLargestTarget, target_fits);
    const std::string_view n = Bounded(name, kLargestConnectionName, name_fits);
    const char* bad = version != MRVC_VERSION      ? "version"
                      : reserved != 0              ? "reserved"
                      : !target_fits               ? "target"
                      : t.find('@') == t.npos      ? "target"
                      : !name_fits || n.empty()    ? "connection name"
                      : (with_user != 0 && with_user != 1) ? "user flag"
                      : (with_user == 1 && info == nullptr) ? "user information"
                                                            : nullptr;
    if (bad != nullptr) {
      out.Add(MakeRecord(profile.bad_argument, bad));
      return Outcome::kFailure;
    }
    const std::string client_locale = Setting("CLIENT_LOCALE", "en_US.819");
    const std::string charset = CharsetOfLocale(client_locale);
    TextConverter probe;
    if (charset.empty() || !probe.Open(charset)) {
      out.Add(MakeRecord(profile.unknown_charset, client_locale));
      return Outcome::kFailure;
    }
    // Without DB_LOCALE the client takes the database's locale for its own.
    std::string database_locale = Setting("DB_LOCALE", "");
    if (database_locale.empty()) database_locale = client_locale;
    const std::string database_charset = CharsetOfLocale(database_locale);
    if (database_charset.empty() || !probe.Open(database_charset)) {
      out.Add(MakeRecord(profile.unknown_charset, database_locale));
      return Outcome::kFailure;
    }
    const std::string_view user = with_user == 1 ? info->user.view() : std::string_view();
    const std::string_view password = with_user == 1 ? info->password.view() : std::string_view();
    const ConnectRequest request{t, user, password, user.empty() && password.empty()};
    const Outcome outcome = Connections().Connect(n, request, out);
    if (outcome == Outcome::kFailure) return outcome;
    const std::shared_ptr<Connection> connection = Connections().Find(n);
    if (connection == nullptr) return outcome;  // disconnected by another thread meanwhile
    ConnectionCall call(*connection, out);
    if (!call.entered()) return Outcome::kFailure;
    connection->set_double_quote_rule(DelimidentRule());
    // "..." is a string only where DELIMIDENT says so, never SQLite's
    // fallback for a name it does not find.
    sqlite3_db_config(connection->db(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(connection->db(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    SetConnectionCharsets(connection.get(), charset, database_charset);
    const LogMode mode = connection->database().log_mode;
    notes.logged = mode != LogMode::kNone;
    notes.ansi = mode == LogMode::kAnsi;
    return outcome;
  });
}

MRVC_EXPORT void Mrvc_Disconnect(int32_t scope, const char* name, int32_t reserved1,
                                 int32_t reserved2) {
  RunCall("DISCONN", [&](DiagList& out, CallNotes&) {
    const ClientProfile& profile = MrvProfile();
    if (reserved1 != 0 || reserved2 != 0) {
      out.Add(MakeRecord(profile.bad_argument, "reserved"));
      return Outcome::kFailure;
    }
    if (scope == MRVC_DISCONNECT_ALL) {
      for (const std::string& each : Connections().Names()) {
        if (const auto connection = Connections().Find(each)) ForgetConnection(connection.get());
      }
      return Connections().DisconnectAll(out);
    }
    bool fits = false;
    const std::string_view n = Bounded(name, kLargestConnectionName, fits);
    if (scope != MRVC_DISCONNECT_ONE || !fits || n.empty()) {
      out.Add(MakeRecord(profile.bad_argument, scope != MRVC_DISCONNECT_ONE ? "scope" : "name"));
      return Outcome::kFailure;
    }
    const std::shared_ptr<Connection> connection = Connections().Find(n);
    const Outcome outcome = Connections().Disconnect(n, out);
    if (outcome != Outcome::kFailure && connection != nullptr) ForgetConnection(connection.get());
    return outcome;
  });
}

MRVC_EXPORT void Mrvc_SetConnection(int32_t scope, const char* name, int32_t request) {
  RunCall("SETCONN", [&](DiagList& out, CallNotes&) {
    bool fits = false;
    const std::string_view n = Bounded(name, kLargestConnectionName, fits);
    if (scope != 0 || !fits || n.empty() ||
        (request != MRVC_MAKE_CURRENT && request != MRVC_MAKE_DORMANT)) {
      out.Add(MakeRecord(MrvProfile().bad_argument, scope != 0 ? "scope" : !fits || n.empty()
                                                                            ? "name"
                                                                            : "request"));
      return Outcome::kFailure;
    }
    return request == MRVC_MAKE_CURRENT ? Connections().MakeCurrent(n, out)
                                        : Connections().MakeDormant(n, out);
  });
}

MRVC_EXPORT const char* Mrvc_CurrentConnName(void) {
  try {
    ThreadAnswer& answer = ThisThread();
    answer.current_name = Connections().CurrentName();
    return answer.current_name.empty() ? nullptr : answer.current_name.c_str();
  } catch (...) {
    return nullptr;
  }
}

MRVC_EXPORT int32_t Mrvc_SetOption(int32_t version, int32_t reserved, int32_t option) {
  RunCall("SETOPT", [&](DiagList& out, CallNotes&) {
    if (version != MRVC_VERSION || reserved != 0 || option != MRVC_OPTION_APPLY_SETTINGS) {
      out.Add(MakeRecord(MrvProfile().bad_argument, version != MRVC_VERSION ? "version"
                                                    : reserved != 0         ? "reserved"
                                                                            : "option"));
      return Outcome::kFailure;
    }
    const std::shared_ptr<Connection> connection = CurrentOrRecord(out);
    if (connection == nullptr) return Outcome::kFailure;
    ConnectionCall call(*connection, out);
    if (!call.entered()) return Outcome::kFailure;
    connection->set_double_quote_rule(DelimidentRule());
    return Outcome::kSuccess;
  });
  return ThisThread().sqlca.sqlcode;
}

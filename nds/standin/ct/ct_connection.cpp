// Connections: their properties, capability, options, the login, close and
// drop, and the test's way to break one.
#include <string.h>

#include <algorithm>
#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/core/directory.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/ct/ct_call.h"

namespace nds::standin::ct {
namespace {

constexpr std::size_t kLargestServerText = 255;  // "server" or "server@database"
constexpr std::size_t kLargestLogin = 255;       // user and password, bytes

CS_RETCODE SetText(std::string_view& result, CS_VOID* buffer, CS_INT buflen, const char* property,
                   DiagList& out) {
  const auto text = TextArgument(CtProfile(), static_cast<const char*>(buffer), buflen,
                                 kLargestLogin, property, out);
  if (!text) return CS_FAIL;
  result = *text;
  return CS_SUCCEED;
}

CS_RETCODE BoolProperty(CS_BOOL& value, CS_INT action, CS_VOID* buffer, CS_INT buflen,
                        CS_INT* outlen, const char* property, DiagList& out) {
  if (action == CS_GET) return CopyOut(&value, sizeof value, buffer, buflen, outlen, property, out);
  CS_BOOL given = CS_FALSE;
  if (action != CS_SET || buffer == nullptr) {
    out.Add(MakeRecord(kBadArgument, property));
    return CS_FAIL;
  }
  memcpy(&given, buffer, sizeof given);
  if (given != CS_TRUE && given != CS_FALSE) {
    out.Add(MakeRecord(kBadArgument, property));
    return CS_FAIL;
  }
  value = given;
  return CS_SUCCEED;
}

CS_RETCODE ConnectionProperty(CtConnection& connection, CS_INT action, CS_INT property,
                              CS_VOID* buffer, CS_INT buflen, CS_INT* outlen, DiagList& out) {
  std::lock_guard lock(connection.properties_mutex());
  switch (property) {
    case CS_USERDATA: {
      UserData& data = connection.user_data;
      if (action == CS_GET) {
        return CopyOut(data.bytes.data(), data.size, buffer, buflen, outlen, "CS_USERDATA", out);
      }
      if (action != CS_SET || buflen < 0 || static_cast<std::size_t>(buflen) > kLargestUserData ||
          (buffer == nullptr && buflen > 0)) {
        out.Add(MakeRecord(kBadArgument, "CS_USERDATA"));
        return CS_FAIL;
      }
      if (buflen > 0) memcpy(data.bytes.data(), buffer, static_cast<std::size_t>(buflen));
      data.size = static_cast<std::size_t>(buflen);
      return CS_SUCCEED;
    }
    case CS_USERNAME:
    case CS_PASSWORD: {
      const bool user = property == CS_USERNAME;
      const char* name = user ? "CS_USERNAME" : "CS_PASSWORD";
      if (action == CS_GET) {
        return CopyTextOut(user ? std::string_view(connection.user_name)
                                : connection.password.view(),
                           buffer, buflen, outlen, name, out);
      }
      if (action != CS_SET) break;
      if (connection.is_open()) {
        out.Add(MakeRecord(kAlreadyConnected));
        return CS_FAIL;
      }
      std::string_view text;
      if (SetText(text, buffer, buflen, name, out) != CS_SUCCEED) return CS_FAIL;
      if (user) {
        connection.user_name.assign(text);
      } else {
        connection.password = SecretText(text);
      }
      return CS_SUCCEED;
    }
    case CS_ANSI_BINDS:
      return BoolProperty(connection.ansi_binds, action, buffer, buflen, outlen, "CS_ANSI_BINDS",
                          out);
    default:
      out.Add(MakeRecord(kUnsupported, std::to_string(property)));
      return CS_FAIL;
  }
  out.Add(MakeRecord(kBadArgument, "the action"));
  return CS_FAIL;
}

// Puts an option's value into effect on the connection.
CS_RETCODE ApplyOption(CtConnection& connection, std::size_t index, CS_INT value, DiagList& out) {
  const bool on = value == CS_TRUE;
  if (kOptionNumbers[index] != CS_OPT_TEXTSIZE && value != CS_TRUE && value != CS_FALSE) {
    out.Add(MakeRecord(kBadArgument, std::to_string(kOptionNumbers[index])));
    return CS_FAIL;
  }
  switch (kOptionNumbers[index]) {
    case CS_OPT_TEXTSIZE:
      if (value < 0) {
        out.Add(MakeRecord(kBadArgument, "CS_OPT_TEXTSIZE"));
        return CS_FAIL;
      }
      break;
    case CS_OPT_CHAINXACTS:
      // The server refuses to change the mode inside a transaction.
      if (connection.InTransaction()) {
        out.Add(MakeRecord(connection.profile().switch_in_transaction, "SET CHAINED"));
        return CS_FAIL;
      }
      connection.set_autocommit(!on);
      break;
    case CS_OPT_QUOTED_IDENT:
      connection.set_double_quote_rule(on ? DoubleQuoteRule::kIdentifier
                                          : DoubleQuoteRule::kString);
      break;
    case CS_OPT_STR_RTRUNC:
      connection.set_cut_long_values(!on);
      break;
    default:
      break;
  }
  connection.options[index] = value;
  return CS_SUCCEED;
}

}  // namespace
}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_con_alloc(CS_CONTEXT* context_handle, CS_CONNECTION** connection) {
  return Guarded([&]() -> CS_RETCODE {
    const auto context = FindContext(context_handle);
    if (context == nullptr || connection == nullptr) return CS_FAIL;
    *connection = nullptr;
    Callbacks callbacks;
    {
      std::lock_guard lock(context->mutex());
      if (!context->initialised) return CS_FAIL;
      callbacks = context->callbacks;
    }
    auto made = std::make_shared<CtConnection>(context, callbacks);
    CtConnection* raw = made.get();
    void* address = HandleRegistry::Process().Add(std::move(made), context_handle);
    if (address == nullptr) return CS_FAIL;
    raw->set_address(static_cast<CS_CONNECTION*>(address));
    std::lock_guard lock(context->mutex());
    context->connections.push_back(address);
    *connection = static_cast<CS_CONNECTION*>(address);
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_con_props(CS_CONNECTION* handle, CS_INT action, CS_INT property,
                            CS_VOID* buffer, CS_INT buflen, CS_INT* outlen) {
  // No busy mark: a message callback reads the user data while the
  // failing call holds the connection.
  return OnConnection(
      handle,
      [&](CtConnection& connection, DiagList& out) {
        return ConnectionProperty(connection, action, property, buffer, buflen, outlen, out);
      },
      {.enter = false, .allow_given_up = action == CS_GET});
}

CTS_EXPORT cts_ct_capability(CS_CONNECTION* handle, CS_INT action, CS_INT type,
                             CS_INT capability, CS_VOID* value) {
  return OnConnection(
      handle,
      [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
        if (type != CS_CAP_RESPONSE || capability != CS_RES_NOEED) {
          out.Add(MakeRecord(kUnsupported, std::to_string(capability)));
          return CS_FAIL;
        }
        std::lock_guard lock(connection.properties_mutex());
        return BoolProperty(connection.no_eed, action, value, sizeof(CS_BOOL), nullptr,
                            "CS_RES_NOEED", out);
      },
      {.enter = false});
}

CTS_EXPORT cts_ct_connect(CS_CONNECTION* handle, CS_CHAR* server, CS_INT length) {
  return OnConnection(handle, [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
    if (connection.is_open()) {
      out.Add(MakeRecord(kAlreadyConnected));
      return CS_FAIL;
    }
    const auto target = TextArgument(connection.profile(), server, length, kLargestServerText,
                                     "the server name", out);
    if (!target) return CS_FAIL;
    // The password goes with the login: the connection keeps no copy.
    std::string user;
    SecretText password;
    {
      std::lock_guard lock(connection.properties_mutex());
      user = connection.user_name;
      password = std::move(connection.password);
      connection.password = SecretText();
    }
    const std::string_view server_name = target->substr(0, target->find('@'));
    connection.server_name.assign(server_name);
    {
      // As the client's directory layer answers, before any server could.
      const DirectoryRead read = ReadDirectory(connection.profile().directory_variable);
      if (!read.directory) {
        out.Add(MakeRecord(kNoDirectory, read.bad_line != 0
                                             ? "line " + std::to_string(read.bad_line) + ": " +
                                                   read.problem
                                             : read.problem));
        return CS_FAIL;
      }
      if (!read.directory->HasServer(server_name)) {
        out.Add(MakeRecord(kServerNotFound, server_name));
        return CS_FAIL;
      }
    }
    // Without user and password the operating-system user logs in, where
    // the directory lets it.
    const bool external = user.empty() && password.empty();
    return AnswerOf(connection.Open({*target, user, password.view(), external}, out));
  });
}

CTS_EXPORT cts_ct_close(CS_CONNECTION* handle, CS_INT option) {
  return OnConnection(
      handle,
      [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
        if (option != CS_UNUSED) {
          out.Add(MakeRecord(kBadArgument, "the option"));
          return CS_FAIL;
        }
        // A broken connection has lost its file already; closing it is
        // what its user can still do.
        if (!connection.is_open() && !connection.is_broken()) {
          out.Add(MakeRecord(kNotConnected));
          return CS_FAIL;
        }
        const bool dead = connection.given_up || connection.is_broken();
        if (connection.pending.load() != nullptr && !dead) {
          out.Add(MakeRecord(kOutOfOrder, "results are pending"));
          return CS_FAIL;
        }
        connection.pending = nullptr;
        connection.dynamics.clear();
        connection.Close();
        return CS_SUCCEED;
      },
      {.allow_given_up = true, .allow_broken = true});
}

CTS_EXPORT cts_ct_con_drop(CS_CONNECTION* handle) {
  return OnConnection(
      handle,
      [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
        if (connection.is_open()) {
          out.Add(MakeRecord(kOutOfOrder, "the connection is open"));
          return CS_FAIL;
        }
        {
          std::lock_guard lock(connection.properties_mutex());
          connection.password = SecretText();
        }
        CtContext& context = connection.context();
        {
          std::lock_guard lock(context.mutex());
          std::erase(context.connections, static_cast<const void*>(handle));
        }
        return HandleRegistry::Process().Free(handle, kConnectionHandle) ? CS_SUCCEED : CS_FAIL;
      },
      {.enter = false, .allow_given_up = true});
}

CTS_EXPORT cts_ct_options(CS_CONNECTION* handle, CS_INT action, CS_INT option, CS_VOID* param,
                          CS_INT paramlen, CS_INT* outlen) {
  return OnConnection(handle, [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
    const auto* found = std::find(kOptionNumbers.begin(), kOptionNumbers.end(), option);
    if (found == kOptionNumbers.end()) {
      out.Add(MakeRecord(kUnsupported, std::to_string(option)));
      return CS_FAIL;
    }
    const auto index = static_cast<std::size_t>(found - kOptionNumbers.begin());
    if (param == nullptr || (paramlen != CS_UNUSED && paramlen < CS_INT{sizeof(CS_INT)})) {
      out.Add(MakeRecord(kBadArgument, "the option's value"));
      return CS_FAIL;
    }
    if (action == CS_GET) {
      return CopyOut(&connection.options[index], sizeof(CS_INT), param, sizeof(CS_INT), outlen,
                     "the option's value", out);
    }
    if (action != CS_SET) {
      out.Add(MakeRecord(kBadArgument, "the action"));
      return CS_FAIL;
    }
    CS_INT value = 0;
    memcpy(&value, param, sizeof value);
    return ApplyOption(connection, index, value, out);
  });
}

CTS_EXPORT cts_test_break_connection(CS_CONNECTION* handle) {
  return Guarded([&]() -> CS_RETCODE {
    const auto connection = FindConnection(handle);
    return connection != nullptr && connection->BreakForTesting() ? CS_SUCCEED : CS_FAIL;
  });
}

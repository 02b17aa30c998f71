#include "nds/standin/ct/ct_messages.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "nds/standin/ct/ct_profile.h"

namespace nds::standin::ct {
namespace {

// Copies `text` into `buffer`, cut to leave room for the NUL; the length
// copied.
template <std::size_t N>
CS_INT CopyText(std::string_view text, CS_CHAR (&buffer)[N]) {
  const std::size_t n = std::min(text.size(), N - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<CS_INT>(n);
}

CS_INT CopySqlstate(const char (&sqlstate)[6], CS_BYTE (&buffer)[CS_SQLSTATE_SIZE]) {
  const std::size_t n = strnlen(sqlstate, 5);
  memcpy(buffer, sqlstate, n);
  buffer[n] = '\0';
  return static_cast<CS_INT>(n);
}

}  // namespace

void FillClientMessage(const DiagRecord& record, CS_CLIENTMSG& message) {
  memset(&message, 0, sizeof message);
  message.msgnumber = record.native;
  message.severity = CS_SEVERITY(record.native);
  message.msgstringlen = CopyText(record.message, message.msgstring);
  // What the operating system said, where a failure came from it: a
  // broken connection is a reset one.
  if (record.native == CtProfile().communication_failure.native) {
    message.osnumber = ECONNRESET;
    char text[128];
    message.osstringlen = CopyText(strerror_r(ECONNRESET, text, sizeof text), message.osstring);
  }
  message.sqlstatelen = CopySqlstate(record.sqlstate, message.sqlstate);
}

void FillServerMessage(const DiagRecord& record, std::string_view server, CS_SERVERMSG& message) {
  memset(&message, 0, sizeof message);
  message.msgnumber = record.native;
  message.severity = record.state;
  message.state = 1;
  message.line = record.line > 0 ? record.line : 1;
  message.textlen = CopyText(record.message, message.text);
  message.svrnlen = CopyText(record.server.empty() ? server : record.server, message.svrname);
  message.proclen = CopyText(record.procedure, message.proc);
  message.sqlstatelen = CopySqlstate(record.sqlstate, message.sqlstate);
}

void DeliverToConnection(CtConnection& connection, std::span<const DiagRecord> records) {
  if (records.empty()) return;
  Callbacks callbacks;
  {
    std::lock_guard lock(connection.properties_mutex());
    callbacks = connection.callbacks;
  }
  // A handle's address is the one the registry gave out.
  CS_CONTEXT* context =
      reinterpret_cast<CS_CONTEXT*>(static_cast<Handle*>(&connection.context()));
  const std::string server =
      connection.is_open() ? connection.database().server : connection.server_name;
  // Records are large; one of each per delivery, off the stack.
  auto client = std::make_unique<CS_CLIENTMSG>();
  auto server_message = std::make_unique<CS_SERVERMSG>();
  for (const DiagRecord& record : records) {
    if (IsClientMessage(record.native)) {
      if (callbacks.client == nullptr) continue;
      FillClientMessage(record, *client);
      if (callbacks.client(context, connection.address(), client.get()) != CS_SUCCEED) {
        connection.given_up = true;
      }
    } else if (callbacks.server != nullptr) {
      FillServerMessage(record, server, *server_message);
      callbacks.server(context, connection.address(), server_message.get());
    }
  }
}

void DeliverToContext(CtContext& context, CS_CONTEXT* address,
                      std::span<const DiagRecord> records) {
  CS_CLIENTMSG_FUNC callback = nullptr;
  {
    std::lock_guard lock(context.mutex());
    callback = context.callbacks.client;
  }
  if (callback == nullptr) return;
  auto client = std::make_unique<CS_CLIENTMSG>();
  for (const DiagRecord& record : records) {
    if (!IsClientMessage(record.native)) continue;
    FillClientMessage(record, *client);
    callback(address, nullptr, client.get());
  }
}

}  // namespace nds::standin::ct

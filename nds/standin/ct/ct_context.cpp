// Contexts, locales, the client's configuration and its callbacks.
#include <string.h>

#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/core/directory.h"
#include "nds/standin/ct/ct_call.h"

namespace nds::standin::ct {

CS_RETCODE CopyOut(const void* bytes, std::size_t size, CS_VOID* buffer, CS_INT buflen,
                   CS_INT* outlen, const char* property, DiagList& out) {
  if (outlen != nullptr) *outlen = static_cast<CS_INT>(size);
  if (buffer == nullptr || buflen < 0 || static_cast<std::size_t>(buflen) < size) {
    out.Add(MakeRecord(kBufferTooSmall, property));
    return CS_FAIL;
  }
  if (size > 0) memcpy(buffer, bytes, size);
  return CS_SUCCEED;
}

// Copies a text with its NUL: the NUL must fit too.
CS_RETCODE CopyTextOut(std::string_view text, CS_VOID* buffer, CS_INT buflen, CS_INT* outlen,
                       const char* property, DiagList& out) {
  if (outlen != nullptr) *outlen = static_cast<CS_INT>(text.size());
  if (buffer == nullptr || buflen < 0 || static_cast<std::size_t>(buflen) <= text.size()) {
    out.Add(MakeRecord(kBufferTooSmall, property));
    return CS_FAIL;
  }
  if (!text.empty()) memcpy(buffer, text.data(), text.size());
  static_cast<char*>(buffer)[text.size()] = '\0';
  return CS_SUCCEED;
}

namespace {

// The body of a context call, its client messages delivered to the
// context's callback.
template <class Body>
CS_RETCODE OnContext(CS_CONTEXT* handle, Body body) noexcept {
  return Guarded([&]() -> CS_RETCODE {
    const auto context = FindContext(handle);
    if (context == nullptr) return CS_FAIL;
    DiagList out;
    const CS_RETCODE rc = body(*context, out);
    DeliverToContext(*context, handle, out.records());
    return rc;
  });
}

}  // namespace
}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_cs_ctx_alloc(CS_INT version, CS_CONTEXT** context) {
  return Guarded([&]() -> CS_RETCODE {
    if (context == nullptr) return CS_FAIL;
    *context = nullptr;
    if (version != CS_VERSION_150) return CS_FAIL;
    *context = static_cast<CS_CONTEXT*>(
        HandleRegistry::Process().Add(std::make_shared<CtContext>(version), nullptr));
    return *context != nullptr ? CS_SUCCEED : CS_FAIL;
  });
}

CTS_EXPORT cts_cs_config(CS_CONTEXT* handle, CS_INT action, CS_INT property, CS_VOID* buffer,
                         CS_INT buflen, CS_INT* outlen) {
  return OnContext(handle, [&](CtContext& context, DiagList& out) -> CS_RETCODE {
    if (property != CS_USERDATA) {
      out.Add(MakeRecord(kUnsupported, std::to_string(property)));
      return CS_FAIL;
    }
    std::lock_guard lock(context.mutex());
    UserData& data = context.user_data;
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
  });
}

CTS_EXPORT cts_ct_init(CS_CONTEXT* handle, CS_INT version) {
  return OnContext(handle, [&](CtContext& context, DiagList& out) -> CS_RETCODE {
    if (version != context.version()) {
      out.Add(MakeRecord(kBadArgument, "the version"));
      return CS_FAIL;
    }
    std::lock_guard lock(context.mutex());
    context.initialised = true;
    return CS_SUCCEED;
  });
}

// Without CS_FORCE_EXIT a context with connections is refused; with it,
// every connection closes (an open transaction rolls back) and goes.
CTS_EXPORT cts_ct_exit(CS_CONTEXT* handle, CS_INT option) {
  return OnContext(handle, [&](CtContext& context, DiagList& out) -> CS_RETCODE {
    if (option != CS_UNUSED && option != CS_FORCE_EXIT) {
      out.Add(MakeRecord(kBadArgument, "the option"));
      return CS_FAIL;
    }
    HandleRegistry& registry = HandleRegistry::Process();
    std::vector<const void*> connections;
    {
      std::lock_guard lock(context.mutex());
      connections = context.connections;
    }
    if (!connections.empty() && option != CS_FORCE_EXIT) {
      out.Add(MakeRecord(kOutOfOrder, "the context still holds connections"));
      return CS_FAIL;
    }
    for (const void* address : connections) {
      if (const auto connection = FindConnection(address)) {
        DiagList ignored;
        ConnectionCall call(*connection, ignored, /*allow_broken=*/true);
        if (call.entered()) connection->Close();
      }
      registry.Free(address, kConnectionHandle);
    }
    std::lock_guard lock(context.mutex());
    context.connections.clear();
    context.initialised = false;
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_cs_ctx_drop(CS_CONTEXT* handle) {
  return Guarded([&]() -> CS_RETCODE {
    const auto context = FindContext(handle);
    if (context == nullptr) return CS_FAIL;
    bool initialised = false;
    {
      std::lock_guard lock(context->mutex());
      initialised = context->initialised;
    }
    if (initialised) {
      DiagList out;
      out.Add(MakeRecord(kOutOfOrder, "Client-Library is still initialised"));
      DeliverToContext(*context, handle, out.records());
      return CS_FAIL;
    }
    return HandleRegistry::Process().Free(handle, kContextHandle) ? CS_SUCCEED : CS_FAIL;
  });
}

CTS_EXPORT cts_cs_loc_alloc(CS_CONTEXT* handle, CS_LOCALE** locale) {
  return OnContext(handle, [&](CtContext&, DiagList& out) -> CS_RETCODE {
    if (locale == nullptr) {
      out.Add(MakeRecord(kBadArgument, "the locale"));
      return CS_FAIL;
    }
    *locale = static_cast<CS_LOCALE*>(
        HandleRegistry::Process().Add(std::make_shared<CtLocale>(), handle));
    return *locale != nullptr ? CS_SUCCEED : CS_FAIL;
  });
}

CTS_EXPORT cts_cs_loc_drop(CS_CONTEXT* handle, CS_LOCALE* locale) {
  return OnContext(handle, [&](CtContext&, DiagList&) -> CS_RETCODE {
    return HandleRegistry::Process().Free(locale, kLocaleHandle) ? CS_SUCCEED : CS_FAIL;
  });
}

// The client speaks UTF-8 only: CS_SET takes "utf8", CS_GET gives it.
CTS_EXPORT cts_cs_locale(CS_CONTEXT* handle, CS_INT action, CS_LOCALE* locale_handle, CS_INT type,
                         CS_CHAR* buffer, CS_INT buflen, CS_INT* outlen) {
  return OnContext(handle, [&](CtContext&, DiagList& out) -> CS_RETCODE {
    const auto locale = HandleRegistry::Process().Find<CtLocale>(locale_handle, kLocaleHandle);
    if (locale == nullptr) {
      out.Add(MakeRecord(kBadArgument, "the locale"));
      return CS_FAIL;
    }
    if (type != CS_SYB_CHARSET) {
      out.Add(MakeRecord(kUnsupported, std::to_string(type)));
      return CS_FAIL;
    }
    if (action == CS_GET) {
      return CopyTextOut(locale->charset, buffer, buflen, outlen, "the character set", out);
    }
    const auto text = TextArgument(CtProfile(), buffer, buflen, 64, "the character set", out);
    if (action != CS_SET || !text) {
      if (text) out.Add(MakeRecord(kBadArgument, "the action"));
      return CS_FAIL;
    }
    if (*text != "utf8") {
      out.Add(MakeRecord(kUnknownCharset, *text));
      return CS_FAIL;
    }
    locale->charset.assign(*text);
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_config(CS_CONTEXT* handle, CS_INT action, CS_INT property, CS_VOID* buffer,
                         CS_INT buflen, CS_INT* outlen) {
  return OnContext(handle, [&](CtContext&, DiagList& out) -> CS_RETCODE {
    if (property != CS_VER_STRING || action != CS_GET) {
      out.Add(MakeRecord(kUnsupported, std::to_string(property)));
      return CS_FAIL;
    }
    const DirectoryRead read = ReadDirectory(CtProfile().directory_variable);
    if (!read.directory || read.directory->settings.version.empty()) {
      out.Add(MakeRecord(kNoVersion, read.directory ? "no version setting" : read.problem));
      return CS_FAIL;
    }
    return CopyTextOut(read.directory->settings.version, buffer, buflen, outlen,
                       "the version text", out);
  });
}

CTS_EXPORT cts_ct_callback(CS_CONTEXT* context_handle, CS_CONNECTION* connection_handle,
                           CS_INT action, CS_INT type, CS_VOID* func) {
  return Guarded([&]() -> CS_RETCODE {
    if (type != CS_CLIENTMSG_CB && type != CS_SERVERMSG_CB) return CS_FAIL;
    if (action != CS_SET && !(action == CS_GET && func != nullptr)) return CS_FAIL;
    const auto apply = [&](Callbacks& callbacks) {
      if (action == CS_GET) {
        *static_cast<void**>(func) = type == CS_CLIENTMSG_CB
                                         ? reinterpret_cast<void*>(callbacks.client)
                                         : reinterpret_cast<void*>(callbacks.server);
      } else if (type == CS_CLIENTMSG_CB) {
        callbacks.client = reinterpret_cast<CS_CLIENTMSG_FUNC>(func);
      } else {
        callbacks.server = reinterpret_cast<CS_SERVERMSG_FUNC>(func);
      }
    };
    if (connection_handle != nullptr) {
      const auto connection = FindConnection(connection_handle);
      if (connection == nullptr) return CS_FAIL;
      std::lock_guard lock(connection->properties_mutex());
      apply(connection->callbacks);
      return CS_SUCCEED;
    }
    const auto context = FindContext(context_handle);
    if (context == nullptr) return CS_FAIL;
    std::lock_guard lock(context->mutex());
    apply(context->callbacks);
    return CS_SUCCEED;
  });
}

// Handles, environment attributes and the version probe.
#include <cstdint>
#include <memory>

#include "nds/standin/core/directory.h"
#include "nds/standin/kz4/kz4_profile.h"
#include "nds/standin/kz4/kzs_call.h"
#include "nds/standin/kz4/kzs_statement.h"
#include "nds/standin/kz4/output_text.h"

namespace nds::standin::kz4 {

KZSRETURN ReturnOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess: return KZS_SUCCESS;
    case Outcome::kSuccessWithInfo: return KZS_SUCCESS_WITH_INFO;
    case Outcome::kFailure: return KZS_ERROR;
  }
  return KZS_ERROR;
}

DiagList& BusyAnswers() {
  thread_local DiagList answers;
  return answers;
}

namespace {

uint32_t TypeWordOf(KZSSMALLINT type) {
  switch (type) {
    case KZS_HANDLE_ENV: return kEnvironmentHandle;
    case KZS_HANDLE_DBC: return kConnectionHandle;
    case KZS_HANDLE_STMT: return kStatementHandle;
    default: return 0;
  }
}

// The version text for a probe with no connection: the directory's, read
// now, as the client reads its catalogue.
std::string VersionTextOfDirectory() {
  DirectoryRead read = ReadDirectory(Kz4Profile().directory_variable);
  return read.directory ? read.directory->settings.version : std::string();
}

}  // namespace
}  // namespace nds::standin::kz4

using namespace nds::standin;
using namespace nds::standin::kz4;

KZS_EXPORT kzs_SQLAllocHandle(KZSSMALLINT type, KZSHANDLE input, KZSHANDLE* output) {
  return Guarded([&]() -> KZSRETURN {
    auto& registry = HandleRegistry::Process();
    if (type == KZS_HANDLE_ENV) {
      if (output == nullptr) return KZS_ERROR;
      *output = registry.Add(std::make_shared<KzsEnvironment>(), nullptr);
      return *output != nullptr ? KZS_SUCCESS : KZS_ERROR;
    }
    if (type == KZS_HANDLE_DBC) {
      const auto environment = registry.Find<KzsEnvironment>(input, kEnvironmentHandle);
      if (environment == nullptr) return KZS_INVALID_HANDLE;
      if (output == nullptr) return KZS_ERROR;
      *output = registry.Add(std::make_shared<KzsConnection>(environment), input);
      return *output != nullptr ? KZS_SUCCESS : KZS_INVALID_HANDLE;
    }
    if (type == KZS_HANDLE_STMT) {
      const auto connection = registry.Find<KzsConnection>(input, kConnectionHandle);
      if (connection == nullptr) return KZS_INVALID_HANDLE;
      if (output == nullptr) return KZS_ERROR;
      {
        // The connection's records are written only inside its call frame.
        BusyAnswers().Clear();
        ConnectionCall call(*connection, BusyAnswers());
        if (!call.entered()) return KZS_ERROR;
        connection->diagnostics().Clear();
        if (!connection->is_open()) {
          connection->diagnostics().Add(MakeRecord(kNotConnected));
          return KZS_ERROR;
        }
      }
      // The core statement enters the connection itself; a refusal (another
      // thread's call meanwhile) goes to the caller's thread.
      const auto statement = KzsStatement::Create(connection, BusyAnswers());
      if (statement == nullptr) return KZS_ERROR;
      *output = registry.Add(statement, input);
      return *output != nullptr ? KZS_SUCCESS : KZS_INVALID_HANDLE;
    }
    return KZS_ERROR;
  });
}

KZS_EXPORT kzs_SQLFreeHandle(KZSSMALLINT type, KZSHANDLE handle) {
  return Guarded([&]() -> KZSRETURN {
    const uint32_t word = TypeWordOf(type);
    if (word == 0) return KZS_ERROR;
    return HandleRegistry::Process().Free(handle, word) ? KZS_SUCCESS : KZS_INVALID_HANDLE;
  });
}

KZS_EXPORT kzs_SQLSetEnvAttr(KZSHANDLE env, KZSINTEGER attribute, KZSPOINTER value, KZSINTEGER) {
  return Guarded([&]() -> KZSRETURN {
    const auto environment = HandleRegistry::Process().Find<KzsEnvironment>(env, kEnvironmentHandle);
    if (environment == nullptr) return KZS_INVALID_HANDLE;
    std::lock_guard lock(environment->mutex());
    DiagList& out = environment->diagnostics();
    out.Clear();
    const auto number = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
      case KZS_ATTR_ODBC_VERSION:
        if (number != 3) break;
        environment->odbc_version = 3;
        return KZS_SUCCESS;
      case KZS_ATTR_OUTPUT_NTS:
        if (number != 0 && number != 1) break;
        environment->output_nts = number == 1;
        return KZS_SUCCESS;
      default:
        out.Add(MakeRecord(kUnknownAttribute, std::to_string(attribute)));
        return KZS_ERROR;
    }
    out.Add(MakeRecord(kBadAttributeValue, std::to_string(attribute)));
    return KZS_ERROR;
  });
}

// Type 2550 answers the client's version text, also with no connection
// (the probe a caller makes before it has one); a directory without a
// version setting fails the probe.
KZS_EXPORT kzs_SQLGetInfo(KZSHANDLE dbc, KZSUSMALLINT type, KZSPOINTER value, KZSSMALLINT size,
                          KZSSMALLINT* length) {
  return Guarded([&]() -> KZSRETURN {
    const auto answer = [&](const std::string& text, bool terminate, DiagList* out) -> KZSRETURN {
      if (text.empty() || size < 0) {
        if (out != nullptr) {
          out->Add(text.empty() ? MakeRecord(kNoVersion, "no version setting")
                                : MakeRecord(kBadLength, "size"));
        }
        return KZS_ERROR;
      }
      const OutputCopy copy = CopyOutput(text, value, size, terminate);
      if (length != nullptr) *length = static_cast<KZSSMALLINT>(copy.length);
      if (!copy.cut) return KZS_SUCCESS;
      if (out != nullptr) out->Add(MakeRecord(kOutputCut));
      return KZS_SUCCESS_WITH_INFO;
    };
    if (dbc == nullptr) {
      if (type != KZS_INFO_CLIENT_VERSION) return KZS_INVALID_HANDLE;
      return answer(VersionTextOfDirectory(), true, nullptr);
    }
    return OnConnection(dbc, [&](KzsConnection& connection, DiagList& out, CallNotes&) {
      if (type != KZS_INFO_CLIENT_VERSION) {
        out.Add(MakeRecord(kUnknownInfoType));
        return KZSRETURN{KZS_ERROR};
      }
      return answer(connection.environment().version_text(), connection.output_nts(), &out);
    });
  });
}

// The test stand-in's C surface over the core, with the test profile. Each
// export catches everything: no exception leaves the library.
#include "nds/standin/core/testing/test_standin.h"

#include <exception>
#include <memory>

#include "nds/standin/core/arguments.h"
#include "nds/standin/core/connection.h"
#include "nds/standin/core/handle_registry.h"
#include "nds/standin/core/testing/test_profile.h"

#ifndef KYO_TEST_STANDIN_PREFIX
#error "KYO_TEST_STANDIN_PREFIX names the export prefix"
#endif
#define KYO_GLUE2(a, b) a##_##b
#define KYO_GLUE(a, b) KYO_GLUE2(a, b)
#define KYO_EXPORT(name) \
  extern "C" __attribute__((visibility("default"))) int32_t KYO_GLUE(KYO_TEST_STANDIN_PREFIX, name)

namespace {

using nds::standin::Connection;
using nds::standin::ConnectionCall;
using nds::standin::ConnectRequest;
using nds::standin::DiagList;
using nds::standin::Handle;
using nds::standin::HandleRegistry;
using nds::standin::kConnectionHandle;
using nds::standin::kEnvironmentHandle;
using nds::standin::Outcome;
using nds::standin::TextArgument;
using nds::standin::testing::TestProfile;

constexpr std::size_t kLargestName = 128;
constexpr std::size_t kLargestText = 1 << 20;

class Environment : public Handle {
 public:
  Environment() : Handle(kEnvironmentHandle) {}
};

int32_t Answer(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess: return KYO_TEST_STANDIN_SUCCESS;
    case Outcome::kSuccessWithInfo: return KYO_TEST_STANDIN_INFO;
    case Outcome::kFailure: return KYO_TEST_STANDIN_ERROR;
  }
  return KYO_TEST_STANDIN_ERROR;
}

uint32_t TypeWordOf(int32_t kind) {
  return kind == KYO_TEST_STANDIN_ENV ? kEnvironmentHandle
         : kind == KYO_TEST_STANDIN_CONNECTION ? kConnectionHandle : 0;
}

// The answer when another call holds the connection: the record goes to
// the caller's thread, never into the list the other call is writing.
thread_local DiagList busy_answers;

template <class Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return KYO_TEST_STANDIN_ERROR;
  }
}

}  // namespace

KYO_EXPORT(alloc_env)(void** env) {
  return Guarded([&] {
    if (env == nullptr) return KYO_TEST_STANDIN_ERROR;
    *env = HandleRegistry::Process().Add(std::make_shared<Environment>(), nullptr);
    return KYO_TEST_STANDIN_SUCCESS;
  });
}

KYO_EXPORT(alloc_connection)(void* env, void** connection) {
  return Guarded([&] {
    if (HandleRegistry::Process().Find(env, kEnvironmentHandle) == nullptr) {
      return KYO_TEST_STANDIN_INVALID_HANDLE;
    }
    if (connection == nullptr) return KYO_TEST_STANDIN_ERROR;
    *connection = HandleRegistry::Process().Add(std::make_shared<Connection>(TestProfile()), env);
    return *connection != nullptr ? KYO_TEST_STANDIN_SUCCESS : KYO_TEST_STANDIN_INVALID_HANDLE;
  });
}

KYO_EXPORT(connect)(void* handle, const char* target, int32_t target_length, const char* user,
                    int32_t user_length, const char* password, int32_t password_length) {
  return Guarded([&] {
    const auto connection = HandleRegistry::Process().Find<Connection>(handle, kConnectionHandle);
    if (connection == nullptr) return KYO_TEST_STANDIN_INVALID_HANDLE;
    busy_answers.Clear();
    ConnectionCall call(*connection, busy_answers);
    if (!call.entered()) return KYO_TEST_STANDIN_ERROR;
    DiagList& out = connection->diagnostics();
    out.Clear();
    const auto& profile = connection->profile();
    const auto t = TextArgument(profile, target, target_length, kLargestName, "target", out);
    const auto u = TextArgument(profile, user, user_length, kLargestName, "user", out);
    const auto p = TextArgument(profile, password, password_length, kLargestName, "password", out);
    if (!t || !u || !p) return KYO_TEST_STANDIN_ERROR;
    return Answer(connection->Open(ConnectRequest{*t, *u, *p, u->empty() && p->empty()}, out));
  });
}

KYO_EXPORT(run)(void* handle, const char* sql, int32_t length) {
  return Guarded([&] {
    const auto connection = HandleRegistry::Process().Find<Connection>(handle, kConnectionHandle);
    if (connection == nullptr) return KYO_TEST_STANDIN_INVALID_HANDLE;
    busy_answers.Clear();
    ConnectionCall call(*connection, busy_answers);
    if (!call.entered()) return KYO_TEST_STANDIN_ERROR;
    DiagList& out = connection->diagnostics();
    out.Clear();
    const auto text = TextArgument(connection->profile(), sql, length, kLargestText, "sql", out);
    if (!text) return KYO_TEST_STANDIN_ERROR;
    return Answer(connection->Run(*text, out));
  });
}

// The native code of record `record` (from 1) on the handle, or of the
// calling thread's busy answer when `handle` is null; 0 when there is none.
KYO_EXPORT(native)(void* handle, int32_t kind, int32_t record) {
  return Guarded([&] {
    const DiagList* list = &busy_answers;
    std::shared_ptr<Handle> owner;
    if (handle != nullptr) {
      owner = HandleRegistry::Process().Find(handle, TypeWordOf(kind));
      if (owner == nullptr) return KYO_TEST_STANDIN_INVALID_HANDLE;
      list = &owner->diagnostics();
    }
    const auto records = list->records();
    if (record < 1 || static_cast<std::size_t>(record) > records.size()) return 0;
    return records[static_cast<std::size_t>(record) - 1].native;
  });
}

KYO_EXPORT(free)(void* handle, int32_t kind) {
  return Guarded([&] {
    return HandleRegistry::Process().Free(handle, TypeWordOf(kind)) ? KYO_TEST_STANDIN_SUCCESS
                                                                    : KYO_TEST_STANDIN_INVALID_HANDLE;
  });
}

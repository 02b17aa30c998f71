#include "mds/storage/library_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mds::storage {
namespace {

struct Messages {
  char first[256];
  bool wrongKey;
  bool tornSize;
  bool noSpace;
};
thread_local Messages messages{};

void Keep(const char* text) {
  if (text == nullptr) return;
  if (messages.first[0] == '\0') std::snprintf(messages.first, sizeof messages.first, "%s", text);
  if (std::strstr(text, "checksum") != nullptr || std::strstr(text, "password") != nullptr) {
    messages.wrongKey = true;
  }
  if (std::strstr(text, "not a multiple of the pagesize") != nullptr) messages.tornSize = true;
  if (std::strstr(text, std::strerror(ENOSPC)) != nullptr) messages.noSpace = true;
}

void OnError(const DB_ENV*, const char* /*prefix*/, const char* text) { Keep(text); }
void OnMessage(const DB_ENV*, const char* text) { Keep(text); }

}  // namespace

void RouteLibraryMessages(DB_ENV* env) {
  env->set_errcall(env, &OnError);
  env->set_msgcall(env, &OnMessage);
  env->set_errfile(env, nullptr);
  env->set_msgfile(env, nullptr);
}

void ForgetLibraryMessages() { messages = Messages{}; }

std::string_view FirstLibraryMessage() { return messages.first; }

bool LibraryReportedWrongKey() { return messages.wrongKey; }

bool LibraryReportedTornSize() { return messages.tornSize; }

bool LibraryReportedNoSpace() { return messages.noSpace; }

}  // namespace mds::storage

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
  uint32_t logFile;
};
thread_local Messages messages{};

// The log file a message of the library's log reader names: "... LSN
// <file>/<offset>: checksum mismatch", "... LSN <file>/<offset>: invalid
// log record header", "Log file <file> not found ..."; 0 for none.
uint32_t LogFileNamed(const char* text) {
  unsigned long file = 0;
  unsigned long offset = 0;
  if (const char* at = std::strstr(text, "LSN "); at != nullptr && std::strstr(text, "DB_LOGC->get")) {
    if (std::sscanf(at, "LSN %lu/%lu", &file, &offset) == 2) return static_cast<uint32_t>(file);
  }
  if (const char* at = std::strstr(text, "Log file "); at != nullptr &&
                                                        std::strstr(text, "not found") != nullptr) {
    if (std::sscanf(at, "Log file %lu", &file) == 1) return static_cast<uint32_t>(file);
  }
  return 0;
}

void Keep(const char* text) {
  if (text == nullptr) return;
  if (messages.first[0] == '\0') std::snprintf(messages.first, sizeof messages.first, "%s", text);
  if (std::strstr(text, "checksum") != nullptr || std::strstr(text, "password") != nullptr) {
    messages.wrongKey = true;
  }
  if (std::strstr(text, "not a multiple of the pagesize") != nullptr) messages.tornSize = true;
  if (std::strstr(text, std::strerror(ENOSPC)) != nullptr) messages.noSpace = true;
  if (messages.logFile == 0) messages.logFile = LogFileNamed(text);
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

uint32_t LibraryNamedLogFile() { return messages.logFile; }

}  // namespace mds::storage

// The client directory a stand-in reads as its client reads its database
// catalogue: servers, the databases of each (one SQLite file each), users
// with their password, default database and whether external credentials
// are allowed, and the client settings. The file is named by the
// stand-in's own environment variable and read afresh by every call that
// needs it (a connect), so no password stays in memory between calls: the
// file's bytes and every password are wiped when the read directory goes.
//
// The format (README.md beside this file): one entry a line, fields
// separated by blanks, "#" starts a comment line.
//   server   <name>
//   database <server> <name> <file> <none|logged|ansi>
//   user     <name> <password> <server> <database> <external|internal> [administrator]
//   setting  <version|time_zone|client_codepage|database_codepage> <value>
// A relative file is taken from the directory file's folder. A setting's
// value is the rest of its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/secret_text.h"

namespace nds::standin {

enum class LogMode : uint8_t { kNone, kLogged, kAnsi };

struct DatabaseEntry {
  std::string server;
  std::string name;
  std::string file;
  LogMode log_mode = LogMode::kLogged;
};

struct UserEntry {
  std::string name;
  SecretText password;
  std::string server;
  std::string database;
  bool external_allowed = false;
  // A database administrator (the client's catalogue says so).
  bool administrator = false;
};

struct DirectorySettings {
  std::string version;
  std::string time_zone = "+00:00";
  int32_t client_codepage = 1208;
  int32_t database_codepage = 1208;
};

struct Directory {
  std::vector<std::string> servers;
  std::vector<DatabaseEntry> databases;
  std::vector<UserEntry> users;
  DirectorySettings settings;

  bool HasServer(std::string_view server) const;
  const DatabaseEntry* FindDatabase(std::string_view server, std::string_view name) const;
  const UserEntry* FindUser(std::string_view name) const;
  // As a client that folds unquoted names to one case finds a user: a
  // name in double quotes as written, any other in any case.
  const UserEntry* FindUserFolded(std::string_view name) const;
};

// A directory, or why there is none: the line at fault (0 when the file
// itself could not be read) and what is wrong with it. The reason never
// quotes the line, which may hold a password.
struct DirectoryRead {
  std::optional<Directory> directory;
  int32_t bad_line = 0;
  std::string problem;
};

DirectoryRead ParseDirectory(std::string_view text, std::string_view folder);

// Reads the file that `variable` names. Directory reads of the process are
// taken one at a time under one mutex; the variable's value is copied, not
// kept.
DirectoryRead ReadDirectory(const char* variable);

}  // namespace nds::standin

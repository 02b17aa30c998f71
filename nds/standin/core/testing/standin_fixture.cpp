#include "nds/standin/core/testing/standin_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace nds::standin::testing {

StandinScratch::StandinScratch() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/kyo-standin-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
}

StandinScratch::~StandinScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void StandinScratch::MakeDatabase(std::string_view file, std::string_view sql) const {
  sqlite3* db = nullptr;
  const std::string path = PathOf(file);
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot make " + path);
  }
  const std::string script = "PRAGMA journal_mode=WAL;" + std::string(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
  const std::string why = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot fill " + path + ": " + why);
}

void StandinScratch::MakeStandardDatabases() const {
  MakeDatabase("db1.sqlite", "CREATE TABLE only_db1 (id INTEGER PRIMARY KEY, v TEXT);");
  MakeDatabase("db2.sqlite", "CREATE TABLE only_db2 (id INTEGER PRIMARY KEY, v TEXT);");
  MakeDatabase("db3.sqlite", "CREATE TABLE only_db3 (id INTEGER PRIMARY KEY);");
}

std::string StandinScratch::StandardDirectory(bool os_user_external) {
  std::string text =
      "# the core's test directory\n"
      "server srv1\n"
      "server srv2\n"
      "database srv1 db1 db1.sqlite logged\n"
      "database srv1 db2 db2.sqlite none\n"
      "database srv2 db3 db3.sqlite ansi\n"
      "user alice ";
  text.append(kAlicePassword);
  text.append(" srv1 db1 internal\n");
  text.append("user " + OperatingSystemUserName() + " os-secret srv1 db2 ");
  text.append(os_user_external ? "external\n" : "internal\n");
  text.append(
      "setting version 09.07.0002\n"
      "setting time_zone -05:00\n"
      "setting client_codepage 1208\n"
      "setting database_codepage 943\n");
  return text;
}

void StandinScratch::WriteDirectory(std::string_view text, const char* variable) const {
  const std::string path = DirectoryPath();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!whole) throw std::runtime_error("short write of " + path);
  setenv(variable, path.c_str(), 1);
}

std::string StandinScratch::ReadOne(std::string_view file, std::string_view sql) const {
  sqlite3* db = nullptr;
  const std::string path = PathOf(file);
  std::string answer = "<error>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) ==
        SQLITE_OK) {
      const int rc = sqlite3_step(statement);
      if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        answer = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
      } else if (rc == SQLITE_DONE) {
        answer = "<none>";
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

std::string OperatingSystemUserName() {
  char buffer[1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return "nobody-known";
  }
  return found->pw_name;
}

}  // namespace nds::standin::testing

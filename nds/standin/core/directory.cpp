#include "nds/standin/core/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace nds::standin {
namespace {

// A directory file larger than this is refused, not read.
constexpr std::size_t kLargestDirectory = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits `line` into blank-separated fields; `rest` receives the text
// behind the second field (a setting's value).
std::vector<std::string_view> Fields(std::string_view line, std::string_view& rest) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  rest = {};
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    if (fields.size() == 2) {
      std::size_t end = line.size();
      while (end > at && IsBlank(line[end - 1])) --end;
      rest = line.substr(at, end - at);
    }
    const std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

std::optional<LogMode> ParseLogMode(std::string_view text) {
  if (text == "none") return LogMode::kNone;
  if (text == "logged") return LogMode::kLogged;
  if (text == "ansi") return LogMode::kAnsi;
  return std::nullopt;
}

std::optional<int32_t> ParseCodepage(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// Takes one line into `directory`; an empty answer when it is good, else
// what is wrong with it.
std::string TakeLine(std::string_view line, std::string_view folder, Directory& directory) {
  std::string_view rest;
  const std::vector<std::string_view> f = Fields(line, rest);
  if (f.empty() || f[0].front() == '#') return {};
  const std::string_view keyword = f[0];
  if (keyword == "server") {
    if (f.size() != 2) return "a server line takes one name";
    if (directory.HasServer(f[1])) return "the server is named twice";
    directory.servers.emplace_back(f[1]);
    return {};
  }
  if (keyword == "database") {
    if (f.size() != 5) return "a database line takes a server, a name, a file and a log mode";
    if (!directory.HasServer(f[1])) return "the database names a server not declared above";
    if (directory.FindDatabase(f[1], f[2]) != nullptr) return "the database is named twice";
    const std::optional<LogMode> mode = ParseLogMode(f[4]);
    if (!mode) return "the log mode is none of none, logged and ansi";
    DatabaseEntry entry{std::string(f[1]), std::string(f[2]), std::string(f[3]), *mode};
    if (entry.file.front() != '/') entry.file.insert(0, std::string(folder) + "/");
    directory.databases.push_back(std::move(entry));
    return {};
  }
  if (keyword == "user") {
    if (f.size() != 6 && f.size() != 7) {
      return "a user line takes a name, a password, a server, a database, external or internal "
             "and may end with administrator";
    }
    if (directory.FindUser(f[1]) != nullptr) return "the user is named twice";
    if (directory.FindDatabase(f[3], f[4]) == nullptr) {
      return "the user's default database is not declared above";
    }
    if (f[5] != "external" && f[5] != "internal") {
      return "the sixth field is neither external nor internal";
    }
    if (f.size() == 7 && f[6] != "administrator") return "the last field is not administrator";
    directory.users.push_back(UserEntry{std::string(f[1]), SecretText(f[2]), std::string(f[3]),
                                        std::string(f[4]), f[5] == "external", f.size() == 7});
    return {};
  }
  if (keyword == "setting") {
    if (f.size() < 3) return "a setting line takes a name and a value";
    const std::string_view name = f[1];
    if (name == "version") {
      directory.settings.version.assign(rest);
    } else if (name == "time_zone") {
      directory.settings.time_zone.assign(rest);
    } else if (name == "client_codepage" || name == "database_codepage") {
      const std::optional<int32_t> page = ParseCodepage(rest);
      if (!page) return "a code page is a positive number";
      (name == "client_codepage" ? directory.settings.client_codepage
                                 : directory.settings.database_codepage) = *page;
    } else {
      return "no such setting";
    }
    return {};
  }
  return "no such entry";
}

std::mutex& DirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool Directory::HasServer(std::string_view server) const {
  for (const std::string& s : servers) {
    if (s == server) return true;
  }
  return false;
}

const DatabaseEntry* Directory::FindDatabase(std::string_view server, std::string_view name) const {
  for (const DatabaseEntry& d : databases) {
    if (d.server == server && d.name == name) return &d;
  }
  return nullptr;
}

const UserEntry* Directory::FindUser(std::string_view name) const {
  for (const UserEntry& u : users) {
    if (u.name == name) return &u;
  }
  return nullptr;
}

const UserEntry* Directory::FindUserFolded(std::string_view name) const {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    return FindUser(name.substr(1, name.size() - 2));
  }
  for (const UserEntry& u : users) {
    if (u.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), u.name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        })) {
      return &u;
    }
  }
  return nullptr;
}

DirectoryRead ParseDirectory(std::string_view text, std::string_view folder) {
  DirectoryRead read;
  Directory directory;
  int32_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::string problem = TakeLine(line, folder, directory);
    if (!problem.empty()) {
      read.bad_line = number;
      read.problem = std::move(problem);
      return read;
    }
  }
  read.directory = std::move(directory);
  return read;
}

DirectoryRead ReadDirectory(const char* variable) {
  std::lock_guard lock(DirectoryMutex());
  DirectoryRead read;
  const char* named = getenv(variable);
  if (named == nullptr || *named == '\0') {
    read.problem = std::string(variable) + " names no directory file";
    return read;
  }
  const std::string path(named);
  // Not blocking: a FIFO's open would wait for a writer. The file is
  // refused below unless it is a regular one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    read.problem = "the directory file cannot be opened: " + std::string(strerror(errno));
    return read;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kLargestDirectory) {
    close(fd);
    read.problem = "the directory file is not a regular file of at most 1 MiB";
    return read;
  }
  // Read with plain read(2) into a buffer of our own: a stdio buffer would
  // free the file's passwords unwiped.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  read = ParseDirectory(std::string_view(bytes.get(), got), folder.empty() ? "/" : folder);
  explicit_bzero(bytes.get(), size + 1);
  return read;
}

}  // namespace nds::standin

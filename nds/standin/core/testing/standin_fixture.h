// Test helper: a scratch folder with SQLite database files and a client
// directory that names them, for the core's tests and the test stand-ins.
// The folder goes with the fixture.
//
// The standard layout: server "srv1" with "db1" (table only_db1, logged)
// and "db2" (table only_db2, none), server "srv2" with "db3"; user "alice"
// (password kAlicePassword, default db1 on srv1, internal) and the
// operating-system user (kOsUserPassword, external unless told otherwise).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace nds::standin::testing {

inline constexpr std::string_view kAlicePassword = "Wonder-Land-9";

// `piece` `times` over: a text at a length limit.
inline std::string Repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class StandinScratch {
 public:
  StandinScratch();
  ~StandinScratch();
  StandinScratch(const StandinScratch&) = delete;
  StandinScratch& operator=(const StandinScratch&) = delete;

  const std::string& folder() const { return folder_; }
  std::string PathOf(std::string_view file) const { return folder_ + "/" + std::string(file); }

  // Makes a database file in the folder and runs `sql` on it.
  void MakeDatabase(std::string_view file, std::string_view sql) const;
  // The standard layout's three files, and its directory text with the
  // last field of the operating-system user's line as given.
  void MakeStandardDatabases() const;
  static std::string StandardDirectory(bool os_user_external = true);
  // Writes `text` as the directory file and points `variable` at it; the
  // text is written straight from the caller's bytes.
  void WriteDirectory(std::string_view text, const char* variable) const;
  std::string DirectoryPath() const { return PathOf("directory.txt"); }

  // An independent read: the first column of the first row of `sql` on
  // `file`, as text; "<none>" when there is no row, "<error>" on failure.
  std::string ReadOne(std::string_view file, std::string_view sql) const;

 private:
  std::string folder_;
};

// The name of the user this process runs as.
std::string OperatingSystemUserName();

}  // namespace nds::standin::testing

// Test helper: a scratch folder with the Morvane stand-in's directory.
// Server "s1" has "sysmaster" (its sysdbslocale names each database's
// collation), "ldb" (logged), "ndb" (no log), "adb" (ANSI) and "xdb"
// (logged, collation "en_US.utf8  x" with blanks) and "odb" (no log, no
// collation row); each holds
// table t (id INTEGER PRIMARY KEY, name TEXT NOT NULL). Users: "alice"
// (kAlicePassword), "morvane" (the catalogue's owner, a database
// administrator, password "Owner-Pass-1"), "keeper" (a database
// administrator, kKeeperPassword) and the operating-system user
// (external).
#pragma once

#include <string>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv::testing {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

inline constexpr char kOwnerPassword[] = "Owner-Pass-1";
inline constexpr char kKeeperPassword[] = "Keeper-Pass-2";

inline std::string MrvDirectoryText() {
  const std::string os_user = nds::standin::testing::OperatingSystemUserName();
  return "server s1\n"
         "database s1 sysmaster sysmaster.sqlite none\n"
         "database s1 ldb ldb.sqlite logged\n"
         "database s1 ndb ndb.sqlite none\n"
         "database s1 adb adb.sqlite ansi\n"
         "database s1 xdb xdb.sqlite logged\n"
         "database s1 odb odb.sqlite none\n"
         "user alice " + std::string(kAlicePassword) + " s1 ldb internal\n"
         "user morvane " + std::string(kOwnerPassword) + " s1 ldb internal administrator\n"
         "user keeper " + std::string(kKeeperPassword) + " s1 ldb internal administrator\n"
         "user " + os_user + " os-secret s1 ldb external\n"
         "setting version 9.40\n";
}

inline void MakeMrvDatabases(const StandinScratch& scratch) {
  scratch.MakeDatabase("sysmaster.sqlite",
                       "CREATE TABLE \"morvane.sysdbslocale\" (dbs_dbsname TEXT, dbs_collate TEXT);"
                       "INSERT INTO \"morvane.sysdbslocale\" VALUES ('ldb', 'en_US.819'),"
                       "('ndb', 'en_US.819'), ('adb', 'en_US.819'), ('xdb', 'en_US.utf8  x');");
  for (const char* file : {"ldb.sqlite", "ndb.sqlite", "adb.sqlite", "xdb.sqlite", "odb.sqlite"}) {
    scratch.MakeDatabase(file, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
  }
  scratch.WriteDirectory(MrvDirectoryText(), MRVC_DIRECTORY_VARIABLE);
}

}  // namespace nds::standin::mrv::testing

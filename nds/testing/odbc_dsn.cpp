#include "nds/testing/odbc_dsn.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "mds/testing/scratch_instance.h"

#ifndef KYO_PG_PORT_FILE
#error "KYO_PG_PORT_FILE names the file the PostgreSQL fixture writes its port into"
#endif

namespace nds::testing {
namespace {

constexpr const char* kDriverDir = "/usr/lib/x86_64-linux-gnu/odbc/";

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::optional<int> PostgresPort() {
  std::ifstream in(KYO_PG_PORT_FILE);
  int port = 0;
  if (!(in >> port) || port <= 0) return std::nullopt;
  return port;
}

const std::string& OdbcDataSources() {
  static const std::unique_ptr<mds::testing::ScratchLocation> location = [] {
    // unixODBC's ini reader keeps what it parsed in libodbcinst's globals,
    // and the library is unloaded before the leak check at exit runs,
    // which then reports those blocks: keep it mapped.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    auto made = std::make_unique<mds::testing::ScratchLocation>();
    const std::string& dir = made->path();
    Write(dir + "odbcinst.ini", std::string("[KyoSQLite3]\nDriver=") + kDriverDir +
                                    "libsqlite3odbc.so\n\n[KyoPostgreSQLUnicode]\nDriver=" +
                                    kDriverDir + "psqlodbcw.so\n");
    std::string dsns = "[lite]\nDriver=KyoSQLite3\nDatabase=" + dir + "lite.db\nTimeout=10000\n";
    if (const std::optional<int> port = PostgresPort()) {
      dsns += "\n[pg]\nDriver=KyoPostgreSQLUnicode\nServername=127.0.0.1\nPort=" +
              std::to_string(*port) + "\nDatabase=postgres\nUseDeclareFetch=1\nFetch=1\n";
    }
    Write(dir + "odbc.ini", dsns);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "odbc.ini").c_str(), 1);
    return made;
  }();
  return location->path();
}

std::string SqliteDatabasePath() { return OdbcDataSources() + "lite.db"; }

}  // namespace nds::testing

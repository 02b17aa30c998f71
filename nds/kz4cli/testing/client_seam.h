// Test seam of the KZ4 CLI back end: wraps its import table so that a test
// counts the client handles the back end holds, sees the connect texts it
// sends (the password's length only) and fails chosen calls.
//
// A failed call on a connection answers -1 after making the client post a
// real record on that connection (an unknown attribute), so the collector
// has one to read; a failed SQLDisconnect leaves the connection to the
// free that follows it.
//
// One seam at a time. It takes effect at once, also for attachments
// already started, and counts only the handles allocated while it stands;
// when it goes it restores the client's table.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nds::kz4cli::testing {

struct ClientFaults {
  SQLSMALLINT allocHandleType = 0;  // SQLAllocHandle of this handle type fails
  int allocStatementAt = 0;         // with type 3: only the nth statement from now
  SQLINTEGER envAttribute = 0;      // SQLSetEnvAttr of this attribute fails
  SQLINTEGER connectAttribute = 0;  // SQLSetConnectAttr of this attribute fails
  bool connect = false;
  bool disconnect = false;
  bool endTran = false;
  bool getInfo = false;
  int tokensKept = 0;  // >0: Cli_GetSqlca's message tokens cut to this many
};

// One SQLConnect as the back end made it.
struct SentConnect {
  std::string alias;  // the bytes within the length given
  int aliasLength = 0;
  std::string user;
  int userLength = 0;
  int passwordLength = 0;
};

class ClientSeam {
 public:
  ClientSeam();
  ~ClientSeam();
  ClientSeam(const ClientSeam&) = delete;
  ClientSeam& operator=(const ClientSeam&) = delete;

  ClientFaults& faults();
  // Handles of a type (1 environment, 2 connection, 3 statement) allocated
  // and not yet freed while the seam stood.
  int Live(SQLSMALLINT type) const;
  const std::vector<SentConnect>& Connects() const;
  // Connections that SQLConnect opened and SQLDisconnect has not closed.
  int Open() const;
  // The connection attributes set, in order, as "attribute=value".
  const std::vector<std::string>& ConnectAttributes() const;
};

}  // namespace nds::kz4cli::testing

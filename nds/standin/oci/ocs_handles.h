// The OCI stand-in's handles and descriptors. Every one is a child of the
// environment it was allocated on, so freeing the environment frees them.
//
// The server handle owns the core's connection: OCIServerAttach resolves
// the alias, OCISessionBegin opens the database file as the session's user,
// OCIServerDetach closes it. A statement keeps the server it last ran on
// alive, so a statement freed after its server is never left pointing at a
// freed connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/handle.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/statement.h"
#include "nds/standin/oci/ocs.h"

namespace nds::standin::oci {

// Type words of the client's own handles (the environment is the core's).
inline constexpr uint32_t kErrorHandle = 0x4F455252;      // "OERR"
inline constexpr uint32_t kSvcCtxHandle = 0x4F535643;     // "OSVC"
inline constexpr uint32_t kStatementHandle = 0x4F53544D;  // "OSTM"
inline constexpr uint32_t kDefineHandle = 0x4F444546;     // "ODEF"
inline constexpr uint32_t kBindHandle = 0x4F424E44;       // "OBND"
inline constexpr uint32_t kServerHandle = 0x4F535256;     // "OSRV"
inline constexpr uint32_t kSessionHandle = 0x4F534553;    // "OSES"
inline constexpr uint32_t kLobDescriptor = 0x4F4C4F42;    // "OLOB"
inline constexpr uint32_t kRowidDescriptor = 0x4F524944;  // "ORID"
inline constexpr uint32_t kIntervalDescriptor = 0x4F495456;  // "OITV"

// The type word of an OCI handle or descriptor type; 0 for one this client
// does not allocate that way.
uint32_t HandleTypeWord(ub4 type);
uint32_t DescriptorTypeWord(ub4 type);

class OcsEnvironment : public Handle {
 public:
  OcsEnvironment(uint16_t charset_id, uint16_t ncharset_id, std::string charset);
  uint16_t charset_id() const { return charset_id_; }
  uint16_t ncharset_id() const { return ncharset_id_; }
  // The ICU name of the environment's character set: texts and character
  // data cross the calls in it.
  const std::string& charset() const { return charset_; }
  // Guards the environment's own records: handle calls may come from any
  // thread.
  std::mutex& mutex() { return mutex_; }

 private:
  const uint16_t charset_id_;
  const uint16_t ncharset_id_;
  const std::string charset_;
  std::mutex mutex_;
};

// Holds the records of the last call that was given it.
class OcsError : public Handle {
 public:
  OcsError() : Handle(kErrorHandle) {}
};

class OcsServer : public Handle {
 public:
  explicit OcsServer(std::shared_ptr<OcsEnvironment> environment);
  OcsEnvironment& environment() { return *environment_; }
  std::string alias;  // UTF-8; empty while not attached
  bool attached = false;
  Connection connection;

 private:
  std::shared_ptr<OcsEnvironment> environment_;
};

class OcsSession : public Handle {
 public:
  explicit OcsSession(std::shared_ptr<OcsEnvironment> env)
      : Handle(kSessionHandle), environment(std::move(env)) {}
  const std::shared_ptr<OcsEnvironment> environment;  // user and password come in its set
  std::string user;     // UTF-8
  SecretText password;  // UTF-8
  bool begun = false;
};

class OcsSvcCtx : public Handle {
 public:
  OcsSvcCtx() : Handle(kSvcCtxHandle) {}
  std::shared_ptr<OcsServer> server;
  std::shared_ptr<OcsSession> session;
};

class OcsDefine : public Handle {
 public:
  OcsDefine() : Handle(kDefineHandle) {}
  ub4 position = 0;  // 1-based
  void* value = nullptr;
  sb4 value_size = 0;
  ub2 type = 0;
  sb2* indicator = nullptr;
  ub2* length = nullptr;
  ub2* code = nullptr;
  bool dynamic = false;  // OCI_DYNAMIC_FETCH: pieces go through `callback`
  void* context = nullptr;
  OCICallbackDefine callback = nullptr;
  ub1 form = SQLCS_IMPLICIT;
};

// A bind by position (`position` > 0) or by name. Its value is read from
// the caller's buffer, or pulled through its in-callback, at execute; a
// RETURNING ... INTO bind takes the returned value, through its
// out-callback where it has one.
class OcsBind : public Handle {
 public:
  OcsBind() : Handle(kBindHandle) {}
  ub4 position = 0;
  std::string name;  // without its ':'
  void* value = nullptr;
  sb4 value_size = 0;
  ub2 type = 0;
  sb2* indicator = nullptr;
  ub2* length = nullptr;
  ub2* code = nullptr;
  bool data_at_exec = false;
  void* in_context = nullptr;
  OCICallbackInBind in_callback = nullptr;
  void* out_context = nullptr;
  OCICallbackOutBind out_callback = nullptr;
  ub1 form = SQLCS_IMPLICIT;
  ub2 charset_id = 0;  // 0: the environment's
  ub4 max_data = 0;
  ub4 max_chars = 0;
};

// RETURNING <columns> INTO <markers>, as the caller wrote it.
struct Returning {
  std::vector<std::string> columns;  // as SQLite names them
  std::vector<std::string> markers;  // without their ':'
};

class OcsStatement : public Handle {
 public:
  explicit OcsStatement(std::shared_ptr<OcsEnvironment> environment);
  ~OcsStatement() override;
  OcsEnvironment& environment() { return *environment_; }

  std::string text;       // UTF-8, as prepared
  std::string core_text;  // what the core runs (RETURNING rewritten)
  bool prepared = false;
  // The server the statement runs on; declared before `core` so that the
  // core's statement goes first.
  std::shared_ptr<OcsServer> server;
  std::unique_ptr<Statement> core;
  bool query = false;
  std::vector<std::shared_ptr<OcsDefine>> defines;  // by position - 1
  std::vector<std::shared_ptr<OcsBind>> binds;
  Returning returning;  // read at prepare
  ub4 row_count = 0;
  ub4 rows_fetched = 0;
  ub4 prefetch_rows = 1;

 private:
  std::shared_ptr<OcsEnvironment> environment_;
};

class PieceConverter;

// A LOB locator: the core's locator on the connection of `server`, once a
// RETURNING or a fetch gave it one.
class OcsLob : public Handle {
 public:
  OcsLob();
  ~OcsLob() override;
  bool empty = false;  // OCI_ATTR_LOBEMPTY was set
  std::shared_ptr<OcsServer> server;
  uint32_t locator = 0;
  bool character = false;
  ub1 form = SQLCS_IMPLICIT;  // SQLCS_NCHAR: an NCLOB
  bool lands = false;         // a LOB being built for a row: it lands at its last piece
  bool open = false;
  bool writing = false;       // between a first and a last piece
  std::unique_ptr<PieceConverter> converter;  // character pieces while writing
};

class OcsRowid : public Handle {
 public:
  OcsRowid() : Handle(kRowidDescriptor) {}
  int64_t row_id = 0;
};

class OcsInterval : public Handle {
 public:
  OcsInterval() : Handle(kIntervalDescriptor) {}
  // A day-to-second interval; a time zone fills hours and minutes only,
  // both carrying its sign.
  int32_t days = 0, hours = 0, minutes = 0, seconds = 0, nanoseconds = 0;
};

// Allocates the handle or descriptor of `type_word` on `environment`.
std::shared_ptr<Handle> MakeHandle(uint32_t type_word,
                                   const std::shared_ptr<OcsEnvironment>& environment);

}  // namespace nds::standin::oci

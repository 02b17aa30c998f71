// The Open Client stand-in's handles: the context (callbacks, user data,
// whether Client-Library is initialised), the locale, the connection (the
// core's connection with its properties, options and callbacks) and the
// command (a language command's text and the walk through its results).
//
// Thread safety: context and connection properties may be read from a
// message callback while a call holds the connection, so each is guarded
// by its own small mutex, never held while a callback runs. A command is
// used by one call at a time (its mutex, taken with try_lock).
#pragma once

#include <array>
#include <map>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/handle.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/statement.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {

inline constexpr uint32_t kContextHandle = 0x43435458;     // "CCTX"
inline constexpr uint32_t kLocaleHandle = 0x434C4F43;      // "CLOC"
inline constexpr uint32_t kCommandHandle = 0x43434D44;     // "CCMD"

// User data: up to this many bytes, copied in and out.
inline constexpr std::size_t kLargestUserData = 64;

struct UserData {
  std::array<uint8_t, kLargestUserData> bytes{};
  std::size_t size = 0;
};

struct Callbacks {
  CS_CLIENTMSG_FUNC client = nullptr;
  CS_SERVERMSG_FUNC server = nullptr;
};

class CtContext : public Handle {
 public:
  explicit CtContext(CS_INT version) : Handle(kContextHandle), version_(version) {}
  CS_INT version() const { return version_; }

  std::mutex& mutex() { return mutex_; }
  UserData user_data;       // guarded by mutex()
  Callbacks callbacks;      // guarded by mutex()
  bool initialised = false;  // ct_init done, ct_exit not yet; guarded by mutex()
  std::vector<const void*> connections;  // their addresses; guarded by mutex()

 private:
  const CS_INT version_;
  std::mutex mutex_;
};

class CtLocale : public Handle {
 public:
  CtLocale() : Handle(kLocaleHandle) {}
  std::string charset = "utf8";
};

// The options of ct_options, in the order of kOptionNumbers.
inline constexpr std::array<CS_INT, 8> kOptionNumbers = {
    CS_OPT_TEXTSIZE,       CS_OPT_ANSINULL,      CS_OPT_ARITHABORT, CS_OPT_CHAINXACTS,
    CS_OPT_CURCLOSEONXACT, CS_OPT_QUOTED_IDENT, CS_OPT_STR_RTRUNC, CS_OPT_TRUNCIGNORE};
// Their values on a new connection.
inline constexpr std::array<CS_INT, 8> kOptionDefaults = {32768, CS_FALSE, CS_TRUE, CS_FALSE,
                                                          CS_FALSE, CS_FALSE, CS_FALSE, CS_FALSE};

class CtCommand;

class CtConnection : public Connection {
 public:
  CtConnection(std::shared_ptr<CtContext> context, Callbacks callbacks);
  ~CtConnection() override;

  CtContext& context() { return *context_; }
  CS_CONNECTION* address() const { return address_; }
  void set_address(CS_CONNECTION* address) { address_ = address; }

  // Properties and callbacks (any thread, also from a callback).
  std::mutex& properties_mutex() { return properties_mutex_; }
  UserData user_data;         // guarded by properties_mutex()
  std::string user_name;      // guarded by properties_mutex()
  SecretText password;        // guarded by properties_mutex(); wiped after the login
  CS_BOOL ansi_binds = CS_FALSE;  // guarded by properties_mutex()
  CS_BOOL no_eed = CS_FALSE;      // guarded by properties_mutex()
  Callbacks callbacks;            // guarded by properties_mutex()
  std::atomic<bool> given_up{false};

  // Options (inside a call).
  std::array<CS_INT, 8> options = kOptionDefaults;
  // The text size: the longest text or image value a fetch returns.
  CS_INT text_size() const { return options[0]; }

  // The dynamic statements prepared on the connection, by id (inside a
  // call; only the command holding `pending` changes them).
  struct Dynamic {
    std::shared_ptr<Statement> statement;
    std::string text;  // a cursor declared on it prepares it anew
  };
  std::map<std::string, Dynamic, std::less<>> dynamics;
  // The cursors declared on the connection, by name (inside a call).
  struct Cursor {
    std::shared_ptr<Statement> statement;  // named as the cursor
    bool updatable = false;
  };
  std::map<std::string, Cursor, std::less<>> cursors;

  // The server the last connect named: the server messages of a login
  // that failed name it (inside a call).
  std::string server_name;

  // The command whose results are pending, if any: claimed by its send,
  // released when its results end.
  std::atomic<CtCommand*> pending{nullptr};
  // Releases the claim of `command`, if it holds it.
  void Release(CtCommand* command) { pending.compare_exchange_strong(command, nullptr); }

 private:
  std::shared_ptr<CtContext> context_;
  CS_CONNECTION* address_ = nullptr;
  std::mutex properties_mutex_;
};

// Where a command stands in its results.
enum class ResultStep : uint8_t {
  kIdle,        // nothing initiated, or every result read
  kInitiated,   // ct_command done, not sent
  kFirstPart,   // sent: the next ct_results runs the first statement
  kRowsOpen,    // a row result was answered; its rows are unread
  kDone,        // the next ct_results answers CS_CMD_DONE
  kNextPart,    // the next ct_results runs the next statement
  kEnd,         // the next ct_results answers CS_END_RESULTS
};

// What a command was initiated with.
enum class CommandKind : uint8_t {
  kLanguage,
  kPrepare,
  kExecute,
  kDeallocate,
  kCursor,
  kSendData,
};

// A CS_SEND_DATA_CMD: the side LOB its pieces collect in (0: none yet),
// the place it lands, and the bytes promised and sent.
struct SendData {
  uint32_t locator = 0;
  bool character = false;
  int64_t total = 0;
  int64_t sent = 0;
};

// One cursor call of a batch sent together.
enum class CursorCall : uint8_t { kDeclare, kOption, kOpen, kClose, kDeallocate };
struct CursorStep {
  CursorCall call;
  CS_INT option;
};

// A parameter of a dynamic execute: the caller's pointers, read at send.
struct Parameter {
  std::string name;  // without '@'; empty: by position
  CS_INT datatype = CS_CHAR_TYPE;
  const void* data = nullptr;
  const CS_INT* length = nullptr;
  const CS_SMALLINT* indicator = nullptr;
};

// A column bound to the caller's buffer.
struct BoundColumn {
  bool bound = false;
  CS_INT datatype = CS_CHAR_TYPE;
  CS_INT format = CS_FMT_UNUSED;
  CS_INT maxlength = 0;
  CS_INT precision = 0;  // CS_DECIMAL_TYPE: the image's
  CS_INT scale = 0;
  void* buffer = nullptr;
  CS_INT* copied = nullptr;
  CS_SMALLINT* indicator = nullptr;
};

class CtCommand : public Handle {
 public:
  explicit CtCommand(std::shared_ptr<CtConnection> connection)
      : Handle(kCommandHandle), connection_(std::move(connection)) {}
  ~CtCommand() override;

  CtConnection& connection() { return *connection_; }
  std::mutex& call_mutex() { return call_mutex_; }

  std::mutex& properties_mutex() { return properties_mutex_; }
  UserData user_data;              // guarded by properties_mutex()
  CS_BOOL sticky_binds = CS_FALSE;  // guarded by properties_mutex()

  // Inside a call (call_mutex()):
  std::string text;
  ResultStep step = ResultStep::kIdle;
  CommandKind kind = CommandKind::kLanguage;
  std::string dynamic_id;
  // The command's own statement (language commands), and the one whose
  // results are walked: it, or a dynamic statement of the connection.
  std::unique_ptr<Statement> statement;
  Statement* active = nullptr;
  std::shared_ptr<Statement> dynamic;  // keeps a dynamic `active` alive
  std::vector<Parameter> parameters;
  // The command's cursor (named at its declare), the declare's text or,
  // for one declared on a prepared statement, `dynamic_id`; the calls to
  // send and the next to run.
  std::string cursor_name;
  std::string cursor_text;
  std::vector<CursorStep> cursor_steps;
  std::size_t next_cursor_step = 0;
  bool parameters_sent = false;  // sticky ones sent: the next ct_setparam starts anew
  std::atomic<bool> have_binds{false};
  std::vector<BoundColumn> columns;  // by item - 1
  // ct_get_data on the current row: the column being read (0: none yet),
  // its bytes and how many were handed out.
  CS_INT got_item = 0;
  std::string got_bytes;
  std::size_t got_offset = 0;
  SendData send_data;
  int64_t row_count = CS_NO_COUNT;
  bool results_pending() const {
    return step != ResultStep::kIdle && step != ResultStep::kInitiated;
  }

 private:
  std::shared_ptr<CtConnection> connection_;
  std::mutex call_mutex_;
  std::mutex properties_mutex_;
};

}  // namespace nds::standin::ct

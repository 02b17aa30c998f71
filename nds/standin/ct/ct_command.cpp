// Language commands: a text of one or more statements, sent, and its
// results walked one statement at a time.
//
// Each statement answers in turn: rows give CS_ROW_RESULT, then CS_CMD_DONE
// with the rows read; a statement without rows CS_CMD_SUCCEED, then
// CS_CMD_DONE with its row count; a rejected one CS_CMD_FAIL after its
// server messages and the note that the batch was aborted, and the later
// statements are not run. Then CS_END_RESULTS. A statement runs only when
// ct_results reaches it, so its messages arrive inside that call.
#include <string.h>

#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/ct/ct_call.h"
#include "nds/standin/ct/ct_cursor.h"
#include "nds/standin/ct/ct_dynamic.h"
#include "nds/standin/ct/ct_send_data.h"

namespace nds::standin::ct {
namespace {

constexpr std::size_t kLargestText = 16u << 20;

void EndResults(CtCommand& command) {
  command.step = ResultStep::kIdle;
  // A cursor's walk lets go of it before its results end (it stays open
  // until its close); what is still active here is discarded.
  if (command.active != nullptr) command.active->CloseResult();
  command.active = nullptr;
  command.dynamic.reset();
  command.columns.clear();
  command.connection().Release(&command);
}

// Reads the rows of the open row result that nobody fetched; they count.
Outcome SkipRows(CtCommand& command, DiagList& out) {
  bool row = true;
  while (row) {
    if (command.active->Fetch(row, out) == Outcome::kFailure) return Outcome::kFailure;
    if (row) ++command.row_count;
  }
  return Outcome::kSuccess;
}

// Runs what the command was sent for: a language text, or the prepare,
// execute or deallocation of a dynamic statement. `active` is left on the
// statement whose results follow (none for a prepare or deallocation).
Outcome RunFirstPart(CtCommand& command, DiagList& out) {
  CtConnection& connection = command.connection();
  switch (command.kind) {
    case CommandKind::kLanguage:
      command.active = command.statement.get();
      command.active->set_with_hold(true);  // only cursors close with a transaction
      if (command.active->Prepare(command.text, out) == Outcome::kFailure) {
        return Outcome::kFailure;
      }
      // A language command takes the parameters set on it, by name or
      // position, as an execute does.
      if (!command.parameters.empty() &&
          BindParametersTo(command, command.active, out) == Outcome::kFailure) {
        return Outcome::kFailure;
      }
      return command.active->Execute(out);
    case CommandKind::kPrepare: {
      auto statement = std::shared_ptr<Statement>(
          Statement::Create(connection, command.dynamic_id, out).release());
      if (statement == nullptr) return Outcome::kFailure;
      const Outcome outcome = statement->Prepare(command.text, out);
      if (outcome != Outcome::kFailure) {
        connection.dynamics.emplace(command.dynamic_id,
                                    CtConnection::Dynamic{std::move(statement), command.text});
      }
      return outcome;
    }
    case CommandKind::kDeallocate: {
      const auto found = connection.dynamics.find(command.dynamic_id);
      if (found == connection.dynamics.end()) {
        out.Add(MakeRecord(kUnknownDynamic, command.dynamic_id));
        return Outcome::kFailure;
      }
      connection.dynamics.erase(found);
      return Outcome::kSuccess;
    }
    case CommandKind::kExecute:
      if (command.dynamic == nullptr) {
        out.Add(MakeRecord(kUnknownDynamic, command.dynamic_id));
        return Outcome::kFailure;
      }
      command.active = command.dynamic.get();
      command.active->set_with_hold(true);
      return command.active->Execute(out);
    case CommandKind::kSendData:
      return Outcome::kSuccess;  // landed at the send: one result, no count
    case CommandKind::kCursor:
      return Outcome::kFailure;  // RunCursorStep runs cursor batches
  }
  return Outcome::kFailure;
}

// Runs the next statement of the text and answers its first result.
CS_RETCODE RunNextPart(CtCommand& command, CS_INT& type, DiagList& out) {
  if (command.kind == CommandKind::kCursor) {
    const CS_RETCODE rc = RunCursorStep(command, type, out);
    if (rc == CS_END_RESULTS || rc == CS_FAIL) EndResults(command);
    return rc;
  }
  const std::size_t first = out.records().size();
  Outcome outcome = Outcome::kSuccess;
  if (command.step == ResultStep::kFirstPart) {
    outcome = RunFirstPart(command, out);
    if (outcome != Outcome::kFailure && command.active == nullptr) {
      // A prepare or deallocation: no rows, no count.
      type = CS_CMD_SUCCEED;
      command.row_count = CS_NO_COUNT;
      command.step = ResultStep::kDone;
      return CS_SUCCEED;
    }
  } else {
    if (command.active == nullptr) {  // a prepare or deallocation has one result
      EndResults(command);
      return CS_END_RESULTS;
    }
    bool more = false;
    outcome = command.active->MoreResults(more, out);
    if (!more && outcome != Outcome::kFailure) {
      EndResults(command);
      return CS_END_RESULTS;
    }
  }
  command.row_count = CS_NO_COUNT;
  if (outcome == Outcome::kFailure) {
    // What the client refused (a broken or busy connection) fails the
    // call; what the server rejected is a result of its own.
    for (const DiagRecord& record : out.records().subspan(first)) {
      if (IsClientMessage(record.native) && record.severity == Severity::kError) {
        EndResults(command);
        return CS_FAIL;
      }
    }
    out.Add(MakeRecord(kBatchAbortedNote));
    type = CS_CMD_FAIL;
    command.step = ResultStep::kEnd;
    return CS_SUCCEED;
  }
  Statement& statement = *command.active;
  switch (statement.result()) {
    case ResultKind::kRows:
      type = CS_ROW_RESULT;
      command.row_count = 0;
      command.step = ResultStep::kRowsOpen;
      return CS_SUCCEED;
    case ResultKind::kCount:
      type = CS_CMD_SUCCEED;
      command.row_count = statement.row_count();
      command.step = ResultStep::kDone;
      return CS_SUCCEED;
    default:
      EndResults(command);
      return CS_END_RESULTS;
  }
}

CS_RETCODE NextResult(CtCommand& command, CS_INT& type, DiagList& out) {
  switch (command.step) {
    case ResultStep::kIdle:
    case ResultStep::kInitiated:
      out.Add(MakeRecord(kOutOfOrder, "no results are pending"));
      return CS_FAIL;
    case ResultStep::kRowsOpen:
      if (SkipRows(command, out) == Outcome::kFailure) {
        EndResults(command);
        return CS_FAIL;
      }
      [[fallthrough]];
    case ResultStep::kDone:
      type = CS_CMD_DONE;
      command.step = ResultStep::kNextPart;
      return CS_SUCCEED;
    case ResultStep::kEnd:
      EndResults(command);
      return CS_END_RESULTS;
    case ResultStep::kFirstPart:
    case ResultStep::kNextPart:
      return RunNextPart(command, type, out);
  }
  return CS_FAIL;
}

void CancelAll(CtCommand& command) {
  EndResults(command);
  DropSendData(command);
  command.statement.reset();
  command.kind = CommandKind::kLanguage;
  command.dynamic_id.clear();
  command.text.clear();
  command.row_count = CS_NO_COUNT;
}

CS_RETCODE CommandProperty(CtCommand& command, CS_INT action, CS_INT property, CS_VOID* buffer,
                           CS_INT buflen, CS_INT* outlen, DiagList& out) {
  std::lock_guard lock(command.properties_mutex());
  switch (property) {
    case CS_USERDATA: {
      UserData& data = command.user_data;
      if (action == CS_GET) {
        return CopyOut(data.bytes.data(), data.size, buffer, buflen, outlen, "CS_USERDATA", out);
      }
      if (action != CS_SET || buflen < 0 || static_cast<std::size_t>(buflen) > kLargestUserData ||
          (buffer == nullptr && buflen > 0)) {
        break;
      }
      if (buflen > 0) memcpy(data.bytes.data(), buffer, static_cast<std::size_t>(buflen));
      data.size = static_cast<std::size_t>(buflen);
      return CS_SUCCEED;
    }
    case CS_STICKY_BINDS: {
      if (action == CS_GET) {
        return CopyOut(&command.sticky_binds, sizeof(CS_BOOL), buffer, buflen, outlen,
                       "CS_STICKY_BINDS", out);
      }
      CS_BOOL value = CS_FALSE;
      if (action != CS_SET || buffer == nullptr) break;
      memcpy(&value, buffer, sizeof value);
      if (value != CS_TRUE && value != CS_FALSE) break;
      command.sticky_binds = value;
      return CS_SUCCEED;
    }
    case CS_HAVE_BINDS: {
      // Whether parameters are set for the next execute.
      const CS_BOOL have = command.have_binds ? CS_TRUE : CS_FALSE;
      if (action != CS_GET) break;
      return CopyOut(&have, sizeof have, buffer, buflen, outlen, "CS_HAVE_BINDS", out);
    }
    default:
      out.Add(MakeRecord(kUnsupported, std::to_string(property)));
      return CS_FAIL;
  }
  out.Add(MakeRecord(kBadArgument, std::to_string(property)));
  return CS_FAIL;
}

}  // namespace
}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_cmd_alloc(CS_CONNECTION* handle, CS_COMMAND** command) {
  return OnConnection(
      handle,
      [&](CtConnection& connection, DiagList& out) -> CS_RETCODE {
        if (command == nullptr) {
          out.Add(MakeRecord(kBadArgument, "the command"));
          return CS_FAIL;
        }
        *command = nullptr;
        // The command keeps its connection alive: it needs the shared owner.
        const auto shared = std::static_pointer_cast<CtConnection>(
            HandleRegistry::Process().Find(connection.address(), kConnectionHandle));
        if (shared == nullptr) return CS_FAIL;
        *command = static_cast<CS_COMMAND*>(
            HandleRegistry::Process().Add(std::make_shared<CtCommand>(shared), handle));
        return *command != nullptr ? CS_SUCCEED : CS_FAIL;
      },
      {.enter = false});
}

// No call mark: a message callback may read the user data while the
// command's call runs.
CTS_EXPORT cts_ct_cmd_props(CS_COMMAND* handle, CS_INT action, CS_INT property, CS_VOID* buffer,
                            CS_INT buflen, CS_INT* outlen) {
  return Guarded([&]() -> CS_RETCODE {
    const auto command = FindCommand(handle);
    if (command == nullptr) return CS_FAIL;
    DiagList out;
    const CS_RETCODE rc =
        CommandProperty(*command, action, property, buffer, buflen, outlen, out);
    DeliverToConnection(command->connection(), out.records());
    return rc;
  });
}

// A command with results pending is refused unless its connection is
// given up or broken, where nothing more can come.
CTS_EXPORT cts_ct_cmd_drop(CS_COMMAND* handle) {
  return OnCommand(
      handle,
      [&](CtCommand& command, CtConnection& connection, DiagList& out) -> CS_RETCODE {
        const bool dead = connection.given_up || connection.is_broken() || !connection.is_open();
        if (command.results_pending() && !dead) {
          out.Add(MakeRecord(kOutOfOrder, "results are pending"));
          return CS_FAIL;
        }
        CancelAll(command);
        return HandleRegistry::Process().Free(handle, kCommandHandle) ? CS_SUCCEED : CS_FAIL;
      },
      /*allow_given_up=*/true);
}

CTS_EXPORT cts_ct_command(CS_COMMAND* handle, CS_INT type, CS_CHAR* text, CS_INT length,
                          CS_INT option) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection& connection,
                               DiagList& out) -> CS_RETCODE {
    if (type != CS_LANG_CMD && type != CS_SEND_DATA_CMD) {
      out.Add(MakeRecord(kUnsupported, std::to_string(type)));
      return CS_FAIL;
    }
    if (command.results_pending()) {
      out.Add(MakeRecord(kOutOfOrder, "results are pending"));
      return CS_FAIL;
    }
    if (type == CS_SEND_DATA_CMD) {
      if (text != nullptr || length != CS_UNUSED || option != CS_COLUMN_DATA) {
        out.Add(MakeRecord(kBadArgument, "the send-data command's arguments"));
        return CS_FAIL;
      }
      StartSendData(command);
      return CS_SUCCEED;
    }
    if (option != CS_UNUSED) {
      out.Add(MakeRecord(kBadArgument, "the option"));
      return CS_FAIL;
    }
    const auto given =
        TextArgument(connection.profile(), text, length, kLargestText, "the command text", out);
    if (!given) return CS_FAIL;
    command.text.assign(*given);
    command.kind = CommandKind::kLanguage;
    command.step = ResultStep::kInitiated;
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_send(CS_COMMAND* handle) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection& connection,
                               DiagList& out) -> CS_RETCODE {
    if (command.results_pending()) {
      out.Add(MakeRecord(kOutOfOrder, "results are pending"));
      return CS_FAIL;
    }
    if (command.step != ResultStep::kInitiated) {
      out.Add(MakeRecord(kOutOfOrder, "no command was initiated"));
      return CS_FAIL;
    }
    {
      ConnectionCall probe(connection, out);
      if (!probe.entered()) return CS_FAIL;
      if (!connection.is_open()) {
        out.Add(MakeRecord(kNotConnected));
        return CS_FAIL;
      }
      CtCommand* none = nullptr;
      if (!connection.pending.compare_exchange_strong(none, &command) && none != &command) {
        out.Add(MakeRecord(kOutOfOrder, "another command of the connection has results pending"));
        return CS_FAIL;
      }
    }
    if (command.kind == CommandKind::kSendData) {
      if (LandSendData(command, out) == Outcome::kFailure) {
        DropSendData(command);
        command.step = ResultStep::kIdle;
        connection.Release(&command);
        return CS_FAIL;
      }
    } else if (command.kind == CommandKind::kExecute) {
      if (BindParameters(command, out) == Outcome::kFailure) {
        connection.Release(&command);
        return CS_FAIL;
      }
    } else if (command.kind == CommandKind::kLanguage && !command.statement) {
      command.statement = Statement::Create(connection, "", out);
      if (!command.statement) {
        connection.Release(&command);
        return CS_FAIL;
      }
    }
    command.row_count = CS_NO_COUNT;
    command.step = ResultStep::kFirstPart;
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_results(CS_COMMAND* handle, CS_INT* result_type) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (result_type == nullptr) {
      out.Add(MakeRecord(kBadArgument, "the result type"));
      return CS_FAIL;
    }
    return NextResult(command, *result_type, out);
  });
}

CTS_EXPORT cts_ct_res_info(CS_COMMAND* handle, CS_INT type, CS_VOID* buffer, CS_INT buflen,
                           CS_INT* outlen) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (type != CS_ROW_COUNT) {
      out.Add(MakeRecord(kUnsupported, std::to_string(type)));
      return CS_FAIL;
    }
    const CS_INT count = command.row_count < 0 ? CS_NO_COUNT
                         : command.row_count > INT32_MAX ? INT32_MAX
                                                         : static_cast<CS_INT>(command.row_count);
    return CopyOut(&count, sizeof count, buffer, buflen, outlen, "CS_ROW_COUNT", out);
  });
}

CTS_EXPORT cts_ct_cancel(CS_CONNECTION* connection_handle, CS_COMMAND* handle, CS_INT type) {
  if (handle == nullptr) {
    // Every command of the connection: the one with results pending.
    return OnConnection(connection_handle, [&](CtConnection& connection,
                                               DiagList& out) -> CS_RETCODE {
      if (type != CS_CANCEL_ALL) {
        out.Add(MakeRecord(kBadArgument, "the cancel type"));
        return CS_FAIL;
      }
      if (CtCommand* pending = connection.pending.load()) CancelAll(*pending);
      return CS_SUCCEED;
    });
  }
  if (connection_handle != nullptr) return CS_FAIL;
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (type == CS_CANCEL_ALL) {
      CancelAll(command);
      return CS_SUCCEED;
    }
    if (type != CS_CANCEL_CURRENT) {
      out.Add(MakeRecord(kBadArgument, "the cancel type"));
      return CS_FAIL;
    }
    if (command.step == ResultStep::kRowsOpen) {
      command.active->CloseResult();
      command.columns.clear();
      command.step = ResultStep::kDone;
    }
    return CS_SUCCEED;
  });
}

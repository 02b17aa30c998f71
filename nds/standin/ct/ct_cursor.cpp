// Cursors: ct_cursor adds a call to the command's batch; ct_send sends
// it; each ct_results runs the next call. The cursors live on the
// connection (CtConnection::cursors) under their names, each over a core
// statement of that name, so a positioned statement finds its row.
#include "nds/standin/ct/ct_cursor.h"

#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/ct/ct_call.h"
#include "nds/standin/ct/ct_dynamic.h"

namespace nds::standin::ct {
namespace {

constexpr std::size_t kLargestText = 16u << 20;

bool CursorOptionValid(CS_INT option) {
  return option == CS_FOR_UPDATE || option == CS_READ_ONLY || option == CS_UNUSED;
}

// A call the server rejected (its messages in `out`): CS_CMD_FAIL, and
// the rest of the batch is not run; a client's refusal fails the call.
CS_RETCODE Failed(CtCommand& command, CS_INT& type, std::size_t first, DiagList& out) {
  for (const DiagRecord& record : out.records().subspan(first)) {
    if (IsClientMessage(record.native) && record.severity == Severity::kError) return CS_FAIL;
  }
  type = CS_CMD_FAIL;
  command.step = ResultStep::kEnd;
  command.next_cursor_step = command.cursor_steps.size();
  return CS_SUCCEED;
}

CS_RETCODE Rejected(CtCommand& command, CS_INT& type, const ClientCode& code,
                    std::string_view what, DiagList& out) {
  const std::size_t first = out.records().size();
  out.Add(MakeRecord(code, what));
  return Failed(command, type, first, out);
}

CS_RETCODE Succeeded(CtCommand& command, CS_INT& type) {
  type = CS_CMD_SUCCEED;
  command.row_count = CS_NO_COUNT;
  command.step = ResultStep::kDone;
  return CS_SUCCEED;
}

CS_RETCODE Declare(CtCommand& command, CS_INT option, CS_INT& type, DiagList& out) {
  CtConnection& connection = command.connection();
  if (connection.cursors.contains(command.cursor_name)) {
    out.Add(MakeRecord(connection.profile().statement_name_in_use, command.cursor_name));
    return CS_FAIL;
  }
  std::string text = command.cursor_text;
  if (text.empty()) {
    const auto found = connection.dynamics.find(command.dynamic_id);
    if (found == connection.dynamics.end()) {
      return Rejected(command, type, kUnknownDynamic, command.dynamic_id, out);
    }
    text = found->second.text;
  }
  auto statement =
      std::shared_ptr<Statement>(Statement::Create(connection, command.cursor_name, out).release());
  if (statement == nullptr) return CS_FAIL;
  const std::size_t first = out.records().size();
  if (statement->Prepare(text, out) == Outcome::kFailure) {
    return Failed(command, type, first, out);
  }
  connection.cursors.emplace(command.cursor_name,
                             CtConnection::Cursor{std::move(statement), option == CS_FOR_UPDATE});
  return Succeeded(command, type);
}

CS_RETCODE Open(CtCommand& command, CtConnection::Cursor& cursor, CS_INT& type, DiagList& out) {
  Statement& statement = *cursor.statement;
  if (statement.result() == ResultKind::kRows) {
    out.Add(MakeRecord(kCursorOpen, command.cursor_name));
    return CS_FAIL;
  }
  CtConnection& connection = command.connection();
  const std::size_t first = out.records().size();
  statement.set_updatable(cursor.updatable);
  // Every cursor names its rows, so a fetched TEXT or IMAGE value has a
  // text pointer to replace it through.
  statement.set_row_ids(true);
  // kOptionNumbers[4] is CS_OPT_CURCLOSEONXACT.
  statement.set_with_hold(connection.options[4] != CS_TRUE);
  Outcome outcome = BindParametersTo(command, &statement, out);
  if (outcome != Outcome::kFailure) outcome = statement.Execute(out);
  if (outcome == Outcome::kFailure) return Failed(command, type, first, out);
  command.dynamic = cursor.statement;
  command.active = &statement;
  command.row_count = 0;
  command.step = ResultStep::kRowsOpen;
  type = CS_CURSOR_RESULT;
  // Other commands of the connection may run while the cursor is read.
  connection.Release(&command);
  return CS_SUCCEED;
}

}  // namespace

void StartCursorBatch(CtCommand& command, std::string_view name, std::string_view text,
                      std::string_view dynamic_id) {
  command.kind = CommandKind::kCursor;
  command.cursor_name.assign(name);
  command.cursor_text.assign(text);
  command.dynamic_id.assign(dynamic_id);
  command.cursor_steps.assign({{CursorCall::kDeclare, CS_UNUSED}});
  command.next_cursor_step = 0;
  command.step = ResultStep::kInitiated;
}

CS_RETCODE RunCursorStep(CtCommand& command, CS_INT& type, DiagList& out) {
  CtConnection& connection = command.connection();
  command.active = nullptr;
  command.dynamic.reset();
  while (command.next_cursor_step < command.cursor_steps.size()) {
    const CursorStep step = command.cursor_steps[command.next_cursor_step++];
    if (step.call == CursorCall::kDeclare) {
      // An option sent with the declare belongs to it.
      CS_INT option = step.option;
      while (command.next_cursor_step < command.cursor_steps.size() &&
             command.cursor_steps[command.next_cursor_step].call == CursorCall::kOption) {
        option = command.cursor_steps[command.next_cursor_step++].option;
      }
      return Declare(command, option, type, out);
    }
    const auto found = connection.cursors.find(command.cursor_name);
    if (found == connection.cursors.end()) {
      return Rejected(command, type, connection.profile().unknown_cursor, command.cursor_name,
                      out);
    }
    CtConnection::Cursor& cursor = found->second;
    switch (step.call) {
      case CursorCall::kOption:
        cursor.updatable = step.option == CS_FOR_UPDATE;
        continue;  // no result of its own
      case CursorCall::kOpen:
        return Open(command, cursor, type, out);
      case CursorCall::kClose:
        cursor.statement->CloseResult();
        if (step.option == CS_DEALLOC) connection.cursors.erase(found);
        return Succeeded(command, type);
      case CursorCall::kDeallocate:
        cursor.statement->CloseResult();
        connection.cursors.erase(found);
        return Succeeded(command, type);
      case CursorCall::kDeclare:
        break;
    }
  }
  return CS_END_RESULTS;
}

}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_cursor(CS_COMMAND* handle, CS_INT type, CS_CHAR* name, CS_INT namelen,
                         CS_CHAR* text, CS_INT textlen, CS_INT option) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection& connection,
                               DiagList& out) -> CS_RETCODE {
    if (command.results_pending()) {
      out.Add(MakeRecord(kOutOfOrder, "results are pending"));
      return CS_FAIL;
    }
    if (type == CS_CURSOR_DECLARE) {
      const auto cursor =
          TextArgument(connection.profile(), name, namelen, CS_MAX_NAME, "the cursor name", out);
      if (!cursor) return CS_FAIL;
      const auto given =
          TextArgument(connection.profile(), text, textlen, kLargestText, "the cursor text", out);
      if (!given) return CS_FAIL;
      if (cursor->empty() || given->empty() || !CursorOptionValid(option)) {
        out.Add(MakeRecord(kBadArgument, cursor->empty()   ? "the cursor name"
                                         : given->empty() ? "the cursor text"
                                                          : "the option"));
        return CS_FAIL;
      }
      StartCursorBatch(command, *cursor, *given, "");
      command.cursor_steps[0].option = option;
      return CS_SUCCEED;
    }
    CursorCall call;
    bool valid = false;
    switch (type) {
      case CS_CURSOR_OPTION:
        call = CursorCall::kOption;
        valid = option == CS_FOR_UPDATE || option == CS_READ_ONLY;
        break;
      case CS_CURSOR_OPEN:
        call = CursorCall::kOpen;
        valid = option == CS_UNUSED || option == CS_RESTORE_OPEN;
        break;
      case CS_CURSOR_CLOSE:
        call = CursorCall::kClose;
        valid = option == CS_UNUSED || option == CS_DEALLOC;
        break;
      case CS_CURSOR_DEALLOC:
        call = CursorCall::kDeallocate;
        valid = option == CS_UNUSED;
        break;
      default:
        out.Add(MakeRecord(kUnsupported, std::to_string(type)));
        return CS_FAIL;
    }
    if (!valid) {
      out.Add(MakeRecord(kBadArgument, "the option"));
      return CS_FAIL;
    }
    if (command.cursor_name.empty()) {
      out.Add(MakeRecord(kOutOfOrder, "the command has no cursor"));
      return CS_FAIL;
    }
    // A call after a sent batch starts a new one on the same cursor.
    if (command.kind != CommandKind::kCursor || command.step != ResultStep::kInitiated) {
      command.kind = CommandKind::kCursor;
      command.cursor_steps.clear();
      command.next_cursor_step = 0;
      command.step = ResultStep::kInitiated;
    }
    command.cursor_steps.push_back({call, option});
    return CS_SUCCEED;
  });
}

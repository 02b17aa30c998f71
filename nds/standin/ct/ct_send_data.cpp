// I/O descriptors and CS_SEND_DATA_CMD (ct_send_data.h). A text pointer
// holds the row id of the value's row: the value is found again by table,
// column and row, as the descriptor's name and pointer say.
#include "nds/standin/ct/ct_send_data.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "nds/standin/ct/ct_call.h"

namespace nds::standin::ct {
namespace {

// A text pointer: the row id, then zeros.
void PutTextPointer(int64_t row_id, CS_IODESC& iodesc) {
  memset(iodesc.textptr, 0, sizeof iodesc.textptr);
  memcpy(iodesc.textptr, &row_id, sizeof row_id);
  iodesc.textptrlen = CS_TP_SIZE;
}

bool IsCharacterType(std::string declared) {
  std::transform(declared.begin(), declared.end(), declared.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return declared.find("TEXT") != std::string::npos ||
         declared.find("CHAR") != std::string::npos || declared.find("CLOB") != std::string::npos;
}

CS_RETCODE Describe(CtCommand& command, CS_INT item, CS_IODESC& iodesc, DiagList& out) {
  if (command.step != ResultStep::kRowsOpen || !command.active->on_row()) {
    out.Add(MakeRecord(kOutOfOrder, "no row was fetched"));
    return CS_FAIL;
  }
  if (item != command.got_item || item < 1) {
    out.Add(MakeRecord(kOutOfOrder, "the item was not read with ct_get_data"));
    return CS_FAIL;
  }
  Statement& statement = *command.active;
  const ColumnInfo info = statement.Describe(item - 1);
  const bool null = statement.ColumnIsNull(item - 1);
  iodesc = CS_IODESC{};
  iodesc.iotype = CS_IODATA;
  iodesc.datatype = IsCharacterType(info.declared_type) ? CS_TEXT_TYPE : CS_IMAGE_TYPE;
  iodesc.total_txtlen = static_cast<CS_INT>(
      std::min<std::size_t>(command.got_bytes.size(), INT32_MAX));
  const std::string name = info.table + "." + info.origin;
  if (!info.table.empty() && !info.origin.empty() && name.size() < sizeof iodesc.name) {
    memcpy(iodesc.name, name.data(), name.size());
    iodesc.namelen = static_cast<CS_INT>(name.size());
  }
  iodesc.timestamplen = CS_TS_SIZE;
  // A NULL has no text pointer; nor has a row its result cannot name.
  if (!null && iodesc.namelen > 0 && statement.current_row_id() != 0) {
    PutTextPointer(statement.current_row_id(), iodesc);
  }
  return CS_SUCCEED;
}

CS_RETCODE Name(CtCommand& command, CS_INT item, const CS_IODESC& iodesc, DiagList& out) {
  if (command.kind != CommandKind::kSendData || command.step != ResultStep::kInitiated) {
    out.Add(MakeRecord(kOutOfOrder, "no CS_SEND_DATA_CMD was initiated"));
    return CS_FAIL;
  }
  const std::string_view name(iodesc.name, static_cast<std::size_t>(std::clamp<CS_INT>(
                                               iodesc.namelen, 0, CS_MAX_NAME)));
  const std::size_t dot = name.rfind('.');
  const char* wrong = item != CS_UNUSED ? "the item"
                      : iodesc.datatype != CS_TEXT_TYPE && iodesc.datatype != CS_IMAGE_TYPE
                          ? "the I/O descriptor's datatype"
                      : iodesc.total_txtlen < 0 ? "the I/O descriptor's total length"
                      : dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()
                          ? "the I/O descriptor's name"
                      : iodesc.textptrlen != CS_TP_SIZE ? "the text pointer"
                                                        : nullptr;
  if (wrong != nullptr) {
    out.Add(MakeRecord(kBadArgument, wrong));
    return CS_FAIL;
  }
  int64_t row_id = 0;
  memcpy(&row_id, iodesc.textptr, sizeof row_id);
  CtConnection& connection = command.connection();
  ConnectionCall call(connection, out);
  if (!call.entered()) return CS_FAIL;
  DropSendData(command);
  const LobPlace place{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)),
                       row_id};
  SendData& data = command.send_data;
  data.character = iodesc.datatype == CS_TEXT_TYPE;
  if (connection.lobs().Create(data.character ? LobKind::kCharacter : LobKind::kBinary, &place,
                               data.locator, out) == Outcome::kFailure) {
    data.locator = 0;
    return CS_FAIL;
  }
  data.total = iodesc.total_txtlen;
  data.sent = 0;
  return CS_SUCCEED;
}

}  // namespace

void StartSendData(CtCommand& command) {
  DropSendData(command);
  command.kind = CommandKind::kSendData;
  command.step = ResultStep::kInitiated;
}

Outcome LandSendData(CtCommand& command, DiagList& out) {
  SendData& data = command.send_data;
  if (data.locator == 0) {
    out.Add(MakeRecord(kOutOfOrder, "no I/O descriptor was set"));
    return Outcome::kFailure;
  }
  if (data.sent != data.total) {
    out.Add(MakeRecord(kOutOfOrder, "fewer bytes were sent than the I/O descriptor's length"));
    return Outcome::kFailure;
  }
  CtConnection& connection = command.connection();
  ConnectionCall call(connection, out);
  if (!call.entered()) return Outcome::kFailure;
  const Outcome landed = connection.lobs().Finish(data.locator, out);
  DiagList ignored;
  connection.lobs().Free(data.locator, ignored);
  data = SendData{};
  return landed;
}

void DropSendData(CtCommand& command) {
  SendData& data = command.send_data;
  if (data.locator != 0) {
    DiagList ignored;
    ConnectionCall call(command.connection(), ignored, /*allow_broken=*/true);
    if (call.entered()) command.connection().lobs().Free(data.locator, ignored);
  }
  data = SendData{};
}

}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_data_info(CS_COMMAND* handle, CS_INT action, CS_INT item, CS_IODESC* iodesc) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (iodesc == nullptr) {
      out.Add(MakeRecord(kBadArgument, "the I/O descriptor"));
      return CS_FAIL;
    }
    if (action == CS_GET) return Describe(command, item, *iodesc, out);
    if (action == CS_SET) return Name(command, item, *iodesc, out);
    out.Add(MakeRecord(kBadArgument, "the action"));
    return CS_FAIL;
  });
}

CTS_EXPORT cts_ct_send_data(CS_COMMAND* handle, CS_VOID* buffer, CS_INT buflen) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection& connection,
                               DiagList& out) -> CS_RETCODE {
    SendData& data = command.send_data;
    if (command.kind != CommandKind::kSendData || command.step != ResultStep::kInitiated ||
        data.locator == 0) {
      out.Add(MakeRecord(kOutOfOrder, "no I/O descriptor was set"));
      return CS_FAIL;
    }
    if (buflen < 0 || (buffer == nullptr && buflen > 0)) {
      out.Add(MakeRecord(kBadArgument, "the buffer"));
      return CS_FAIL;
    }
    if (buflen > data.total - data.sent) {
      out.Add(MakeRecord(kBadArgument, "more bytes than the I/O descriptor's length"));
      return CS_FAIL;
    }
    if (buflen == 0) return CS_SUCCEED;
    ConnectionCall call(connection, out);
    if (!call.entered()) return CS_FAIL;
    if (connection.lobs().Write(
            data.locator, data.sent,
            {static_cast<const char*>(buffer), static_cast<std::size_t>(buflen)},
            out) == Outcome::kFailure) {
      return CS_FAIL;
    }
    data.sent += buflen;
    return CS_SUCCEED;
  });
}

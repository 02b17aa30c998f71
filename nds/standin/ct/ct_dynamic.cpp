// Dynamic statements: ct_dynamic initiates a prepare, execute or
// deallocation by id; ct_setparam keeps the caller's parameter pointers,
// read at each send. The statements live on the connection
// (CtConnection::dynamics); the results walk (ct_command.cpp) prepares,
// runs and drops them.
#include "nds/standin/ct/ct_dynamic.h"

#include <string.h>

#include <string>

#include "nds/standin/core/arguments.h"
#include "nds/standin/ct/ct_call.h"
#include "nds/standin/ct/ct_cursor.h"
#include "nds/standin/ct/ct_images.h"

namespace nds::standin::ct {
namespace {

constexpr std::size_t kLargestText = 16u << 20;
constexpr std::size_t kLargestValue = 1u << 30;

bool Supported(CS_INT datatype) {
  switch (datatype) {
    case CS_CHAR_TYPE:
    case CS_BINARY_TYPE:
    case CS_TINYINT_TYPE:
    case CS_SMALLINT_TYPE:
    case CS_INT_TYPE:
    case CS_USMALLINT_TYPE:
    case CS_UINT_TYPE:
    case CS_BIT_TYPE:
    case CS_REAL_TYPE:
    case CS_FLOAT_TYPE:
    case CS_UNICHAR_TYPE:
      return true;
    default:
      return IsImageType(datatype);
  }
}

// The caller's value of `parameter` as the core takes it; false with the
// client's record when its length is not one, or its image no value. A
// date, money or decimal image goes as its text, kept in `text`.
bool ReadValue(const Parameter& parameter, Value& value, std::string& text, DiagList& out) {
  value = Value{};
  if (parameter.data == nullptr ||
      (parameter.indicator != nullptr && *parameter.indicator == -1)) {
    return true;  // NULL
  }
  const auto* data = static_cast<const char*>(parameter.data);
  switch (parameter.datatype) {
    case CS_CHAR_TYPE:
    case CS_BINARY_TYPE: {
      const CS_INT given = parameter.length != nullptr ? *parameter.length : CS_NULLTERM;
      std::size_t size = 0;
      if (given == CS_NULLTERM && parameter.datatype == CS_CHAR_TYPE) {
        size = strnlen(data, kLargestValue);
      } else if (given >= 0 && static_cast<std::size_t>(given) <= kLargestValue) {
        size = static_cast<std::size_t>(given);
      } else {
        out.Add(MakeRecord(kBadArgument, "the parameter's length"));
        return false;
      }
      value.type = parameter.datatype == CS_CHAR_TYPE ? ValueType::kText : ValueType::kBinary;
      value.bytes = {data, size};
      return true;
    }
    case CS_UNICHAR_TYPE: {
      // UTF-16 bytes; their length is given.
      const CS_INT given = parameter.length != nullptr ? *parameter.length : -1;
      if (given < 0 || given % 2 != 0 || static_cast<std::size_t>(given) > kLargestValue) {
        out.Add(MakeRecord(kBadArgument, "the parameter's length"));
        return false;
      }
      value.type = ValueType::kText;
      value.bytes = {data, static_cast<std::size_t>(given)};
      value.charset = kUnicharSet;
      return true;
    }
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: {
      CS_TINYINT v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kInteger, .integer = v};
      return true;
    }
    case CS_SMALLINT_TYPE: {
      CS_SMALLINT v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kInteger, .integer = v};
      return true;
    }
    case CS_INT_TYPE: {
      CS_INT v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kInteger, .integer = v};
      return true;
    }
    case CS_USMALLINT_TYPE: {
      CS_USMALLINT v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kInteger, .integer = v};
      return true;
    }
    case CS_UINT_TYPE: {
      CS_UINT v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kInteger, .integer = v};
      return true;
    }
    case CS_REAL_TYPE: {
      float v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kReal, .real = v};
      return true;
    }
    case CS_FLOAT_TYPE: {
      double v;
      memcpy(&v, data, sizeof v);
      value = {.type = ValueType::kReal, .real = v};
      return true;
    }
    default:
      if (!IsImageType(parameter.datatype)) {
        out.Add(MakeRecord(kUnsupported, std::to_string(parameter.datatype)));
        return false;
      }
      {
        // A decimal's size follows from its own precision byte.
        const auto* image = reinterpret_cast<const uint8_t*>(data);
        const int precision = parameter.datatype == CS_DECIMAL_TYPE ? image[0] : 0;
        const std::size_t size = ImageSize(parameter.datatype, precision);
        if (size == 0 || !ImageToText(parameter.datatype, {image, size}, text)) {
          out.Add(MakeRecord(kBadArgument, "the parameter's value"));
          return false;
        }
      }
      value.type = ValueType::kText;
      value.bytes = {text.data(), text.size()};
      return true;
  }
}

std::string_view WithoutAt(std::string_view name) {
  return !name.empty() && name.front() == '@' ? name.substr(1) : name;
}

}  // namespace

Outcome BindParameters(CtCommand& command, DiagList& out) {
  CtConnection& connection = command.connection();
  const auto found = connection.dynamics.find(command.dynamic_id);
  command.dynamic = found != connection.dynamics.end() ? found->second.statement : nullptr;
  const Outcome outcome = BindParametersTo(command, command.dynamic.get(), out);
  if (outcome == Outcome::kFailure) command.dynamic.reset();
  return outcome;
}

Outcome BindParametersTo(CtCommand& command, Statement* target, DiagList& out) {
  CtConnection& connection = command.connection();
  bool sticky = false;
  {
    std::lock_guard lock(command.properties_mutex());
    sticky = command.sticky_binds == CS_TRUE;
  }
  Outcome outcome = Outcome::kSuccess;
  if (target != nullptr) {
    // The statement keeps its last values; a send must not run on them
    // when the caller set fewer than it has markers.
    bool positional = true;
    for (const Parameter& parameter : command.parameters) positional &= parameter.name.empty();
    // A cursor's own row (WHERE CURRENT OF) is no caller's value.
    std::size_t markers = 0;
    for (std::size_t i = 1; i <= target->marker_count(); ++i) {
      if (target->marker(i).kind != MarkerKind::kCurrentOf) ++markers;
    }
    if (positional && command.parameters.size() < markers) {
      const Marker& missing = target->marker(command.parameters.size() + 1);
      out.Add(MakeRecord(connection.profile().unbound_marker,
                         missing.name.empty() ? std::to_string(command.parameters.size() + 1)
                                              : missing.name));
      outcome = Outcome::kFailure;
    }
  }
  if (target != nullptr && outcome != Outcome::kFailure) {
    std::size_t position = 0;
    std::string text;
    for (const Parameter& parameter : command.parameters) {
      Value value;
      if (!ReadValue(parameter, value, text, out)) {
        outcome = Outcome::kFailure;
        break;
      }
      outcome = parameter.name.empty() ? target->BindAt(++position, value, out)
                                       : target->BindNamed(parameter.name, value, out);
      if (outcome == Outcome::kFailure) break;
    }
  }
  if (!sticky) {
    command.parameters.clear();
    command.have_binds = false;
  }
  command.parameters_sent = sticky;
  return outcome;
}

}  // namespace nds::standin::ct

using namespace nds::standin;
using namespace nds::standin::ct;

CTS_EXPORT cts_ct_dynamic(CS_COMMAND* handle, CS_INT type, CS_CHAR* id, CS_INT idlen,
                          CS_CHAR* buffer, CS_INT buflen) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection& connection,
                               DiagList& out) -> CS_RETCODE {
    if (command.results_pending()) {
      out.Add(MakeRecord(kOutOfOrder, "results are pending"));
      return CS_FAIL;
    }
    CommandKind kind;
    switch (type) {
      case CS_PREPARE:
        kind = CommandKind::kPrepare;
        break;
      case CS_EXECUTE:
        kind = CommandKind::kExecute;
        break;
      case CS_DEALLOC:
        kind = CommandKind::kDeallocate;
        break;
      case CS_CURSOR_DECLARE:
        kind = CommandKind::kCursor;
        break;
      default:
        out.Add(MakeRecord(kUnsupported, std::to_string(type)));
        return CS_FAIL;
    }
    const auto name =
        TextArgument(connection.profile(), id, idlen, CS_MAX_NAME, "the dynamic id", out);
    if (!name) return CS_FAIL;
    if (name->empty()) {
      out.Add(MakeRecord(kBadArgument, "the dynamic id"));
      return CS_FAIL;
    }
    if (kind == CommandKind::kCursor) {
      const auto cursor =
          TextArgument(connection.profile(), buffer, buflen, CS_MAX_NAME, "the cursor name", out);
      if (!cursor) return CS_FAIL;
      if (cursor->empty()) {
        out.Add(MakeRecord(kBadArgument, "the cursor name"));
        return CS_FAIL;
      }
      StartCursorBatch(command, *cursor, "", *name);
      return CS_SUCCEED;
    }
    std::string text;
    if (kind == CommandKind::kPrepare) {
      const auto given =
          TextArgument(connection.profile(), buffer, buflen, kLargestText, "the text", out);
      if (!given) return CS_FAIL;
      text.assign(*given);
    }
    command.kind = kind;
    command.dynamic_id.assign(*name);
    command.text = std::move(text);
    command.step = ResultStep::kInitiated;
    return CS_SUCCEED;
  });
}

CTS_EXPORT cts_ct_setparam(CS_COMMAND* handle, CS_DATAFMT* format, CS_VOID* data,
                           CS_INT* datalen, CS_SMALLINT* indicator) {
  return OnCommand(handle, [&](CtCommand& command, CtConnection&, DiagList& out) -> CS_RETCODE {
    if (format == nullptr) {
      out.Add(MakeRecord(kBadArgument, "the format"));
      return CS_FAIL;
    }
    if (!Supported(format->datatype)) {
      out.Add(MakeRecord(kUnsupported, std::to_string(format->datatype)));
      return CS_FAIL;
    }
    if (format->namelen < 0 || format->namelen > CS_MAX_NAME) {
      out.Add(MakeRecord(kBadArgument, "the parameter's name"));
      return CS_FAIL;
    }
    Parameter parameter{
        .name = std::string(WithoutAt(
            {format->name, static_cast<std::size_t>(
                               strnlen(format->name, static_cast<std::size_t>(format->namelen)))})),
        .datatype = format->datatype,
        .data = data,
        .length = datalen,
        .indicator = indicator};
    if (command.parameters_sent) {
      command.parameters.clear();
      command.parameters_sent = false;
    }
    command.parameters.push_back(std::move(parameter));
    command.have_binds = true;
    return CS_SUCCEED;
  });
}

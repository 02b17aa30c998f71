// Converts one value of a result row (or a RETURNING value kept after the
// step) into the type and buffer a caller asks for. Every copy is bounded
// by the caller's buffer length; a cut value gets the client's truncation
// warning and its full length, a value the type cannot take the client's
// conversion error, and nothing is written past the buffer.
#pragma once

#include <sqlite3.h>

#include <string>

#include "nds/standin/core/client_profile.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/core/values.h"

namespace nds::standin {

// Where a value is read from: a column of the current row, or a value the
// core kept (sqlite3_value_dup'd, so a protected one).
struct ValueSource {
  sqlite3_stmt* statement = nullptr;
  int column = 0;
  sqlite3_value* kept = nullptr;  // used when not null
};

// What a conversion needs beside the value: the statement's converters and
// a scratch string reused from row to row.
struct FetchContext {
  const ClientProfile& profile;
  TextConverters& converters;
  std::string& scratch;
};

Outcome FetchValue(const ValueSource& source, const FetchTarget& target, FetchResult& result,
                   FetchContext& context, DiagList& out);

}  // namespace nds::standin

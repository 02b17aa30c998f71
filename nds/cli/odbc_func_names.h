// EdsOdbcFunc: the names of the client functions, by their published ODBC
// function number, that name a failing call in a diagnostic record.
#pragma once

#include <array>
#include <cstdint>

namespace nds::cli {

extern const std::array<const char*, 99> EdsOdbcFunc;

// Ids 1 to 73 select their own entry, 1000 to 1024 entry 74 + (id - 1000),
// every other id entry 0 ("Unknown ODBC Func").
constexpr int EdsOdbcFuncIndex(int32_t id) {
  if (id >= 1 && id <= 73) return id;
  if (id >= 1000 && id <= 1024) return 74 + (id - 1000);
  return 0;
}

inline const char* EdsOdbcFuncName(int32_t id) { return EdsOdbcFunc[EdsOdbcFuncIndex(id)]; }

}  // namespace nds::cli

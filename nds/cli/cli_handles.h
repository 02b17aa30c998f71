// Reading and writing the client handles a back end keeps inside the
// framework's blocks, at the offsets its CliBackEnd table gives.
#pragma once

#include <cstdint>
#include <cstring>

#include "nds/cli/cli_backend.h"

namespace nds::cli {

inline SQLHANDLE HandleAt(const uint8_t* room, uint16_t offset) {
  if (offset == kNoHandle) return SQL_NULL_HANDLE;
  SQLHANDLE handle;
  std::memcpy(&handle, room + offset, sizeof handle);
  return handle;
}

}  // namespace nds::cli

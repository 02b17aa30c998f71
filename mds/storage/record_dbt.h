// Berkeley DB data entries over the caller's buffers: no copy, no
// allocation. Private to mds/storage (record access and cursors).
#pragma once

#include <db.h>

#include <cstdint>
#include <span>

namespace mds::storage {

// An entry Berkeley DB reads: the bytes as they stand.
inline DBT InputDbt(std::span<const uint8_t> bytes) {
  DBT d{};
  d.data = const_cast<uint8_t*>(bytes.data());
  d.size = static_cast<u_int32_t>(bytes.size());
  return d;
}

// An entry Berkeley DB writes into: the caller's buffer, whose length
// bounds what is copied (DB_BUFFER_SMALL beyond it).
inline DBT OutputDbt(std::span<uint8_t> buffer) {
  DBT d{};
  d.data = buffer.data();
  d.ulen = static_cast<u_int32_t>(buffer.size());
  d.flags = DB_DBT_USERMEM;
  return d;
}

}  // namespace mds::storage

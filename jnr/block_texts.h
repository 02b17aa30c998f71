// Where a connection block's four texts lie: behind its fixed part, in the
// order connect string, user, password, character-set name, each buffer
// sized by the build (H64 + 2 bytes; 66 for the name).
#pragma once

#include <cstddef>

#include "jnr/blocks.h"
#include "jnr/build_row.h"

namespace jnr {

struct ConnectionTexts {
  char* conStr;
  char* user;
  char* password;
  char* charset;
};

// Capacities of the four buffers (NUL included) in a build.
struct TextCapacities {
  std::size_t conStr, user, password, charset;
};
constexpr TextCapacities CapacitiesOf(const BuildRow& row) {
  return {static_cast<std::size_t>(row.h64ConStr) + 2, static_cast<std::size_t>(row.h64ConUsr) + 2,
          static_cast<std::size_t>(row.h64ConPwd) + 2, static_cast<std::size_t>(kCharsetNameBuffer)};
}

// The bytes to allocate for a connection block of `row`'s build.
constexpr std::size_t ConnectionBlockSize(const BuildRow& row) {
  const TextCapacities c = CapacitiesOf(row);
  return BlockSize(sizeof(JNR_CON_HDL), c.conStr + c.user + c.password + c.charset);
}

inline ConnectionTexts TextsOf(JNR_CON_HDL* block, const BuildRow& row) {
  const TextCapacities c = CapacitiesOf(row);
  char* at = block->texts;
  ConnectionTexts t{};
  t.conStr = at;
  t.user = at += c.conStr;
  t.password = at += c.user;
  t.charset = at += c.password;
  return t;
}

}  // namespace jnr

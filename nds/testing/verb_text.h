// Test helper: a verb text a test writes into a row table's slot, with
// the room for a cursor name behind it as the store lays a positioned
// text out.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "spi/row_table.h"

namespace nds::testing {

struct VerbText {
  explicit VerbText(const std::string& s)
      : buffer(s.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0') {
    std::memcpy(buffer.data(), s.data(), s.size());
    text.len = static_cast<int32_t>(s.size());
    text.text = buffer.data();
  }
  // Where the cursor name goes.
  char* slot() { return buffer.data() + text.len; }
  std::string whole() const { return buffer.data(); }
  std::vector<char> buffer;
  MDS_RRS_TEXT text{};
};

}  // namespace nds::testing

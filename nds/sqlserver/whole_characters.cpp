#include "nds/sqlserver/whole_characters.h"

namespace nds::sqlserver {

std::size_t WholeUtf16(const uint8_t* units, std::size_t length) {
  length &= ~std::size_t{1};
  if (length < 2) return length;
  const unsigned last = units[length - 2] | (units[length - 1] << 8);
  const bool highSurrogate = last >= 0xD800 && last <= 0xDBFF;
  return highSurrogate ? length - 2 : length;
}

std::size_t WholeUtf8(const uint8_t* text, std::size_t length) {
  if (length == 0) return 0;
  std::size_t lead = length - 1;
  while (lead > 0 && (text[lead] & 0xC0) == 0x80) --lead;
  const uint8_t first = text[lead];
  const std::size_t needs = first < 0x80            ? 1
                            : (first & 0xE0) == 0xC0 ? 2
                            : (first & 0xF0) == 0xE0 ? 3
                            : (first & 0xF8) == 0xF0 ? 4
                                                     : 1;
  return lead + needs > length ? lead : length;
}

}  // namespace nds::sqlserver

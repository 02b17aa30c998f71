/*
 * Cuts a blank-trimmed text into the views before each semicolon.
 */
#include "mds/instance/entry_list.h"

namespace mds::instance {
namespace {

constexpr bool IsBlank(char c) { return c == ' '; }

}  // namespace

int CutEntries(std::string_view text, std::span<std::string_view> entries) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  int count = 0;
  for (std::size_t semicolon; (semicolon = text.find(';')) != std::string_view::npos;) {
    std::string_view entry = text.substr(0, semicolon);
    while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
    // Counting goes on past a full span: for " a=1 ; b:2;x " the entries are "a=1" and " b:2", "x"
    // is dropped, and 2 is returned.
    if (static_cast<std::size_t>(count) < entries.size()) entries[count] = entry;
    ++count;
    text.remove_prefix(semicolon + 1);
  }
  return count;
}

}  // namespace mds::instance

// The entry list shared by the instance URI and the session option string:
// "key=value;" or "key:value;" entries, each ended by a semicolon.
//
// Blanks around the whole text are dropped and the blanks before each
// semicolon cut; text after the last semicolon is ignored. Only those
// blanks go, so an entry that starts with a blank matches no key. The
// entries are views into the caller's text, never past its length.
#pragma once

#include <span>
#include <string_view>

namespace mds::instance {

// Writes the first `entries.size()` entries of `text` and answers how many
// it holds in all, which may be more than were written.
int CutEntries(std::string_view text, std::span<std::string_view> entries);

}  // namespace mds::instance

// The text area of a description or list block: texts copied one after
// another, each with a NUL, so that the block's pointers point inside the
// block itself and one free() releases everything.
//
// Used by every describe and list request while it fills a block it has
// sized with TextBytes for each text it will put.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace mds::admin {

// Room one text takes in the area.
constexpr std::size_t TextBytes(std::string_view text) { return text.size() + 1; }

class TextArea {
 public:
  explicit TextArea(char* at) : at_(at) {}
  const char* Put(std::string_view text) {
    char* start = at_;
    if (!text.empty()) std::memcpy(at_, text.data(), text.size());
    at_[text.size()] = '\0';
    at_ += text.size() + 1;
    return start;
  }
  // Room for `bytes` that the caller fills itself (a name copy).
  char* Claim(std::size_t bytes) {
    char* start = at_;
    at_ += bytes;
    return start;
  }

 private:
  char* at_;
};

}  // namespace mds::admin

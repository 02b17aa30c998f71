// The text builder behind the SQL verb generator: one work buffer in which a
// statement text is assembled by direct copies, and the copy of a finished
// text into an allocation of its own.
//
// The work buffer starts at 256 KB and grows when a text needs more, so a
// table of many long, quote-laden names can never run past its end. A failed
// growth is sticky: later appends do nothing and failed() answers true, so a
// builder checks once, before it stores its text.
//
// Used only by the verb generator (verb_generate.cpp), one call at a time per
// buffer; nothing here is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace spi {

class VerbText {
 public:
  static constexpr std::size_t kInitialCapacity = 262144;

  VerbText() = default;
  VerbText(const VerbText&) = delete;
  VerbText& operator=(const VerbText&) = delete;
  ~VerbText();

  // Takes the first buffer; false when the heap has none.
  bool Init();

  // Starts a new text in the same buffer.
  void Clear() { size_ = 0; }

  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // An identifier in double quotes; an embedded quote is doubled so that the
  // name can never close the quotes early.
  void AppendName(std::string_view name);
  // The data source's marker character, the marker letter and the ordinal
  // with at least four digits: ":H0003".
  void AppendMarker(char marker, char letter, uint16_t ordinal);

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  bool failed() const { return failed_; }

 private:
  // Makes room for `more` bytes behind the text; false when it cannot.
  bool Reserve(std::size_t more);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

// Rounds up to a multiple of 8.
constexpr std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// The size of the allocation that holds `length` characters, their NUL and
// `room` further bytes, rounded up to 8.
constexpr std::size_t StoredTextSize(std::size_t length, std::size_t room) {
  return RoundUp8(length + 1 + room);
}

// Copies `text` into a new C-heap allocation of StoredTextSize(text, room)
// bytes, zero behind the text; null when the heap has none. The owner frees
// it with std::free.
char* StoreText(std::string_view text, std::size_t room);

}  // namespace spi

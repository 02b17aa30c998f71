// Conversion between a client's named character set and the UTF-8 that the
// database files hold, with ICU. A converter stops at the first byte or
// character its charset cannot take (never a substitute), so a bad value
// is an error the caller reports, not a silent change.
//
// One TextConverter belongs to one statement at a time: ICU converters keep
// state and are not shared between threads. Output strings are the
// caller's, reused from row to row so that a fetch loop does not allocate.
#pragma once

#include <unicode/ucnv.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nds::standin {

class TextConverter {
 public:
  // Opens the converter for `charset` (an ICU name or alias such as
  // "ISO-8859-1" or "Shift_JIS"); empty or "UTF-8" converts nothing.
  // False when ICU does not know the name.
  bool Open(std::string_view charset);
  const std::string& charset() const { return charset_; }
  bool passes_through() const { return client_ == nullptr; }

  // The whole of `in` into `out` (replaced). False on a byte or character
  // the other side cannot take.
  bool ToUtf8(std::span<const char> in, std::string& out);
  bool FromUtf8(std::string_view in, std::string& out);
  // The longest prefix of the UTF-8 text `in` that, converted, fits in
  // `room` bytes without cutting a character; its converted length goes
  // to `converted`. For bounded output.
  std::size_t FittingPrefix(std::string_view in, std::size_t room, std::size_t& converted);

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  using Owned = std::unique_ptr<UConverter, Closer>;
  bool Convert(UConverter* to, UConverter* from, std::span<const char> in, std::string& out);

  std::string charset_;
  Owned client_;
  Owned utf8_;
  std::string scratch_;
};

// A statement's converters by charset name, opened at first use.
class TextConverters {
 public:
  // Null when ICU does not know the name.
  TextConverter* For(std::string_view charset);

 private:
  std::vector<std::unique_ptr<TextConverter>> converters_;
};

// The length of the longest prefix of UTF-8 `text` within `room` bytes
// that does not cut a character.
std::size_t Utf8Boundary(std::string_view text, std::size_t room);

}  // namespace nds::standin

// Character data that arrives in pieces, converted into UTF-8 piece by
// piece: a character whose bytes (or whose two UTF-16 units) straddle two
// pieces is held by the converter until the next piece completes it.
#pragma once

#include <unicode/ucnv.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nds::standin::oci {

class PieceConverter {
 public:
  // False when ICU does not know `charset`.
  bool Open(std::string_view charset);
  // Appends the UTF-8 of `piece` to `out`; `last` flushes what is held.
  // False on bytes the character set cannot take, or a character cut at
  // the last piece.
  bool Convert(std::span<const char> piece, bool last, std::string& out);

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> from_;
  std::unique_ptr<UConverter, Closer> utf8_;
  UChar pivot_[1024];
  UChar* pivot_source_ = pivot_;
  UChar* pivot_target_ = pivot_;
};

}  // namespace nds::standin::oci

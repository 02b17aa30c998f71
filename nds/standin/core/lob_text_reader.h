// Reads a character LOB (UTF-8 in its column or side pieces) as UTF-16 in
// pieces of the caller's size, and counts its length in characters and
// UTF-16 units, without holding the LOB in memory. A character whose
// bytes straddle two source chunks, or whose two UTF-16 units straddle two
// caller pieces, is carried over to the next piece by the converter.
//
// Used inside a ConnectionCall, one reader per read of one locator.
#pragma once

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/lob_store.h"

namespace nds::standin {

class LobUtf16Reader {
 public:
  // `chunk`: how many bytes are read from the LOB at a time.
  LobUtf16Reader(LobStore& lobs, uint32_t locator, std::size_t chunk = 16384);

  // Fills up to `buffer.size()` UTF-16 units; `units` says how many, `end`
  // is true once the whole LOB has been given.
  Outcome Read(std::span<char16_t> buffer, std::size_t& units, bool& end, DiagList& out);

  // The LOB's length in characters and in UTF-16 units, read in chunks.
  static Outcome CountLength(LobStore& lobs, uint32_t locator, int64_t& characters,
                             int64_t& utf16_units, DiagList& out);

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };

  LobStore& lobs_;
  const uint32_t locator_;
  std::unique_ptr<UConverter, Closer> utf8_;
  std::vector<char> chunk_;
  std::size_t chunk_length_ = 0;
  std::size_t chunk_used_ = 0;
  int64_t offset_ = 0;
  bool source_end_ = false;
  bool finished_ = false;
};

}  // namespace nds::standin

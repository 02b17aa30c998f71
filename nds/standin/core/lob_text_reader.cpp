/*
 * Reads a character LOB's UTF-8 bytes through LobStore::Read in chunks of a fixed size and turns
 * them into UTF-16 with an ICU converter that stops at malformed input. Between calls the reader
 * keeps its LOB offset, the current chunk and how much of it is used, whether the source is
 * exhausted, and the converter's pending output. CountLength counts characters and UTF-16 units
 * without converting.
 */
#include "nds/standin/core/lob_text_reader.h"

#include <unicode/ucnv_err.h>

namespace nds::standin {

LobUtf16Reader::LobUtf16Reader(LobStore& lobs, uint32_t locator, std::size_t chunk)
    : lobs_(lobs), locator_(locator), chunk_(chunk == 0 ? 1 : chunk) {
  UErrorCode err = U_ZERO_ERROR;
  utf8_.reset(ucnv_open("UTF-8", &err));
  if (U_SUCCESS(err)) {
    // Without the stop callback, ICU would substitute malformed sequences instead of reporting
    // them.
    ucnv_setToUCallBack(utf8_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  if (U_FAILURE(err)) utf8_.reset();
}

Outcome LobUtf16Reader::Read(std::span<char16_t> buffer, std::size_t& units, bool& end,
                             DiagList& out) {
  units = 0;
  end = finished_;
  if (finished_) return Outcome::kSuccess;
  if (!utf8_) {
    out.Add(MakeRecord(lobs_.profile().unknown_charset, "UTF-8"));
    return Outcome::kFailure;
  }
  UChar* target = reinterpret_cast<UChar*>(buffer.data());
  UChar* const limit = target + buffer.size();
  while (target < limit) {
    if (chunk_used_ == chunk_length_ && !source_end_) {
      std::size_t got = 0;
      if (lobs_.Read(locator_, offset_, chunk_, got, out) == Outcome::kFailure) {
        return Outcome::kFailure;
      }
      offset_ += static_cast<int64_t>(got);
      chunk_length_ = got;
      chunk_used_ = 0;
      // A read that returns nothing marks the end of the LOB.
      source_end_ = got == 0;
    }
    const char* source = chunk_.data() + chunk_used_;
    UErrorCode err = U_ZERO_ERROR;
    // Passing source_end_ as flush makes ICU report a character cut off at the end of the LOB as
    // an error.
    ucnv_toUnicode(utf8_.get(), &target, limit, &source, chunk_.data() + chunk_length_, nullptr,
                   source_end_, &err);
    chunk_used_ = static_cast<std::size_t>(source - chunk_.data());
    // The converter keeps any pending units, such as the low half of a surrogate pair, for the
    // next call.
    if (err == U_BUFFER_OVERFLOW_ERROR) break;  // the rest waits in the converter
    if (U_FAILURE(err)) {
      out.Add(MakeRecord(lobs_.profile().conversion_error, "the LOB is not UTF-8"));
      return Outcome::kFailure;
    }
    if (source_end_) {
      finished_ = true;
      break;
    }
  }
  units = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(buffer.data()));
  end = finished_;
  return Outcome::kSuccess;
}

Outcome LobUtf16Reader::CountLength(LobStore& lobs, uint32_t locator, int64_t& characters,
                                    int64_t& utf16_units, DiagList& out) {
  characters = 0;
  utf16_units = 0;
  char chunk[16384];
  int64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (lobs.Read(locator, offset, chunk, got, out) == Outcome::kFailure) return Outcome::kFailure;
    if (got == 0) return Outcome::kSuccess;
    // Each byte is classified on its own, so a chunk boundary inside a character changes no count.
    for (std::size_t i = 0; i < got; ++i) {
      const auto b = static_cast<unsigned char>(chunk[i]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte
      ++characters;
      utf16_units += b >= 0xF0 ? 2 : 1;  // four-byte characters need a surrogate pair
    }
    offset += static_cast<int64_t>(got);
  }
}

}  // namespace nds::standin

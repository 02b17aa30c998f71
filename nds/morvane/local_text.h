// The local statement text of an operation: the caller's UTF-8 text as it
// stands when the session's character set is UTF-8, else a new buffer in
// the session's character set from Nds_TextToLocal, freed when the
// LocalText goes, on every path.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

namespace nds::morvane {

class LocalText {
 public:
  LocalText() = default;
  ~LocalText();
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;

  // 0, or the conversion's failure (30 "pUText", 800 "pLclText").
  int32_t Take(NDS_SES_DSC* ses, char* text, int32_t length, NDS_FEEDBACK* fb);

  const char* text() const { return text_; }
  bool converted() const { return local_ != nullptr; }
  char* local() const { return local_; }
  int32_t size() const { return size_; }

 private:
  const char* text_ = nullptr;
  char* local_ = nullptr;
  int32_t size_ = 0;
};

}  // namespace nds::morvane

// Test seam of the bind: makes the opening of one standard character set
// fail, for the tests of the bind's late failure path, with or without a
// Java section. Restores the real opening when it goes out of scope.
#pragma once

#include <cstring>

#include "spi/feedback.h"
#include "spi/icu_charset.h"
#include "spi/services_bind.h"

namespace spitest {

class FailingStandardCharset {
 public:
  // The opening of `name` answers 75 as for a name ICU does not know.
  explicit FailingStandardCharset(const char* name) {
    failing_ = name;
    spi::g_openStandardCharset = Open;
  }
  ~FailingStandardCharset() { spi::g_openStandardCharset = Spi_Icu_OpenCharset; }
  FailingStandardCharset(const FailingStandardCharset&) = delete;
  FailingStandardCharset& operator=(const FailingStandardCharset&) = delete;

  static constexpr const char* kLine =
      "MDS_RET_SPIICUCSNAME(75)  Bad Character Set name (ICUTxt=U_FILE_ACCESS_ERROR)";

 private:
  static int32_t Open(MDS_SPI_DSC* dsc, const char* name, MDS_SPI_ICSR** charset,
                      MDS_FEEDBACK* fb, uint32_t flags) {
    if (std::strcmp(name, failing_) != 0) return Spi_Icu_OpenCharset(dsc, name, charset, fb, flags);
    *charset = nullptr;
    return spi::Fail(fb, MDS_RET_SPIICUCSNAME, "ICUTxt=U_FILE_ACCESS_ERROR");
  }

  static inline const char* failing_ = nullptr;
};

}  // namespace spitest

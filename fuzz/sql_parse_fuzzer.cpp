// Feeds arbitrary bytes to the SQL lexer as a statement text that is not
// NUL-terminated, so any read past the given length is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spi/feedback.h"
#include "spi/sql_lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  static std::vector<SPS_TOKEN> tokens(SPS_TOKEN_CAPACITY);
  MDS_SPI_DSC dsc{};
  dsc.FMTID = MDS_SPI_DSC_FMTID;
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;

  // An exact-size copy: the statement ends where the input ends.
  std::vector<char> text(data, data + size);
  SPS_PARSE parse{};
  parse.pDsc = &dsc;
  parse.pText = text.data();
  parse.textLen = static_cast<int32_t>(size);
  parse.pTokens = tokens.data();
  parse.capacity = SPS_TOKEN_CAPACITY;
  parse.count = SPS_LEAD_RECORDS;
  Sps_Lex(&parse, &fb);
  return 0;
}

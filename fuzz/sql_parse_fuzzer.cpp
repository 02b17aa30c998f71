// Feeds arbitrary bytes to Sps_Parse as a statement text that is not
// NUL-terminated, so any read past the given length is a sanitizer report.
// The first byte picks the requester: the store itself or a relational
// source whose dialect sets the column-kind bits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spi/heap.h"
#include "spi/requester_id.h"
#include "spi/sql_parser.h"
#include "spi/test_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  spi::testing::TestVector vector;
  MDS_SPI_DSC& dsc = *vector.get();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  uint32_t ctl[4] = {0x0101019C};  // the instance control handle's id word

  const SPI_REQUESTER_ID requester =
      (data[0] & 1) ? spi::DriverRequester(5) : spi::kInstanceRequester;
  std::vector<char> text(data + 1, data + size);  // exact size: no NUL behind it
  MDS_SPI_SDEF* def = nullptr;
  const int32_t rc = Sps_Parse(&dsc, reinterpret_cast<MDS_CTL_HDL*>(ctl), requester, text.data(),
                               static_cast<int32_t>(text.size()), &def, &fb, 0);
  if ((rc == 0) != (def != nullptr)) __builtin_trap();
  if (def != nullptr) {
    // The text area stays NUL-terminated inside its length.
    if (strnlen(def->pText, def->textLen) >= static_cast<size_t>(def->textLen)) __builtin_trap();
    Spi_Hob_Destroy(&dsc, def->pHead, &fb, 0);
  }
  if (dsc.HobList.Created != dsc.HobList.Destroyed) __builtin_trap();
  return 0;
}

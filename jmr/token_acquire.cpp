#include "jmr/token_acquire.h"

#include "spi/feedback.h"

namespace jmr {

int32_t AcquireToken(MDS_SPI_DSC* dsc, int32_t tokClass, SPI_TOKEN* token, SPI_TOK_ELE** element,
                     MDS_FEEDBACK* fb) {
  const int32_t rc = dsc->Slots.Spi_Tok_Acquire(dsc, token, tokClass, element, fb);
  if (rc >= 2) Mds_ErrText(fb);
  return rc;
}

}  // namespace jmr

// A token of the process-wide pool for a bridge block, with its refusal in
// words. The token services leave a refusal's message lines to their
// caller; every native that takes a token takes it here, so that one
// refused because a class is full says so as the store's refusals do
// ("MDS_RET_SPITOKMAX(33)  Maximum Tokens for class (cls=6 full max=3968)"),
// whichever of its tokens met the full class.
//
// Any thread, each with its own record.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"
#include "spi/token.h"

namespace jmr {

// Spi_Tok_Acquire of `tokClass` into *token and *element through `dsc`:
// its code, with `fb`'s message lines built when it is 2 or more.
int32_t AcquireToken(MDS_SPI_DSC* dsc, int32_t tokClass, SPI_TOKEN* token, SPI_TOK_ELE** element,
                     MDS_FEEDBACK* fb);

}  // namespace jmr

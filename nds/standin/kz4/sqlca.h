// The communication area a call leaves: the SQLCODE (0, +100 or the main
// failure's code), its SQLSTATE, the rows the call affected in SQLERRD[2],
// and SQLWARN[0] and [1] on a warning and on a cut value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {

static_assert(sizeof(kzs_sqlca) == 136);
static_assert(offsetof(kzs_sqlca, sqlcabc) == 8);
static_assert(offsetof(kzs_sqlca, sqlcode) == 12);
static_assert(offsetof(kzs_sqlca, sqlerrml) == 16);
static_assert(offsetof(kzs_sqlca, sqlerrmc) == 18);
static_assert(offsetof(kzs_sqlca, sqlerrp) == 88);
static_assert(offsetof(kzs_sqlca, sqlerrd) == 96);
static_assert(offsetof(kzs_sqlca, sqlwarn) == 120);
static_assert(offsetof(kzs_sqlca, sqlstate) == 131);

// The area of a call that answered `rc` and left `records`.
kzs_sqlca SqlcaOf(KZSRETURN rc, std::span<const DiagRecord> records, int64_t rows_affected);

// Joins `tokens` with 0xFF into `out` (replaced); a token that would
// take the text past SQLERRMC's size is left out with all after it.
void JoinMessageTokens(std::span<const std::string_view> tokens, std::string& out);

// Puts `text` (at most SQLERRMC's size) into SQLERRMC and its length into
// SQLERRML.
void SetMessageText(kzs_sqlca& sqlca, std::string_view text);

}  // namespace nds::standin::kz4

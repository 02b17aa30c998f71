/*
 * Builds an SQLCA from a call's return code, diagnostic records and affected row count. Fixed
 * identifiers and blank-padded fields are set first, then the records choose sqlcode and sqlstate;
 * the message helpers fill sqlerrmc separately.
 */
#include "nds/standin/kz4/sqlca.h"

#include <algorithm>
#include <cstring>

namespace nds::standin::kz4 {
namespace {

constexpr char kCut[] = "01004";

void PutText(char* field, std::size_t size, std::string_view text) {
  // Pads with spaces rather than NUL; longer text is cut at the field's size.
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace

kzs_sqlca SqlcaOf(KZSRETURN rc, std::span<const DiagRecord> records, int64_t rows_affected) {
  kzs_sqlca sqlca{};
  PutText(sqlca.sqlcaid, sizeof sqlca.sqlcaid, "SQLCA");
  sqlca.sqlcabc = sizeof(kzs_sqlca);
  PutText(sqlca.sqlerrp, sizeof sqlca.sqlerrp, "KZS");
  std::memset(sqlca.sqlwarn, ' ', sizeof sqlca.sqlwarn);
  // Counts above INT32_MAX become INT32_MAX, anything below -1 becomes -1.
  sqlca.sqlerrd[2] = static_cast<int32_t>(std::clamp<int64_t>(rows_affected, -1, INT32_MAX));
  std::string_view state = "00000";
  if (rc == KZS_NO_DATA) {
    sqlca.sqlcode = KZS_SQLCODE_NOT_FOUND;
    state = "02000";
  }
  bool main_error_seen = false;
  for (const DiagRecord& record : records) {
    if (record.severity == Severity::kError) {
      // Only the first error record counts, and only when the call itself failed.
      if (!main_error_seen && rc == KZS_ERROR) {
        main_error_seen = true;
        sqlca.sqlcode = record.native;
        state = record.sqlstate;
      }
      continue;
    }
    if (record.severity == Severity::kWarning) {
      sqlca.sqlwarn[0] = 'W';
      if (std::string_view(record.sqlstate) == kCut) sqlca.sqlwarn[1] = 'W';
      // A warning's state replaces only "00000", so "02000" from no data wins.
      if (rc != KZS_ERROR && state == "00000") state = record.sqlstate;
    }
  }
  PutText(sqlca.sqlstate, sizeof sqlca.sqlstate, state);
  return sqlca;
}

void JoinMessageTokens(std::span<const std::string_view> tokens, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::size_t need = tokens[i].size() + (i > 0 ? 1 : 0);
    // Stops at the first token that does not fit whole; shorter later tokens are dropped too.
    if (out.size() + need > KZS_SQLERRMC_SIZE) break;
    if (i > 0) out.push_back(static_cast<char>(KZS_SQLERRMC_SEPARATOR));
    out.append(tokens[i]);
  }
}

void SetMessageText(kzs_sqlca& sqlca, std::string_view text) {
  const std::size_t length = std::min(text.size(), sizeof sqlca.sqlerrmc);
  std::memcpy(sqlca.sqlerrmc, text.data(), length);
  sqlca.sqlerrml = static_cast<int16_t>(length);
}

}  // namespace nds::standin::kz4

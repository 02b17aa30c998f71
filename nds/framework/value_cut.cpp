#include "nds/framework/value_cut.h"

#include <array>
#include <string_view>

#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"

namespace nds {
namespace {

// A column's kind by its category (the store's data-type categories).
constexpr std::array<std::string_view, 17> kKinds = {
    "",         "INTEGER", "FLOAT",    "DECIMAL",   "BOOLEAN", "DATETIME",
    "INTERVAL", "BINARY",  "CHAR",     "CHAR",      "NCHAR",   "VARBINARY",
    "VARCHAR",  "VARCHAR", "NVARCHAR", "LOB",       "SPECIAL"};

std::string_view KindOf(const MDS_RRS_COL& col) {
  return col.adtCat < kKinds.size() && !kKinds[col.adtCat].empty() ? kKinds[col.adtCat]
                                                                   : std::string_view("VALUE");
}

}  // namespace

int32_t WarnValueCut(NDS_FEEDBACK* fb, const MDS_RRS_COL& col) {
  const std::string_view kind = KindOf(col);
  const char* name = col.name != nullptr ? col.name : "";
  SetItemF(fb, "COL=%u %s%s%.*s cut", static_cast<unsigned>(col.seqNo), name,
           name[0] != '\0' ? " " : "", static_cast<int>(kind.size()), kind.data());
  fb->WCode = NDS_RET_WARN_SDTRUNC;
  fb->RCode = NDS_RET_WARN;
  return NDS_RET_WARN;
}

}  // namespace nds

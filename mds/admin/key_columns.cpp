#include "mds/admin/key_columns.h"

#include "spi/row_table.h"

namespace mds::admin {
namespace {

bool FindInputColumn(void* table, int32_t seqNo, MDS_KEY_COLUMN* column) {
  auto* input = static_cast<MDS_INPUT_COLUMNS*>(table);
  if (seqNo < 1 || seqNo > input->maxSeqNo) return false;
  for (int32_t i = 0; i < input->cntCol; ++i) {
    MDS_INP_TCOL& col = input->columns[i];
    if (col.seqNo != seqNo) continue;
    // Doubled without overflow: only LOB lengths come near the limit, and
    // keys refuse LOB columns by their category.
    uint32_t len = static_cast<uint32_t>(col.lenValue);
    if (col.options & MDS_COLOPT_DOUBLED) len *= 2;
    *column = MDS_KEY_COLUMN{&col.options, &col.keyPos, col.idxBits, static_cast<int32_t>(len),        col.decP,
                             col.decS,     col.adtCat,  col.mdsAdt,  static_cast<uint16_t>(i)};
    return true;
  }
  return false;
}

}  // namespace

MDS_KEY_COLUMNS InputKeyColumns(MDS_INPUT_COLUMNS* input) {
  return MDS_KEY_COLUMNS{input, &FindInputColumn};
}

}  // namespace mds::admin

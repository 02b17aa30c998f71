/*
 * Finds a stored definition's column record by its sequence number and wraps that lookup as the
 * finder callback that key and index checks take. The callback hands out pointers into the record,
 * so the options, key position and index bitmap that a check marks land in the stored definition
 * itself.
 */
#include "mds/admin/stored_columns.h"

namespace mds::admin {
namespace {

bool FindStored(void* table, int32_t seqNo, MDS_KEY_COLUMN* column) {
  uint16_t position = 0;
  // The definition arrives untyped through the finder's opaque table pointer, which
  // StoredKeyColumns sets to a DIR_TBLDEF.
  DIR_TBLCOL* col = FindStoredColumn(*static_cast<DIR_TBLDEF*>(table), seqNo, &position);
  if (col == nullptr) return false;
  *column = MDS_KEY_COLUMN{&col->options,
                           &col->keyPosition,
                           col->indexBitmap,
                           static_cast<int32_t>(col->valueLength),
                           static_cast<int16_t>(col->precision),
                           static_cast<int16_t>(col->scale),
                           col->category,
                           col->adt,
                           position};
  return true;
}

}  // namespace

DIR_TBLCOL* FindStoredColumn(const DIR_TBLDEF& def, int32_t seqNo, uint16_t* position) {
  // Sequence numbers start at 1, so zero or a negative number finds nothing; the scan is linear
  // and the first record whose number matches wins, with null slots skipped.
  if (def.columns == nullptr || seqNo < 1) return nullptr;
  for (uint16_t i = 0; i < def.fields.columnCount; ++i) {
    DIR_TBLCOL* col = def.columns[i];
    if (col != nullptr && col->sequenceNumber == seqNo) {
      if (position != nullptr) *position = i;
      return col;
    }
  }
  return nullptr;
}

MDS_KEY_COLUMNS StoredKeyColumns(DIR_TBLDEF* def) { return MDS_KEY_COLUMNS{def, &FindStored}; }

}  // namespace mds::admin

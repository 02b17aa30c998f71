// Mds_RrsBind: what completes a row table once its header and descriptors
// are filled: the data-source entry, the character set, and the column
// arrays the verb generator, the key images and the drivers walk.
#include <algorithm>

#include "mds/directory/tbl_flags.h"
#include "mds/registry/ds_registry.h"
#include "mds/rowtable/rrs_format.h"
#include "spi/icu_charset.h"
#include "spi/return_codes.h"

namespace {

using mds::directory::kMaxIndexColumns;
using mds::directory::kMaxIndexes;

// Any of these table flags: the table has columns the arrays serve.
constexpr uint32_t kArrayFlags = MDS_TBLFLG_LOB | MDS_TBLFLG_KEY_IDENTITY | MDS_TBLFLG_PRIMARY_KEY |
                                 MDS_TBLFLG_INDEXES | MDS_TBLFLG_CAT16;

// Hands out runs of column pointers from the room behind the header, never
// more than the room holds; a run that does not fit is null.
class PointerRoom {
 public:
  PointerRoom(MDS_RRS_TBL* table, int32_t count)
      : next_(reinterpret_cast<MDS_RRS_COL**>(table + 1)), left_(count > 0 ? count : 0) {}
  MDS_RRS_COL** Take(std::size_t count) {
    if (count == 0 || count > left_) return nullptr;
    MDS_RRS_COL** run = next_;
    next_ += count;
    left_ -= count;
    return run;
  }

 private:
  MDS_RRS_COL** next_;
  std::size_t left_;
};

bool InIndex(const DIR_TBLCOL& col, std::size_t slot) {
  return (col.indexBitmap[slot >> 3] & (0x80 >> (slot & 7))) != 0;
}

// Stores each column's descriptor in the arrays it belongs to. Positions
// come from the definition; one that falls outside its array (a damaged
// record) is left out rather than written past the array's end.
void FillArrays(MDS_RRS_TBL* t, const DIR_TBLDEF& def) {
  uint16_t lobs = 0;
  uint16_t specials = 0;
  for (uint16_t i = 0; i < t->vcolCnt; ++i) {
    MDS_RRS_COL* d = &t->vcolSet[i];
    const uint32_t options = d->options;
    if (options & MDS_COLOPT_KEY) {
      if (options & MDS_COLOPT_IDENTITY) t->pIdentityCol = d;
      if (t->ppKeyCols != nullptr && d->keyPos >= 1 && d->keyPos <= t->cntPkdCol) {
        t->ppKeyCols[d->keyPos - 1] = d;
      }
    }
    if ((options & MDS_COLOPT_LOB) && t->ppLobCols != nullptr && lobs < t->cntLobCol) {
      t->ppLobCols[lobs++] = d;
    }
    if ((options & MDS_COLOPT_CAT16) && t->ppSpecCols != nullptr && specials < t->cntEvdCol) {
      t->ppSpecCols[specials++] = d;
    }
    if (!(options & MDS_COLOPT_INDEXED)) continue;
    const DIR_TBLCOL& col = *def.columns[i];
    for (std::size_t k = 0; k < kMaxIndexes; ++k) {
      if (!InIndex(col, k) || t->ppIdxCols[k] == nullptr || def.indexes[k] == nullptr) continue;
      const DIR_TBLIDX& index = *def.indexes[k];
      const std::size_t n = std::min<std::size_t>(t->idxColCnt[k], kMaxIndexColumns);
      for (std::size_t p = 0; p < n; ++p) {
        if (index.columns[p] == d->seqNo) {
          t->ppIdxCols[k][p] = d;
          break;
        }
      }
    }
  }
}

bool Complete(MDS_RRS_COL* const* run, std::size_t count) {
  for (std::size_t p = 0; p < count; ++p) {
    if (run[p] == nullptr) return false;
  }
  return true;
}

// A table without primary key whose flags allow it takes the index with
// the fewest columns (fewer than 16; the lowest slot on a tie) as its key.
// An index whose array misses a column (a damaged record) is passed over:
// the key's readers take every key column as present.
void TakeIndexAsKey(MDS_RRS_TBL* t) {
  if (!(t->flags & MDS_TBLFLG_UNIQUE_INDEX) || (t->flags & MDS_TBLFLG_PRIMARY_KEY)) return;
  int chosen = -1;
  uint8_t fewest = kMaxIndexColumns;
  for (std::size_t k = 0; k < kMaxIndexes; ++k) {
    if (t->ppIdxCols[k] != nullptr && t->idxColCnt[k] > 0 && t->idxColCnt[k] < fewest &&
        Complete(t->ppIdxCols[k], t->idxColCnt[k])) {
      fewest = t->idxColCnt[k];
      chosen = static_cast<int>(k);
    }
  }
  if (chosen < 0) return;
  t->ppKeyCols = t->ppIdxCols[chosen];
  t->cntPkdCol = fewest;
  t->flags |= MDS_RRS_FLG_INDEX_KEY;
  for (uint8_t p = 0; p < fewest; ++p) t->ppKeyCols[p]->options |= MDS_COLOPT_KEY;
}

}  // namespace

int32_t Mds_RrsBind(CTL_DSC* ctl, MDS_RRS_TBL* t, const DIR_TBLDEF* def, int32_t pointerCount,
                    MDS_FEEDBACK* fb) {
  // A code without an entry binds none; the verb generator refuses such a
  // table, the rest of the store does not need one.
  const MdsVector* entry = nullptr;
  Mds_DsVectorGet(t->dsCode >> 4, t->dsCode & 0xF, &entry, nullptr);
  t->pMdsVector = entry;

  MDS_SPI_ICSR* charset = nullptr;
  if (int32_t rc = Spi_Icu_OpenCharset(ctl->spi, t->charSet, &charset, fb, 0)) return rc;
  t->pCharSet = charset;
  if (charset == ctl->spi->pCsUtf8) t->flags |= MDS_RRS_FLG_UTF8;

  if (!(t->flags & kArrayFlags)) return MDS_RET_OK;
  if (pointerCount > 0) {
    PointerRoom room(t, pointerCount);
    t->ppKeyCols = room.Take(t->cntPkdCol);
    t->ppLobCols = room.Take(t->cntLobCol);
    t->ppSpecCols = room.Take(t->cntEvdCol);
    uint8_t served = 0;
    for (std::size_t k = 0; k < kMaxIndexes && served < t->idxCount; ++k) {
      if (t->idxColCnt[k] == 0) continue;
      t->ppIdxCols[k] = room.Take(t->idxColCnt[k]);
      ++served;
    }
  }
  FillArrays(t, *def);
  TakeIndexAsKey(t);
  return MDS_RET_OK;
}

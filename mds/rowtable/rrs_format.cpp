/*
 * Builds a generated row table as one zeroed heap block. SizeGenerated measures each part, and
 * NewGenerated carves the block in the order header, pointer room, column descriptors, optional
 * LOB area, row buffer, then names. NewGenerated fills the header from the definition and master,
 * then fills the descriptors through Mds_RrsColFill. The pointer room stays empty for Mds_RrsBind
 * to hand out; FreeGenerated releases the whole block.
 */
#include "mds/rowtable/rrs_format.h"

#include <cstring>

#include "mds/rowtable/rrs_lob_area.h"
#include "spi/crt_alloc.h"
#include "spi/fmtid.h"

namespace mds::rowtable {
namespace {

using mds::directory::kMaxIndexes;
using mds::directory::RoundUp8;
using mds::directory::TableNumberOf;

// Zero-initialized static storage, shared by every table without a null vector.
alignas(8) uint8_t g_zeroArea[kSharedZeroBytes];

std::size_t KeyColumnCount(const DIR_TBLDEF& def) {
  return def.keyPart != nullptr ? def.keyPart->columnCount : 0;
}

// Copies `text` and a NUL to `*at` and moves past them; returns the copy.
char* PutName(char*& at, std::string_view text) {
  char* copy = at;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  at += text.size() + 1;
  return copy;
}

}  // namespace

uint8_t* SharedZeroArea() { return g_zeroArea; }

std::size_t PointerCount(const DIR_TBLDEF& def) {
  // Example: 2 LOB columns, no category-16 column, a 1-column key and one 3-column index give 6
  // pointers.
  std::size_t count = def.fields.cntLobCol + def.fields.cntEvdCol + KeyColumnCount(def);
  std::size_t found = 0;
  // Empty index slots are skipped, and the scan stops once indexCount indexes are found.
  for (std::size_t k = 0; k < kMaxIndexes && found < def.fields.indexCount; ++k) {
    if (const DIR_TBLIDX* index = def.indexes[k]) {
      count += index->columnCount;
      ++found;
    }
  }
  return count;
}

GeneratedSizes SizeGenerated(const DIR_TBLDEF& def, const DIR_TBLMST& master,
                             std::size_t charsetLength, bool withLobArea) {
  GeneratedSizes sizes{};
  // Rounding keeps the descriptors that follow on a multiple of 8; e.g. 12 bytes of pointers round
  // to 16.
  sizes.pointers = RoundUp8(PointerCount(def) * sizeof(MDS_RRS_COL*));
  sizes.columns = sizeof(MDS_RRS_COL) * def.fields.columnCount;
  sizes.lobArea = withLobArea ? LobAreaBytes(def.fields.cntLobCol) : 0;
  sizes.rowBuffer = RoundUp8(def.fields.extRowLen);
  // Three NULs: one each for the character set, schema and table; the loop adds each column name
  // with its NUL.
  sizes.names = charsetLength + 1 + master.schemaLength + 1 + master.tableLength + 1;
  for (uint16_t i = 0; i < def.fields.columnCount; ++i) {
    sizes.names += def.columns[i]->nameLength + 1;
  }
  return sizes;
}

MDS_RRS_TBL* NewGenerated(CTL_DSC* ctl, const DIR_TBLDEF& def, const DIR_TBLMST& master,
                          const MDS_EXT_TBLREF& ref, std::string_view charset, bool withLobArea) {
  const GeneratedSizes sizes = SizeGenerated(def, master, charset.size(), withLobArea);
  // Zeroing matters: the pointer arrays and pLobArea start null, and the binding checks the arrays
  // for null before writing them.
  auto* block = static_cast<uint8_t*>(spi::CrtAllocZeroed(sizes.Total()));
  if (block == nullptr) return nullptr;
  auto* t = reinterpret_cast<MDS_RRS_TBL*>(block);
  uint8_t* at = block + sizeof(MDS_RRS_TBL) + sizes.pointers;
  t->vcolSet = reinterpret_cast<MDS_RRS_COL*>(at);
  at += sizes.columns;
  if (sizes.lobArea != 0) {
    auto* area = reinterpret_cast<RRS_LOB_AREA*>(at);
    // The entries lie right behind the area header, rounded to 8.
    area->entries = reinterpret_cast<RRS_LOB_ENTRY*>(at + RoundUp8(sizeof(RRS_LOB_AREA)));
    area->count = def.fields.cntLobCol;
    t->pLobArea = area;
    at += sizes.lobArea;
  }
  t->pRowBuf = at;
  at += sizes.rowBuffer;
  char* names = reinterpret_cast<char*>(at);

  const DIR_TBLDEF_FIELDS& f = def.fields;
  t->FMTID = MDS_RRS_TBL_GEN_FMTID;
  t->pOwner = ctl;
  t->flags = f.flags;
  t->tId = TableNumberOf(def.key);
  t->dsCode = ref.dsCode;
  t->dsVersion = ref.version;
  t->rowLen = f.extRowLen;
  t->nullVecLen = f.nullVecLen;
  t->prefixLen = f.prefixLength;
  t->vcolCnt = f.columnCount;
  t->cntNullCol = f.cntNullCol;
  t->cntVaryCol = f.cntVaryCol;
  t->cntLobCol = f.cntLobCol;
  t->cntLobEds = f.cntLobEds;
  t->cntVirtCol = f.cntVirtCol;
  t->cntSpecCol = f.cntSpecCol;
  t->cntEvdCol = f.cntEvdCol;
  t->cntMueCol = f.cntMueCol;
  for (int i = 0; i < 3; ++i) t->DefCount[i] = f.counts[i];
  t->cntPkdCol = static_cast<uint16_t>(KeyColumnCount(def));
  // Without a null vector, null tests read the shared zero area and find every column not null.
  t->pNullVec = f.nullVecLen > 0 ? t->pRowBuf : SharedZeroArea();
  t->charSet = PutName(names, charset);
  t->charSetLen = static_cast<uint8_t>(charset.size());
  t->pSchema = t->pAliasSchema = PutName(names, master.Schema());
  t->pTable = t->pAliasTable = PutName(names, master.Table());
  t->schemaLen = t->aliasSchemaLen = master.schemaLength;
  t->tableLen = t->aliasTableLen = master.tableLength;
  // Floored at 0; e.g. 3 LOB columns with cntLobEds 1 give 2.
  t->storedLobCnt = static_cast<uint8_t>(f.cntLobCol > f.cntLobEds ? f.cntLobCol - f.cntLobEds : 0);
  t->idxCount = f.indexCount;
  for (std::size_t k = 0; k < kMaxIndexes; ++k) {
    t->idxColCnt[k] = def.indexes[k] != nullptr ? def.indexes[k]->columnCount : 0;
  }
  // `names` now points past the table name, so the column names follow it in the same block.
  Mds_RrsColFill(ctl, &def, t->pRowBuf, t->vcolSet, names, nullptr);
  if (t->pLobArea != nullptr) {
    // The entries name their columns now; the lists come when the area opens.
    auto* area = static_cast<RRS_LOB_AREA*>(t->pLobArea);
    uint32_t next = 0;
    // Entries take the LOB columns in column order, at most area->count of them.
    for (uint16_t i = 0; i < t->vcolCnt && next < area->count; ++i) {
      if (t->vcolSet[i].options & MDS_COLOPT_LOB) area->entries[next++].column = &t->vcolSet[i];
    }
  }
  return t;
}

void FreeGenerated(MDS_RRS_TBL* table) {
  if (table == nullptr) return;
  // Clearing the id word first means a stale pointer to the block no longer passes an id check.
  spi::ClearIdWord(table);
  spi::CrtFree(table);
}

}  // namespace mds::rowtable

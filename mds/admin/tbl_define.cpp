/*
 * Builds a new table version's definition block from a create input in two steps. DraftTable runs
 * the checks that need no directory (native-type lookup, primary key, indexes) and records the
 * sizes of the column, key and index areas in a TableDraft. NewDraftDefinition allocates a block
 * of those sizes. FillDefinition can then be called again on that one block for each attempt: it
 * zeroes the block, stamps every record with the attempt's table number, lays out the row and
 * writes the results back into the input. The draft's key and index requests stay bound to the
 * input, so the input has to outlive the draft.
 */
#include "mds/admin/tbl_define.h"

#include <cstring>
#include <ctime>

#include "mds/admin/key_col_check.h"
#include "mds/admin/row_layout.h"
#include "mds/directory/column_record.h"
#include "mds/directory/definition_record.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace mds::admin {
namespace {

using namespace mds::directory;

// Bytes of a null vector with one bit for each of `bits`: whole 8-byte
// words.
constexpr int32_t NullVectorBytes(int32_t bits) { return 8 * (((bits + 7) / 8 + 7) / 8); }

// Key positions, index bits and the KEY/INDEXED options are outputs that the key and index checks
// write onto the columns. Clearing them lets a block passed a second time be checked afresh
// instead of being refused for its own earlier marks.
void ClearKeyMarks(MDS_INP_TATT& input) {
  for (int32_t i = 0; i < input.cntCol; ++i) {
    MDS_INP_TCOL& col = input.colSet[i];
    col.options &= ~(MDS_COLOPT_KEY | MDS_COLOPT_INDEXED);
    col.keyPos = 0;
    col.idxBits[0] = 0;
    col.idxBits[1] = 0;
  }
}

// The entry of one column: the record's fields from the laid-out input
// column, then its name, character set and collation with their NULs.
void FillColumn(const MDS_INP_TCOL& col, uint16_t table, uint16_t position, DIR_TBLCOL* entry) {
  // The column's record key is made from the table number and the 1-based position, so every
  // attempt gives the column a new key.
  const DefinitionKey key = MakeColumnKey(table, position);
  std::memcpy(entry->key, key.data(), key.size());
  entry->size = static_cast<uint16_t>(
      RoundUp8(ColumnValueLength(col.nameLen, col.charSetLen, col.collSetLen)));
  entry->options = col.options;
  uint32_t valueLength = static_cast<uint32_t>(col.lenValue);
  // A DOUBLED column stores two bytes per character, so NCHAR(10) records a value length of 20.
  if (col.options & MDS_COLOPT_DOUBLED) valueLength *= 2;
  entry->valueLength = valueLength;
  entry->rowLength = static_cast<uint16_t>(col.lenRow);
  entry->sequenceNumber = static_cast<uint16_t>(col.seqNo);
  entry->extOffset = static_cast<uint16_t>(col.offRel);
  entry->intOffset = static_cast<uint16_t>(col.offArp);
  entry->nullNumber = static_cast<uint16_t>(col.nullRelId);
  entry->words[0] = static_cast<uint16_t>(col.charSetId);
  entry->words[1] = static_cast<uint16_t>(col.collSetId);
  entry->precision = static_cast<uint16_t>(col.decP);
  entry->scale = static_cast<uint16_t>(col.decS);
  entry->category = col.adtCat;
  entry->adt = col.mdsAdt;
  entry->nativeTypeCode = static_cast<uint16_t>(col.ntvAdt);
  entry->keyPosition = col.keyPos;
  entry->indexBitmap[0] = col.idxBits[0];
  entry->indexBitmap[1] = col.idxBits[1];
  entry->nullByte = col.mapByte;
  entry->nullBit = col.mapBit;
  entry->nameLength = col.nameLen;
  entry->charsetLength = col.charSetLen;
  entry->collationLength = col.collSetLen;
  entry->nativeTypeNumber = col.ntvRNum;
  auto* bytes = reinterpret_cast<uint8_t*>(entry);
  std::size_t at = sizeof(DIR_TBLCOL);
  std::memcpy(bytes + at, col.name, col.nameLen);
  // No terminating NUL is written: skipping one byte leaves a zero because ClearDefinition zeroed
  // the block first. The name has no offset field because it always starts right after the fixed
  // header.
  at += col.nameLen + 1u;
  if (col.charSetLen != 0) {
    entry->charsetOffset = static_cast<uint16_t>(at);
    std::memcpy(bytes + at, col.charSet, col.charSetLen);
    at += col.charSetLen + 1u;
  }
  // The character set and collation offsets are set only when their text is present, so a zero
  // offset means the text is absent; the collation is last, so nothing advances past it.
  if (col.collSetLen != 0) {
    entry->collationOffset = static_cast<uint16_t>(at);
    std::memcpy(bytes + at, col.collSet, col.collSetLen);
  }
}

// Null vector and row prefix: one bit for every column while that takes
// no more bytes than bits for the nullable ones alone.
void SetNullVector(CTL_DSC* ctl, const TableDraft& draft, DIR_TBLDEF_FIELDS& f) {
  // Example: 65 columns with 1 nullable gives 16 bytes for every column but 8 bytes for the
  // nullable one alone, so the vector is 8 bytes with NULLABLE_BITS set. With 64 columns both
  // counts are 8 bytes, so every column gets a bit.
  const int32_t nullable = draft.lookup.cntNullCol;
  if (nullable > 0) {
    f.flags |= MDS_TBLFLG_NULL_VECTOR;
    const int32_t every = NullVectorBytes(draft.input->cntCol);
    const int32_t only = NullVectorBytes(nullable);
    f.nullVecLen = static_cast<uint8_t>(every == only ? every : only);
    if (every != only) f.flags |= MDS_TBLFLG_NULLABLE_BITS;
  }
  f.cntNullCol = static_cast<uint16_t>(nullable);
  f.prefixLength = f.nullVecLen;
  // A secured instance adds 8 bytes to the row prefix after the null vector; this also applies
  // when there is no null vector at all (prefix 8, vector 0).
  if (ctl->flags & CTL_SECURED) {
    f.flags |= MDS_TBLFLG_SECURED;
    f.prefixLength = static_cast<uint8_t>(f.prefixLength + 8);
  }
}

// The definition's zeroed block again, with its area pointers, as a
// former attempt found it.
void ClearDefinition(DIR_TBLDEF* def, const DIR_TBLDEF_FIELDS& sizes) {
  // The area total comes from the same sizes the block was allocated with, so the memset covers
  // exactly the block after its header. The links and index pointers are reset so a refilled block
  // looks unlinked.
  const DefinitionAreas areas = AreasOf(sizes);
  std::memset(reinterpret_cast<uint8_t*>(def) + sizeof(DIR_TBLDEF), 0,
              areas.Total() - sizeof(DIR_TBLDEF));
  def->next = nullptr;
  def->prev = nullptr;
  def->master = nullptr;
  std::memset(def->indexes, 0, sizeof def->indexes);
  def->fields = sizes;
}

}  // namespace

int32_t DraftTable(MDS_CTL_HDL* hdl, MDS_INP_TATT* input, const MDS_NDTCAT* catalogue,
                   TableDraft* draft, MDS_FEEDBACK* fb) {
  *draft = TableDraft{};
  draft->input = input;
  draft->lookup.columns = input->colSet;
  draft->lookup.cntCol = input->cntCol;
  draft->lookup.catalogue = catalogue;
  // The lookup must come before the key and index checks: it supplies maxSeqNo, the column area
  // size and the null and special-column counts that the later steps read.
  if (int32_t rc = Mds_NdtLookup(hdl, &draft->lookup, fb)) return rc;
  // A block passed again (after layout-only mode, or after a refusal)
  // still carries the marks of its former checks, which are outputs.
  ClearKeyMarks(*input);
  const MDS_INPUT_COLUMNS columns{input->colSet, input->cntCol, draft->lookup.maxSeqNo};

  DIR_TBLDEF_FIELDS& f = draft->sizes;
  f.columnCount = static_cast<uint16_t>(input->cntCol);
  f.columnAreaSize = static_cast<uint32_t>(draft->lookup.colAreaSize);
  if (input->tblKey != nullptr) {
    draft->hasKey = true;
    draft->key.input = columns;
    draft->key.key = input->tblKey;
    if (int32_t rc = Mds_PkdInpCheck(hdl, &draft->key, fb, MDS_KEYINP_CREATE_INPUT)) return rc;
    f.flags |= MDS_TBLFLG_PRIMARY_KEY;
    f.keyPartSize = static_cast<uint16_t>(draft->key.partLen);
  }
  if (input->cntIdx > 0) {
    draft->hasIndexes = true;
    MDS_IDX_REQUEST& idx = draft->indexes;
    idx.input = columns;
    idx.first = input->tblIdx;
    idx.count = input->cntIdx;
    if (int32_t rc = Mds_IdxInpCheck(hdl, &idx, fb, MDS_KEYINP_CREATE_INPUT)) return rc;
    // The unique-index flag goes into the input's options rather than the draft, and
    // FillDefinition copies input.options into the table flags.
    for (int32_t i = 0; i < idx.count; ++i) {
      if (idx.first[i].options & MDS_IDXOPT_UNIQUE) input->options |= MDS_TBLFLG_UNIQUE_INDEX;
    }
    // The indexes are checked one by one first and only then against each other (the tests show a
    // shared name and a shared column list refused).
    if (int32_t rc = CheckIndexesApart(idx, fb)) return rc;
    f.flags |= MDS_TBLFLG_INDEXES;
    f.indexCount = static_cast<uint8_t>(idx.count);
    f.indexAreaSize = static_cast<uint16_t>(idx.totalLen);
  }
  return MDS_RET_OK;
}

// The key is made for table number 0 here; FillDefinition overwrites it with the drawn number
// before anything uses the block.
DIR_TBLDEF* NewDraftDefinition(const TableDraft& draft) {
  const DefinitionKey key = MakeDefinitionKey(0);
  return NewDefinition(key.data(), draft.sizes, true);
}

int32_t FillDefinition(CTL_DSC* ctl, TableDraft& draft, uint16_t table, DIR_TBLDEF* def,
                       MDS_FEEDBACK* fb) {
  MDS_INP_TATT& input = *draft.input;
  // This runs first so that a refill for a new attempt keeps no key, column, key-part or index
  // bytes from an earlier number.
  ClearDefinition(def, draft.sizes);
  const DefinitionKey key = MakeDefinitionKey(table);
  std::memcpy(def->key, key.data(), key.size());
  input.tId = static_cast<int16_t>(table);

  DIR_TBLDEF_FIELDS& f = def->fields;
  f.createTime = static_cast<int64_t>(std::time(nullptr));
  // Only the key and index flags are taken from the draft's sizes. The null-vector, secured and
  // layout flags are recomputed below, so none survive from an earlier fill.
  f.flags = input.options | MDS_TBLFLG_ALWAYS | (draft.sizes.flags & (MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_INDEXES));
  f.pageSize = input.pageSize;
  f.dsCode = input.tblRef.dsCode;
  f.tableVersion = input.tblRef.version;
  f.cntSpecCol = static_cast<uint16_t>(draft.lookup.cntSpecCol);
  SetNullVector(ctl, draft, f);
  if (draft.hasKey) {
    const uint32_t keyOptions = draft.key.key->options;
    if (keyOptions & MDS_PKDOPT_CALLER) f.flags |= MDS_TBLFLG_KEY_OPTION2;
    if (keyOptions & MDS_KEYFLG_IDENTITY) f.flags |= MDS_TBLFLG_KEY_IDENTITY;
  }

  MDS_ROW_LAYOUT layout{};
  layout.columns = input.colSet;
  layout.cntCol = input.cntCol;
  layout.tblFlags = f.flags;
  layout.nullVecLen = f.nullVecLen;
  layout.prefixLen = f.prefixLength;
  layout.pageSize = f.pageSize;
  // The row layout check may add flags and change the page size, so both are read back from the
  // layout instead of being kept.
  if (int32_t rc = Mds_RowSizeCheck(&ctl->hdl, &layout, fb)) return rc;
  f.flags = layout.tblFlags;
  f.pageSize = layout.pageSize;
  f.extRowLen = static_cast<uint16_t>(layout.extRowLen);
  f.intRowLen = static_cast<uint16_t>(layout.intRowLen);
  f.intFixLen = static_cast<uint16_t>(layout.intFixedLen);
  f.cntVaryCol = static_cast<uint16_t>(layout.cntVaryCol);
  f.cntLobCol = static_cast<uint16_t>(layout.cntLobCol);
  f.cntLobEds = static_cast<uint16_t>(layout.cntLobEds);
  f.cntVirtCol = static_cast<uint16_t>(layout.cntVirtCol);
  f.cntEvdCol = static_cast<uint16_t>(layout.cntEvdCol);
  f.counts[kCountRowGroups] = static_cast<uint16_t>(layout.groups);

  // The layout results are also written back into the caller's input, which the row layout check
  // has already updated column by column.
  input.extRowLen = static_cast<int16_t>(f.extRowLen);
  input.intRowLen = static_cast<int16_t>(f.intRowLen);
  input.nullVecLen = f.nullVecLen;
  input.cntNullCol = static_cast<int16_t>(f.cntNullCol);
  input.cntVaryCol = static_cast<int16_t>(f.cntVaryCol);
  input.cntLobCol = static_cast<int16_t>(f.cntLobCol);
  input.cntLobEds = static_cast<int16_t>(f.cntLobEds);
  input.cntVirtCol = static_cast<int16_t>(f.cntVirtCol);
  input.cntSpecCol = static_cast<int16_t>(f.cntSpecCol);
  input.cntEvdCol = static_cast<int16_t>(f.cntEvdCol);
  input.cntMueCol = 0;
  std::memset(input.reserved, 0, sizeof input.reserved);

  uint8_t* at = def->columnArea;
  // Column positions are 1-based and must match the key and sequence numbering. Each entry starts
  // where the previous one ended, advancing by its 8-byte-rounded size inside the column area that
  // the lookup sized.
  for (uint16_t c = 1; c <= input.cntCol; ++c) {
    auto* entry = reinterpret_cast<DIR_TBLCOL*>(at);
    FillColumn(input.colSet[c - 1], table, c, entry);
    def->columns[c - 1] = entry;
    at += entry->size;
  }
  // The key part and index parts are built into the areas reserved by the draft's sizes, through
  // the same request objects that DraftTable checked.
  if (draft.hasKey) {
    draft.key.def = def;
    draft.key.part = def->keyPart;
    if (int32_t rc = Mds_PkdDefBuild(&ctl->hdl, &draft.key, fb, MDS_KEYINP_CREATE_INPUT)) return rc;
  }
  if (draft.hasIndexes) {
    draft.indexes.def = def;
    draft.indexes.place = def->indexArea;
    if (int32_t rc = Mds_IdxDefBuild(&ctl->hdl, &draft.indexes, fb, MDS_KEYINP_CREATE_INPUT)) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

}  // namespace mds::admin

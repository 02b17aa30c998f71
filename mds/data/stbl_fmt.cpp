// The format record of a session table descriptor, and the tied row table
// that a statement or query builds from it.
#include <cstring>

#include "mds/data/ses_tie.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/mst_cache.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/session/ses_dsc.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {

// Copies the definition's counts and the directory names into the descriptor's format record, so
// FillTiedTable can build row tables from the record. The name fields are pointers into the
// container, master and table set strings, not copies of them.
void FillFormatRecord(SES_STBL_DSC* dsc) {
  MDS_STBL_FMT& fmt = dsc->fmt;
  const DIR_TBLDEF_FIELDS& f = dsc->definition->fields;
  const uint8_t* rowKey = dsc->tableSet->key;
  fmt.FMTID = MDS_STBL_FMT_FMTID;
  fmt.table = dsc;
  fmt.tblFlags = f.flags;
  // The directory keys hold these high byte first; readers take them in
  // the machine's order.
  fmt.ctnNumber = spi::GetBE16(rowKey);
  // The high byte of dsWord is what FillTiedTable stores as the table's ds code.
  fmt.dsWord = spi::GetBE16(rowKey + 2);
  fmt.tableId = spi::GetBE16(rowKey + 4);
  fmt.version = f.tableVersion;
  fmt.rowLen = f.extRowLen;
  fmt.nullVecLen = f.nullVecLen;
  fmt.vcolCnt = f.columnCount;
  fmt.cntNullCol = f.cntNullCol;
  fmt.cntVaryCol = f.cntVaryCol;
  fmt.cntLobCol = f.cntLobCol;
  fmt.cntLobEds = f.cntLobEds;
  fmt.cntVirtCol = f.cntVirtCol;
  fmt.cntSpecCol = f.cntSpecCol;
  fmt.cntEvdCol = f.cntEvdCol;
  fmt.cntMueCol = f.cntMueCol;
  for (int i = 0; i < 3; ++i) fmt.defCount[i] = f.counts[i];
  const DIR_TBLKEY* key = dsc->definition->keyPart;
  // A table without a primary key part records zero key columns, and FillTiedTable passes that on
  // as cntPkdCol.
  fmt.cntPkdCol = key != nullptr ? key->columnCount : 0;
  fmt.ctnName = dsc->session->container->Name().data();
  fmt.schema = dsc->master->Schema().data();
  fmt.tableName = dsc->master->Table().data();
  fmt.charSet = dsc->tableSet->Charset().data();
  fmt.dataFile = dsc->tableSet->file.fileName;
}

}  // namespace mds::data

// Builds a tied row table with no live note, so FillTiedTable registers the table through
// NoteLive.
int32_t Mds_RrsFmtBuild(CTL_DSC* ctl, const SES_STBL_DSC* tie, uint8_t* rowBuffer,
                        MDS_RRS_TBL* table, MDS_RRS_COL* columns, int32_t pointerCount,
                        MDS_FEEDBACK* fb) {
  return mds::rowtable::FillTiedTable(ctl, tie, rowBuffer, table, columns, pointerCount, nullptr,
                                      fb);
}

int32_t mds::rowtable::FillTiedTable(CTL_DSC* ctl, const SES_STBL_DSC* tie, uint8_t* rowBuffer,
                                     MDS_RRS_TBL* table, MDS_RRS_COL* columns,
                                     int32_t pointerCount, LiveNote* note, MDS_FEEDBACK* fb) {
  // Rejects a missing control block, row buffer, table or column array, or a tie whose id word is
  // not the descriptor's, before anything is written into the table.
  if (ctl == nullptr || !spi::IdWordIs(tie, SES_STBL_DSC_FMTID) || rowBuffer == nullptr ||
      table == nullptr || columns == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_RRS_TBL ");
  }
  const MDS_STBL_FMT& fmt = tie->fmt;
  const DIR_TBLDEF* def = tie->definition;
  const DIR_TBLDEF_FIELDS& f = def->fields;
  // Most values come from the format record that FillFormatRecord filled. Prefix length and the
  // evd and mue counts are read straight from the definition fields.
  table->FMTID = MDS_RRS_TBL_TIED_FMTID;
  table->pOwner = ctl;
  table->flags = fmt.tblFlags;
  table->tId = fmt.tableId;
  table->dsCode = static_cast<uint8_t>(fmt.dsWord >> 8);
  table->dsVersion = fmt.version;
  table->rowLen = fmt.rowLen;
  table->nullVecLen = fmt.nullVecLen;
  table->vcolCnt = fmt.vcolCnt;
  table->cntNullCol = fmt.cntNullCol;
  table->cntVaryCol = fmt.cntVaryCol;
  table->cntLobCol = fmt.cntLobCol;
  table->cntLobEds = fmt.cntLobEds;
  table->cntVirtCol = fmt.cntVirtCol;
  table->cntSpecCol = fmt.cntSpecCol;
  table->prefixLen = f.prefixLength;
  table->cntEvdCol = f.cntEvdCol;
  table->cntMueCol = f.cntMueCol;
  for (int i = 0; i < 3; ++i) table->DefCount[i] = f.counts[i];
  table->cntPkdCol = fmt.cntPkdCol;
  table->pPdef = nullptr;
  table->pSrcParm = table->pTarParm = nullptr;
  table->vcolSet = columns;
  table->pRowBuf = rowBuffer;
  // Without a null vector, pNullVec points at a shared zero area, so null tests see clear bits
  // instead of reading the row's first bytes.
  table->pNullVec = fmt.nullVecLen > 0 ? rowBuffer : mds::rowtable::SharedZeroArea();
  table->pSchema = table->pAliasSchema = const_cast<char*>(fmt.schema);
  table->pTable = table->pAliasTable = const_cast<char*>(fmt.tableName);
  table->charSet = const_cast<char*>(fmt.charSet);
  table->charSetLen = static_cast<uint8_t>(tie->tableSet->charsetLength);
  table->schemaLen = table->aliasSchemaLen = tie->master->schemaLength;
  table->tableLen = table->aliasTableLen = tie->master->tableLength;
  // The stored LOB count is the LOB columns minus cntLobEds, floored at zero. For example, 3 and 1
  // give 2, while 1 and 2 give 0 instead of wrapping in the uint8_t.
  table->storedLobCnt =
      static_cast<uint8_t>(f.cntLobCol > f.cntLobEds ? f.cntLobCol - f.cntLobEds : 0);
  table->idxCount = f.indexCount;
  // Entry 0 of tie->keys is not read here: index k's column count comes from keys[1 + k].
  for (std::size_t k = 0; k < mds::directory::kMaxIndexes; ++k) {
    table->idxColCnt[k] = tie->keys[1 + k].cntCol;
  }
  // Columns are filled before binding. If binding fails, the function returns its code and the
  // table is never noted as live.
  Mds_RrsColFill(ctl, def, rowBuffer, columns, nullptr, nullptr);
  if (int32_t rc = Mds_RrsBind(ctl, table, def, pointerCount, fb)) return rc;
  // The node that holds the table forgets it when it is released.
  if (note == nullptr) return mds::rowtable::NoteLive(table, ctl, fb);
  // With a note supplied, the table is recorded at that note and this path always answers
  // MDS_RET_OK.
  mds::rowtable::NoteLiveAt(note, table, ctl);
  return MDS_RET_OK;
}

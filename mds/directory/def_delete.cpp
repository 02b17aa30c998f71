// Deleting a table definition or one kind of its parts, and withdrawing the
// deleted parts from the definition block.
//
// Every record is deleted by its key, built from the table number and the
// counts, so a definition whose parts could not be read (a block read with
// DIR_FLAG_DEFINITION_ONLY) still loses all of them.
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/record_access.h"
#include "mds/directory/mst_cache.h"
#include "spi/crt_alloc.h"

using namespace mds::directory;

namespace {

SPC_DBF* DefinitionFile(CTL_DSC* ctl) { return &ctl->directory->files[kFileDefinitions]; }

int32_t DeleteColumns(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, uint16_t table,
                      MDS_FEEDBACK* fb) {
  FirstAnswer answer(fb);
  for (uint16_t position = 1; position <= def->fields.columnCount; ++position) {
    answer.Note(DeleteRecord(DefinitionFile(ctl), txn, MakeColumnKey(table, position),
                             answer.Record()));
    if (def->columns != nullptr) def->columns[position - 1] = nullptr;
  }
  def->fields.columnCount = 0;
  def->fields.columnAreaSize = 0;
  def->columnArea = nullptr;
  return answer.code();
}

void FreeOwnKeyPart(DIR_TBLKEY* part) {
  if (part != nullptr && (part->options & kPartOwnBlock)) spi::CrtFree(part);
}

int32_t DeleteKey(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* named, uint16_t table,
                  MDS_FEEDBACK* fb) {
  if (int32_t rc = DeleteRecord(DefinitionFile(ctl), txn, MakeKeyKey(table), fb)) return rc;
  if (named != nullptr && def->columns != nullptr) {
    for (uint16_t i = 0; i < def->fields.columnCount; ++i) {
      if (DIR_TBLCOL* column = def->columns[i]) {
        column->options &= ~MDS_COLOPT_KEY;
        column->keyPosition = 0;
      }
    }
  }
  DIR_TBLKEY* held = def->keyPart;
  def->keyPart = nullptr;
  def->fields.keyPartSize = 0;
  def->fields.flags &= ~(MDS_TBLFLG_KEY_IDENTITY | MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_OPTION2 | MDS_TBLFLG_KEY_ADDED);
  FreeOwnKeyPart(held);
  if (named != held) FreeOwnKeyPart(named);
  return MDS_RET_OK;
}

// Clears index `number`'s bit in every column's bitmap; a column that is
// then in no index loses MDS_COLOPT_INDEXED.
void WithdrawIndex(DIR_TBLDEF* def, uint8_t number) {
  if (def->columns == nullptr) return;
  const uint8_t bit = static_cast<uint8_t>(0x80 >> ((number - 1) % 8));
  const std::size_t byte = (number - 1) / 8;
  for (uint16_t i = 0; i < def->fields.columnCount; ++i) {
    DIR_TBLCOL* column = def->columns[i];
    if (column == nullptr) continue;
    column->indexBitmap[byte] &= static_cast<uint8_t>(~bit);
    if (column->indexBitmap[0] == 0 && column->indexBitmap[1] == 0) {
      column->options &= ~MDS_COLOPT_INDEXED;
    }
  }
}

// Takes the part of `number` out of its slot, counts it off and frees it
// when it is a block of its own.
void ClearSlot(DIR_TBLDEF* def, uint8_t number) {
  DIR_TBLIDX*& slot = def->indexes[number - 1];
  if (slot == nullptr) return;
  DIR_TBLDEF_FIELDS& f = def->fields;
  f.indexAreaSize = static_cast<uint16_t>(f.indexAreaSize > slot->size ? f.indexAreaSize - slot->size : 0);
  if (f.indexCount != 0) --f.indexCount;
  if (slot->options & kPartOwnBlock) spi::CrtFree(slot);
  slot = nullptr;
}

int32_t DeleteIndexes(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* named,
                      uint16_t table, MDS_FEEDBACK* fb) {
  DIR_TBLDEF_FIELDS& f = def->fields;
  if (named != nullptr) {
    const uint8_t number = named->key[4];
    if (number == 0 || number > kMaxIndexes) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLIDX");
    if (int32_t rc = DeleteRecord(DefinitionFile(ctl), txn, MakeIndexKey(table, number), fb)) {
      return rc;
    }
    WithdrawIndex(def, number);
    const bool slotted = def->indexes[number - 1] == named;
    ClearSlot(def, number);
    if (!slotted && (named->options & kPartOwnBlock)) spi::CrtFree(named);
  } else {
    // Every number, not only the occupied slots: a block read without its
    // parts has none, and its records must go all the same.
    for (uint8_t number = 1; number <= kMaxIndexes; ++number) {
      if (int32_t rc = DeleteRecord(DefinitionFile(ctl), txn, MakeIndexKey(table, number), fb)) {
        return rc;
      }
      ClearSlot(def, number);
    }
    f.indexCount = 0;
  }
  if (f.indexCount == 0) {
    def->indexArea = nullptr;
    f.indexAreaSize = 0;
    f.flags &= ~(MDS_TBLFLG_INDEXES | MDS_TBLFLG_KEY_ADDED);
  }
  return MDS_RET_OK;
}

bool HasIndexes(const DIR_TBLDEF& def) {
  if (def.fields.indexCount != 0 || (def.fields.flags & MDS_TBLFLG_INDEXES)) return true;
  for (const DIR_TBLIDX* index : def.indexes) {
    if (index != nullptr) return true;
  }
  return false;
}

}  // namespace

int32_t Dir_TblDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb) {
  if (def == nullptr) return MDS_RET_OK;
  if (!key.empty() && key.size() != kDefinitionKeyLength) return spi::Report(fb, MDS_RET_FAIL);
  const DefinitionKey defKey = key.empty() ? MakeDefinitionKey(TableNumberOf(def->key))
                                           : DefinitionKey{key[0], key[1], key[2], key[3],
                                                           key[4], key[5]};
  const uint16_t table = TableNumberOf(defKey.data());
  FirstAnswer parts(fb);
  if (def->keyPart != nullptr || (def->fields.flags & MDS_TBLFLG_PRIMARY_KEY)) {
    parts.Note(DeleteKey(ctl, txn, def, nullptr, table, parts.Record()));
  }
  if (HasIndexes(*def)) parts.Note(DeleteIndexes(ctl, txn, def, nullptr, table, parts.Record()));
  parts.Note(DeleteColumns(ctl, txn, def, table, parts.Record()));
  // A definition record that could not go is the answer, whatever the
  // parts answered; a delete that works writes nothing.
  const int32_t rc = DeleteRecord(DefinitionFile(ctl), txn, defKey, fb);
  if (DIR_TBLMST* master = def->master) {
    // A freed block left on the list would be read by the next search.
    MutexHold listing(ctl, ctl->directory->mutex, fb);
    if (IsLinked(master->definitions, def)) Unlink(master->definitions, def);
  }
  FreeDefinition(def);
  return rc != MDS_RET_OK ? rc : parts.code();
}

int32_t Dir_TblDeleteRecords(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLDEF& def, MDS_FEEDBACK* fb) {
  const uint16_t table = TableNumberOf(def.key);
  SPC_DBF* file = DefinitionFile(ctl);
  if (int32_t rc = DeleteRecord(file, txn, MakeKeyKey(table), fb)) return rc;
  for (uint8_t number = 1; number <= kMaxIndexes; ++number) {
    if (int32_t rc = DeleteRecord(file, txn, MakeIndexKey(table, number), fb)) return rc;
  }
  for (uint16_t position = 1; position <= def.fields.columnCount; ++position) {
    if (int32_t rc = DeleteRecord(file, txn, MakeColumnKey(table, position), fb)) return rc;
  }
  return DeleteRecord(file, txn, MakeDefinitionKey(table), fb);
}

int32_t Dir_ColDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb) {
  if (def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  return DeleteColumns(ctl, txn, def, TableNumberOf(def->key), fb);
}

int32_t Dir_KeyDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                      MDS_FEEDBACK* fb) {
  if (def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  return DeleteKey(ctl, txn, def, part, TableNumberOf(def->key), fb);
}

int32_t Dir_IdxDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* part,
                      MDS_FEEDBACK* fb) {
  if (def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  return DeleteIndexes(ctl, txn, def, part, TableNumberOf(def->key), fb);
}

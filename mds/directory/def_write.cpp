// Writing a table definition: the definition record, then its column, key
// and index records, each writer holding the deflate mutex across its
// puts.
#include <array>

#include "mds/directory/column_record.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/key_record.h"
#include "mds/directory/record_access.h"

using namespace mds::directory;

namespace {

// The deflate buffer is sized for the largest record there is.
static_assert(kKeyValueMax == DIR_LARGEST_RECORD);

// Puts one column record for each position from 1 to columnCount, keyed by table and position,
// under a single hold of the deflate mutex for the whole loop. A null column array, a null column
// entry or an encoding of zero length fails with DIR_TBLCOL. The first failing put ends the loop
// with its code, and positions already put are not undone here.
int32_t WriteColumns(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLDEF& def, uint16_t table,
                     bool create, MDS_FEEDBACK* fb) {
  if (def.columns == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLCOL");
  DIR_DSC* dir = ctl->directory;
  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  // One buffer is reused for every column, and each put gets only the first `length` bytes that
  // the encoder reports.
  std::array<uint8_t, kColumnValueMax> work;
  for (uint16_t position = 1; position <= def.fields.columnCount; ++position) {
    const DIR_TBLCOL* column = def.columns[position - 1];
    const DefinitionKey key = MakeColumnKey(table, position);
    const std::size_t length = column != nullptr ? EncodeColumnValue(key.data(), *column, work) : 0;
    if (length == 0) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLCOL");
    if (int32_t rc = PutImage(dir, kFileDefinitions, txn, key, std::span(work).first(length),
                              create, fb)) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

// Puts the table's single primary-key record. Unlike the column and index writers, it encodes
// before taking the deflate mutex, so an encoding failure returns without touching the mutex.
int32_t WriteKey(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLKEY& part, uint16_t table, bool create,
                 MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  const DefinitionKey key = MakeKeyKey(table);
  std::array<uint8_t, kKeyValueMax> work;
  const std::size_t length = EncodeKeyValue(key.data(), part, work);
  if (length == 0) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLKEY");
  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  return PutImage(dir, kFileDefinitions, txn, key, std::span(work).first(length), create, fb);
}

// `part` alone under the number in its key, or every occupied slot.
int32_t WriteIndexes(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLDEF& def, const DIR_TBLIDX* part,
                     uint16_t table, bool create, MDS_FEEDBACK* fb) {
  // A given part must carry an index number from 1 to kMaxIndexes in key byte 4; a 0 or a larger
  // number fails before any mutex is taken.
  if (part != nullptr && (part->key[4] == 0 || part->key[4] > kMaxIndexes)) {
    return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLIDX");
  }
  DIR_DSC* dir = ctl->directory;
  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  std::array<uint8_t, kIndexValueMax> work;
  for (uint8_t number = 1; number <= kMaxIndexes; ++number) {
    // When a part's key byte 4 is 3, only number 3 picks it and the other fifteen numbers are
    // skipped. Without a part, each non-null slot of def.indexes is written under its own number.
    const DIR_TBLIDX* index = part != nullptr ? (number == part->key[4] ? part : nullptr)
                                              : def.indexes[number - 1];
    if (index == nullptr) continue;
    const DefinitionKey key = MakeIndexKey(table, number);
    const std::size_t length = EncodeIndexValue(key.data(), *index, work);
    if (length == 0) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLIDX");
    if (int32_t rc = PutImage(dir, kFileDefinitions, txn, key, std::span(work).first(length),
                              create, fb)) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

}  // namespace

// Writes the whole definition in a fixed order: the definition record, the columns, the key part
// if there is one, then the indexes if indexCount is nonzero. It stops at the first failing code.
// Flags with neither create nor update write nothing and report success.
int32_t Dir_TblWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags) {
  if ((flags & (DIR_FLAG_CREATE | DIR_FLAG_UPDATE)) == 0) return MDS_RET_OK;
  if (def == nullptr || (!key.empty() && key.size() != kDefinitionKeyLength)) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  // An empty key means the definition's own key; a key that is given must be exactly
  // kDefinitionKeyLength bytes, as checked above.
  if (key.empty()) key = def->key;
  // For example, key bytes 0x01 0x02 give table 258.
  const uint16_t table = TableNumberOf(key.data());
  const bool create = (flags & DIR_FLAG_CREATE) != 0;
  DIR_DSC* dir = ctl->directory;
  // The directory mutex hold is made with the DIR_FLAG_LOCK setting and lasts through every write
  // below, until the function returns.
  MutexHold holding(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
  if (int32_t rc = holding.Failure()) return rc;
  {
    // The deflate mutex is held only within this block, so it is released before WriteColumns,
    // which takes it again itself.
    std::array<uint8_t, kDefinitionValueLength> work;
    EncodeDefinitionValue(key.data(), def->fields, work);
    MutexHold deflating(ctl, dir->deflateMutex, fb);
    if (int32_t rc = deflating.Failure()) return rc;
    if (int32_t rc = PutImage(dir, kFileDefinitions, txn, key, work, create, fb)) return rc;
  }
  if (int32_t rc = WriteColumns(ctl, txn, *def, table, create, fb)) return rc;
  if (def->keyPart != nullptr) {
    if (int32_t rc = WriteKey(ctl, txn, *def->keyPart, table, create, fb)) return rc;
  }
  if (def->fields.indexCount != 0) {
    if (int32_t rc = WriteIndexes(ctl, txn, *def, nullptr, table, create, fb)) return rc;
  }
  return MDS_RET_OK;
}

int32_t Dir_ColWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb,
                     uint32_t flags) {
  if (def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  // Writes only the column records, with the table number taken from def->key and create taken
  // from DIR_FLAG_CREATE; no directory mutex is taken here.
  return WriteColumns(ctl, txn, *def, TableNumberOf(def->key), (flags & DIR_FLAG_CREATE) != 0, fb);
}

int32_t Dir_KeyWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                     MDS_FEEDBACK* fb, uint32_t flags) {
  if (def == nullptr || (part == nullptr && def->keyPart == nullptr)) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  // An explicit part wins over def->keyPart, but the record is still keyed by def's table.
  return WriteKey(ctl, txn, part != nullptr ? *part : *def->keyPart, TableNumberOf(def->key),
                  (flags & DIR_FLAG_CREATE) != 0, fb);
}

int32_t Dir_IdxWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* part,
                     MDS_FEEDBACK* fb, uint32_t flags) {
  if (def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  // A null part writes every occupied index slot of def, while a given part writes only under its
  // own number.
  return WriteIndexes(ctl, txn, *def, part, TableNumberOf(def->key),
                      (flags & DIR_FLAG_CREATE) != 0, fb);
}

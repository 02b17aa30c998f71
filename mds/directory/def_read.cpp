// Reading a table definition: the definition record, then its column, key
// and index records into the one block the definition record sizes.
//
// A stored size is never trusted to hold what the records bring: the
// definition record's counts and sizes are bounded before the block is
// made, and every part is checked against the room left in its area before
// it is written there.
#include <array>
#include <cstring>

#include "mds/directory/column_record.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/key_record.h"
#include "mds/directory/record_access.h"

using namespace mds::directory;
namespace storage = mds::storage;

namespace {

constexpr std::string_view kDefinitionItem = "DIR_TBLDEF";
constexpr std::string_view kColumnItem = "DIR_TBLCOL";
constexpr std::string_view kKeyItem = "DIR_TBLKEY";
constexpr std::string_view kIndexItem = "DIR_TBLIDX";

struct DefinitionKind {
  struct Record {
    DefinitionKey key;
    DIR_TBLDEF_FIELDS fields;
  };
  static constexpr DirFile kFile = kFileDefinitions;
  static constexpr std::size_t kValueMax = kDefinitionValueLength;
  static constexpr std::string_view kEntryItem = kDefinitionItem;
  static bool Decode(std::span<const uint8_t> value, Record* record) {
    return DecodeDefinitionValue(value, record->key.data(), &record->fields);
  }
};

// Bounds on what a definition record may announce, so that a damaged one
// cannot size an absurd block. Whether the parts fit the areas is checked
// as they are read.
bool Plausible(const DIR_TBLDEF_FIELDS& f) {
  if (f.columnCount == 0 || f.columnCount > kMaxColumns || f.indexCount > kMaxIndexes) return false;
  if (f.columnAreaSize > kMaxColumns * kColumnEntryMax) return false;
  if ((f.flags & MDS_TBLFLG_PRIMARY_KEY) && f.keyPartSize > kKeyPartMax) return false;
  return (f.flags & MDS_TBLFLG_INDEXES) == 0 || f.indexAreaSize <= kMaxIndexes * kIndexPartMax;
}

// A block made with its parts takes a key area of any size as a key part
// from its start (freeing the block reads the part's marks): one too small
// for a part's head would be read past.
bool KeyAreaHoldsAPart(const DIR_TBLDEF_FIELDS& f) {
  return (f.flags & MDS_TBLFLG_PRIMARY_KEY) == 0 || f.keyPartSize == 0 ||
         f.keyPartSize >= sizeof(DIR_TBLKEY);
}

// Whether a caller's block has room for what `f` announces.
bool Holds(const DIR_TBLDEF& def, const DIR_TBLDEF_FIELDS& f) {
  const DIR_TBLDEF_FIELDS& room = def.fields;
  if (def.columns == nullptr || def.columnArea == nullptr || room.columnCount < f.columnCount ||
      room.columnAreaSize < f.columnAreaSize) {
    return false;
  }
  if ((f.flags & MDS_TBLFLG_PRIMARY_KEY) && (def.keyPart == nullptr || room.keyPartSize < f.keyPartSize)) {
    return false;
  }
  return (f.flags & MDS_TBLFLG_INDEXES) == 0 ||
         (def.indexArea != nullptr && room.indexAreaSize >= f.indexAreaSize);
}

bool SameKey(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kDefinitionKeyLength) == 0;
}

// Walks dv00.mds from `start` under the inflate mutex while fewer than
// `count` records were taken (`*taken`, which `take` raises). `take` gets
// each record's key and inflated value and answers 0, with `*over` set when
// the records of its kind are over, or a failure. 0 (also when the file
// ends or a record is larger than any of the file); 1 (WCode 480); 1067;
// 1068; 156.
template <std::size_t ValueMax, typename Take>
int32_t WalkParts(CTL_DSC* ctl, SPC_TXN* txn, const DefinitionKey& start,
                  storage::CursorMove first, std::string_view item, std::size_t count,
                  const std::size_t* taken, Take take, MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  MutexHold inflating(ctl, dir->inflateMutex, fb);
  if (int32_t rc = inflating.Failure()) return rc;
  storage::Cursor cursor;
  if (int32_t rc = AnswerOf(cursor.Open(&dir->files[kFileDefinitions], txn),
                            DirAccess::kCursorOpen, fb, item)) {
    return rc;
  }
  DefinitionKey found = start;
  std::array<uint8_t, ValueMax> work;
  for (storage::CursorMove move = first; *taken < count; move = storage::CursorMove::kNext) {
    uint32_t keyLength = 0;
    uint32_t length = 0;
    bool end = false;
    if (int32_t rc = WalkStep(dir, cursor, move, found, &keyLength, work, &length, &end, fb)) {
      return rc;
    }
    if (end || keyLength != found.size()) break;
    bool over = false;
    if (int32_t rc = take(found, std::span<const uint8_t>(work).first(length), &over)) return rc;
    if (over) break;
  }
  return MDS_RET_OK;
}

int32_t ReadParts(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb) {
  if (int32_t rc = Dir_ColRead(ctl, txn, def, fb)) return rc;
  if (def->fields.flags & MDS_TBLFLG_PRIMARY_KEY) {
    if (int32_t rc = Dir_KeyRead(ctl, txn, def, nullptr, fb)) return rc;
  }
  if (def->fields.flags & MDS_TBLFLG_INDEXES) {
    if (int32_t rc = Dir_IdxRead(ctl, txn, def, nullptr, fb)) return rc;
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t Dir_TblRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_TBLDEF* def,
                    DIR_TBLDEF** newDef, MDS_FEEDBACK* fb, uint32_t flags) {
  const bool allocate = (flags & DIR_FLAG_ALLOCATE) != 0;
  const bool definitionOnly = (flags & DIR_FLAG_DEFINITION_ONLY) != 0;
  if (key.size() != kDefinitionKeyLength || (allocate && newDef == nullptr) ||
      (!allocate && (def == nullptr || definitionOnly))) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  std::array<uint8_t, DefinitionKind::kValueMax> work;
  DefinitionKind::Record record;
  if (int32_t rc = GetRecord<DefinitionKind>(ctl, txn, key, work, &record, fb)) return rc;
  if (!SameKey(record.key.data(), key.data()) || !Plausible(record.fields) ||
      (allocate && !definitionOnly && !KeyAreaHoldsAPart(record.fields))) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, kDefinitionItem);
  }
  if (allocate) {
    def = NewDefinition(key.data(), record.fields, !definitionOnly);
    if (def == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, kDefinitionItem);
  } else if (!Holds(*def, record.fields)) {
    return spi::Fail(fb, MDS_RET_FAIL, kDefinitionItem);
  }
  int32_t rc = MDS_RET_OK;
  {
    MutexHold filling(ctl, ctl->directory->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
    rc = filling.Failure();
    if (rc == MDS_RET_OK && !allocate) {
      std::memcpy(def->key, key.data(), kDefinitionKeyLength);
      def->fields = record.fields;
    }
    if (rc == MDS_RET_OK && !definitionOnly) rc = ReadParts(ctl, txn, def, fb);
  }
  if (rc != MDS_RET_OK) {
    // A half-read block is no definition: nobody may find it.
    if (allocate) FreeDefinition(def);
    return rc;
  }
  if (allocate) *newDef = def;
  return MDS_RET_OK;
}

int32_t Dir_ColRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, MDS_FEEDBACK* fb) {
  if (def == nullptr || def->columns == nullptr || def->columnArea == nullptr) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  const std::size_t count = def->fields.columnCount;
  const std::size_t room = def->fields.columnAreaSize;
  const uint16_t table = TableNumberOf(def->key);
  std::size_t used = 0;
  std::size_t read = 0;
  const auto take = [&](const DefinitionKey& found, std::span<const uint8_t> value,
                        bool* over) -> int32_t {
    // Position order is key order: the next record must be the next column.
    *over = found != MakeColumnKey(table, static_cast<uint16_t>(read + 1));
    if (*over) return MDS_RET_OK;
    const std::size_t bytes = ColumnEntryBytes(value);
    if (bytes == 0 || !SameKey(value.data(), found.data())) {
      return spi::Fail(fb, MDS_RET_DIRZLIBIE, kColumnItem);
    }
    if (bytes > room - used) return spi::Fail(fb, MDS_RET_DIRZLIBIE, kDefinitionItem);
    auto* entry = reinterpret_cast<DIR_TBLCOL*>(def->columnArea + used);
    DecodeColumnValue(value, entry);
    def->columns[read++] = entry;
    used += bytes;
    return MDS_RET_OK;
  };
  if (int32_t rc = WalkParts<kColumnValueMax>(ctl, txn, MakeColumnKey(table, 1),
                                              storage::CursorMove::kSet, kColumnItem, count,
                                              &read, take, fb)) {
    return rc;
  }
  if (read < count) return spi::Fail(fb, MDS_RET_DIRGDEF, kColumnItem);
  return MDS_RET_OK;
}

int32_t Dir_KeyRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLKEY* part,
                    MDS_FEEDBACK* fb) {
  if (def == nullptr || (part == nullptr && def->keyPart == nullptr)) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  const std::size_t room = part != nullptr ? part->size : def->fields.keyPartSize;
  if (part == nullptr) part = def->keyPart;
  DIR_DSC* dir = ctl->directory;
  const DefinitionKey key = MakeKeyKey(TableNumberOf(def->key));
  MutexHold inflating(ctl, dir->inflateMutex, fb);
  if (int32_t rc = inflating.Failure()) return rc;
  std::array<uint8_t, kKeyValueMax> work;
  uint32_t length = 0;
  // The definition announces a key: its record must be there.
  if (int32_t rc = GetImage(dir, kFileDefinitions, txn, key, work, &length, fb,
                            DirAccess::kGetRequired, kKeyItem)) {
    return rc;
  }
  const std::span<const uint8_t> value = std::span(work).first(length);
  const std::size_t bytes = KeyPartBytes(value);
  if (bytes == 0 || !SameKey(value.data() + 4, key.data())) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, kKeyItem);
  }
  if (bytes > room) return spi::Fail(fb, MDS_RET_DIRZLIBIE, kDefinitionItem);
  DecodeKeyValue(value, part);
  return MDS_RET_OK;
}

int32_t Dir_IdxRead(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLDEF* def, DIR_TBLIDX* first,
                    MDS_FEEDBACK* fb) {
  uint8_t* area = first != nullptr ? reinterpret_cast<uint8_t*>(first)
                                   : (def != nullptr ? def->indexArea : nullptr);
  if (def == nullptr || area == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  const std::size_t count = def->fields.indexCount;
  const std::size_t room = def->fields.indexAreaSize;
  const uint16_t table = TableNumberOf(def->key);
  // The parts read replace those read before, wherever they were read
  // into. A part built apart (a block of its own) stays in its slot: a
  // record of its number is refused rather than the block lost.
  for (DIR_TBLIDX*& slot : def->indexes) {
    if (slot != nullptr && (slot->options & kPartOwnBlock) == 0) slot = nullptr;
  }
  std::size_t used = 0;
  std::size_t read = 0;
  const auto take = [&](const DefinitionKey& found, std::span<const uint8_t> value,
                        bool* over) -> int32_t {
    *over = TableNumberOf(found.data()) != table || found[2] != kRecordKindIndex;
    if (*over) return MDS_RET_OK;
    const uint8_t number = found[4];
    const std::size_t bytes = IndexPartBytes(value);
    if (found != MakeIndexKey(table, number) || number == 0 || number > kMaxIndexes ||
        def->indexes[number - 1] != nullptr || bytes == 0 ||
        !SameKey(value.data() + 4, found.data())) {
      return spi::Fail(fb, MDS_RET_DIRZLIBIE, kIndexItem);
    }
    if (bytes > room - used) return spi::Fail(fb, MDS_RET_DIRZLIBIE, kDefinitionItem);
    auto* part = reinterpret_cast<DIR_TBLIDX*>(area + used);
    DecodeIndexValue(value, part);
    def->indexes[number - 1] = part;
    used += bytes;
    ++read;
    return MDS_RET_OK;
  };
  // Dropped indexes leave gaps in the numbers: the walk starts at the
  // first index there is.
  if (int32_t rc = WalkParts<kIndexValueMax>(ctl, txn, MakeIndexKey(table, 1),
                                             storage::CursorMove::kSetRange, kIndexItem, count,
                                             &read, take, fb)) {
    return rc;
  }
  if (read < count) return spi::Fail(fb, MDS_RET_DIRGDEF, kIndexItem);
  return MDS_RET_OK;
}

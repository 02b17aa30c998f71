/*
 * Plans, names and makes the files of a table set. PlanOfFile turns a row key, the row's options
 * and a file kind into the file's record key, its descriptor shape from kShapes, its per-kind
 * limits and options, its open flags, its name (built by TableSetFileName and FileLetter) and, on
 * a shared instance, its sequence key for a row or LOB file. NewFileEntry turns a plan into a
 * directory entry stamped with the current time. MakeTableSetFile then removes any left-over of
 * the same name, records the file on the removal list, creates and closes it, and does the same
 * for its sequence, so the calls go plan, entry, make.
 */
#include "mds/admin/cts_files.h"

#include <cstring>
#include <ctime>
#include <string>

#include "mds/admin/cts_blocks.h"
#include "mds/directory/table_set_directory.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::admin {
namespace {

using namespace mds::directory;

// This table supplies the digits of file names and the letter of an index file.
constexpr char kHexDigits[] = "0123456789abcdef";

// Descriptor kind and number, access method and duplicates of each kind.
struct KindShape {
  uint8_t kind;
  uint8_t dbfKind;
  uint8_t dbfNumber;
  uint32_t accessFlags;
};
// Row and LOB files are both row descriptors (numbers 1 and 2), while key and index files are key
// descriptors. Only the LOB file is record-numbered; the others are B-trees.
constexpr KindShape kShapes[] = {
    {kTableSetRow, SPC_DBF_KIND_ROWS, 1, SSM_OPEN_BTREE},
    {kTableSetLob, SPC_DBF_KIND_ROWS, 2, SSM_OPEN_RECNO},
    {kTableSetPrimaryKey, SPC_DBF_KIND_KEYS, 1, SSM_OPEN_BTREE},
    {kTableSetIndex, SPC_DBF_KIND_KEYS, 2, SSM_OPEN_BTREE},
};

// An unknown kind falls back to the row data file's shape.
const KindShape& ShapeOf(uint8_t kind) {
  for (const KindShape& s : kShapes) {
    if (s.kind == kind) return s;
  }
  return kShapes[0];
}

}  // namespace

char FileLetter(uint8_t kind, uint8_t indexNumber) {
  switch (kind) {
    case kTableSetLob:
      return 'l';
    case kTableSetPrimaryKey:
      return 'k';
    case kTableSetIndex:
      // The letter is the index number less 1, as one hexadecimal digit. Index 1 gives '0', index
      // 3 gives '2' and index 16 gives 'f'.
      return kHexDigits[(indexNumber - 1) & 0xF];
    default:
      return 'r';
  }
}

void TableSetFileName(RowKeyView rowKey, char letter, char (&name)[SPC_DBF_NAME_LEN]) {
  // Zeroing the whole array leaves every byte after the 22 written characters NUL, which ends the
  // name.
  std::memset(name, 0, sizeof name);
  std::size_t at = 0;
  name[at++] = 'c';
  // Byte 6 is skipped because a file's key holds its kind there, and the letter stands for the
  // kind instead. For container 1, code 0x16, version 1, table 5 and byte 7 zero, this writes
  // "00011601000500".
  for (const std::size_t i : {0, 1, 2, 3, 4, 5, 7}) {
    name[at++] = kHexDigits[rowKey[i] >> 4];
    name[at++] = kHexDigits[rowKey[i] & 0xF];
  }
  name[at++] = letter;
  // Only the 6 characters are copied; the terminating NUL comes from the memset above.
  std::memcpy(name + at, "00.mds", 6);
}

std::array<uint8_t, SPC_SEQ_KEY_LEN> TableSetSequenceKey(RowKeyView rowKey, uint8_t kind) {
  // The data-source code in byte 2 is left out. For container 0x0102, version 7, table 0x0304 and
  // a LOB file, the key is 03 04 31 01 02 07.
  return {rowKey[4], rowKey[5], kind, rowKey[0], rowKey[1], rowKey[3]};
}

TableSetFilePlan PlanOfFile(const CTL_DSC* ctl, RowKeyView rowKey, uint32_t rowOptions,
                            uint8_t kind, const DIR_TBLDEF& def, const DIR_TBLIDX* index) {
  const KindShape& shape = ShapeOf(kind);
  // Value-initialised, so the sequence stays zero off a shared instance, and the options stay zero
  // for a non-unique index.
  TableSetFilePlan plan{};
  std::memcpy(plan.key.data(), rowKey.data(), rowKey.size());
  plan.key[6] = kind;
  const uint8_t indexNumber = kind == kTableSetIndex && index != nullptr ? index->key[4] : 0;
  // An index file's key carries its number less 1 in byte 7, which is where Describe and the
  // letter read it back.
  if (kind == kTableSetIndex) plan.key[7] = static_cast<uint8_t>(indexNumber - 1);

  SPC_DBF& file = plan.file;
  file.kind = shape.dbfKind;
  file.number = shape.dbfNumber;
  uint32_t flags = SSM_OPEN_CREATE | shape.accessFlags;
  switch (kind) {
    case kTableSetRow:
      file.maxDataLength = def.fields.intRowLen;
      file.keyLength = kRowReferenceLength;
      file.pageSize = def.fields.pageSize;
      // A row file keeps all of the row's options, while a LOB file keeps only the carry bit.
      plan.options = rowOptions;
      break;
    case kTableSetLob:
      file.maxDataLength = kLobMaxValue;
      file.keyLength = kRowReferenceLength;
      file.pageSize = kLobPageSize;
      plan.options = rowOptions & MDS_CTSOPT_LOB_CARRY;
      break;
    case kTableSetPrimaryKey:
      file.maxDataLength = kRowReferenceLength;
      // Without a key part the lengths would be 0. Mds_CtsPartCreate refuses a primary key request
      // for such a table before planning.
      file.keyLength = def.keyPart != nullptr ? def.keyPart->keyLength : 0;
      file.pageSize = def.keyPart != nullptr ? def.keyPart->pageSize : 0;
      plan.options = kPartOptionsPrimaryKey;
      break;
    case kTableSetIndex:
      file.maxDataLength = kRowReferenceLength;
      file.keyLength = index != nullptr ? index->keyLength : 0;
      file.pageSize = index != nullptr ? index->pageSize : 0;
      // A unique index gets its part option and no duplicates. Any other index opens with sorted
      // duplicates allowed.
      if (index != nullptr && (index->options & kIndexUnique) != 0) {
        plan.options = kPartOptionsUniqueIndex;
      } else {
        flags |= SSM_OPEN_DUP | SSM_OPEN_DUPSORT;
      }
      break;
    default:
      break;
  }
  // Every file is made in a transaction of its own on a transactional
  // instance, whatever its kind and the table set's option 0x8: a make
  // outside one that fails half way leaves the environment holding the name
  // (every later make of it answers that it exists) and the files made
  // before it unremovable. The option rules how the files are used, which
  // their stored descriptors leave to their openers.
  if ((ctl->flags & CTL_TRANSACTIONAL) != 0) flags |= SSM_OPEN_AUTOCOMMIT;
  if (rowOptions & MDS_CTSOPT_ENCRYPT) flags |= SSM_OPEN_ENCRYPT;
  plan.openFlags = flags;
  TableSetFileName(rowKey, FileLetter(kind, indexNumber), file.fileName);

  // Only row (30) and LOB (31) files have a sequence, and only on a shared instance.
  if ((ctl->flags & CTL_SHARED) != 0 && kind < kTableSetPrimaryKey) {
    plan.sequence.type = kind == kTableSetRow ? SPC_SEQ_ROWS : SPC_SEQ_LOBS;
    plan.sequence.keyLength = SPC_SEQ_KEY_LEN;
    const auto seqKey = TableSetSequenceKey(rowKey, kind);
    std::memcpy(plan.sequence.key, seqKey.data(), seqKey.size());
  }
  return plan;
}

DIR_CTSDEF* NewFileEntry(const TableSetFilePlan& plan, std::string_view charset,
                         std::string_view directory) {
  TableSetRecord record;
  record.key = plan.key;
  record.createTime = static_cast<int64_t>(std::time(nullptr));
  record.options = plan.options;
  record.file = plan.file;
  record.sequence = plan.sequence;
  record.charset = charset;
  record.directory = directory;
  return NewTableSetEntry(record);
}

int32_t MakeTableSetFile(CTL_DSC* ctl, DIR_CTSDEF* entry, uint32_t openFlags,
                         mds::directory::RemovalList* made, MDS_FEEDBACK* fb,
                         std::string_view item) {
  // Room for the file and the sequence added below is reserved first, so a lack of memory fails
  // with 800 before any file is touched.
  if (!made->Reserve(2)) return spi::Fail(fb, MDS_RET_SYS_MALLOC, item);
  const bool withSequence = entry->sequence.type != 0;
  const std::string directory = mds::directory::TableSetDirectory(ctl, entry->Directory());
  // A left-over of the same name must go first, or the make with the create flag would meet an
  // existing file.
  if (int32_t rc = RemoveTableSetFile(ctl, &entry->file, entry->Directory(), fb)) return rc;
  if (withSequence) {
    if (int32_t rc = RemoveTableSetSequence(ctl, &entry->sequence, fb)) return rc;
  }
  // Recorded before they are made: a make that fails half way may leave a
  // file behind, and a removal of one that is not there does no harm.
  made->AddFile(entry->file, entry->Directory());
  if (int32_t rc =
          Ssm_DbOpen(ctl, &entry->file, entry, entry->file.pageSize, directory.c_str(), fb,
                     openFlags)) {
    return rc;
  }
  // The file is closed as soon as it exists; its openers reopen it by its stored descriptor.
  if (int32_t rc = Ssm_DbClose(ctl, &entry->file, fb)) return rc;
  if (!withSequence) return MDS_RET_OK;
  // The sequence is recorded before it is made, for the same reason as the file.
  made->AddSequence(entry->sequence);
  if (int32_t rc = Ssm_SeqOpen(ctl, &entry->sequence, fb, 1)) return spi::Report(fb, rc);
  if (int32_t rc = Ssm_SeqClose(ctl, &entry->sequence, fb)) return spi::Report(fb, rc);
  return MDS_RET_OK;
}

}  // namespace mds::admin

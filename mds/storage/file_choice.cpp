#include "mds/storage/file_choice.h"

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"

namespace mds::storage {

FileChoice ChooseFile(uint32_t instanceFlags, uint32_t caller) {
  FileChoice c{DB_BTREE, 0, SPC_DBF_BTREE};
  if ((caller & SSM_OPEN_BTREE) == 0) {
    if ((caller & SSM_OPEN_HASH) != 0) {
      c = {DB_HASH, 0, SPC_DBF_HASH};
    } else if ((caller & SSM_OPEN_RECNO) != 0) {
      c = {DB_RECNO, 0, SPC_DBF_RECNO};
    } else if ((caller & SSM_OPEN_QUEUE) != 0) {
      c = {DB_QUEUE, 0, SPC_DBF_QUEUE};
    }
  }
  if (c.type == DB_BTREE && (caller & SSM_OPEN_DUP) != 0) {
    c.dbFlags |= DB_DUP;
    c.fileFlags |= SPC_DBF_DUP;
    if ((caller & SSM_OPEN_DUPSORT) != 0) {
      c.dbFlags |= DB_DUPSORT;
      c.fileFlags |= SPC_DBF_DUPSORT;
    }
  }
  const bool encrypted = (instanceFlags & CTL_ENCRYPTED) != 0;
  if ((caller & SSM_OPEN_ENCRYPT) != 0 && encrypted) c.dbFlags |= DB_ENCRYPT | DB_CHKSUM;
  // A B-tree file made on disk carries page checksums, so that a damaged
  // page is refused (page_guard.h); one made before keeps what it was made
  // with. Beside an encryption key the library takes keyed checksums only,
  // on encrypted files: a file an encrypted store keeps in clear has none.
  // Record-number files (a table set's LOB segments, on 64 KB pages) have
  // their layout checked instead: the library's checksum, some 0.9 ns a
  // byte, of each page a LOB read or write moves would cost more than the
  // read itself; a deflated segment carries its own.
  const bool onDisk =
      (caller & SSM_OPEN_IN_MEMORY) == 0 && (instanceFlags & CTL_VIRTUAL) == 0;
  if (onDisk && !encrypted && c.type != DB_RECNO) c.dbFlags |= DB_CHKSUM;
  return c;
}

}  // namespace mds::storage

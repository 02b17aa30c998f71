// Test fixture of the storage-backed tests that need table sets: a scratch
// store with its directory open, table-set entries built as table-set
// administration builds them (each file made in the location, each
// sequence of a shared instance made), table sets written to ds00.mds,
// and containers and masters put straight into the caches.
//
//   class MyTest : public mds::directory::testing::TableSetTest {};
//   Create(1, 5, kAllParts);   // container 1, table 5, every part kind
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/mst_cache.h"
#include "mds/directory/mst_records.h"
#include "spi/feedback_testing.h"
#include "mds/storage/storage.h"

namespace mds::directory::testing {

constexpr uint8_t kDs = 0x16;  // data-source code of the table sets here
constexpr uint8_t kDsVersion = 1;

// A table set's parts by kind, an index by its number.
struct PartSketch {
  uint8_t kind;
  uint8_t index = 0;
};

inline std::string FileName(const TableSetKey& key, char letter) {
  static const char kHex[] = "0123456789abcdef";
  std::string name = "c";
  for (int i : {0, 1, 2, 3, 4, 5, 7}) {
    name += kHex[key[i] >> 4];
    name += kHex[key[i] & 15];
  }
  return name + letter + "00.mds";
}

class TableSetTest : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  bool shared() const { return (ctl()->flags & CTL_SHARED) != 0; }

  // An entry as table-set administration builds it, its file created in
  // the location and closed, its sequence (shared instance) created.
  DIR_CTSDEF* MakeEntry(uint16_t container, uint16_t table, uint8_t kind, uint8_t index = 0) {
    TableSetRecord r;
    r.key = MakeTableSetKey(container, kDs, kDsVersion, table, kind,
                            kind == kTableSetIndex ? index - 1 : 0);
    r.createTime = 1700000000 + table;
    r.options = kind == kTableSetRow ? 0x10 : 0x300000;
    r.file.kind = kind < kTableSetPrimaryKey ? SPC_DBF_KIND_ROWS : SPC_DBF_KIND_KEYS;
    r.file.number = kind == kTableSetRow || kind == kTableSetPrimaryKey ? 1 : 2;
    r.file.maxDataLength = kind == kTableSetLob ? 32760 : 4;
    r.file.keyLength = 4;
    r.file.pageSize = 4096;
    const char letter = kind == kTableSetRow           ? 'r'
                        : kind == kTableSetLob         ? 'l'
                        : kind == kTableSetPrimaryKey  ? 'k'
                                                       : "0123456789abcdef"[index - 1];
    // Every file of a table set is named from its row key.
    const std::string name =
        FileName(MakeTableSetKey(container, kDs, kDsVersion, table, kTableSetRow), letter);
    std::memcpy(r.file.fileName, name.data(), name.size());
    if (shared() && kind < kTableSetPrimaryKey) {
      r.sequence.type = kind == kTableSetRow ? SPC_SEQ_ROWS : SPC_SEQ_LOBS;
      r.sequence.keyLength = SPC_SEQ_KEY_LEN;
      const uint8_t seqKey[6] = {static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table),
                                 kind, 0, 0, 0};
      std::memcpy(r.sequence.key, seqKey, 6);
    }
    r.charset = "UTF-8";
    r.directory = location();
    DIR_CTSDEF* entry = NewTableSetEntry(r);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Ssm_DbOpen(ctl(), &entry->file, entry, 4096, location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              0)
        << fb.MdsTxt;
    EXPECT_EQ(Ssm_DbClose(ctl(), &entry->file, &fb), 0);
    if (entry->sequence.type != 0) {
      EXPECT_EQ(Ssm_SeqOpen(ctl(), &entry->sequence, &fb, 1), 0);
      EXPECT_EQ(Ssm_SeqClose(ctl(), &entry->sequence, &fb), 0);
    }
    return entry;
  }
  DIR_CTSDEF* MakeTableSet(uint16_t container, uint16_t table, const std::vector<PartSketch>& parts) {
    DIR_CTSDEF* row = MakeEntry(container, table, kTableSetRow);
    for (const PartSketch& p : parts) LinkTail(row->parts, MakeEntry(container, table, p.kind, p.index));
    return row;
  }
  // A table set written as its creation writes it; the entries are freed.
  void Create(uint16_t container, uint16_t table, const std::vector<PartSketch>& parts) {
    DIR_CTSDEF* row = MakeTableSet(container, table, parts);
    fb_ = NewFeedback();
    EXPECT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_CREATE), 0) << fb_.MdsTxt;
    FreeTableSet(row);
  }
  DIR_CTNDEF* CacheContainer(uint16_t number) {
    std::string name = "Ctn";
    name += std::to_string(number);
    DIR_CTNDEF* c = NewContainerEntry({number, 0, 0, nullptr, name, location()});
    LinkTail(dir()->ctnCache, c);
    return c;
  }
  DIR_TBLMST* CacheMaster(std::initializer_list<uint16_t> tables) {
    MasterRecord m;
    std::string table = "T";
    table += std::to_string(*tables.begin());
    m.schema = "S";
    m.table = table;
    uint8_t version = 1;
    for (uint16_t t : tables) m.tableNumbers[version++] = t;
    DIR_TBLMST* master = NewMasterEntry(m);
    // Stored as well: a lookup that finds the directory changed reads the
    // cached masters' records again.
    std::array<uint8_t, kMasterKeyMax> key;
    const std::size_t keyLength = EncodeMasterKey(m.dsCode, m.schema, m.table, key);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(Dir_MstWrite(ctl(), nullptr, master, {key.data(), keyLength}, &fb, DIR_FLAG_CREATE),
              0);
    LinkTail(dir()->mstCache, master);
    return master;
  }
  std::vector<uint8_t> StoredSet(const TableSetKey& key) { return Stored(kFileTableSets, key); }
  bool FileThere(const DIR_CTSDEF& e) const { return FileExists(e.file.fileName); }
  bool SequenceThere(const SPC_SEQ& seq) {
    uint32_t length = 0;
    return storage::RecordGet(&dir()->files[kFileControl], nullptr,
                              std::span<const uint8_t>(seq.key, 6), {}, &length)
        .ok();
  }
  static std::array<uint8_t, 4> Slot(uint16_t container, uint8_t version = kDsVersion) {
    return {static_cast<uint8_t>(container >> 8), static_cast<uint8_t>(container), kDs, version};
  }
};

inline const std::vector<PartSketch> kAllParts{{kTableSetLob}, {kTableSetPrimaryKey}, {kTableSetIndex, 3}};

}  // namespace mds::directory::testing

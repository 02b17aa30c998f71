/*
 * Tests the table create and drop requests, and the create-input allocator, against a directory
 * fixture. TableAdmin wraps each request with fresh feedback, finds masters and definitions
 * through the lookups, counts the records stored under a table number, and compares definition
 * bytes before and after reopening. Fault guards inject record conflicts and step failures to show
 * that a refused or aborted request leaves directory, caches and table sequence as they were.
 * Further fixtures cover a drop that must take table sets and their files, and the same requests
 * made through the function slots of a started instance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/tbl_define.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/table_set_testing.h"
#include "mds/instance/admission.h"
#include "mds/instance/instance_testing.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/table_input.h"
#include "spi/crt_alloc_testing.h"
#include "spi/feedback_testing.h"

namespace mds::admin {
namespace {

using mds::directory::kFileDefinitions;
using mds::directory::kFileMasters;
using mds::directory::MakeColumnKey;
using mds::directory::MakeDefinitionKey;
using mds::directory::MakeIndexKey;
using mds::directory::MakeKeyKey;
using mds::testing::FaultGuard;
using mds::testing::Fault;
using mds::testing::IndexSketch;
using mds::testing::KeySketch;
using mds::testing::MakeCreateInput;
using mds::testing::OwnedCreateInput;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

// Every byte of a definition that reaches the directory: the head's
// fields, each column entry, the key part and each index part.
struct Snapshot {
  // The raw bytes of the definition head, so any field the reread changes fails the comparison.
  std::vector<uint8_t> fields;
  // One byte vector per record part, in a fixed order: the columns in definition order, then the
  // key part, then each index part; equality therefore also checks that order.
  std::vector<std::vector<uint8_t>> parts;
};
// Each part is copied to the length its own size field gives, so variable-length tails such as
// names are compared too; the first columnCount column entries are read.
Snapshot SnapshotOf(const DIR_TBLDEF& def) {
  Snapshot s;
  const auto* f = reinterpret_cast<const uint8_t*>(&def.fields);
  s.fields.assign(f, f + sizeof def.fields);
  auto add = [&](const void* part, std::size_t size) {
    const auto* b = static_cast<const uint8_t*>(part);
    s.parts.emplace_back(b, b + size);
  };
  for (std::size_t i = 0; i < def.fields.columnCount; ++i) add(def.columns[i], def.columns[i]->size);
  // A table without a key has a null key part, and empty index slots are skipped, so such
  // definitions snapshot just as well.
  if (def.keyPart != nullptr) add(def.keyPart, def.keyPart->size);
  for (const DIR_TBLIDX* index : def.indexes) {
    if (index != nullptr) add(index, index->size);
  }
  return s;
}

// Four columns (the fourth a CLOB), a key on column 1, and two indexes: IX_CUSTOMER on column 2
// and IX_NOTE on columns 3 and 1. Stored, it makes 1 definition + 4 column + 1 key + 2 index
// records = 8, the count the tests check with RecordsOf.
TableSketch Orders(uint8_t version = 1) {
  TableSketch sketch = Table("SALES", "ORDERS",
                         {{"ID", "INTEGER"},
                          {"CUSTOMER", "VARCHAR", 40},
                          {"NOTE", "CHAR", 10, 0x1},
                          {"DOC", "CLOB"}});
  sketch.version = version;
  sketch.key = KeySketch{"PK_ORDERS", {1}};
  sketch.indexes = {{"IX_CUSTOMER", {2}}, {"IX_NOTE", {3, 1}, 0x1}};
  return sketch;
}

class TableAdmin : public mds::directory::testing::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    // A failing ASSERT in SetUp stops the test before it runs, so no test body works against a
    // directory that did not open.
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }

  int32_t Create(MDS_INP_TATT* input, uint32_t flags = 0) {
    // Each request starts from fresh feedback, so the checks on fb_ see only that request's code
    // and text.
    fb_ = NewFeedback();
    return AdmCreTbl(hdl(), input, &fb_, flags);
  }
  int32_t Create(const TableSketch& sketch, uint32_t flags = 0) {
    OwnedCreateInput input = MakeCreateInput(sketch);
    return Create(input.get(), flags);
  }
  int32_t Drop(const TableSketch& sketch) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    fb_ = NewFeedback();
    return AdmDrpTbl(hdl(), &ref, &fb_, 0);
  }

  struct Key {
    MDS_TBL_KEY key{};
    SPC_LOCKNAME digest{};
  };
  static Key KeyOf(const TableSketch& sketch) {
    Key k;
    MDS_FEEDBACK fb = NewFeedback();
    // The same encoding yields the lock digest that the lock-conflict test takes under another
    // locker.
    EXPECT_EQ(EncodeTableKey(mds::testing::TableRef(sketch), &k.key, &k.digest, nullptr, &fb), 0);
    return k;
  }

  // The master and the definition of `sketch`'s version as the lookups find
  // them (null when there is none).
  DIR_TBLMST* Master(const TableSketch& sketch) {
    const Key k = KeyOf(sketch);
    DIR_TBLMST* master = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    // The return code is ignored: a table that is not found leaves the master null, which the
    // tests check.
    FindMaster(ctl(), nullptr, k.key, k.digest, &master, &fb);
    return master;
  }
  DIR_TBLDEF* Definition(const TableSketch& sketch) {
    DIR_TBLMST* master = Master(sketch);
    if (master == nullptr) return nullptr;
    DIR_TBLDEF* def = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    // The sketch's version selects which definition of the shared master is returned.
    FindDefinition(ctl(), nullptr, master, sketch.version, &def, &fb);
    return def;
  }
  bool MasterStored(const TableSketch& sketch) {
    // Reads the masters file directly rather than through the lookups, so a master left only in
    // the cache or only on disk is still told apart.
    return !Stored(kFileMasters, KeyBytes(KeyOf(sketch).key)).empty();
  }
  // The store reopened reads `sketch`'s definition back byte for byte.
  void ExpectReadBackAfterReopening(const TableSketch& sketch, const Snapshot& created) {
    // Reopening drops what the directory held in memory, so the definition that follows is read
    // back from the store.
    ReopenDirectory();
    DIR_TBLDEF* read = Definition(sketch);
    ASSERT_NE(read, nullptr);
    const Snapshot reread = SnapshotOf(*read);
    EXPECT_EQ(reread.fields, created.fields);
    EXPECT_EQ(reread.parts, created.parts);
  }
  // Records of table number `table` in dv00.mds.
  int RecordsOf(uint16_t table, uint16_t columns) {
    // Counts the records present for one table number: the definition, each column from 1 to
    // `columns`, the key and index slots 1 to 16; Orders gives 1 + 4 + 1 + 2 = 8, and 0 once
    // dropped.
    int n = !Stored(kFileDefinitions, MakeDefinitionKey(table)).empty();
    for (uint16_t p = 1; p <= columns; ++p) n += !Stored(kFileDefinitions, MakeColumnKey(table, p)).empty();
    n += !Stored(kFileDefinitions, MakeKeyKey(table)).empty();
    for (uint8_t i = 1; i <= 16; ++i) n += !Stored(kFileDefinitions, MakeIndexKey(table, i)).empty();
    return n;
  }
};

TEST_F(TableAdmin, CreateReadBackAfterReopeningAndDrop) {
  const TableSketch sketch = Orders();
  OwnedCreateInput input = MakeCreateInput(sketch);
  ASSERT_EQ(Create(input.get()), 0) << fb_.MdsTxt;
  EXPECT_EQ(fb_.MdsTxt[0], '\0');
  // The table number is written back into the input block and into its key part.
  EXPECT_EQ(input->tId, 1);  // the first number of the table sequence
  EXPECT_EQ(input->tblKey->tId, 1);
  EXPECT_EQ(input->tblIdx[1].aId, 2);
  EXPECT_EQ(input->options & MDS_TBLFLG_UNIQUE_INDEX, MDS_TBLFLG_UNIQUE_INDEX);
  DIR_TBLMST* master = Master(sketch);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->versionCount, 1);
  EXPECT_EQ(master->tableNumbers[1], 1);
  EXPECT_EQ(master->definitions.count, 1u);
  DIR_TBLDEF* def = master->definitions.head;
  EXPECT_EQ(def->master, master);
  // One definition, four columns, one key and two indexes.
  EXPECT_EQ(RecordsOf(1, 4), 1 + 4 + 1 + 2);
  const Snapshot created = SnapshotOf(*def);
  // The create also writes the external row length into the input, and the stored definition
  // carries the same value.
  EXPECT_EQ(def->fields.extRowLen, input->extRowLen);

  ExpectReadBackAfterReopening(sketch, created);

  ASSERT_EQ(Drop(sketch), 0) << fb_.MdsTxt;
  EXPECT_EQ(Master(sketch), nullptr);
  EXPECT_FALSE(MasterStored(sketch));
  EXPECT_EQ(RecordsOf(1, 4), 0);
  // Dropping the only version takes the master out of the cache as well as the store.
  EXPECT_EQ(dir()->mstCache.count, 0u);
  // A second drop of the same name finds nothing.
  EXPECT_EQ(Drop(sketch), MDS_RET_ADMTBLINFND);
}

// The largest table: 1,024 columns, a key of 64 columns and 16 indexes,
// every name 128 bytes; created, read back after reopening, dropped.
TEST_F(TableAdmin, TheLargestTable) {
  const TableSketch sketch = mds::testing::LargestTable(std::string(128, 's'), std::string(128, 't'));
  OwnedCreateInput input = MakeCreateInput(sketch);
  // The largest sketch fills the create input to its maximum size.
  ASSERT_EQ(input->size, kCreateInputMax);
  ASSERT_EQ(Create(input.get()), 0) << fb_.MdsTxt;
  const Snapshot created = SnapshotOf(*Definition(sketch));
  // 1 definition + 1024 columns + 1 key + 16 indexes = 1042 records.
  EXPECT_EQ(RecordsOf(1, 1024), 1 + 1024 + 1 + 16);
  ExpectReadBackAfterReopening(sketch, created);
  ASSERT_EQ(Drop(sketch), 0) << fb_.MdsTxt;
  EXPECT_EQ(RecordsOf(1, 1024), 0);
  EXPECT_FALSE(MasterStored(sketch));
}

TEST_F(TableAdmin, VersionsShareTheirMaster) {
  ASSERT_EQ(Create(Orders(1)), 0) << fb_.MdsTxt;
  DIR_TBLMST* master = Master(Orders(1));
  // The same name and version again is refused with the feedback line of that code.
  EXPECT_EQ(Create(Orders(1)), MDS_RET_ADMTBLEXIST);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_ADMTBLEXIST));
  ASSERT_EQ(Create(Orders(7)), 0) << fb_.MdsTxt;
  EXPECT_EQ(Master(Orders(7)), master);
  EXPECT_EQ(master->versionCount, 2);
  // tableNumbers is indexed by version: version 7 draws the second table number, 2, under the
  // master of version 1.
  EXPECT_EQ(master->tableNumbers[7], 2);
  EXPECT_EQ(dir()->mstCache.count, 1u);

  // Dropping one version keeps the master and the other version.
  ASSERT_EQ(Drop(Orders(1)), 0) << fb_.MdsTxt;
  EXPECT_EQ(Master(Orders(7)), master);
  EXPECT_EQ(master->versionCount, 1);
  // Version 1's slot is cleared and its 8 records are gone, while table 2's 8 records remain.
  EXPECT_EQ(master->tableNumbers[1], 0);
  EXPECT_EQ(master->definitions.count, 1u);
  EXPECT_EQ(RecordsOf(1, 4), 0);
  EXPECT_EQ(RecordsOf(2, 4), 8);
  ReopenDirectory();
  master = Master(Orders(7));
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->versionCount, 1);
  // After reopening, the dropped version stays gone and the other one is still found.
  EXPECT_EQ(Drop(Orders(1)), MDS_RET_ADMTBLINFND);
  ASSERT_EQ(Drop(Orders(7)), 0) << fb_.MdsTxt;
  EXPECT_FALSE(MasterStored(Orders(7)));
}

TEST_F(TableAdmin, DropAndCreateAgainOfOneName) {
  for (uint16_t round = 1; round <= 3; ++round) {
    OwnedCreateInput input = MakeCreateInput(Orders());
    ASSERT_EQ(Create(input.get()), 0) << round << ": " << fb_.MdsTxt;
    // Rounds 1, 2 and 3 get numbers 1, 2 and 3: a dropped table's number is not reused.
    EXPECT_EQ(input->tId, round);  // a number is never handed out twice
    ASSERT_EQ(Drop(Orders()), 0) << round << ": " << fb_.MdsTxt;
    EXPECT_EQ(dir()->mstCache.count, 0u);
  }
}

// Table numbers end at 32600: the last one names a table, the next create
// answers 121 and leaves no master, record or cache entry behind.
TEST_F(TableAdmin, TheNumbersEndAt32600) {
  SPC_SEQ* seq = mds::directory::DirSequence(dir(), SPC_SEQ_TABLES);
  ASSERT_NE(seq, nullptr);
  // Draws numbers 1 to 32599 (32599 draws), so the next create gets 32600.
  for (uint32_t n = 1; n < 32600; ++n) {
    uint32_t value = 0;
    ASSERT_EQ(Ssm_SeqGet(ctl(), seq, nullptr, &value, &fb_), 0) << n;
  }
  OwnedCreateInput last = MakeCreateInput(Orders(1));
  ASSERT_EQ(Create(last.get()), 0) << fb_.MdsTxt;
  EXPECT_EQ(last->tId, 32600);
  EXPECT_EQ(Master(Orders(1))->tableNumbers[1], 32600);

  const TableSketch beyond = Table("SALES", "BEYOND", {{"ID", "INTEGER"}});
  // The failed draw leaves no master for a new name and, at 331, no new version under the existing
  // master.
  EXPECT_EQ(Create(beyond), MDS_RET_SPCSEQFULL);
  EXPECT_EQ(fb_.RCode, MDS_RET_SPCSEQFULL);
  EXPECT_EQ(Master(beyond), nullptr);
  EXPECT_FALSE(MasterStored(beyond));
  EXPECT_EQ(Create(Orders(2)), MDS_RET_SPCSEQFULL);
  DIR_TBLMST* master = Master(Orders(1));
  EXPECT_EQ(master->versionCount, 1);
  EXPECT_EQ(master->tableNumbers[2], 0);
  EXPECT_EQ(master->definitions.count, 1u);
  EXPECT_EQ(dir()->mstCache.count, 1u);
  // Layout-only mode draws no number and still answers.
  EXPECT_EQ(Create(beyond, MDS_CRETBL_LAYOUT_ONLY), 0) << fb_.MdsTxt;
}

// Layout-only mode answers the layout as table 32613 and writes nothing,
// for a name that exists and one that does not.
TEST_F(TableAdmin, LayoutOnlyChangesNothing) {
  // The probe runs in layout-only mode first; it fills the input's numbers and row length but
  // stores and caches nothing.
  OwnedCreateInput probe = MakeCreateInput(Orders());
  ASSERT_EQ(Create(probe.get(), MDS_CRETBL_LAYOUT_ONLY), 0) << fb_.MdsTxt;
  EXPECT_EQ(probe->tId, kLayoutOnlyTableNumber);
  EXPECT_EQ(probe->tblKey->tId, kLayoutOnlyTableNumber);
  EXPECT_GT(probe->extRowLen, 0);
  EXPECT_EQ(dir()->mstCache.count, 0u);
  EXPECT_FALSE(MasterStored(Orders()));

  // The same block creates the table afterwards, to the same layout.
  const int16_t extRowLen = probe->extRowLen;
  // The same block, now without the flag, creates the table: it gets number 1 because the probe
  // drew none, and the row length matches the probe's.
  ASSERT_EQ(Create(probe.get()), 0) << fb_.MdsTxt;
  EXPECT_EQ(probe->tId, 1);
  EXPECT_EQ(probe->extRowLen, extRowLen);

  DIR_TBLMST* master = Master(Orders());
  OwnedCreateInput again = MakeCreateInput(Orders());
  // Layout-only mode also answers for a name that already exists, without touching its master.
  ASSERT_EQ(Create(again.get(), MDS_CRETBL_LAYOUT_ONLY), 0) << fb_.MdsTxt;
  EXPECT_EQ(again->tId, kLayoutOnlyTableNumber);
  EXPECT_EQ(again->extRowLen, extRowLen);
  EXPECT_EQ(master->versionCount, 1);
  EXPECT_EQ(master->definitions.count, 1u);
  EXPECT_EQ(RecordsOf(kLayoutOnlyTableNumber, 4), 0);
  // No number was drawn.
  OwnedCreateInput next = MakeCreateInput(Orders(2));
  ASSERT_EQ(Create(next.get()), 0);
  // Number 2 follows number 1 directly, so neither layout-only run drew a number.
  EXPECT_EQ(next->tId, 2);
}

TEST_F(TableAdmin, RefusalsBeforeTheDirectory) {
  struct Case {
    const char* what;
    std::function<void(MDS_INP_TATT*)> damage;
    int32_t code;
    std::string detail;
  };
  // Each case damages a fresh Orders input and expects a code and a detail naming the bad item.
  // Items in the text count from 1: colSet[3] is reported as tcol[4], tblIdx[0].keySeq[0] as
  // tidx[1] seqno[1].
  const Case cases[] = {
      {"columns past the block's size",
       [](MDS_INP_TATT* in) { in->colSet = in->colSet + 3; }, MDS_RET_IVL_REF, "MDS_INP_TCOL"},
      {"key outside the block",
       [](MDS_INP_TATT* in) {
         // The key pointer is moved 4096 bytes before the block's start.
         in->tblKey = reinterpret_cast<MDS_INP_TKEY*>(reinterpret_cast<uint8_t*>(in) - 4096);
       },
       MDS_RET_IVL_REF, "MDS_INP_TKEY"},
      {"bad schema", [](MDS_INP_TATT* in) { in->tblRef.schemaLen = 0; }, MDS_RET_ADMTBLILLCID, ""},
      {"version 0", [](MDS_INP_TATT* in) { in->tblRef.version = 0; }, MDS_RET_ADMTBLIVER, ""},
      {"no such data source", [](MDS_INP_TATT* in) { in->tblRef.dsCode = 0x1F; },
       MDS_RET_ADMDSTYPENI, "No MdsVector 0000010F"},
      {"unknown type", [](MDS_INP_TATT* in) { in->colSet[3].dataType[0] = 'X'; },
       MDS_RET_ADMTBLINDT, "tcol[4]"},
      {"index on a LOB", [](MDS_INP_TATT* in) { in->tblIdx[0].keySeq[0] = 4; },
       MDS_RET_ADMIDXIDTYPE, "tidx[1] seqno[1]"},
  };
  for (const Case& c : cases) {
    OwnedCreateInput input = MakeCreateInput(Orders());
    c.damage(input.get());
    EXPECT_EQ(Create(input.get()), c.code) << c.what;
    EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(c.code, c.detail)) << c.what;
  }
  EXPECT_EQ(Create(nullptr), MDS_RET_IVL_REF);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_REF, "MDS_INP_TATT"));
  // No refused create leaves a master in the cache.
  EXPECT_EQ(dir()->mstCache.count, 0u);

  MDS_CTL_HDL stranger = *hdl();
  // A copy of the handle with FMTID zeroed is refused as a handle; the create's text names no item
  // while the drop's names MDS_CTL_HDL.
  stranger.FMTID = 0;
  fb_ = NewFeedback();
  OwnedCreateInput input = MakeCreateInput(Orders());
  EXPECT_EQ(AdmCreTbl(&stranger, input.get(), &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_HDL));  // the create names no item
  fb_ = NewFeedback();
  EXPECT_EQ(AdmDrpTbl(&stranger, nullptr, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL"));
  fb_ = NewFeedback();
  // A valid handle with a null table reference is refused as a bad reference.
  EXPECT_EQ(AdmDrpTbl(hdl(), nullptr, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_REF, "MDS_EXT_TBLREF"));
}

TEST_F(TableAdmin, NewCreateInput) {
  struct Case {
    int16_t cntCol, cntIdx;
    uint32_t flags;
    int32_t code;
    std::size_t size;
  };
  // Each case is column count, index count, flags, expected code and block size; 3 columns without
  // indexes give 336 + 3 * 336 = 1344 bytes.
  const Case cases[] = {
      {1024, 16, MDS_NEWTATT_WITH_KEY, 0, kCreateInputMax},
      {3, 0, 0, 0, 336 + 3 * 336},
      {0, 0, 0, MDS_RET_ADMTBLNOCOL, 0},
      {1025, 0, 0, MDS_RET_ADMTBLMAXCOL, 0},
      {3, 17, 0, MDS_RET_ADMIDXMAXIDX, 0},
      {3, -1, 0, MDS_RET_ADMIDXMAXIDX, 0},
  };
  for (const Case& c : cases) {
    // The pointer starts non-null, so a success that did not write it would fail the size check.
    MDS_INP_TATT* input = reinterpret_cast<MDS_INP_TATT*>(0x8);
    fb_ = NewFeedback();
    EXPECT_EQ(AdmNewTatt(hdl(), c.cntCol, c.cntIdx, &input, &fb_, c.flags), c.code) << c.cntCol;
    if (c.code != 0) continue;
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->size, c.size);
    // The key part is present exactly when MDS_NEWTATT_WITH_KEY is passed.
    EXPECT_EQ(input->tblKey != nullptr, (c.flags & MDS_NEWTATT_WITH_KEY) != 0);
    // The block is released with std::free, as the callers of the slot do.
    std::free(input);
  }
  fb_ = NewFeedback();
  // A null output pointer is refused with the input block named.
  EXPECT_EQ(AdmNewTatt(hdl(), 3, 0, nullptr, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_REF, "MDS_INP_TATT"));
  spi::testing::FailingCHeap heap(1);
  MDS_INP_TATT* input = nullptr;
  fb_ = NewFeedback();
  // With a C heap set up to fail, the allocator answers MDS_RET_SYS_MALLOC and leaves the output
  // pointer null.
  EXPECT_EQ(AdmNewTatt(hdl(), 3, 0, &input, &fb_, 0), MDS_RET_SYS_MALLOC);
  EXPECT_EQ(input, nullptr);
}

TEST_F(TableAdmin, RefusedWhileASessionIsOpen) {
  uint32_t number = 0;
  // While a session is admitted and open, create, drop and the allocator are all refused; once it
  // is closed, the create goes through.
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::EndSessionOpen(ctl(), /*opened=*/true);
  EXPECT_EQ(Create(Orders()), MDS_RET_ADMACTSESADM);
  EXPECT_EQ(Drop(Orders()), MDS_RET_ADMACTSESADM);
  MDS_INP_TATT* input = nullptr;
  fb_ = NewFeedback();
  EXPECT_EQ(AdmNewTatt(hdl(), 3, 0, &input, &fb_, 0), MDS_RET_ADMACTSESADM);
  mds::instance::SessionClosed(ctl());
  EXPECT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
}

// Another request of the store holds the table's lock: the create and the
// drop answer 233 at once and leave nothing behind.
TEST_F(TableAdmin, ATableLockHeldElsewhereAnswers233) {
  ASSERT_EQ(Create(Orders(1)), 0);
  Key k = KeyOf(Orders(1));
  MDS_FEEDBACK fb = NewFeedback();
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb), 0);
  // A write lock on the table's digest under a separate locker id, taken without waiting.
  SPC_LOCKREQ held{&k.digest, locker, SPC_LOCK_WRITE, 0, 0, {}, {}};
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb, SSM_LOCK_NOWAIT), 0) << fb.MdsTxt;

  // A create of version 2 meets the same lock, so the lock covers the table name regardless of
  // version; the drop of version 1 is refused the same way and leaves it in place.
  EXPECT_EQ(Create(Orders(2)), MDS_RET_ADMTBLINCRE);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_ADMTBLINCRE));
  EXPECT_EQ(Drop(Orders(1)), MDS_RET_ADMTBLINCRE);
  EXPECT_EQ(Master(Orders(1))->versionCount, 1);

  ASSERT_EQ(Ssm_LockPut(ctl(), &held, &fb, 0), 0);
  Ssm_LockerIdFree(ctl(), locker, &fb);
  OwnedCreateInput input = MakeCreateInput(Orders(2));
  ASSERT_EQ(Create(input.get()), 0) << fb_.MdsTxt;
  // Number 2 shows that the refused create drew no number that stayed taken.
  EXPECT_EQ(input->tId, 2);
}

// Mend: a lock conflict that a directory write of the create or the drop
// meets aborts the attempt; the retry gets past a single one, and when the
// conflicts outlast it the request answers 233, never warning 1, and
// leaves nothing of either attempt behind.
TEST_F(TableAdmin, ConflictsInDirectoryWritesAbortAndRetry) {
  // Record operations of a create of Orders: the existence test, the
  // sequence (not a record operation), the definition's 1 + 4 + 1 + 2
  // puts, the master's put.
  for (uint32_t nth : {2u, 5u, 9u}) {
    {
      // Operation 1 is the existence test and operations 2 to 9 are the definition's eight puts,
      // so 2, 5 and 9 hit the first, a middle and the last put. The conflict keeps recurring
      // across attempts, so more than one firing shows a retry happened and the request still
      // ended in 233 without a warning.
      FaultGuard conflicts(Fault::kRecordDeadlock, nth, FaultGuard::Times{50});
      EXPECT_EQ(Create(Orders()), MDS_RET_ADMTBLINCRE) << nth;
      EXPECT_EQ(fb_.WCode, 0);
      EXPECT_GT(conflicts.fired(), 1u) << nth;
    }
    EXPECT_EQ(dir()->mstCache.count, 0u) << nth;
    EXPECT_FALSE(MasterStored(Orders())) << nth;
    EXPECT_EQ(RecordsOf(1, 4), 0) << nth;
    // Nothing exists under number 2 either, which a retry would have drawn.
    EXPECT_EQ(RecordsOf(2, 4), 0) << nth;
  }
  {
    // A single not-granted conflict at the fifth operation is got past by one retry.
    FaultGuard conflict(Fault::kRecordNotGranted, 5, FaultGuard::Times{1});
    OwnedCreateInput input = MakeCreateInput(Orders());
    ASSERT_EQ(Create(input.get()), 0) << fb_.MdsTxt;
    EXPECT_EQ(conflict.fired(), 1u);
    EXPECT_EQ(input->tId, 1);  // the aborted attempt's draw was taken back
  }
  EXPECT_EQ(Master(Orders())->versionCount, 1);
  EXPECT_EQ(Master(Orders())->definitions.count, 1u);
  {
    // The retry drew its number itself: the sequence knows it is taken.
    OwnedCreateInput next = MakeCreateInput(Orders(2));
    ASSERT_EQ(Create(next.get()), 0) << fb_.MdsTxt;
    // Number 2 comes next, so the sequence counts number 1 as taken by the retry.
    EXPECT_EQ(next->tId, 2);
    ASSERT_EQ(Drop(Orders(2)), 0) << fb_.MdsTxt;
  }

  {
    // The drop's third record operation keeps conflicting; afterwards the table is whole, with its
    // 8 records and its number in slot 1.
    FaultGuard conflicts(Fault::kRecordDeadlock, 3, FaultGuard::Times{50});
    EXPECT_EQ(Drop(Orders()), MDS_RET_ADMTBLINCRE);
    EXPECT_EQ(fb_.WCode, 0);
  }
  DIR_TBLMST* master = Master(Orders());
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->versionCount, 1);
  EXPECT_EQ(master->tableNumbers[1], 1);
  EXPECT_EQ(master->definitions.count, 1u);
  EXPECT_EQ(RecordsOf(1, 4), 8);
  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
}

// A failure injected at each step of the create and of the drop leaves
// the directory and the caches as they were; then the request goes
// through.
TEST_F(TableAdmin, AFailureAtEachStepOfACreateLeavesNoTrace) {
  // Version 9 is created first, so every attempt of version 1 works under an existing master.
  ASSERT_EQ(Create(Orders(9)), 0);
  for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
    SCOPED_TRACE(inj.name);
    // n moves the injected failure one step later each round; the loop ends at the first n whose
    // create succeeds without the fault firing, which means every step has been covered. The bound
    // of 200 stops a fault that never stops firing.
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200u);
      OwnedCreateInput input = MakeCreateInput(Orders(1));
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Create(input.get());
        fired = fault.fired() != 0;
      }
      DIR_TBLMST* master = Master(Orders(9));
      ASSERT_NE(master, nullptr);
      // A success either got past a fired fault or never reached it; the table is dropped so the
      // next round starts from the same state.
      if (rc == 0) {
        ASSERT_NE(Definition(Orders(1)), nullptr);
        EXPECT_EQ(RecordsOf(input->tId, 4), 8);
        ASSERT_EQ(Drop(Orders(1)), 0) << fb_.MdsTxt;
        if (!fired) {
          EXPECT_GT(n, 1u);  // the fault was met at least once
          break;
        }
        continue;
      }
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      EXPECT_EQ(master->versionCount, 1);
      // After a failure, version 1 has no number, version 9 is unchanged and only its master is
      // cached.
      EXPECT_EQ(master->tableNumbers[1], 0);
      EXPECT_EQ(master->definitions.count, 1u);
      EXPECT_EQ(dir()->mstCache.count, 1u);
      // The number the aborted attempt drew names no record.
      if (input->tId > 0) EXPECT_EQ(RecordsOf(input->tId, 4), 0);
      // The request slot and busy count are cleared, so the next request is not turned away as one
      // already running.
      EXPECT_EQ(dir()->admReq.opCode, 0);
      EXPECT_EQ(ctl()->admBusy, 0u);
    }
  }
  // And a first version, whose master is new, the same way.
  for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
    SCOPED_TRACE(inj.name);
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200u);
      const TableSketch other = Table("OTHER", "T", {{"A", "INTEGER"}});
      OwnedCreateInput input = MakeCreateInput(other);
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Create(input.get());
        fired = fault.fired() != 0;
      }
      if (rc == 0) {
        ASSERT_NE(Master(other), nullptr);
        ASSERT_EQ(Drop(other), 0) << fb_.MdsTxt;
        if (!fired) {
          EXPECT_GT(n, 1u);
          break;
        }
        continue;
      }
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      EXPECT_EQ(Master(other), nullptr);
      EXPECT_FALSE(MasterStored(other));
      EXPECT_EQ(dir()->mstCache.count, 1u);
    }
  }
}

TEST_F(TableAdmin, AFailureAtEachStepOfADropLeavesNoTrace) {
  for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
    SCOPED_TRACE(inj.name);
    // Each fault kind starts from a freshly created version 1.
    ASSERT_EQ(Create(Orders(1)), 0) << fb_.MdsTxt;
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200u);
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Drop(Orders(1));
        fired = fault.fired() != 0;
      }
      if (rc == 0) {
        EXPECT_EQ(Master(Orders(1)), nullptr);
        EXPECT_FALSE(MasterStored(Orders(1)));
        EXPECT_EQ(dir()->mstCache.count, 0u);
        // Once the drop succeeds without the fault firing, every step has been covered.
        if (!fired) break;
        // The drop got past a fired fault, so the table is created again for the next step.
        ASSERT_EQ(Create(Orders(1)), 0) << fb_.MdsTxt;  // got past the fault: again
        continue;
      }
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      DIR_TBLMST* master = Master(Orders(1));
      ASSERT_NE(master, nullptr);
      EXPECT_EQ(master->versionCount, 1);
      // After a failed drop, the master, its number, the definition and all 8 records are still
      // there.
      EXPECT_NE(master->tableNumbers[1], 0);
      EXPECT_TRUE(MasterStored(Orders(1)));
      ASSERT_NE(Definition(Orders(1)), nullptr);
      EXPECT_EQ(RecordsOf(master->tableNumbers[1], 4), 8);
    }
  }
}

// A definition whose part records are damaged is dropped from its
// definition record alone: every record of it goes.
TEST_F(TableAdmin, DropOfADefinitionWithDamagedParts) {
  ASSERT_EQ(Create(Orders()), 0);
  // Reopening first means the drop reads column 3 from the store, where it is overwritten with
  // bytes that are not a column record.
  ReopenDirectory();
  PutRaw(kFileDefinitions, MakeColumnKey(1, 3), mds::testing::Bytes("damaged"));
  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
  EXPECT_EQ(RecordsOf(1, 4), 0);
  EXPECT_FALSE(MasterStored(Orders()));
  EXPECT_EQ(dir()->mstCache.count, 0u);
}

// A table with table sets in two containers: the drop takes every table
// set of it with its files, and the container left without table sets
// loses its mark.
class TableWithTableSets : public mds::directory::testing::TableSetTest {
 protected:
  void SetUp() override {
    TableSetTest::SetUp();
    // Two containers, created in order as One and Two.
    for (const char* name : {"One", "Two"}) {
      MDS_INP_CTN in{};
      in.name.nameLength = static_cast<uint16_t>(std::strlen(name));
      std::memcpy(in.name.name, name, in.name.nameLength);
      fb_ = NewFeedback();
      ASSERT_EQ(AdmCreCtn(&ctl()->hdl, &in, &fb_, 0), 0) << fb_.MdsTxt;
    }
    for (uint8_t version : {1, 2}) {
      OwnedCreateInput input = MakeCreateInput(Sketch(version));
      fb_ = NewFeedback();
      ASSERT_EQ(AdmCreTbl(&ctl()->hdl, input.get(), &fb_, 0), 0) << fb_.MdsTxt;
    }
    // Version 1 (table 1) in both containers, version 2 (table 2) in the
    // second, as the table-set requests leave them.
    AssignTableSets(1, {Slot(1), Slot(2)});
    AssignTableSets(2, {Slot(2)});
    Create(1, 1, mds::directory::testing::kAllParts);
    Create(2, 1, {});
    Create(2, 2, {});
    // Every cached container is marked as having table sets and written, so the test can check
    // that the drop clears the mark only from One.
    for (DIR_CTNDEF* c = dir()->ctnCache.head; c != nullptr; c = c->next) {
      c->options |= mds::directory::kContainerHasTableSets;
      ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, c, {}, &fb_, DIR_FLAG_UPDATE), 0);
    }
    // Reopening makes the drop work from the stored records, not from the state these setup writes
    // left in memory.
    ReopenDirectory();
  }
  static TableSketch Sketch(uint8_t version) {
    TableSketch sketch = Table("S", "T", {{"A", "INT"}});
    sketch.ds = mds::directory::testing::kDs;
    sketch.version = version;
    return sketch;
  }
  void AssignTableSets(uint16_t table, std::vector<std::array<uint8_t, 4>> slots) {
    DIR_TBLDEF* def = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    // Reads the definition record by table number into a newly allocated definition, which is
    // freed after the update.
    ASSERT_EQ(Dir_TblRead(ctl(), nullptr, MakeDefinitionKey(table), nullptr, &def, &fb,
                          DIR_FLAG_ALLOCATE),
              0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // Each slot takes four bytes of tableSets; the count and the table-sets flag are set to
      // match before the write.
      std::memcpy(def->fields.tableSets[i], slots[i].data(), 4);
    }
    def->fields.tableSetCount = static_cast<uint16_t>(slots.size());
    def->fields.flags |= MDS_TBLFLG_TABLE_SETS;
    ASSERT_EQ(Dir_TblWrite(ctl(), nullptr, def, {}, &fb, DIR_FLAG_UPDATE), 0);
    mds::directory::FreeDefinition(def);
  }
  bool TableSetStored(uint16_t container, uint16_t table) {
    return !StoredSet(mds::directory::MakeTableSetKey(container, mds::directory::testing::kDs,
                                                       mds::directory::testing::kDsVersion, table,
                                                       mds::directory::kTableSetRow))
                .empty();
  }
  bool RowFileThere(uint16_t container, uint16_t table) {
    return FileExists(mds::directory::testing::FileName(
        mds::directory::MakeTableSetKey(container, mds::directory::testing::kDs,
                                        mds::directory::testing::kDsVersion, table,
                                        mds::directory::kTableSetRow),
        'r'));
  }
  DIR_CTNDEF* Container(std::string_view name) {
    for (DIR_CTNDEF* c = dir()->ctnCache.head; c != nullptr; c = c->next) {
      if (c->Name() == name) return c;
    }
    return nullptr;
  }
};

TEST_F(TableWithTableSets, DropTakesItsTableSetsAndTheirFiles) {
  ASSERT_TRUE(RowFileThere(1, 1));
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Sketch(1));
  fb_ = NewFeedback();
  ASSERT_EQ(AdmDrpTbl(&ctl()->hdl, &ref, &fb_, 0), 0) << fb_.MdsTxt;
  // Table 1's sets in both containers and their row files go, while table 2's set in Two stays.
  EXPECT_FALSE(TableSetStored(1, 1));
  EXPECT_FALSE(TableSetStored(2, 1));
  EXPECT_TRUE(TableSetStored(2, 2));
  EXPECT_FALSE(RowFileThere(1, 1));
  EXPECT_FALSE(RowFileThere(2, 1));
  EXPECT_TRUE(RowFileThere(2, 2));
  // One has no table sets left, so it loses its mark; Two keeps one set and its mark, also after
  // reopening.
  EXPECT_EQ(Container("One")->options & mds::directory::kContainerHasTableSets, 0u);
  EXPECT_EQ(Container("One")->tableSets.count, 0u);
  EXPECT_EQ(Container("Two")->tableSets.count, 1u);
  ReopenDirectory();
  EXPECT_EQ(Container("One")->options & mds::directory::kContainerHasTableSets, 0u);
  EXPECT_NE(Container("Two")->options & mds::directory::kContainerHasTableSets, 0u);
}

// The table operations through the slots of a handle MDS_Initialize gave,
// in each kind of instance: the create input from its slot, filled, a
// create, the version found again after the store reopens, a drop.
using mds::instance::testing::InstanceKind;

class TableSlots : public ::testing::TestWithParam<InstanceKind> {
 protected:
  template <typename Fn>
  static Fn Slot(MDS_CTL_HDL* hdl, int slot) {
    // Casts a handle slot to the function type of the request it holds.
    return reinterpret_cast<Fn>(hdl->slots[slot]);
  }
  static int32_t Create(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
    MDS_INP_TATT* input = nullptr;
    // Asks the slot for a block with 2 columns, 1 index and a key part.
    int32_t rc = Slot<PFN_AdmNewTatt>(hdl, MDS_CTL_SLOT_ADMNEWTATT)(
        hdl, 2, 1, &input, fb, MDS_NEWTATT_WITH_KEY);
    if (rc != 0) return rc;
    TableSketch sketch = Table("S", "T", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 20}});
    sketch.key = KeySketch{"PK", {1}};
    sketch.indexes = {{"IX", {2}}};
    OwnedCreateInput filled = MakeCreateInput(sketch);
    // The block from the slot, filled in place as the bridge fills it.
    std::memcpy(input->colSet, filled->colSet, 2 * sizeof(MDS_INP_TCOL));
    *input->tblKey = *filled->tblKey;
    *input->tblIdx = *filled->tblIdx;
    input->tblRef = filled->tblRef;
    rc = Slot<PFN_AdmCreTbl>(hdl, MDS_CTL_SLOT_ADMCRETBL)(hdl, input, fb, 0);
    std::free(input);
    return rc;
  }
  static int32_t Drop(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(Table("S", "T", {}));
    return Slot<PFN_AdmDrpTbl>(hdl, MDS_CTL_SLOT_ADMDRPTBL)(hdl, &ref, fb, 0);
  }
};

TEST_P(TableSlots, CreateReopenAndDrop) {
  using namespace mds::instance::testing;
  const InstanceKind& c = GetParam();
  mds::testing::ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri(c.mode, location.path(), c.createExtra), &hdl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Create(hdl, &fb), 0) << fb.MdsTxt;
  // A second create of the same table is refused as existing.
  EXPECT_EQ(Create(hdl, &fb), MDS_RET_ADMTBLEXIST);
  // Only instance kinds that reopen also check that the table survives a restart.
  if (c.reopens) {
    ASSERT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Start(OpenUri(c.mode, location.path(), c.openExtra), &hdl, &fb), 0) << fb.MdsTxt;
    EXPECT_EQ(Create(hdl, &fb), MDS_RET_ADMTBLEXIST);
  }
  ASSERT_EQ(Drop(hdl, &fb), 0) << fb.MdsTxt;
  // After the drop, a second drop finds nothing and a fresh create succeeds before the instance
  // ends in discard mode.
  EXPECT_EQ(Drop(hdl, &fb), MDS_RET_ADMTBLINFND);
  ASSERT_EQ(Create(hdl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), 0) << fb.MdsTxt;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfInstance, TableSlots,
    ::testing::ValuesIn(mds::instance::testing::kEveryKindOfInstance),
    mds::instance::testing::KindName<::testing::TestParamInfo<InstanceKind>>);

}  // namespace
}  // namespace mds::admin

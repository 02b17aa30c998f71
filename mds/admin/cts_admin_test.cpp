/*
 * Drives table-set create, drop and describe against a scratch directory. Each TableSetAdmin case
 * starts with container "Sales" and the tables ORDERS and NOTES. The checks cover the files made
 * and their on-disk traits, the table-set records and sequences, the table definition's slots, the
 * container cache, and the answer codes with their feedback lines. Fault loops move an injected
 * fault across every step of a create or drop. TableSetSlots repeats the basic cycle through a
 * handle's function slots for every instance kind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/cts_files.h"
#include "mds/admin/tbl_key.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_files.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/table_set_record.h"
#include "mds/directory/tbl_flags.h"
#include "mds/instance/admission.h"
#include "mds/instance/instance_testing.h"
#include "mds/storage/file_traits_testing.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"
#include "spi/process_clock.h"

namespace mds::admin {
namespace {

using mds::directory::kFileControl;
using mds::directory::kFileTableSets;
using mds::directory::kTableSetIndex;
using mds::directory::kTableSetLob;
using mds::directory::kTableSetPrimaryKey;
using mds::directory::kTableSetRow;
using mds::directory::MakeTableSetKey;
using mds::directory::TableSetKey;
using mds::directory::TableSetRecord;
using mds::storage::testing::FileMethod;
using mds::storage::testing::FileTraits;
using mds::storage::testing::ReadFileTraits;
using mds::testing::FaultGuard;
using mds::testing::IndexSketch;
using mds::testing::KeySketch;
using mds::testing::MakeCreateInput;
using mds::testing::NewFeedback;
using mds::testing::ScratchKind;
using mds::testing::ScratchOptions;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::FailureLine;
using storage::Fault;
using ::testing::HasSubstr;

// Default data-source version of the table sets made here. Describe reports it in the low byte of
// dsWord.
constexpr uint8_t kDsVersion = 3;

// A table with a LOB column, a primary key, a unique index and one that
// is not.
TableSketch Orders() {
  // ORDERS yields five files: row data, LOB, primary key and one per index. NOTES yields only its
  // row data file.
  TableSketch shape = Table(
      "SALES", "ORDERS",
      {{"ID", "INTEGER"}, {"CUSTOMER", "VARCHAR", 40}, {"NOTE", "CHAR", 10, 0x1}, {"DOC", "BLOB"}});
  shape.key = KeySketch{"PK_ORDERS", {1}};
  shape.indexes = {{"IX_CUSTOMER", {2}}, {"IX_NOTE", {3, 1}, 0x1}};
  return shape;
}
// A table with none of them.
TableSketch Plain() { return Table("SALES", "NOTES", {{"ID", "INTEGER"}, {"TEXT", "CHAR", 20}}); }

// Sets the length even for empty text, copying nothing then. The field gets no terminator, so the
// length alone marks the text's end.
void PutText(uint16_t* length, uint8_t* field, std::string_view text) {
  *length = static_cast<uint16_t>(text.size());
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
}

// Fills the container name, table reference, data-source version and a UTF-8 character set. Both
// directories stay empty, so files go to the container's location.
MDS_INP_CTS Input(std::string_view container, const TableSketch& table,
                  uint16_t dsVersion = kDsVersion) {
  MDS_INP_CTS in{};
  PutText(&in.container.nameLength, in.container.name, container);
  mds::testing::FillTableRef(&in.table, table.ds, table.schema, table.table, table.version);
  in.dsVersion = dsVersion;
  PutText(&in.charsetLength, in.charset, "UTF-8");
  return in;
}

// A description is one C-heap block, so a single free releases the file array and every text with
// it.
struct FreeDescription {
  void operator()(MDS_MCTS* d) const { std::free(d); }
};
using Description = std::unique_ptr<MDS_MCTS, FreeDescription>;

// Fixture whose helpers reset fb_ before each call, so fb_'s codes and text are that call's alone
// and can be compared to FailureLine.
class TableSetAdmin : public mds::directory::testing::DirectoryTest {
 protected:
  // Relative directories are resolved through the process clock's
  // current-directory service.
  static void SetUpTestSuite() {
    EOS_DSC* eos = nullptr;
    ASSERT_EQ(Eos_Create(&eos, nullptr), MDS_RET_OK);
  }
  void SetUp() override {
    DirectoryTest::SetUp();
    Populate();
  }
  // A fresh store of its own with these options, with the fixture's
  // container and tables.
  void Restart(const ScratchOptions& options) {
    // The directory is closed before the instance is dropped. StartInstance then brings up a new
    // instance with its own store, and Populate remakes the container and tables there.
    CloseDirectory();
    inst_.reset();
    StartInstance(options);
    Populate();
  }
  // "Sales" is the first container made, which is why container number 1 appears in keys and
  // descriptions.
  void Populate() {
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
    ASSERT_EQ(CreateContainer("Sales", location()), 0) << fb_.MdsTxt;
    ASSERT_EQ(CreateTable(Orders()), 0) << fb_.MdsTxt;
    ASSERT_EQ(CreateTable(Plain()), 0) << fb_.MdsTxt;
  }

  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }

  int32_t CreateContainer(std::string_view name, std::string_view location) {
    MDS_INP_CTN in{};
    PutText(&in.name.nameLength, in.name.name, name);
    PutText(&in.locationLength, in.location, location);
    fb_ = NewFeedback();
    return AdmCreCtn(hdl(), &in, &fb_, 0);
  }
  int32_t CreateTable(const TableSketch& shape) {
    auto input = MakeCreateInput(shape);
    fb_ = NewFeedback();
    return AdmCreTbl(hdl(), input.get(), &fb_, 0);
  }
  int32_t Create(MDS_INP_CTS& in) {
    fb_ = NewFeedback();
    return AdmAddCTS(hdl(), &in, &fb_, 0);
  }
  int32_t Create(const TableSketch& table, uint16_t dsVersion = kDsVersion) {
    MDS_INP_CTS in = Input("Sales", table, dsVersion);
    return Create(in);
  }
  int32_t Drop(MDS_INP_CTS& in) {
    fb_ = NewFeedback();
    return AdmDrpCTS(hdl(), &in, &fb_, 0);
  }
  int32_t Drop(const TableSketch& table, uint16_t dsVersion = kDsVersion) {
    MDS_INP_CTS in = Input("Sales", table, dsVersion);
    return Drop(in);
  }
  int32_t Describe(MDS_INP_CTS& in, Description* out) {
    // Preset to a non-null value, so the check below sees whether a failing call cleared it. Any
    // answer of 2 or more is a failure and must leave null.
    MDS_MCTS* block = reinterpret_cast<MDS_MCTS*>(0x1);  // a stale value the call clears
    fb_ = NewFeedback();
    const int32_t rc = AdmDscCTS(hdl(), &in, &block, &fb_, 0);
    if (rc >= 2) {
      EXPECT_EQ(block, nullptr);
    }
    out->reset(block);
    return rc;
  }
  int32_t Describe(const TableSketch& table, Description* out, uint16_t dsVersion = kDsVersion) {
    MDS_INP_CTS in = Input("Sales", table, dsVersion);
    return Describe(in, out);
  }

  // The table number of a table's first version, by a table set made and
  // dropped for it.
  uint16_t TableNumberOf(const TableSketch& table) {
    // Version 250 keeps clear of the versions these cases create. The create writes the table's
    // number back into `in`, which still holds it after the drop.
    MDS_INP_CTS in = Input("Sales", table, 250);
    EXPECT_EQ(Create(in), 0) << fb_.MdsTxt;
    EXPECT_EQ(Drop(in), 0) << fb_.MdsTxt;
    return in.tableNumber;
  }
  // Key of a table set's row record; the records of its parts differ from it in bytes 6 and 7, set
  // to the part kind and ordinal below.
  TableSetKey RowKey(uint16_t table, uint16_t container = 1, uint8_t dsVersion = kDsVersion) {
    return MakeTableSetKey(container, 0x01, dsVersion, table, kTableSetRow);
  }
  std::string FileOf(const TableSetKey& row, uint8_t kind, uint8_t index = 0) {
    char name[SPC_DBF_NAME_LEN];
    // The file name comes from the row key and the letter of its kind and index, as the library
    // names table-set files.
    TableSetFileName(row, FileLetter(kind, index), name);
    return name;
  }
  // An empty stored value means no record under the key.
  bool RecordThere(const TableSetKey& key) { return !Stored(kFileTableSets, key).empty(); }
  bool SequenceThere(const std::array<uint8_t, SPC_SEQ_KEY_LEN>& key) {
    uint32_t length = 0;
    // A sequence counts as present when its key has a record in the control file.
    return storage::RecordGet(&dir()->files[kFileControl], nullptr, key, {}, &length).ok();
  }
  // Table-set files in `directory`.
  static std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
      const std::string name = e.path().filename().string();
      // Keeps names of 22 characters beginning with 'c', the shape of the table-set file names
      // compared here. The names are sorted so the vectors compare in a stable order.
      if (name.size() == 22 && name[0] == 'c') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // With only "Sales" made, the head of the container cache is its entry.
  DIR_CTNDEF* Container() { return dir()->ctnCache.head; }
};

// What the orders table set is made of: every file with its access method
// and page size as the file itself tells them.
TEST_F(TableSetAdmin, CreateMakesEachFileWithItsAccessMethodAndPageSize) {
  // Taken before the create, so every file's createTime must be at or after it.
  const int64_t before = std::time(nullptr);
  MDS_INP_CTS in = Input("Sales", Orders());
  in.options = MDS_CTSOPT_LOB_CARRY;
  ASSERT_EQ(Create(in), 0) << fb_.MdsTxt;
  // "Sales" gets container number 1. The table number must be non-zero, and the row key below is
  // built from it.
  EXPECT_EQ(in.containerNumber, 1);
  EXPECT_NE(in.tableNumber, 0);
  const TableSetKey row = RowKey(in.tableNumber);

  Description d;
  ASSERT_EQ(Describe(Orders(), &d), 0) << fb_.MdsTxt;
  ASSERT_EQ(d->fileCount, 5);
  struct Expected {
    uint8_t kind;
    uint8_t index;
    FileMethod method;
    bool duplicates;
    uint16_t maxData;
  } expected[] = {
      {kTableSetRow, 0, FileMethod::kBtree, false, 0},
      {kTableSetLob, 0, FileMethod::kRecno, false, kLobMaxValue},
      {kTableSetPrimaryKey, 0, FileMethod::kBtree, false, kRowReferenceLength},
      {kTableSetIndex, 1, FileMethod::kBtree, true, kRowReferenceLength},
      {kTableSetIndex, 2, FileMethod::kBtree, false, kRowReferenceLength},  // unique
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const MDS_MCTS_FILE& f = d->files[i];
    const std::string name = FileOf(row, e.kind, e.index);
    SCOPED_TRACE(name);
    EXPECT_EQ(f.fileName, name);
    // Traits come from the file itself, not from the directory, so a wrong access method or page
    // size in the made file shows here.
    const FileTraits traits = ReadFileTraits(ctl(), location(), name);
    EXPECT_EQ(traits.method, e.method);
    EXPECT_EQ(traits.pageSize, f.pageSize);
    EXPECT_EQ(traits.duplicates, e.duplicates);
    EXPECT_EQ(traits.sortedDuplicates, e.duplicates);
    EXPECT_FALSE(traits.encrypted);
    // A zero maxData leaves the length unchecked here; the row data file's length is compared with
    // the table's row length further down.
    if (e.maxData != 0) {
      EXPECT_EQ(f.maxDataLength, e.maxData);
    }
    EXPECT_NE(f.keyLength, 0);
    EXPECT_GE(f.createTime, before);
  }
  // The LOB file has its own page size. The row data and LOB files are keyed by row references.
  EXPECT_EQ(d->files[1].pageSize, kLobPageSize);
  EXPECT_EQ(d->files[0].keyLength, kRowReferenceLength);
  EXPECT_EQ(d->files[1].keyLength, kRowReferenceLength);
  EXPECT_EQ(FilesIn(location()).size(), 5u);

  // The records: the row record counts its four parts; the part options.
  TableSetRecord record;
  std::vector<uint8_t> value = Stored(kFileTableSets, row);
  ASSERT_TRUE(mds::directory::DecodeTableSetValue(value, &record));
  // The row record counts the four part records: LOB, primary key and two indexes; parts count
  // nothing themselves.
  EXPECT_EQ(record.partCount, 4);
  EXPECT_EQ(record.options, MDS_CTSOPT_LOB_CARRY);
  EXPECT_EQ(record.file.flags, 0u);
  struct Part {
    uint8_t kind;
    uint8_t ordinal;
    uint32_t options;
  } parts[] = {{kTableSetLob, 0, MDS_CTSOPT_LOB_CARRY},
               {kTableSetPrimaryKey, 0, kPartOptionsPrimaryKey},
               {kTableSetIndex, 0, 0},
               {kTableSetIndex, 1, kPartOptionsUniqueIndex}};
  // Part ordinals count from 0 while file indexes count from 1. So ordinal 1, carrying the
  // unique-index options, is the file with index 2.
  for (const Part& p : parts) {
    TableSetKey key = row;
    key[6] = p.kind;
    key[7] = p.ordinal;
    value = Stored(kFileTableSets, key);
    ASSERT_TRUE(mds::directory::DecodeTableSetValue(value, &record)) << int{p.kind};
    EXPECT_EQ(record.options, p.options) << int{p.kind};
    EXPECT_EQ(record.partCount, 0);
  }

  // The table holds the slot, the container the table set.
  DIR_CTNDEF* container = Container();
  // The container counts the table set in its cache and marks in its options that it holds table
  // sets.
  EXPECT_EQ(container->tableSets.count, 1u);
  EXPECT_NE(container->options & mds::directory::kContainerHasTableSets, 0u);
  const DIR_TBLDEF* def = container->tableSets.head->definition;
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(d->files[0].maxDataLength, def->fields.intRowLen);
  EXPECT_EQ(d->files[0].pageSize, def->fields.pageSize);
  EXPECT_EQ(d->files[2].keyLength, def->keyPart->keyLength);
  EXPECT_EQ(d->files[2].pageSize, def->keyPart->pageSize);
  EXPECT_EQ(d->files[3].keyLength, def->indexes[0]->keyLength);
  EXPECT_EQ(def->fields.tableSetCount, 1);
  EXPECT_NE(def->fields.flags & MDS_TBLFLG_TABLE_SETS, 0u);
  // The table's first slot holds container number 1 in two bytes followed by the two bytes of
  // dsWord, 0x01 and kDsVersion.
  EXPECT_EQ(std::vector<uint8_t>(def->fields.tableSets[0], def->fields.tableSets[0] + 4),
            (std::vector<uint8_t>{0, 1, 0x01, kDsVersion}));
}

TEST_F(TableSetAdmin, ATableWithoutLobsKeyOrIndexesHasItsRowDataFileAlone) {
  MDS_INP_CTS in = Input("Sales", Plain());
  ASSERT_EQ(Create(in), 0) << fb_.MdsTxt;
  const TableSetKey row = RowKey(in.tableNumber);
  // NOTES needs no part record, so the row record's part count is 0 and only its row data file
  // exists.
  EXPECT_EQ(FilesIn(location()), std::vector<std::string>{FileOf(row, kTableSetRow)});
  TableSetRecord record;
  const std::vector<uint8_t> value = Stored(kFileTableSets, row);
  ASSERT_TRUE(mds::directory::DecodeTableSetValue(value, &record));
  EXPECT_EQ(record.partCount, 0);
  Description d;
  ASSERT_EQ(Describe(Plain(), &d), 0);
  EXPECT_EQ(d->fileCount, 1);
}

// The description is one block: every pointer points inside it.
TEST_F(TableSetAdmin, DescribeHandsOutOneBlockWithItsTexts) {
  ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
  // A part record's reserved word 2, which the store carries unchanged,
  // shows its low byte; the row data file shows none.
  DIR_CTSDEF* row = Container()->tableSets.head;
  ASSERT_NE(row, nullptr);
  // Set on the cached entries. Only a part file's description shows the low byte (0x22 of 0x1122);
  // the row data file shows 0 despite 0x3344.
  row->reservedWord2 = 0x3344;
  row->parts.head->reservedWord2 = 0x1122;
  Description d;
  ASSERT_EQ(Describe(Orders(), &d), 0) << fb_.MdsTxt;
  EXPECT_EQ(d->files[0].reserved2Low, 0);
  EXPECT_EQ(d->files[1].reserved2Low, 0x22);
  EXPECT_EQ(d->FMTID, MDS_MCTS_FMTID);
  EXPECT_EQ(d->owner, ctl());
  EXPECT_EQ(d->containerNumber, 1);
  EXPECT_EQ(d->dsWord, 0x0100 | kDsVersion);
  EXPECT_EQ(std::string(d->containerName, d->containerNameLength), "Sales");
  EXPECT_STREQ(d->schemaName, "SALES");
  EXPECT_STREQ(d->tableName, "ORDERS");
  EXPECT_EQ(d->schemaNameLength, 5);
  // The file array starts right after the block's head, inside the same allocation.
  EXPECT_EQ(d->files, reinterpret_cast<MDS_MCTS_FILE*>(d.get() + 1));
  // Expected letter per file in description order: none for the row data file, then one character
  // each for LOB, key and the two indexes.
  const char* letters = "\0lk01";
  for (uint16_t i = 0; i < d->fileCount; ++i) {
    const MDS_MCTS_FILE& f = d->files[i];
    EXPECT_EQ(f.letter, static_cast<uint8_t>(letters[i])) << i;
    EXPECT_EQ(std::string(f.directory, f.directoryLength), location());
    EXPECT_EQ(std::string(f.charset, f.charsetLength), "UTF-8");
    EXPECT_EQ(f.fileNameLength, 22);
    EXPECT_EQ(f.fileName[f.fileNameLength], '\0');
  }
  // Nothing points into the caches: the block outlives the table set.
  const std::string name = d->files[0].fileName;
  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
  EXPECT_EQ(std::string(d->files[0].fileName), name);
}

TEST_F(TableSetAdmin, EveryRequestAnswersItsCodes) {
  ASSERT_EQ(Create(Plain()), 0) << fb_.MdsTxt;
  // Starts from a valid ORDERS input and applies one change, so each case fails for a single
  // reason.
  auto with = [](std::function<void(MDS_INP_CTS&)> change) {
    MDS_INP_CTS in = Input("Sales", Orders());
    change(in);
    return in;
  };
  // 250 bytes as given, more than 257 once put after the current directory.
  const std::string tooDeep = std::string(120, 'd') + "/" + std::string(129, 'e');
  struct Case {
    const char* name;
    MDS_INP_CTS in;
    int32_t rc;
    const char* item;
  } creates[] = {
      {"character set empty", with([](auto& in) { in.charsetLength = 0; }), MDS_RET_ADMTBLILLCHR,
       "CTS CHARSET"},
      {"character set of 65", with([](auto& in) { in.charsetLength = 65; }), MDS_RET_ADMTBLILLCHR,
       "CTS CHARSET"},
      {"data directory of 1", with([](auto& in) { PutText(&in.dataDirLength, in.dataDir, "/"); }),
       MDS_RET_ADMLOCILL, "CTS DATADIR"},
      {"data directory of 257", with([](auto& in) { in.dataDirLength = 257; }), MDS_RET_ADMLOCILL,
       "CTS DATADIR"},
      {"data directory too long once resolved",
       with([&](auto& in) { PutText(&in.dataDirLength, in.dataDir, tooDeep); }), MDS_RET_ADMLOCILL,
       "CTS DATADIR"},
      {"data directory with a NUL",
       with([](auto& in) { PutText(&in.dataDirLength, in.dataDir, std::string_view("/a\0b", 4)); }),
       MDS_RET_ADMLOCITXT, "CTS DATADIR"},
      {"index directory of 1",
       with([](auto& in) { PutText(&in.indexDirLength, in.indexDir, "x"); }), MDS_RET_ADMLOCILL,
       "CTS IDXDIR"},
      {"index directory beginning with a NUL", with([](auto& in) {
         PutText(&in.indexDirLength, in.indexDir, std::string_view("\0ab", 3));
       }),
       MDS_RET_ADMLOCITXT, "CTS IDXDIR"},
      {"container name empty", with([](auto& in) { in.container.nameLength = 0; }),
       MDS_RET_ADMCTNILL, ""},
      {"container name beginning with a NUL", with([](auto& in) { in.container.name[0] = 0; }),
       MDS_RET_ADMCTNINAME, ""},
      {"table version 0", with([](auto& in) { in.table.version = 0; }), MDS_RET_ADMTBLIVER, ""},
      {"no such container", Input("Nowhere", Orders()), MDS_RET_ADMCTNINFND, ""},
      {"no such table version", with([](auto& in) { in.table.version = 2; }), MDS_RET_ADMTBLINFND,
       ""},
      {"the table set exists", Input("Sales", Plain()), MDS_RET_ADMCTSEXIST, ""},
  };
  // Each case must also leave its feedback line naming the right item; an empty item means the
  // line names none.
  for (Case& c : creates) {
    EXPECT_EQ(Create(c.in), c.rc) << c.name;
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.item)) << c.name;
  }
  // No failed create left a file; only Plain's row data file from the start remains.
  EXPECT_EQ(FilesIn(location()).size(), 1u);  // Plain's row data file alone

  MDS_INP_CTS missing = Input("Sales", Orders());
  Description d;
  struct Missing {
    const char* name;
    std::function<int32_t()> call;
    int32_t rc;
    const char* item;
  } others[] = {
      {"create without input",
       [&] {
         fb_ = NewFeedback();
         return AdmAddCTS(hdl(), nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_INP_CTS"},
      {"drop without input",
       [&] {
         fb_ = NewFeedback();
         return AdmDrpCTS(hdl(), nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_INP_CTS"},
      {"describe without input",
       [&] {
         MDS_MCTS* b;
         fb_ = NewFeedback();
         return AdmDscCTS(hdl(), nullptr, &b, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_INP_CTS"},
      {"describe without address",
       [&] {
         fb_ = NewFeedback();
         return AdmDscCTS(hdl(), &missing, nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "ppMCts"},
      {"drop of a missing table set", [&] { return Drop(missing); }, MDS_RET_ADMCTSINFND, ""},
      {"describe of a missing table set", [&] { return Describe(missing, &d); },
       MDS_RET_ADMCTSINFND, ""},
      {"drop of another data-source version", [&] { return Drop(Plain(), kDsVersion + 1); },
       MDS_RET_ADMCTSINFND, ""},
  };
  for (Missing& c : others) {
    EXPECT_EQ(c.call(), c.rc) << c.name;
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.item)) << c.name;
  }
  // A null handle is refused with IVL_HDL before the input is looked at.
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(AdmAddCTS(nullptr, &missing, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_HDL));
}

// Directories: given ones are kept resolved and ending in '/', and hold
// the data files and the key files apart; empty ones are the container's
// location.
TEST_F(TableSetAdmin, FilesGoToTheirDirectoriesOrTheContainersLocation) {
  const std::string data = location() + "data";
  const std::string keys = location() + "keys";
  std::filesystem::create_directory(data);
  std::filesystem::create_directory(keys);
  const std::string cwd = std::filesystem::current_path();
  // The current directory is moved into the location so "keys" resolves under it. It is restored
  // before any assertion can end the case.
  std::filesystem::current_path(location());
  MDS_INP_CTS in = Input("Sales", Orders());
  PutText(&in.dataDirLength, in.dataDir, data);
  PutText(&in.indexDirLength, in.indexDir, "keys");  // relative
  const int32_t rc = Create(in);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(rc, 0) << fb_.MdsTxt;
  // Both directories are rewritten in the caller's input: absolute and ending in '/'.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in.dataDir), in.dataDirLength), data + "/");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in.indexDir), in.indexDirLength), keys + "/");
  const TableSetKey row = RowKey(in.tableNumber);
  // Data files (LOB and row data) and key files (both indexes and the primary key) land in
  // separate directories; nothing goes to the container's location.
  EXPECT_EQ(FilesIn(data + "/"),
            (std::vector<std::string>{FileOf(row, kTableSetLob), FileOf(row, kTableSetRow)}));
  EXPECT_EQ(FilesIn(keys + "/"), (std::vector<std::string>{FileOf(row, kTableSetIndex, 1),
                                                           FileOf(row, kTableSetIndex, 2),
                                                           FileOf(row, kTableSetPrimaryKey)}));
  EXPECT_TRUE(FilesIn(location()).empty());
  Description d;
  ASSERT_EQ(Describe(Orders(), &d), 0);
  EXPECT_EQ(std::string(d->files[0].directory), data + "/");
  EXPECT_EQ(std::string(d->files[2].directory), keys + "/");

  // A drop finds the files in their own directories through the records and removes them there.
  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
  EXPECT_TRUE(FilesIn(data + "/").empty());
  EXPECT_TRUE(FilesIn(keys + "/").empty());
}

// The container's count and mark stay while Plain's table set remains, and go with the last drop.
TEST_F(TableSetAdmin, DropTakesRecordsSlotAndFilesAndTheLastOneTheContainersMark) {
  MDS_INP_CTS orders = Input("Sales", Orders());
  ASSERT_EQ(Create(orders), 0) << fb_.MdsTxt;
  ASSERT_EQ(Create(Plain()), 0) << fb_.MdsTxt;
  const TableSetKey row = RowKey(orders.tableNumber);
  DIR_CTNDEF* container = Container();
  const DIR_TBLDEF* def = container->tableSets.head->definition;

  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
  EXPECT_FALSE(RecordThere(row));
  TableSetKey key = row;
  key[6] = kTableSetIndex;
  key[7] = 1;
  EXPECT_FALSE(RecordThere(key));
  EXPECT_EQ(FilesIn(location()).size(), 1u);
  EXPECT_EQ(def->fields.tableSetCount, 0);
  EXPECT_EQ(std::vector<uint8_t>(def->fields.tableSets[0], def->fields.tableSets[0] + 4),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(container->tableSets.count, 1u);
  EXPECT_NE(container->options & mds::directory::kContainerHasTableSets, 0u);
  Description d;
  EXPECT_EQ(Describe(Orders(), &d), MDS_RET_ADMCTSINFND);

  ASSERT_EQ(Drop(Plain()), 0) << fb_.MdsTxt;
  EXPECT_TRUE(FilesIn(location()).empty());
  EXPECT_EQ(container->tableSets.count, 0u);
  EXPECT_EQ(container->options & mds::directory::kContainerHasTableSets, 0u);

  // As the directory has them once the store is opened again.
  ReopenDirectory();
  EXPECT_EQ(Describe(Plain(), &d), MDS_RET_ADMCTSINFND);
  ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
  ASSERT_EQ(Describe(Orders(), &d), 0);
  EXPECT_EQ(d->fileCount, 5);
}

TEST_F(TableSetAdmin, TheSixtyFifthTableSetOfATableAnswers293) {
  for (uint16_t version = 1; version <= 64; ++version) {
    ASSERT_EQ(Create(Plain(), version), 0) << version << ": " << fb_.MdsTxt;
  }
  // A table holds at most 64 table-set slots. The 65th version is refused before any file is made,
  // as the count of 64 files shows.
  EXPECT_EQ(Create(Plain(), 65), MDS_RET_ADMCTSTBLMAX);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMCTSTBLMAX));
  EXPECT_EQ(FilesIn(location()).size(), 64u);
  ASSERT_EQ(Drop(Plain(), 17), 0) << fb_.MdsTxt;
  EXPECT_EQ(Create(Plain(), 65), 0) << fb_.MdsTxt;  // the freed slot is taken
}

// A failure at any step of a create leaves no file, record or cache change
// behind, also when it comes after a retry that kept the files; the create
// then succeeds.
struct Injection {
  const char* name;
  Fault fault;
  bool sticky;
};
// Sticky faults fire at every matching operation from the n-th on; the others fire once, at the
// n-th.
constexpr Injection kInjections[] = {
    {"the n-th write to disk", Fault::kWrite, false},
    {"the n-th allocation of the store", Fault::kAlloc, false},
    {"deadlocks from the n-th record operation on", Fault::kRecordDeadlock, true},
    {"a deadlock at the n-th record operation", Fault::kRecordDeadlock, false},
};

TEST_F(TableSetAdmin, ACreateFailingAtAnyStepLeavesNothingAndThenSucceeds) {
  struct Setup {
    const char* name;
    ScratchKind kind;
    uint32_t options;
  } setups[] = {
      {"private", ScratchKind::kPrivate, 0},
      {"shared", ScratchKind::kShared, 0},
      {"files used without auto-commit", ScratchKind::kPrivate, MDS_CTSOPT_NO_AUTOCOMMIT},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    Restart({.kind = setup.kind});
    const TableSetKey row = RowKey(TableNumberOf(Orders()));
    std::set<std::string> failedAt;  // the files whose making failed
    for (const Injection& inj : kInjections) {
      SCOPED_TRACE(inj.name);
      // n moves the fault one operation later each round until it lies past the create's last
      // operation. The fault then never fires and the loop ends; 300 bounds it.
      for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 300u);
        MDS_INP_CTS in = Input("Sales", Orders());
        in.options = setup.options;
        int32_t rc;
        bool fired;
        {
          FaultGuard fault(inj.fault, n, inj.sticky);
          rc = Create(in);
          fired = fault.fired() != 0;
        }
        if (rc == 0) {
          Description d;
          ASSERT_EQ(Describe(Orders(), &d), 0) << fb_.MdsTxt;
          EXPECT_EQ(d->fileCount, 5);
          EXPECT_EQ(FilesIn(location()).size(), 5u);
          ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
          // A create that succeeded although the fault fired got past it by a retry; it is
          // checked, dropped, and the next n is tried.
          if (!fired) break;
          continue;
        }
        EXPECT_GE(rc, 2) << fb_.MdsTxt;
        const std::string_view line = fb_.MdsTxt;
        // A line naming a file holds "(" followed by the 22-character file name. The set gathers
        // every file whose making met a fault, across all injections.
        if (const std::size_t at = line.find("(c"); at != std::string_view::npos) {
          failedAt.insert(std::string(line.substr(at + 1, 22)));
        }
        EXPECT_TRUE(FilesIn(location()).empty());
        EXPECT_FALSE(SequenceThere(TableSetSequenceKey(row, kTableSetRow)));
        EXPECT_FALSE(SequenceThere(TableSetSequenceKey(row, kTableSetLob)));
        DIR_CTNDEF* container = Container();
        EXPECT_EQ(container->tableSets.count, 0u);
        EXPECT_EQ(container->options & mds::directory::kContainerHasTableSets, 0u);
        Description d;
        EXPECT_EQ(Describe(Orders(), &d), MDS_RET_ADMCTSINFND);
        // After the failure the request area holds no open request.
        EXPECT_EQ(dir()->admReq.opCode, 0);
      }
    }
    // Every one of the five files must have been the point of failure at least once, so the loops
    // reached each file's making.
    EXPECT_EQ(failedAt, (std::set<std::string>{FileOf(row, kTableSetRow), FileOf(row, kTableSetLob),
                                               FileOf(row, kTableSetPrimaryKey),
                                               FileOf(row, kTableSetIndex, 1),
                                               FileOf(row, kTableSetIndex, 2)}));
  }
}

TEST_F(TableSetAdmin, ADropFailingAtAnyStepLeavesEverythingAsItWas) {
  for (const Injection& inj : kInjections) {
    SCOPED_TRACE(inj.name);
    bool dropped = false;
    for (uint32_t n = 1; !dropped; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 300u);
      {
        Description d;
        // Each round starts from an existing table set: one gone after a successful drop is made
        // again first.
        if (Describe(Orders(), &d) == MDS_RET_ADMCTSINFND) {
          ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
        }
      }
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Drop(Orders());
        fired = fault.fired() != 0;
      }
      Description d;
      if (spi::IsSuccess(rc)) {
        // A file whose removal met the fault after the commit stays, named
        // in the drop's warning; the next create takes it away.
        if (rc == MDS_RET_WARN) {
          EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
          EXPECT_THAT(fb_.MdsTxt, HasSubstr(".mds in /"));
        } else {
          EXPECT_TRUE(FilesIn(location()).empty());
        }
        EXPECT_EQ(Describe(Orders(), &d), MDS_RET_ADMCTSINFND);
        // A drop that succeeded though the fault fired goes round again with a later n; one the
        // fault never reached ends the loop.
        dropped = !fired;
        continue;
      }
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      // A failed drop must leave the table set describable with all five files, and the
      // container's and table's counts unchanged.
      ASSERT_EQ(Describe(Orders(), &d), 0) << fb_.MdsTxt;
      EXPECT_EQ(d->fileCount, 5);
      EXPECT_EQ(FilesIn(location()).size(), 5u);
      EXPECT_EQ(Container()->tableSets.count, 1u);
      EXPECT_EQ(Container()->tableSets.head->definition->fields.tableSetCount, 1);
    }
  }
}

// Left-overs with no record (a crash between a drop's commit and its
// removals, or a removal that failed) are removed by the next create.
TEST_F(TableSetAdmin, ALeftOverFileOrSequenceGivesWayToTheNextCreate) {
  for (const ScratchKind kind : {ScratchKind::kPrivate, ScratchKind::kShared}) {
    SCOPED_TRACE(kind == ScratchKind::kShared ? "shared" : "private");
    Restart({.kind = kind});
    const TableSetKey row = RowKey(TableNumberOf(Orders()));
    // The drop whose removal fails: another handle holds the row data file.
    ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
    SPC_DBF holder = mds::testing::ScratchFile(FileOf(row, kTableSetRow), SPC_DBF_KIND_ROWS);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(Ssm_DbOpen(ctl(), &holder, nullptr, 4096, location().c_str(), &fb, SSM_OPEN_BTREE), 0)
        << fb.MdsTxt;
    // The drop still commits. It answers a warning naming the file that stayed, while the record
    // is already gone.
    EXPECT_EQ(Drop(Orders()), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_THAT(fb_.MdsTxt, HasSubstr("(" + FileOf(row, kTableSetRow) + " in /"));
    ASSERT_EQ(Ssm_DbClose(ctl(), &holder, &fb), 0);
    EXPECT_EQ(FilesIn(location()), std::vector<std::string>{FileOf(row, kTableSetRow)});
    EXPECT_FALSE(RecordThere(row));
    // The create succeeds over the leftover file, and the drop then removes everything.
    ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
    ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;

    // A file and (shared) a sequence made by hand where the create will
    // want its own.
    SPC_DBF stray = mds::testing::ScratchFile(FileOf(row, kTableSetPrimaryKey), SPC_DBF_KIND_KEYS);
    // Made as a record-number file with 512-byte pages, so the check after the create shows that
    // the create put its own B-tree file in its place.
    ASSERT_EQ(Ssm_DbOpen(ctl(), &stray, nullptr, 512, location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_RECNO),
              0);
    ASSERT_EQ(Ssm_DbClose(ctl(), &stray, &fb), 0);
    if (kind == ScratchKind::kShared) {
      // On a shared instance, the LOB sequence the create will want exists already, and the create
      // must still succeed.
      SPC_SEQ seq{};
      seq.type = SPC_SEQ_LOBS;
      seq.keyLength = SPC_SEQ_KEY_LEN;
      const auto key = TableSetSequenceKey(row, kTableSetLob);
      std::memcpy(seq.key, key.data(), key.size());
      ASSERT_EQ(Ssm_SeqOpen(ctl(), &seq, &fb, 1), 0);
      ASSERT_EQ(Ssm_SeqClose(ctl(), &seq, &fb), 0);
    }
    ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
    EXPECT_EQ(ReadFileTraits(ctl(), location(), FileOf(row, kTableSetPrimaryKey)).method,
              FileMethod::kBtree);
  }
}

// On a shared instance each table set of a table has its own row and LOB
// sequences, kept in its records and removed with it.
TEST_F(TableSetAdmin, TableSetsOfOneTableHaveSequencesOfTheirOwn) {
  Restart({.kind = ScratchKind::kShared});
  ASSERT_EQ(CreateContainer("Archive", location()), 0) << fb_.MdsTxt;
  MDS_INP_CTS first = Input("Sales", Orders());
  MDS_INP_CTS second = Input("Archive", Orders());
  // Three table sets of one table: two in "Sales" with different data-source versions, one in
  // "Archive".
  MDS_INP_CTS third = Input("Sales", Orders(), kDsVersion + 1);
  for (MDS_INP_CTS* in : {&first, &second, &third}) {
    ASSERT_EQ(Create(*in), 0) << fb_.MdsTxt;
  }
  for (const MDS_INP_CTS* in : {&first, &second, &third}) {
    // Each row key is rebuilt from the numbers the creates wrote back into the input.
    const TableSetKey row =
        RowKey(in->tableNumber, in->containerNumber, static_cast<uint8_t>(in->dsVersion));
    for (const uint8_t kind : {kTableSetRow, kTableSetLob}) {
      TableSetKey key = row;
      key[6] = kind;
      TableSetRecord record;
      const std::vector<uint8_t> value = Stored(kFileTableSets, key);
      ASSERT_TRUE(mds::directory::DecodeTableSetValue(value, &record));
      const auto expected = TableSetSequenceKey(row, kind);
      // The row record carries a row sequence and the LOB record a LOB sequence, each keyed as
      // TableSetSequenceKey derives from its own key.
      EXPECT_EQ(record.sequence.type, kind == kTableSetRow ? SPC_SEQ_ROWS : SPC_SEQ_LOBS);
      EXPECT_EQ(std::vector<uint8_t>(record.sequence.key, record.sequence.key + 6),
                std::vector<uint8_t>(expected.begin(), expected.end()));
      EXPECT_TRUE(SequenceThere(expected));
    }
  }
  // Dropping the "Archive" table set removes its two sequences and leaves the others'.
  ASSERT_EQ(Drop(second), 0) << fb_.MdsTxt;
  const TableSetKey gone = RowKey(second.tableNumber, second.containerNumber, kDsVersion);
  EXPECT_FALSE(SequenceThere(TableSetSequenceKey(gone, kTableSetRow)));
  EXPECT_FALSE(SequenceThere(TableSetSequenceKey(gone, kTableSetLob)));
  const TableSetKey kept = RowKey(first.tableNumber, first.containerNumber, kDsVersion);
  EXPECT_TRUE(SequenceThere(TableSetSequenceKey(kept, kTableSetLob)));
}

// On an encrypted instance the files of a table set that asks for it are
// encrypted, the others not.
TEST_F(TableSetAdmin, TheFilesOfATableSetThatAsksAreEncrypted) {
  Restart({.encrypted = true});
  MDS_INP_CTS secret = Input("Sales", Orders());
  // Only the table set with MDS_CTSOPT_ENCRYPT gets encrypted files, and all of its files are. The
  // NOTES row data file made next stays unencrypted.
  secret.options = MDS_CTSOPT_ENCRYPT;
  ASSERT_EQ(Create(secret), 0) << fb_.MdsTxt;
  MDS_INP_CTS open = Input("Sales", Plain());
  ASSERT_EQ(Create(open), 0) << fb_.MdsTxt;
  const TableSetKey row = RowKey(secret.tableNumber);
  for (const uint8_t kind : {kTableSetRow, kTableSetLob, kTableSetPrimaryKey}) {
    EXPECT_TRUE(ReadFileTraits(ctl(), location(), FileOf(row, kind)).encrypted) << int{kind};
  }
  EXPECT_TRUE(ReadFileTraits(ctl(), location(), FileOf(row, kTableSetIndex, 2)).encrypted);
  const FileTraits plain =
      ReadFileTraits(ctl(), location(), FileOf(RowKey(open.tableNumber), kTableSetRow));
  EXPECT_EQ(plain.method, FileMethod::kBtree);
  EXPECT_FALSE(plain.encrypted);
}

// A virtual instance keeps a table set's files as named files in memory: a
// file closed and opened again keeps its records, and a drop removes it.
TEST_F(TableSetAdmin, OnAVirtualInstanceTheFilesAreNamedInMemory) {
  Restart({.kind = ScratchKind::kVirtual});
  MDS_INP_CTS in = Input("Sales", Orders());
  ASSERT_EQ(Create(in), 0) << fb_.MdsTxt;
  // Nothing reaches the directory on disk, yet ReadFileTraits still finds the named files in
  // memory with their access methods.
  EXPECT_TRUE(FilesIn(location()).empty());
  DIR_CTSDEF* row = Container()->tableSets.head;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(ReadFileTraits(ctl(), location(), row->file.fileName).method, FileMethod::kBtree);
  EXPECT_EQ(ReadFileTraits(ctl(), location(), row->parts.head->file.fileName).method,
            FileMethod::kRecno);

  MDS_FEEDBACK fb = NewFeedback();
  // The first round stores a record and the second reads it back after a close and reopen, so the
  // closed file kept its content.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Ssm_DbOpen(ctl(), &row->file, row, row->file.pageSize, nullptr, &fb,
                         SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              0)
        << fb.MdsTxt;
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (round == 0) {
      ASSERT_TRUE(storage::RecordPut(&row->file, nullptr, key, mds::testing::Bytes("row"),
                                     storage::PutMode::kNoOverwrite)
                      .ok());
    } else {
      uint8_t value[8];
      uint32_t length = 0;
      ASSERT_TRUE(storage::RecordGet(&row->file, nullptr, key, value, &length).ok());
      EXPECT_EQ(std::string(reinterpret_cast<char*>(value), length), "row");
    }
    ASSERT_EQ(Ssm_DbClose(ctl(), &row->file, &fb), 0);
  }
  const std::string name = row->file.fileName;
  ASSERT_EQ(Drop(Orders()), 0) << fb_.MdsTxt;
  // kNone: the named file no longer exists after the drop.
  EXPECT_EQ(ReadFileTraits(ctl(), location(), name).method, FileMethod::kNone);
  ASSERT_EQ(Create(Orders()), 0) << fb_.MdsTxt;  // made anew, with nothing left over
}

// Another request (here: another locker of the environment) holds the
// table's lock: every table-set request on the table ends at once with 290.
TEST_F(TableSetAdmin, ALockHeldElsewhereAnswers290) {
  ASSERT_EQ(Create(Plain()), 0) << fb_.MdsTxt;
  MDS_TBL_KEY key{};
  SPC_LOCKNAME name{};
  // The lock name EncodeTableKey builds for ORDERS is taken in write mode by a separate locker,
  // without waiting.
  ASSERT_EQ(EncodeTableKey(mds::testing::TableRef(Orders()), &key, &name, nullptr, &fb_), 0);
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb_), 0);
  SPC_LOCKREQ lock{};
  lock.name = &name;
  lock.locker = locker;
  lock.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockGet(ctl(), &lock, &fb_, SSM_LOCK_NOWAIT), 0);

  Description d;
  EXPECT_EQ(Create(Orders()), MDS_RET_ADMCTSINCRE);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMCTSINCRE));
  // ICode keeps the lock library's own answer, recorded as not granted.
  EXPECT_EQ(storage::OutcomeOfRecordedCode(fb_.ICode), storage::Outcome::kNotGranted);
  EXPECT_EQ(Describe(Orders(), &d), MDS_RET_ADMCTSINCRE);
  EXPECT_EQ(Drop(Orders()), MDS_RET_ADMCTSINCRE);
  // NOTES has a different lock name, so its describe goes through.
  EXPECT_EQ(Describe(Plain(), &d), 0) << fb_.MdsTxt;  // another table
  EXPECT_EQ(FilesIn(location()).size(), 1u);

  // Once the lock and its locker are released, the same create succeeds.
  ASSERT_EQ(Ssm_LockPut(ctl(), &lock, &fb_, 0), 0);
  ASSERT_EQ(Ssm_LockerIdFree(ctl(), locker, &fb_), 0);
  EXPECT_EQ(Create(Orders()), 0) << fb_.MdsTxt;
}

TEST_F(TableSetAdmin, OpenSessionsRefuseCreateAndDropButNotDescribe) {
  ASSERT_EQ(Create(Plain()), 0) << fb_.MdsTxt;
  uint32_t number = 0;
  // An admitted and opened session makes create and drop answer ADMACTSESADM, while describe still
  // answers.
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::EndSessionOpen(ctl(), /*opened=*/true);
  EXPECT_EQ(Create(Orders()), MDS_RET_ADMACTSESADM);
  EXPECT_EQ(Drop(Plain()), MDS_RET_ADMACTSESADM);
  Description d;
  EXPECT_EQ(Describe(Plain(), &d), 0) << fb_.MdsTxt;
  // After the session closes, the drop is admitted again.
  mds::instance::SessionClosed(ctl());
  EXPECT_EQ(Drop(Plain()), 0) << fb_.MdsTxt;
}

}  // namespace
}  // namespace mds::admin

namespace mds::admin {
namespace {

// The table-set operations through the slots of a handle MDS_Initialize
// gave, in each kind of instance: a container, a table with a key and an
// index, a table set described before and after the store reopens,
// dropped, and made again.
using mds::instance::testing::InstanceKind;

class TableSetSlots : public ::testing::TestWithParam<InstanceKind> {
 protected:
  template <typename Fn>
  static Fn Slot(MDS_CTL_HDL* hdl, int slot) {
    // Fetches a function from the handle's slot table and casts it to the type given; each caller
    // pairs a slot index with its function type.
    return reinterpret_cast<Fn>(hdl->slots[slot]);
  }
  static TableSketch KeyedTable() {
    TableSketch shape = Table("S", "T", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 20}});
    shape.key = KeySketch{"PK", {1}};
    shape.indexes = {{"IX", {2}}};
    return shape;
  }
  static MDS_INP_CTS Keyed() { return Input("Box", KeyedTable()); }
  // "Box" is made with no location, so it takes the directory's own path; then the keyed table.
  static int32_t Populate(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
    MDS_INP_CTN ctn{};
    PutText(&ctn.name.nameLength, ctn.name.name, "Box");
    if (int32_t rc = Slot<PFN_AdmCreCtn>(hdl, MDS_CTL_SLOT_ADMCRECTN)(hdl, &ctn, fb, 0)) return rc;
    auto table = MakeCreateInput(KeyedTable());
    return Slot<PFN_AdmCreTbl>(hdl, MDS_CTL_SLOT_ADMCRETBL)(hdl, table.get(), fb, 0);
  }
  static int32_t Create(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
    MDS_INP_CTS in = Keyed();
    return Slot<PFN_AdmAddCTS>(hdl, MDS_CTL_SLOT_ADMADDCTS)(hdl, &in, fb, 0);
  }
  static int32_t Drop(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
    MDS_INP_CTS in = Keyed();
    return Slot<PFN_AdmDrpCTS>(hdl, MDS_CTL_SLOT_ADMDRPCTS)(hdl, &in, fb, 0);
  }
  static int32_t Describe(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, Description* out) {
    MDS_INP_CTS in = Keyed();
    MDS_MCTS* block = nullptr;
    const int32_t rc = Slot<PFN_AdmDscCTS>(hdl, MDS_CTL_SLOT_ADMDSCCTS)(hdl, &in, &block, fb, 0);
    out->reset(block);
    return rc;
  }
};

TEST_P(TableSetSlots, CreateDescribeReopenAndDrop) {
  using namespace mds::instance::testing;
  const InstanceKind& c = GetParam();
  mds::testing::ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri(c.mode, location.path(), c.createExtra), &hdl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Populate(hdl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Create(hdl, &fb), 0) << fb.MdsTxt;
  EXPECT_EQ(Create(hdl, &fb), MDS_RET_ADMCTSEXIST);
  Description d;
  ASSERT_EQ(Describe(hdl, &fb, &d), 0) << fb.MdsTxt;
  // Three files: row data, primary key and the one index; the keyed table has no LOB column.
  EXPECT_EQ(d->fileCount, 3);
  const std::string row = d->files[0].fileName;
  // Kinds that can reopen end the instance and start again on the same location. The table set
  // must then be found from the store with the same row file name, and a second create refused.
  if (c.reopens) {
    ASSERT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Start(OpenUri(c.mode, location.path(), c.openExtra), &hdl, &fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Describe(hdl, &fb, &d), 0) << fb.MdsTxt;
    EXPECT_EQ(d->fileCount, 3);
    EXPECT_EQ(d->files[0].fileName, row);
    EXPECT_EQ(Create(hdl, &fb), MDS_RET_ADMCTSEXIST);
  }
  ASSERT_EQ(Drop(hdl, &fb), 0) << fb.MdsTxt;
  // A second drop and a describe find nothing, and the table set can be made again before the
  // final discard.
  EXPECT_EQ(Drop(hdl, &fb), MDS_RET_ADMCTSINFND);
  EXPECT_EQ(Describe(hdl, &fb, &d), MDS_RET_ADMCTSINFND);
  ASSERT_EQ(Create(hdl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), 0) << fb.MdsTxt;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfInstance, TableSetSlots,
    ::testing::ValuesIn(mds::instance::testing::kEveryKindOfInstance),
    mds::instance::testing::KindName<::testing::TestParamInfo<InstanceKind>>);

// A second shared instance of a store that has a container and a table
// set; a discard while it holds the store ends the discarding instance
// only: the table set's files, which no instance has open, stay with the
// rest of the store.
class SharedStoreWithATableSet : public TableSetSlots {};

TEST_F(SharedStoreWithATableSet, ADiscardBesideAnotherInstanceKeepsItsFiles) {
  using namespace mds::instance::testing;
  mds::testing::ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* first = nullptr;
  // The first instance creates the store; the second opens it while the first still holds it.
  ASSERT_EQ(Start(CreateUri("shr", location.path()), &first, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Populate(first, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(Create(first, &fb), 0) << fb.MdsTxt;
  MDS_CTL_HDL* second = nullptr;
  ASSERT_EQ(Start(OpenUri("shr", location.path()), &second, &fb), 0) << fb.MdsTxt;
  // The first slot, refused on the way to the second, is no part of the
  // answer (an empty directory's load would have cleared it anyway).
  EXPECT_EQ(second->owner->slotIndex, 1u);
  EXPECT_EQ(fb.WCode, 0);
  EXPECT_EQ(fb.ICode, 0);
  EXPECT_STREQ(fb.IntTxt, "");
  const std::vector<std::string> files = FilesIn(location.path());

  // The first instance's discard is refused with IVL_SHRVIOL while the second holds the store, and
  // every file stays.
  EXPECT_EQ(Terminate(first, &fb, MDS_MODE_DISCARD), MDS_RET_IVL_SHRVIOL);
  EXPECT_EQ(FilesIn(location.path()), files);
  Description d;
  ASSERT_EQ(Describe(second, &fb, &d), 0) << fb.MdsTxt;
  EXPECT_EQ(d->fileCount, 3);
  // The discard of the last instance holding the store removes the table-set files with the rest.
  ASSERT_EQ(Terminate(second, &fb, MDS_MODE_DISCARD), 0) << fb.MdsTxt;
  EXPECT_TRUE(FilesIn(location.path()).empty());
}

}  // namespace
}  // namespace mds::admin

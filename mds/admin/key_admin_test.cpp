#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/fill_repair.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/data/idx_populate.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/ctn_cache.h"
#include "mds/data/img_enc_key.h"
#include "mds/data/ses_row.h"
#include "mds/data/tie_test_fixture.h"
#include "mds/instance/admission.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::admin {
namespace {

using mds::data::testing::kDsVersion;
using mds::testing::ColumnSketch;
using mds::testing::FaultGuard;
using mds::testing::NewFeedback;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::FailureLine;

// A table without keys: ID INTEGER, CUSTOMER VARCHAR(40), NOTE CHAR(10)
// nullable.
TableSketch Orders() {
  return Table("SALES", "ORDERS",
               {{"ID", "INTEGER"}, {"CUSTOMER", "VARCHAR", 40}, {"NOTE", "CHAR", 10, 0x1}});
}

struct Row {
  int32_t id;
  std::string customer;
  std::string note;  // empty: null
};

// Rows 1..n: customers repeat every 7 rows, every third note is null.
std::vector<Row> SampleRows(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    rows.push_back({i * 10 - 200, "C" + std::to_string(i % 7), i % 3 == 0 ? "" : "N" + std::to_string(i)});
  }
  return rows;
}

// The primary key's image of an INTEGER: big-endian with the sign bit
// flipped, so that images sort as the numbers do.
std::vector<uint8_t> IntegerImage(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

MDS_INP_TKEY KeyInput(std::string_view name, std::vector<int16_t> columns, uint32_t options = 0) {
  MDS_INP_TKEY key{};
  key.options = options;
  key.nameLen = static_cast<uint8_t>(name.size());
  std::memcpy(key.name, name.data(), name.size());
  key.cntKey = static_cast<uint8_t>(columns.size());
  std::copy_n(columns.begin(), std::min<std::size_t>(columns.size(), MDS_TKEY_MAX_COLS), key.keySeq);
  return key;
}

MDS_INP_TIDX IndexInput(std::string_view name, std::vector<int16_t> columns, uint32_t options = 0) {
  MDS_INP_TIDX index{};
  index.options = options;
  index.nameLen = static_cast<uint8_t>(std::min<std::size_t>(name.size(), 128));
  std::memcpy(index.name, name.data(), index.nameLen);
  index.cntKey = static_cast<uint8_t>(columns.size());
  std::copy_n(columns.begin(), std::min<std::size_t>(columns.size(), MDS_TIDX_MAX_COLS),
              index.keySeq);
  return index;
}

template <typename Ref>
Ref NameRef(std::string_view name) {
  Ref ref{};
  ref.nameLen = static_cast<uint8_t>(std::min<std::size_t>(name.size(), 128));
  std::memcpy(ref.name, name.data(), ref.nameLen);
  return ref;
}

// Everything of a table's definition and table set that a request may
// change: the definition's fields, its column entries, key and index
// parts, the table set's part kinds, and the files in the store's
// location.
struct State {
  std::vector<uint8_t> fields;
  std::vector<std::vector<uint8_t>> parts;
  std::vector<std::vector<uint8_t>> tableSetParts;  // each part's key
  std::set<std::string> files;
  bool operator==(const State&) const = default;
};

// A session of the table: its tie, row table, row record and key work
// area, for writing rows and reading them back through their keys.
class TableView {
 public:
  TableView(data::testing::TieTest& test, MDS_SES_HDL* ses, SES_STBL_DSC* dsc)
      : ses_(ses), dsc_(dsc) {
    (void)test;
    const DIR_TBLDEF& def = *dsc_->definition;
    const std::size_t pointers = mds::rowtable::PointerCount(def);
    block_.assign(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*), 0);
    columns_.assign(def.fields.columnCount, MDS_RRS_COL{});
    image_.assign(def.fields.extRowLen, 0);
    CTL_DSC* ctl = mds::session::InstanceOf(ses->session);
    MDS_FEEDBACK fb = NewFeedback();
    ok_ = Mds_RrsFmtBuild(ctl, dsc_, image_.data(), table(), columns_.data(),
                          static_cast<int32_t>(pointers), &fb) == 0 &&
          Mds_SesLobCtlInit(ses->session, dsc_, table(), &rec_, &fb, SES_ROW_FOR_STATEMENT) == 0 &&
          Mds_SesColLayout(ses->session, dsc_, rec_, &work_, &fb) == 0;
    EXPECT_TRUE(ok_) << fb.MdsTxt;
  }
  ~TableView() {
    MDS_FEEDBACK fb = NewFeedback();
    Mds_SesKeyWorkFree(work_);
    if (rec_ != nullptr) Mds_SesRowRelease(rec_, &fb);
    mds::rowtable::ForgetLive(table());
  }
  bool ok() const { return ok_; }

  void Put(const Row& row, uint64_t number) {
    std::fill(image_.begin(), image_.end(), 0);
    std::memcpy(columns_[0].value, &row.id, 4);
    const auto n = static_cast<uint16_t>(row.customer.size());
    std::memcpy(columns_[1].value, &n, 2);
    std::memcpy(columns_[1].value + 2, row.customer.data(), n);
    if (row.note.empty()) {
      *columns_[2].nullByte |= columns_[2].mapBit;
    } else {
      std::memset(columns_[2].value, ' ', 10);
      std::memcpy(columns_[2].value, row.note.data(), std::min<std::size_t>(row.note.size(), 10));
    }
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(Mds_SesLobResolve(rec_, &fb, 0), 0) << fb.MdsTxt;
    const uint8_t* from = (rec_->flags & SES_ROW_DEFLATED) ? rec_->packed : rec_->record;
    uint8_t key[8];
    for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(number >> (56 - 8 * i));
    ASSERT_TRUE(storage::RecordPut(rec_->file, nullptr, key, {from, rec_->storedLength},
                                   storage::PutMode::kNoOverwrite)
                    .ok());
  }

  // The entries of key entry `k` (0 the primary key, 1 + slot an index):
  // how many the file holds, and whether every row's image is among them
  // with the row's key.
  struct Entries {
    uint32_t stored = 0;
    uint32_t rows = 0;
    uint32_t found = 0;
  };
  Entries Check(int k) {
    Entries e;
    if (work_ == nullptr) return e;  // a table without keys
    MDS_KEY_ENTRY* entry = &work_->entries[k];
    if (entry->part == nullptr) return e;
    {
      storage::Cursor all;
      EXPECT_TRUE(all.Open(&entry->part->file, nullptr).ok());
      std::vector<uint8_t> key(entry->keyLength + 8), value(16);
      while (all.Get(storage::CursorMove::kNext, key, nullptr, value, nullptr).ok()) ++e.stored;
    }
    storage::Cursor rows;
    EXPECT_TRUE(rows.Open(rec_->file, nullptr).ok());
    rec_->cursor = &rows;
    MDS_FEEDBACK fb = NewFeedback();
    while (Mds_SesLobColumns(rec_, &fb, SES_READ_RECORD) == 0) {
      ++e.rows;
      EXPECT_EQ(Mds_ImgEncKey(&mds::session::InstanceOf(ses_->session)->hdl, columns_.data(),
                              static_cast<uint16_t>(columns_.size()), work_, entry, &fb),
                0)
          << fb.MdsTxt;
      storage::Cursor probe;
      EXPECT_TRUE(probe.Open(&entry->part->file, nullptr).ok());
      std::vector<uint8_t> key(entry->image, entry->image + entry->imageLength);
      std::vector<uint8_t> value(rec_->rowKey, rec_->rowKey + 8);
      if (probe.Get(storage::CursorMove::kGetBoth, key, nullptr, value, nullptr).ok()) ++e.found;
    }
    rec_->cursor = nullptr;
    return e;
  }

  SES_STBL_DSC* dsc() const { return dsc_; }

 private:
  MDS_RRS_TBL* table() { return reinterpret_cast<MDS_RRS_TBL*>(block_.data()); }

  MDS_SES_HDL* ses_;
  SES_STBL_DSC* dsc_;
  std::vector<uint8_t> block_;
  std::vector<MDS_RRS_COL> columns_;
  std::vector<uint8_t> image_;
  SES_ROWREC* rec_ = nullptr;
  MDS_KEY_WORK* work_ = nullptr;
  bool ok_ = false;
};

class KeyAdmin : public data::testing::TieTest {
 protected:
  // The table with its table set in T1 and `rows` stored in it.
  void MakeFilled(const TableSketch& sketch, const std::vector<Row>& rows) {
    MakeTable(sketch);
    PutRows(sketch, rows);
  }
  void PutRows(const TableSketch& sketch, const std::vector<Row>& rows,
               std::string_view container = "T1") {
    WithView(
        sketch,
        [&](TableView& view) {
          for (std::size_t i = 0; i < rows.size(); ++i) view.Put(rows[i], i + 1);
        },
        container);
  }

  // Runs `use` on a view of the table set in `container`, in a session of
  // its own, closed afterwards (the key requests are refused while one is
  // open).
  template <typename Use>
  void WithView(const TableSketch& sketch, Use use, std::string_view container = "T1") {
    MDS_SES_HDL* ses = OpenSession("wqlmds:" + std::string(container) + ";");
    ASSERT_NE(ses, nullptr);
    SES_STBL_DSC* dsc = nullptr;
    ASSERT_EQ(Tie(ses, sketch, &dsc), 0) << fb_.MdsTxt;
    {
      TableView view(*this, ses, dsc);
      if (view.ok()) use(view);
    }
    EXPECT_EQ(Untie(ses, dsc), 0);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Mds_SesClose(ses, &fb, 0), 0) << fb.MdsTxt;
  }

  TableView::Entries EntriesOf(const TableSketch& sketch, int k, std::string_view container = "T1") {
    TableView::Entries e;
    WithView(sketch, [&](TableView& view) { e = view.Check(k); }, container);
    return e;
  }

  int32_t CreateKey(const TableSketch& sketch, MDS_INP_TKEY key) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    key_ = key;
    fb_ = NewFeedback();
    return AdmCrePkd(instance(), &ref, &key_, &fb_, 0);
  }
  int32_t DropKey(const TableSketch& sketch) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    MDS_EXT_PKDREF key = NameRef<MDS_EXT_PKDREF>("PK");
    fb_ = NewFeedback();
    return AdmDrpPkd(instance(), &ref, &key, &fb_, 0);
  }
  int32_t CreateIndex(const TableSketch& sketch, MDS_INP_TIDX index) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    index_ = index;
    fb_ = NewFeedback();
    return AdmCreIdx(instance(), &ref, &index_, &fb_, 0);
  }
  int32_t DropIndex(const TableSketch& sketch, std::string_view name) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    MDS_EXT_IDXREF index = NameRef<MDS_EXT_IDXREF>(name);
    fb_ = NewFeedback();
    return AdmDrpIdx(instance(), &ref, &index, &fb_, 0);
  }

  DIR_TBLDEF* Definition(const TableSketch& sketch) {
    MDS_TBL_KEY key{};
    SPC_LOCKNAME digest{};
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(EncodeTableKey(mds::testing::TableRef(sketch), &key, &digest, nullptr, &fb), 0);
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    if (FindMaster(ctl(), nullptr, key, digest, &master, &fb) != 0 || master == nullptr) {
      return nullptr;
    }
    if (FindDefinition(ctl(), nullptr, master, sketch.version, &def, &fb) != 0) return nullptr;
    return def;
  }

  DIR_CTSDEF* TableSetRow() {
    for (DIR_CTNDEF* c = ctl()->directory->ctnCache.head; c != nullptr; c = c->next) {
      if (c->Name() == "T1") return c->tableSets.head;
    }
    return nullptr;
  }

  std::set<std::string> Files() {
    std::set<std::string> names;
    if (DIR* d = opendir(inst_->location().c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() == 22 && name[0] == 'c') names.insert(name);
      }
      closedir(d);
    }
    return names;
  }

  State StateOf(const TableSketch& sketch) {
    State s;
    const DIR_TBLDEF* def = Definition(sketch);
    EXPECT_NE(def, nullptr);
    if (def == nullptr) return s;
    const auto* f = reinterpret_cast<const uint8_t*>(&def->fields);
    s.fields.assign(f, f + sizeof def->fields);
    auto add = [&](const void* part, std::size_t size) {
      const auto* b = static_cast<const uint8_t*>(part);
      s.parts.emplace_back(b, b + size);
    };
    for (std::size_t i = 0; i < def->fields.columnCount; ++i) {
      add(def->columns[i], def->columns[i]->size);
    }
    if (def->keyPart != nullptr) add(def->keyPart, def->keyPart->size);
    for (const DIR_TBLIDX* index : def->indexes) {
      if (index != nullptr) add(index, index->size);
    }
    if (const DIR_CTSDEF* row = TableSetRow()) {
      for (const DIR_CTSDEF* p = row->parts.head; p != nullptr; p = p->next) {
        s.tableSetParts.emplace_back(p->key, p->key + 8);
      }
    }
    s.files = Files();
    return s;
  }

  // The instance ended and started again on the same files.
  void Reopen() {
    const auto location = inst_->sharedLocation();
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(Dir_Close(ctl(), &fb, MDS_MODE_NORMAL), 0) << fb.MdsTxt;
    inst_.reset();
    inst_ = std::make_unique<mds::testing::ScratchInstance>(
        location, mds::testing::ScratchOptions{.create = false});
    ASSERT_EQ(inst_->Open(&fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Dir_Open(ctl(), &fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Ssm_MutexAlloc(ctl(), &ctl()->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), 0);
    ctl()->spi = spi_.get();
  }

  MDS_INP_TKEY key_{};
  MDS_INP_TIDX index_{};
};

// A key and two indexes added to a filled table set: every row is found
// through each, by its own image and row key, and each file holds exactly
// one entry per row.
TEST_F(KeyAdmin, AKeyAndTwoIndexesOnAFilledTableSetFindEveryRow) {
  const std::vector<Row> rows = SampleRows(60);
  MakeFilled(Orders(), rows);
  const std::set<std::string> before = Files();

  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  EXPECT_EQ(key_.rowLen, 8);
  EXPECT_EQ(key_.tId, static_cast<int16_t>(mds::directory::TableNumberOf(Definition(Orders())->key)));
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_CUSTOMER", {2})), 0) << fb_.MdsTxt;
  EXPECT_EQ(index_.aId, 1);
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_NOTE", {3, 1}, 0x1)), 0) << fb_.MdsTxt;
  EXPECT_EQ(index_.aId, 2);
  EXPECT_EQ(Files().size(), before.size() + 3);

  for (int k : {0, 1, 2}) {
    SCOPED_TRACE(k);
    const TableView::Entries e = EntriesOf(Orders(), k);
    EXPECT_EQ(e.rows, rows.size());
    EXPECT_EQ(e.stored, rows.size());
    EXPECT_EQ(e.found, rows.size());
  }
  // The primary key by the images the numbers make.
  WithView(Orders(), [&](TableView& view) {
    SPC_DBF* file = &view.dsc()->keys[0].part->file;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<uint8_t> image = IntegerImage(rows[i].id);
      uint8_t rowKey[8] = {};
      uint32_t length = 0;
      ASSERT_TRUE(storage::RecordGet(file, nullptr, image, rowKey, &length).ok()) << rows[i].id;
      EXPECT_EQ(length, 8u);
      EXPECT_EQ(rowKey[7], static_cast<uint8_t>(i + 1));
    }
  });
}

TEST_F(KeyAdmin, ATableSetWithoutRowsGetsEmptyFiles) {
  MakeTable(Orders());
  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX", {2}, 0x1)), 0) << fb_.MdsTxt;
  EXPECT_EQ(EntriesOf(Orders(), 0).stored, 0u);
  EXPECT_EQ(EntriesOf(Orders(), 1).stored, 0u);
}

// A value held by two rows: a new primary key or unique index answers 451
// or 452 naming its entry, and is withdrawn with its files; a non-unique
// index takes both rows.
TEST_F(KeyAdmin, ADuplicateWithdrawsTheNewKeyOrIndexWithItsFiles) {
  struct Case {
    const char* name;
    bool primary;
    std::vector<int16_t> columns;
    uint32_t options;
    int32_t rc;
    const char* detail;
  };
  const Case cases[] = {
      {"primary key over the customer", true, {2}, 0, MDS_RET_IMGPKDKEYDUP, "idxid=-1"},
      {"unique index over the customer", false, {2}, 0x1, MDS_RET_IMGIDXKEYDUP, "idxid=0"},
      {"unique index over the note and customer", false, {3, 2}, 0x1, MDS_RET_IMGIDXKEYDUP,
       "idxid=0"},
      {"index over the customer", false, {2}, 0, 0, ""},
  };
  MakeFilled(Orders(), SampleRows(30));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const State before = StateOf(Orders());
    const int32_t rc = c.primary ? CreateKey(Orders(), KeyInput("PK", c.columns, c.options))
                                 : CreateIndex(Orders(), IndexInput("IX", c.columns, c.options));
    EXPECT_EQ(rc, c.rc) << fb_.MdsTxt;
    if (rc != 0) {
      EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.detail));
    }
    if (rc == 0) {
      EXPECT_EQ(EntriesOf(Orders(), 1).stored, 30u);
      ASSERT_EQ(DropIndex(Orders(), "IX"), 0) << fb_.MdsTxt;
    } else {
      const DIR_TBLDEF* def = Definition(Orders());
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->keyPart, nullptr);
      EXPECT_EQ(def->fields.indexCount, 0);
    }
    EXPECT_EQ(StateOf(Orders()), before);
    EXPECT_EQ(ctl()->admBusy, 0u);
  }
  // Read back from the directory, the table has neither.
  Reopen();
  const DIR_TBLDEF* def = Definition(Orders());
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->keyPart, nullptr);
  EXPECT_EQ(def->fields.indexCount, 0);
  EXPECT_EQ(def->fields.flags & (MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_INDEXES), 0u);
}

// Each table set has a file of its own, filled from its own rows: a value
// held in two table sets is no duplicate, one held twice in the second
// withdraws the key or index with the file already filled in the first.
TEST_F(KeyAdmin, EveryTableSetIsFilledFromItsOwnRows) {
  CreateContainer("T2", inst_->location());
  MakeFilled(Orders(), SampleRows(6));
  ASSERT_EQ(AddTableSet(Orders(), 0, "T2"), 0) << fb_.MdsTxt;
  PutRows(Orders(), {{-190, "X1", "A"}, {-180, "X2", ""}, {-170, "X1", "C"}}, "T2");
  struct Case {
    const char* name;
    bool primary;
    std::vector<int16_t> columns;
    uint32_t options;
    int32_t rc;
    const char* detail;
  };
  const Case cases[] = {
      {"primary key over the ids both table sets hold", true, {1}, 0, 0, ""},
      {"unique index over a customer twice in the second", false, {2}, 0x1,
       MDS_RET_IMGIDXKEYDUP, "idxid=0"},
      {"index over the customers", false, {2}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const State before = StateOf(Orders());
    const int32_t rc = c.primary ? CreateKey(Orders(), KeyInput("PK", c.columns, c.options))
                                 : CreateIndex(Orders(), IndexInput("IX", c.columns, c.options));
    ASSERT_EQ(rc, c.rc) << fb_.MdsTxt;
    if (rc != 0) {
      EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.detail));
      EXPECT_EQ(StateOf(Orders()), before);
      continue;
    }
    const int k = c.primary ? 0 : 1;
    EXPECT_EQ(Files().size(), before.files.size() + 2);
    EXPECT_EQ(EntriesOf(Orders(), k, "T1").found, 6u);
    EXPECT_EQ(EntriesOf(Orders(), k, "T2").found, 3u);
    EXPECT_EQ(EntriesOf(Orders(), k, "T2").stored, 3u);
    ASSERT_EQ(c.primary ? DropKey(Orders()) : DropIndex(Orders(), "IX"), 0) << fb_.MdsTxt;
    EXPECT_EQ(StateOf(Orders()).files, before.files);
  }
}

// Conflicts a fill meets, armed from its row hook after the third row: a
// put that meets a passing one tries again; a read that meets one fails
// the fill (its batch goes), and the key's withdrawal gets past a run of
// them within its bound. A run that outlasts it leaves the key being
// filled, used by nobody: the answer is the withdrawal's own failure with
// the fill's in its detail, never the fill's alone, and the next open
// withdraws the key with its file.
TEST_F(KeyAdmin, ConflictsMetWhileAFileIsFilled) {
  MakeFilled(Orders(), SampleRows(10));
  enum class Left { kFilled, kWithdrawn, kPending };
  struct Case {
    const char* name;
    storage::Fault fault;
    uint32_t nth;  // counted from the read of the fourth row
    uint32_t count;
    int32_t rc;
    Left left;
  };
  const Case cases[] = {
      {"the next put refused twice", storage::Fault::kRecordNotGranted, 2, 2, 0, Left::kFilled},
      {"one conflict for the fill, the rest for the withdrawal", storage::Fault::kRecordDeadlock, 1,
       kCompensationAttempts, MDS_RET_SSM_DBFCSRG, Left::kWithdrawn},
      {"more conflicts than the withdrawal's attempts", storage::Fault::kRecordDeadlock, 1, 1000,
       MDS_RET_ADMPKDINCRE, Left::kPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const State before = StateOf(Orders());
    data::SetPopulationRowHook(
        [](void* arg, uint64_t rows) {
          if (rows != 3) return;
          const Case& armed = *static_cast<const Case*>(arg);
          storage::ArmFaults(armed.fault, armed.nth, armed.count);
        },
        const_cast<Case*>(&c));
    const int32_t rc = CreateKey(Orders(), KeyInput("PK", {1}));
    data::SetPopulationRowHook(nullptr, nullptr);
    storage::ClearFaults();
    EXPECT_EQ(rc, c.rc) << fb_.MdsTxt;
    EXPECT_EQ(ctl()->admBusy, 0u);
    if (c.left == Left::kFilled) {
      ASSERT_NE(Definition(Orders())->keyPart, nullptr);
      EXPECT_EQ(Definition(Orders())->building, 0u);
      EXPECT_EQ(EntriesOf(Orders(), 0).stored, 10u);
      ASSERT_EQ(DropKey(Orders()), 0) << fb_.MdsTxt;
    }
    if (c.left == Left::kPending) {
      EXPECT_EQ(fb_.MdsTxt,
                FailureLine(MDS_RET_ADMPKDINCRE, "fill 1068 idxid=-1 undo at open"));
      ASSERT_NE(Definition(Orders())->keyPart, nullptr);
      EXPECT_EQ(Definition(Orders())->building, directory::kBuildingKeyBit);
      EXPECT_EQ(EntriesOf(Orders(), 0).stored, 0u);  // the failed batch went
      // A tie leaves the key being filled out of its key work: no writer
      // keeps entries of it, no lookup reads it.
      EXPECT_EQ(EntriesOf(Orders(), 0).rows, 0u);
      // The open's repair, as MDS_Initialize runs it.
      Reopen();
      EXPECT_EQ(FinishInterruptedFills(ctl()), 1u);
      EXPECT_EQ(Definition(Orders())->keyPart, nullptr);
    }
    EXPECT_EQ(StateOf(Orders()), before);
  }
}

// The open reads the list of parts being filled before it takes any table
// lock: a fill running in another process then may finish before the
// repair reaches its table. Such a key or index is whole and stays so.
TEST_F(KeyAdmin, TheOpensRepairLeavesAFillThatFinishedSinceWhole) {
  MakeFilled(Orders(), SampleRows(10));
  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX", {2})), 0) << fb_.MdsTxt;
  const uint16_t table = directory::TableNumberOf(Definition(Orders())->key);
  const directory::BuildingPart listed[] = {
      {table, directory::kTableSetPrimaryKey, 0},
      {table, directory::kTableSetIndex, 1},
  };
  for (const directory::BuildingPart& part : listed) {
    SCOPED_TRACE(static_cast<int>(part.kind));
    // The list as the open read it, while the fill still ran.
    directory::DirState& seen = ctl()->directory->state;
    seen.parts[0] = part;
    seen.count = 1;
    FinishInterruptedFills(ctl());
    seen.count = 0;
    ASSERT_NE(Definition(Orders())->keyPart, nullptr);
    ASSERT_NE(Definition(Orders())->indexes[0], nullptr);
    EXPECT_EQ(EntriesOf(Orders(), 0).stored, 10u);
    EXPECT_EQ(EntriesOf(Orders(), 1).stored, 10u);
  }
}

// While a fill runs the request is still admitted: an ordinary session
// cannot open, so no writer reaches the table set, and no other request
// starts.
TEST_F(KeyAdmin, NoSessionOpensWhileAFillRuns) {
  MakeFilled(Orders(), SampleRows(5));
  struct Seen {
    MDS_CTL_HDL* hdl;
    int32_t sessionOpen = -1;
    int32_t otherRequest = -1;
  } seen{instance()};
  data::SetPopulationRowHook(
      [](void* arg, uint64_t rows) {
        auto* s = static_cast<Seen*>(arg);
        if (rows != 1) return;
        MDS_SES_HDL* ses = nullptr;
        MDS_FEEDBACK fb = NewFeedback();
        s->sessionOpen = Mds_SesOpen(s->hdl, 10, "wqlmds:T1;", &ses, &fb, 0);
        EXPECT_EQ(ses, nullptr);
        MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
        MDS_EXT_IDXREF index = NameRef<MDS_EXT_IDXREF>("IX");
        fb = NewFeedback();
        s->otherRequest = AdmDrpIdx(s->hdl, &ref, &index, &fb, 0);
      },
      &seen);
  const int32_t rc = CreateKey(Orders(), KeyInput("PK", {1}));
  data::SetPopulationRowHook(nullptr, nullptr);
  ASSERT_EQ(rc, 0) << fb_.MdsTxt;
  EXPECT_EQ(seen.sessionOpen, MDS_RET_SESADMSESACT);
  EXPECT_EQ(seen.otherRequest, MDS_RET_ADMACTSESADM);
  EXPECT_EQ(EntriesOf(Orders(), 0).found, 5u);
}

TEST_F(KeyAdmin, DropRemovesItsOwnFileAndARecreateFillsAgain) {
  MakeFilled(Orders(), SampleRows(20));
  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  const std::set<std::string> withKey = Files();
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_A", {2})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_B", {3})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_C", {3, 2})), 0) << fb_.MdsTxt;
  const std::set<std::string> all = Files();
  ASSERT_EQ(all.size(), withKey.size() + 3);

  // Index 2 goes with exactly its own file; the new one takes its number
  // and is still compared with index 3.
  ASSERT_EQ(DropIndex(Orders(), "IX_B"), 0) << fb_.MdsTxt;
  std::set<std::string> left = Files();
  EXPECT_EQ(left.size(), all.size() - 1);
  EXPECT_TRUE(std::includes(all.begin(), all.end(), left.begin(), left.end()));
  EXPECT_EQ(CreateIndex(Orders(), IndexInput("IX_C", {1})), MDS_RET_ADMIDXEXIST);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMIDXEXIST, "Idx3"));
  EXPECT_EQ(CreateIndex(Orders(), IndexInput("IX_D", {3, 2})), MDS_RET_ADMIDXDUPCOL);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMIDXDUPCOL, "Idx3"));
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_B2", {2, 3})), 0) << fb_.MdsTxt;
  EXPECT_EQ(index_.aId, 2);
  EXPECT_EQ(Files(), all);
  EXPECT_EQ(EntriesOf(Orders(), 2).found, 20u);

  ASSERT_EQ(DropKey(Orders()), 0) << fb_.MdsTxt;
  EXPECT_EQ(Files().size(), all.size() - 1);
  EXPECT_EQ(DropKey(Orders()), MDS_RET_ADMPKDINFND);
  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  EXPECT_EQ(CreateKey(Orders(), KeyInput("PK2", {2})), MDS_RET_ADMPKDEXIST);
  EXPECT_EQ(Files(), all);
  EXPECT_EQ(EntriesOf(Orders(), 0).found, 20u);

  // After a restart the definition and the table set read back the same.
  const State state = StateOf(Orders());
  Reopen();
  EXPECT_EQ(StateOf(Orders()).files, state.files);
  EXPECT_EQ(EntriesOf(Orders(), 0).found, 20u);
  EXPECT_EQ(EntriesOf(Orders(), 2).found, 20u);
}

TEST_F(KeyAdmin, EveryRequestAnswersItsCodes) {
  MakeTable(Orders());
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
  MDS_EXT_TBLREF missing = mds::testing::TableRef(Table("SALES", "NONE", {{"A", "INTEGER"}}));
  MDS_INP_TKEY key = KeyInput("PK", {1});
  MDS_EXT_PKDREF keyRef = NameRef<MDS_EXT_PKDREF>("PK");
  MDS_EXT_IDXREF indexRef = NameRef<MDS_EXT_IDXREF>("IX");
  MDS_EXT_IDXREF longName = NameRef<MDS_EXT_IDXREF>("");
  longName.nameLen = 129;
  MDS_EXT_IDXREF zeroName = NameRef<MDS_EXT_IDXREF>("X");
  zeroName.name[0] = '\0';
  MDS_CTL_HDL foreign{};
  struct Case {
    const char* name;
    std::function<int32_t(MDS_FEEDBACK*)> call;
    int32_t rc;
    const char* detail;
  };
  auto withKey = [&](MDS_INP_TKEY k) {
    return [&, k](MDS_FEEDBACK* fb) mutable { return AdmCrePkd(instance(), &ref, &k, fb, 0); };
  };
  auto withIndex = [&](MDS_INP_TIDX x) {
    return [&, x](MDS_FEEDBACK* fb) mutable { return AdmCreIdx(instance(), &ref, &x, fb, 0); };
  };
  MDS_INP_TIDX wide = IndexInput("IX", {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1});
  wide.cntKey = 17;
  const Case cases[] = {
      {"key create without reference", [&](MDS_FEEDBACK* fb) { return AdmCrePkd(instance(), nullptr, &key, fb, 0); }, MDS_RET_IVL_REF, "MDS_EXT_TBLREF"},
      {"key create without input", [&](MDS_FEEDBACK* fb) { return AdmCrePkd(instance(), &ref, nullptr, fb, 0); }, MDS_RET_IVL_REF, "MDS_INP_TKEY"},
      {"key create on a foreign handle", [&](MDS_FEEDBACK* fb) { return AdmCrePkd(&foreign, &ref, &key, fb, 0); }, MDS_RET_IVL_HDL, "MDS_CTL_HDL"},
      {"key create on no table", [&](MDS_FEEDBACK* fb) { return AdmCrePkd(instance(), &missing, &key, fb, 0); }, MDS_RET_ADMTBLINFND, ""},
      {"key name empty", withKey(KeyInput("", {1})), MDS_RET_ADMPKDILL, ""},
      {"key name beginning with a zero byte", withKey([] { auto k = KeyInput("X", {1}); k.name[0] = 0; return k; }()), MDS_RET_ADMPKDINAME, ""},
      {"key without columns", withKey(KeyInput("PK", {})), MDS_RET_ADMPKDNOCOL, ""},
      {"key over an unknown column", withKey(KeyInput("PK", {9})), MDS_RET_ADMPKDCOLSEQ, "seqno[1]"},
      {"key over a column twice", withKey(KeyInput("PK", {1, 1})), MDS_RET_ADMPKDCOLSEQ, "Dup seqno[2]"},
      {"key over a nullable column", withKey(KeyInput("PK", {3})), MDS_RET_ADMPKDNONULL, "seqno[1]"},
      {"key drop without key reference", [&](MDS_FEEDBACK* fb) { return AdmDrpPkd(instance(), &ref, nullptr, fb, 0); }, MDS_RET_IVL_REF, "MDS_EXT_PKDREF"},
      {"key drop without key", [&](MDS_FEEDBACK* fb) { return AdmDrpPkd(instance(), &ref, &keyRef, fb, 0); }, MDS_RET_ADMPKDINFND, ""},
      {"index create without input", [&](MDS_FEEDBACK* fb) { return AdmCreIdx(instance(), &ref, nullptr, fb, 0); }, MDS_RET_IVL_REF, "MDS_INP_TIDX"},
      {"index name of 129 characters", withIndex([] { auto x = IndexInput("X", {1}); x.nameLen = 129; return x; }()), MDS_RET_ADMIDXILL, "tidx[1]"},
      {"index without columns", withIndex(IndexInput("IX", {})), MDS_RET_ADMIDXNOCOL, "tidx[1]"},
      {"index over 17 columns", withIndex(wide), MDS_RET_ADMIDXMAXCOL, "tidx[1]"},
      {"index over an unknown column", withIndex(IndexInput("IX", {0})), MDS_RET_ADMIDXCOLSEQ, "tidx[1] seqno[1]"},
      {"index drop without reference", [&](MDS_FEEDBACK* fb) { return AdmDrpIdx(instance(), &ref, nullptr, fb, 0); }, MDS_RET_IVL_REF, "MDS_EXT_IDXREF"},
      {"index drop by a name of 129", [&](MDS_FEEDBACK* fb) { return AdmDrpIdx(instance(), &ref, &longName, fb, 0); }, MDS_RET_ADMIDXILL, ""},
      {"index drop by a name beginning with zero", [&](MDS_FEEDBACK* fb) { return AdmDrpIdx(instance(), &ref, &zeroName, fb, 0); }, MDS_RET_ADMIDXINAME, ""},
      {"index drop of an unknown name", [&](MDS_FEEDBACK* fb) { return AdmDrpIdx(instance(), &ref, &indexRef, fb, 0); }, MDS_RET_ADMIDXINFND, ""},
  };
  const State before = StateOf(Orders());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(c.call(&fb), c.rc) << fb.MdsTxt;
    EXPECT_EQ(fb.MdsTxt, FailureLine(c.rc, c.detail));
  }
  EXPECT_EQ(StateOf(Orders()), before);

  // Open sessions refuse both kinds of request.
  MDS_SES_HDL* ses = OpenT1();
  ASSERT_NE(ses, nullptr);
  EXPECT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), MDS_RET_ADMACTSESADM);
  EXPECT_EQ(DropIndex(Orders(), "IX1"), MDS_RET_ADMACTSESADM);
}

// The table's lock held by another locker ends every key and index request
// at once with its own code, nothing changed and nothing handed out.
TEST_F(KeyAdmin, ATableLockHeldElsewhereAnswers252Or272) {
  MakeFilled(Orders(), SampleRows(3));
  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK", {1})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX", {2})), 0) << fb_.MdsTxt;
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
  MDS_TBL_KEY key{};
  SPC_LOCKNAME tableLock{};
  ASSERT_EQ(EncodeTableKey(ref, &key, &tableLock, nullptr, &fb_), 0);
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb_), 0);
  SPC_LOCKREQ held{};
  held.name = &tableLock;
  held.locker = locker;
  held.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb_, SSM_LOCK_NOWAIT), 0) << fb_.MdsTxt;

  MDS_INP_TKEY keyInput = KeyInput("PK2", {1});
  MDS_INP_TIDX indexInput = IndexInput("IX2", {3});
  MDS_EXT_PKDREF keyRef = NameRef<MDS_EXT_PKDREF>("PK");
  MDS_EXT_IDXREF indexRef = NameRef<MDS_EXT_IDXREF>("IX");
  MDS_MTKEY* keyBlock = nullptr;
  MDS_MTIDX* indexBlock = nullptr;
  struct Case {
    const char* name;
    std::function<int32_t(MDS_FEEDBACK*)> call;
    int32_t rc;
  };
  const Case cases[] = {
      {"key create", [&](MDS_FEEDBACK* fb) { return AdmCrePkd(instance(), &ref, &keyInput, fb, 0); }, MDS_RET_ADMPKDINCRE},
      {"key drop", [&](MDS_FEEDBACK* fb) { return AdmDrpPkd(instance(), &ref, &keyRef, fb, 0); }, MDS_RET_ADMPKDINCRE},
      {"key describe", [&](MDS_FEEDBACK* fb) { return AdmDscPkd(instance(), &ref, &keyRef, &keyBlock, fb, 0); }, MDS_RET_ADMPKDINCRE},
      {"index create", [&](MDS_FEEDBACK* fb) { return AdmCreIdx(instance(), &ref, &indexInput, fb, 0); }, MDS_RET_ADMIDXINCRE},
      {"index drop", [&](MDS_FEEDBACK* fb) { return AdmDrpIdx(instance(), &ref, &indexRef, fb, 0); }, MDS_RET_ADMIDXINCRE},
      {"index describe", [&](MDS_FEEDBACK* fb) { return AdmDscIdx(instance(), &ref, &indexRef, &indexBlock, fb, 0); }, MDS_RET_ADMIDXINCRE},
  };
  const State before = StateOf(Orders());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(c.call(&fb), c.rc) << fb.MdsTxt;
    EXPECT_EQ(StateOf(Orders()), before);
  }
  EXPECT_EQ(keyBlock, nullptr);
  EXPECT_EQ(indexBlock, nullptr);
  ASSERT_EQ(Ssm_LockPut(ctl(), &held, &fb_, 0), 0);
  ASSERT_EQ(Ssm_LockerIdFree(ctl(), locker, &fb_), 0);
  EXPECT_EQ(DropIndex(Orders(), "IX"), 0) << fb_.MdsTxt;
}

// Descriptions are one block each, its name inside it: readable after the
// key or index is gone. Open sessions do not refuse them.
TEST_F(KeyAdmin, DescribeHandsOutOneBlockWithItsName) {
  MakeTable(Orders());
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
  MDS_EXT_PKDREF keyRef = NameRef<MDS_EXT_PKDREF>("ANY");
  MDS_MTKEY* key = reinterpret_cast<MDS_MTKEY*>(1);
  fb_ = NewFeedback();
  EXPECT_EQ(AdmDscPkd(instance(), &ref, &keyRef, &key, &fb_, 0), MDS_RET_ADMPKDINFND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(AdmDscPkd(instance(), &ref, &keyRef, nullptr, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "ppMTKey"));

  ASSERT_EQ(CreateKey(Orders(), KeyInput("PK_ORDERS", {1})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_A", {2})), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_NOTE", {3, 1}, 0x1)), 0) << fb_.MdsTxt;
  MDS_SES_HDL* ses = OpenT1();
  ASSERT_NE(ses, nullptr);
  fb_ = NewFeedback();
  ASSERT_EQ(AdmDscPkd(instance(), &ref, &keyRef, &key, &fb_, 0), 0) << fb_.MdsTxt;
  MDS_MTIDX* index = nullptr;
  MDS_EXT_IDXREF indexRef = NameRef<MDS_EXT_IDXREF>("IX_NOTE");
  ASSERT_EQ(AdmDscIdx(instance(), &ref, &indexRef, &index, &fb_, 0), 0) << fb_.MdsTxt;
  MDS_EXT_IDXREF unknown = NameRef<MDS_EXT_IDXREF>("IX_NONE");
  MDS_MTIDX* none = reinterpret_cast<MDS_MTIDX*>(1);
  EXPECT_EQ(AdmDscIdx(instance(), &ref, &unknown, &none, &fb_, 0), MDS_RET_ADMIDXINFND);
  EXPECT_EQ(none, nullptr);
  MDS_FEEDBACK closing = NewFeedback();
  ASSERT_EQ(Mds_SesClose(ses, &closing, 0), 0);

  const uint16_t table = mds::directory::TableNumberOf(Definition(Orders())->key);
  ASSERT_EQ(DropKey(Orders()), 0) << fb_.MdsTxt;
  ASSERT_EQ(DropIndex(Orders(), "IX_NOTE"), 0) << fb_.MdsTxt;
  EXPECT_EQ(key->FMTID, MDS_MTKEY_FMTID);
  EXPECT_EQ(key->tId, table);
  EXPECT_EQ(key->rowLen, 8);
  EXPECT_EQ(key->cntKey, 1);
  EXPECT_EQ(key->keySeq[0], 1);
  EXPECT_EQ(key->keySeq[1], 0);
  EXPECT_EQ(std::string(key->name, key->nameLength), "PK_ORDERS");
  EXPECT_EQ(index->FMTID, MDS_MTIDX_FMTID);
  EXPECT_EQ(index->tId, table);
  EXPECT_EQ(index->aId, 2);
  EXPECT_EQ(index->cntKey, 2);
  EXPECT_EQ(index->keySeq[0], 3);
  EXPECT_EQ(index->keySeq[1], 1);
  EXPECT_EQ(index->options & 0x1, 0x1u);
  EXPECT_EQ(std::string(index->name, index->nameLength), "IX_NOTE");
  std::free(key);
  std::free(index);
}

// The table's flags tell what it has: a primary key (with the key's option
// 0x2), indexes, a unique one while any is left, and the mark of a key or
// index added to the existing table while one of them is left.
TEST_F(KeyAdmin, TheTableFlagsFollowWhatIsAddedAndDropped) {
  MakeFilled(Orders(), SampleRows(5));
  constexpr uint32_t kKey = MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_OPTION2;
  constexpr uint32_t kIndexes = MDS_TBLFLG_INDEXES;
  constexpr uint32_t kUnique = MDS_TBLFLG_UNIQUE_INDEX;
  constexpr uint32_t kAdded = MDS_TBLFLG_KEY_ADDED;
  constexpr uint32_t kWatched = kKey | kIndexes | kUnique | kAdded;
  const uint32_t base = Definition(Orders())->fields.flags;
  ASSERT_EQ(base & kWatched, 0u);
  struct Step {
    const char* name;
    std::function<int32_t()> run;
    uint32_t flags;
  };
  const Step steps[] = {
      {"key with option 0x2", [&] { return CreateKey(Orders(), KeyInput("PK", {1}, 0x2)); },
       kKey | kAdded},
      {"unique index", [&] { return CreateIndex(Orders(), IndexInput("IX_U", {2}, 0x1)); },
       kKey | kIndexes | kUnique | kAdded},
      {"second unique index", [&] { return CreateIndex(Orders(), IndexInput("IX_V", {3, 1}, 0x1)); },
       kKey | kIndexes | kUnique | kAdded},
      {"one unique index dropped", [&] { return DropIndex(Orders(), "IX_U"); },
       kKey | kIndexes | kUnique | kAdded},
      {"plain index", [&] { return CreateIndex(Orders(), IndexInput("IX_P", {2})); },
       kKey | kIndexes | kUnique | kAdded},
      {"last unique index dropped", [&] { return DropIndex(Orders(), "IX_V"); },
       kKey | kIndexes | kAdded},
      {"key dropped", [&] { return DropKey(Orders()); }, kIndexes | kAdded},
      {"last index dropped", [&] { return DropIndex(Orders(), "IX_P"); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(step.run(), 0) << fb_.MdsTxt;
    EXPECT_EQ(Definition(Orders())->fields.flags & kWatched, step.flags);
    EXPECT_EQ(Definition(Orders())->fields.flags & ~kWatched, base);
  }
}

// Sixteen indexes fill every slot: a 17th answers 280 before its input is
// looked at.
TEST_F(KeyAdmin, TheSeventeenthIndexAnswers280) {
  const TableSketch wide = Table("S", "WIDE", {{"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "INTEGER"},
                                            {"D", "INTEGER"}, {"E", "INTEGER"}});
  MakeTable(wide);
  int made = 0;
  for (int16_t a = 1; a <= 5 && made < 16; ++a) {
    for (int16_t b = 1; b <= 5 && made < 16; ++b) {
      if (a == b) continue;
      ++made;
      ASSERT_EQ(CreateIndex(wide, IndexInput("IX" + std::to_string(made), {a, b})), 0)
          << fb_.MdsTxt;
      EXPECT_EQ(index_.aId, made);
    }
  }
  EXPECT_EQ(CreateIndex(wide, IndexInput("", {})), MDS_RET_ADMIDXMAXIDX);
  ASSERT_EQ(DropIndex(wide, "IX5"), 0) << fb_.MdsTxt;
  ASSERT_EQ(CreateIndex(wide, IndexInput("AGAIN", {5, 4, 3})), 0) << fb_.MdsTxt;
  EXPECT_EQ(index_.aId, 5);
}

// A failure at any step before the commit leaves the definition, its
// columns, the table set and the files as they were; a failure while the
// files are filled withdraws the key or index, to the same effect. Faults
// that keep failing every later operation are left out: they leave a
// compensating withdrawal nothing to work with.
TEST_F(KeyAdmin, AFailureAtAnyStepOfACreateOrDropLeavesEverythingAsItWas) {
  MakeFilled(Orders(), SampleRows(4));
  ASSERT_EQ(CreateIndex(Orders(), IndexInput("IX_OLD", {2})), 0) << fb_.MdsTxt;
  struct Request {
    const char* name;
    std::function<int32_t()> run;
    std::function<int32_t()> undo;
    int filled;  // the key entry a create fills, or -1
  };
  const Request requests[] = {
      {"key create", [&] { return CreateKey(Orders(), KeyInput("PK", {1})); },
       [&] { return DropKey(Orders()); }, 0},
      {"index create", [&] { return CreateIndex(Orders(), IndexInput("IX", {3, 1}, 0x1)); },
       [&] { return DropIndex(Orders(), "IX"); }, 2},
      {"index drop", [&] { return DropIndex(Orders(), "IX_OLD"); },
       [&] { return CreateIndex(Orders(), IndexInput("IX_OLD", {2})); }, -1},
  };
  for (const Request& r : requests) {
    for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
      if (inj.sticky) continue;
      SCOPED_TRACE(std::string(r.name) + ": " + inj.name);
      for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 400u);
        const State before = StateOf(Orders());
        int32_t rc;
        bool fired;
        {
          FaultGuard fault(inj.fault, n, inj.sticky);
          rc = r.run();
          fired = fault.fired() != 0;
        }
        EXPECT_EQ(ctl()->admBusy, 0u);
        // A drop that committed but could not remove a file answers a
        // warning; the next create of the file removes the left-over.
        if (rc == 0 || rc == MDS_RET_WARN) {
          // A create that answers success has every row in its file.
          if (r.filled >= 0) {
            EXPECT_EQ(EntriesOf(Orders(), r.filled).stored, 4u);
          }
          ASSERT_EQ(r.undo(), 0) << fb_.MdsTxt;
          EXPECT_EQ(StateOf(Orders()).files, before.files);
          if (!fired) break;
          continue;
        }
        EXPECT_GE(rc, 2) << fb_.MdsTxt;
        EXPECT_EQ(StateOf(Orders()), before);
      }
    }
  }
  EXPECT_EQ(EntriesOf(Orders(), 1).found, 4u);
}

}  // namespace
}  // namespace mds::admin

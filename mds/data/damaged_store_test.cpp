// A store whose records were damaged on disk, one at a time, is opened and
// read as a caller reads it: describe, list, a session, a query over every
// row with its LOBs, and a delete of every row by its primary key (which
// reads the key entries, the index entries and the LOB directories). Each
// damage must be answered with a code or read as it stands; nothing may
// crash, read past a record or hang (the sanitizers and the bounded loops
// hold the test to that).
//
// The store is built once per test; every case puts its files back from a
// copy, damages one record through the storage layer (so Berkeley DB's
// pages stay valid: a record is rewritten whole, deflated again where the
// file keeps deflated records) or cuts one file short, then reopens it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_lists.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/ses_tie.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/directory/dir_files.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"

namespace mds::data {
namespace {

using testing::Bytes;
using testing::NewFeedback;
using testing::StatementTest;
using testing::TableSketch;
namespace fs = std::filesystem;

// The table: a primary key, an index and a LOB column.
TableSketch Papers() {
  TableSketch sketch = mds::testing::Table(
      "S", "PAPERS", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 20}, {"DOC", "BLOB", 0, 0x1}});
  sketch.key = mds::testing::KeySketch{"PK", {1}};
  sketch.indexes = {mds::testing::IndexSketch{"IX_NAME", {2}}};
  return sketch;
}
constexpr int32_t kRows = 4;
// Odd rows carry a LOB of two data segments and a directory segment.
constexpr std::size_t kLobBytes = 40000;
bool HasLob(int32_t id) { return id % 2 == 1; }
uint8_t LobByte(int32_t id, std::size_t at) { return static_cast<uint8_t>(id * 7 + at * 13); }

// Which file of the store a damage goes to.
enum class Where : uint8_t { kDirectory, kRows, kKey, kIndex, kLobs };

// One record of the store: the file, whether its records are zlib streams
// (the damage goes into the inflated bytes, which are deflated again), and
// which of the file's records, by its key and inflated value.
struct Target {
  const char* what;
  Where where;
  mds::directory::DirFile dirFile;
  bool deflated;
  std::function<bool(const Bytes& key, const Bytes& value)> pick;
  int nth = 0;  // of the records picked, in key order
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.what; }

bool Any(const Bytes&, const Bytes&) { return true; }
auto KeyByte(std::size_t at, uint8_t kind) {
  return [at, kind](const Bytes& key, const Bytes&) { return key.size() > at && key[at] == kind; };
}

using mds::directory::kFileContainers;
using mds::directory::kFileControl;
using mds::directory::kFileDefinitions;
using mds::directory::kFileMasters;
using mds::directory::kFileTableSets;

const Target kTargets[] = {
    {"header", Where::kDirectory, kFileControl, true,
     [](const Bytes&, const Bytes& v) { return v.size() == 360; }},
    {"container", Where::kDirectory, kFileContainers, true, Any},
    {"master", Where::kDirectory, kFileMasters, true, Any},
    {"definition", Where::kDirectory, kFileDefinitions, true, KeyByte(2, 11)},
    {"column", Where::kDirectory, kFileDefinitions, true, KeyByte(2, 12)},
    {"key part", Where::kDirectory, kFileDefinitions, true, KeyByte(2, 13)},
    {"index part", Where::kDirectory, kFileDefinitions, true, KeyByte(2, 14)},
    {"table-set row part", Where::kDirectory, kFileTableSets, true, KeyByte(6, 30)},
    {"table-set LOB part", Where::kDirectory, kFileTableSets, true, KeyByte(6, 31)},
    {"table-set key part", Where::kDirectory, kFileTableSets, true, KeyByte(6, 32)},
    {"table-set index part", Where::kDirectory, kFileTableSets, true, KeyByte(6, 33)},
    {"stored row with a LOB", Where::kRows, kFileControl, false, Any, 0},
    {"stored row without a LOB", Where::kRows, kFileControl, false, Any, 1},
    {"key entry", Where::kKey, kFileControl, false, Any},
    {"index entry", Where::kIndex, kFileControl, false, Any},
    // A LOB's directory segment lists its data segments; a data segment
    // is a full 32,704 bytes or the LOB's tail.
    {"LOB directory segment", Where::kLobs, kFileControl, true,
     [](const Bytes&, const Bytes& v) { return v.size() < 1024; }},
    {"LOB data segment", Where::kLobs, kFileControl, true,
     [](const Bytes&, const Bytes& v) { return v.size() >= 1024; }},
};

// What happens to the record's (inflated) value.
enum class Harm : uint8_t { kFlip, kWide, kCut, kSmall };
struct Damage {
  Harm harm;
  int position;  // from the start; below 0 from the end
};
// Lengths and counts sit in the first words of every record, so the
// widened words cover those; flips and cuts reach the rest. A table's
// definition announces the sizes of its column, key and index areas
// further on (32, 36, 38): made small, the parts read after it must not
// be written past them.
const Damage kDamages[] = {
    {Harm::kFlip, 0},  {Harm::kFlip, 8},  {Harm::kFlip, 64}, {Harm::kFlip, -1},
    {Harm::kWide, 0},  {Harm::kWide, 2},  {Harm::kWide, 4},  {Harm::kWide, 6},
    {Harm::kWide, 8},  {Harm::kWide, 10}, {Harm::kWide, 12}, {Harm::kWide, 14},
    {Harm::kWide, 16}, {Harm::kWide, 18}, {Harm::kWide, 20}, {Harm::kWide, 22},
    {Harm::kWide, -2}, {Harm::kCut, -1},  {Harm::kCut, 16},  {Harm::kCut, 0},
    {Harm::kSmall, 32}, {Harm::kSmall, 36}, {Harm::kSmall, 38},
};

// The damaged value, or nothing when the damage does not reach it.
std::optional<Bytes> Harmed(Bytes v, const Damage& d) {
  const long at = d.position >= 0 ? d.position : static_cast<long>(v.size()) + d.position;
  if (at < 0) return std::nullopt;
  const auto n = static_cast<std::size_t>(at);
  switch (d.harm) {
    case Harm::kFlip:
      if (n >= v.size()) return std::nullopt;
      v[n] ^= 0xFF;
      return v;
    case Harm::kWide:  // a length or count field made as long as it goes
      if (n + 2 > v.size()) return std::nullopt;
      v[n] = v[n + 1] = 0xFF;
      return v;
    case Harm::kCut:
      if (n >= v.size()) return std::nullopt;
      v.resize(n);
      return v;
    case Harm::kSmall:  // a size field made 8 bytes
      if (n + 4 > v.size()) return std::nullopt;
      v[n] = 8;
      v[n + 1] = v[n + 2] = v[n + 3] = 0;
      return v;
  }
  return std::nullopt;
}

std::string Describe(const Damage& d) {
  const char* names[] = {"flip", "wide", "cut to", "small"};
  return std::string(names[static_cast<int>(d.harm)]) + " " + std::to_string(d.position);
}

Bytes Inflate(const Bytes& packed) {
  Bytes image(70000);
  uLongf n = image.size();
  if (uncompress(image.data(), &n, packed.data(), packed.size()) != Z_OK) return {};
  image.resize(n);
  return image;
}
Bytes Deflate(const Bytes& image) {
  Bytes packed(compressBound(image.size()));
  uLongf n = packed.size();
  EXPECT_EQ(compress(packed.data(), &n, image.data(), image.size()), Z_OK);
  packed.resize(n);
  return packed;
}

class DamagedStore : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    MakeTable(Papers(), MDS_CTSOPT_ROWS_PLAIN);
    MDS_SES_HDL* ses = OpenT1();
    ASSERT_NE(ses, nullptr);
    MDS_STBL_STMT* stmt = Stmt(ses, Papers());
    ASSERT_NE(stmt, nullptr);
    for (int32_t id = 1; id <= kRows; ++id) {
      ClearRow(stmt);
      SetInt(stmt, 0, id);
      SetVarying(stmt, 1, "name-" + std::to_string(id));
      if (HasLob(id)) {
        WriteLob(stmt, 2, kLobBytes, [id](std::size_t at) { return LobByte(id, at); });
      } else {
        SetNull(stmt, 2);
      }
      ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    }
    SES_STBL_DSC* dsc = TieOf(stmt);
    partFiles_ = {dsc->tableSet->file.fileName, dsc->keys[0].part->file.fileName,
                  dsc->keys[1].part->file.fileName, dsc->lobPart->file.fileName};
    ASSERT_EQ(Release(stmt), 0) << fb_.MdsTxt;
    location_ = inst_->sharedLocation();
    StopStore();
    fs::copy(location_->path(), pristine_.path(), fs::copy_options::recursive);
  }

  // The store's files as they were built, and an instance open on them.
  void PutBack() {
    for (const auto& entry : fs::directory_iterator(location_->path())) fs::remove_all(entry);
    fs::copy(pristine_.path(), location_->path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // `directory`: with the directory open, else the environment alone.
  int32_t OpenInstance(bool directory = true) {
    inst_ = std::make_unique<mds::testing::ScratchInstance>(
        location_, mds::testing::ScratchOptions{.create = false});
    MDS_FEEDBACK fb = NewFeedback();
    if (int32_t rc = inst_->Open(&fb)) return rc;
    if (!directory) return 0;
    if (int32_t rc = Dir_Open(ctl(), &fb)) return rc;
    EXPECT_EQ(Ssm_MutexAlloc(ctl(), &ctl()->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), 0);
    ctl()->spi = spi_.get();
    return 0;
  }

  // The file of the table set a record target names, through a session's
  // tie.
  SPC_DBF* FileOf(const Target& t, MDS_SES_HDL** ses, SES_STBL_DSC** dsc) {
    MDS_FEEDBACK fb;
    if (Open("wqlmds:T1;", ses, &fb) != 0) return nullptr;
    if (Tie(*ses, Papers(), dsc) != 0) return nullptr;
    switch (t.where) {
      case Where::kRows:
        return &(*dsc)->tableSet->file;
      case Where::kKey:
        return &(*dsc)->keys[0].part->file;
      case Where::kIndex:
        return &(*dsc)->keys[1].part->file;
      default:
        return &(*dsc)->lobPart->file;
    }
  }

  // Rewrites the record `t` picks with the damage; false when the damage
  // does not reach it (a position past a short record). A directory file
  // is opened by itself, with no directory open that would write its own
  // records back at its close; a table set's file through the store.
  bool Apply(const Target& t, const Damage& d) {
    if (t.where == Where::kDirectory) {
      EXPECT_EQ(OpenInstance(false), 0) << "before the damage";
      mds::directory::testing::RawFile raw(ctl(), mds::directory::kDirFiles[t.dirFile].name,
                                           location_->path());
      EXPECT_EQ(raw.rc(), 0) << t.what;
      return raw.rc() == 0 && Rewrite(t, d, raw.file());
    }
    EXPECT_EQ(OpenInstance(), 0) << "before the damage";
    MDS_SES_HDL* ses = nullptr;
    SES_STBL_DSC* dsc = nullptr;
    SPC_DBF* file = FileOf(t, &ses, &dsc);
    EXPECT_NE(file, nullptr) << t.what << ": " << fb_.MdsTxt;
    const bool harmed = file != nullptr && Rewrite(t, d, file);
    if (dsc != nullptr) Untie(ses, dsc);
    if (ses != nullptr) Close(ses);
    return harmed;
  }

  bool Rewrite(const Target& t, const Damage& d, SPC_DBF* file) {
    Bytes key, value;
    {
      storage::Cursor cursor;
      EXPECT_TRUE(cursor.Open(file, nullptr).ok());
      Bytes k(2048), v(70000);
      uint32_t kn = 0, vn = 0;
      int picked = 0;
      while (cursor.Get(storage::CursorMove::kNext, k, &kn, v, &vn).ok()) {
        Bytes thisKey(k.begin(), k.begin() + kn);
        Bytes stored(v.begin(), v.begin() + vn);
        Bytes image = t.deflated ? Inflate(stored) : stored;
        if (t.pick(thisKey, image) && picked++ == t.nth) {
          key = std::move(thisKey);
          value = std::move(image);
          break;
        }
      }
    }
    EXPECT_FALSE(key.empty()) << t.what << ": no such record";
    std::optional<Bytes> harmed = key.empty() ? std::nullopt : Harmed(value, d);
    if (harmed) {
      const Bytes stored = t.deflated ? Deflate(*harmed) : *harmed;
      EXPECT_TRUE(
          storage::RecordPut(file, nullptr, key, stored, storage::PutMode::kOverwrite).ok());
    }
    return harmed.has_value();
  }

  // What reading everything answered: the first failing step's code, or 0.
  struct Reading {
    int32_t rc = 0;
    std::string step;
    int32_t rowsRead = 0;
    int32_t lobsRead = 0;  // LOBs read back whole with their bytes
    void Note(int32_t answer, const char* what, const MDS_FEEDBACK& fb) {
      if (answer != 0 && rc == 0) {
        rc = answer;
        step = std::string(what) + ": " + fb.MdsTxt;
      }
    }
  };

  Reading ReadEverything() {
    Reading r;
    MDS_FEEDBACK fb = NewFeedback();
    MDS_EXT_TBLREF ref = mds::testing::TableRef(Papers());
    {
      MDS_MTBL* d = nullptr;
      r.Note(AdmDscTbl(instance(), &ref, &d, &fb, 0), "describe table", fb);
      std::free(d);
    }
    MDS_INP_CTS cts{};
    cts.container.nameLength = 2;
    std::memcpy(cts.container.name, "T1", 2);
    cts.table = ref;
    cts.dsVersion = testing::kDsVersion;
    {
      MDS_MCTS* d = nullptr;
      fb = NewFeedback();
      r.Note(AdmDscCTS(instance(), &cts, &d, &fb, 0), "describe table set", fb);
      std::free(d);
    }
    MDS_EXT_CTNREF ctn{};
    ctn.nameLength = 2;
    std::memcpy(ctn.name, "T1", 2);
    {
      MDS_MCTN* d = nullptr;
      fb = NewFeedback();
      r.Note(AdmDscCtn(instance(), &ctn, &d, &fb, 0), "describe container", fb);
      std::free(d);
    }
    const auto list = [&](const char* what, auto call) {
      MDS_LST_HDR* l = nullptr;
      fb = NewFeedback();
      r.Note(call(&l), what, fb);
      std::free(l);
    };
    list("list containers", [&](MDS_LST_HDR** l) { return AdmLstCtn(instance(), l, &fb, 0); });
    list("list tables", [&](MDS_LST_HDR** l) { return AdmLstTbl(instance(), l, &fb, 0); });
    list("list table sets of the table",
         [&](MDS_LST_HDR** l) { return AdmLstCtsTbl(instance(), &ref, l, &fb, 0); });
    list("list table sets of the container",
         [&](MDS_LST_HDR** l) { return AdmLstCtsCtn(instance(), &ctn, l, &fb, 0); });

    MDS_SES_HDL* ses = nullptr;
    const int32_t opened = Open("wqlmds:T1;", &ses, &fb);
    r.Note(opened, "session open", fb);
    if (opened != 0) return r;
    ReadRows(ses, &r);
    DeleteRows(ses, &r);
    Close(ses, MDS_SES_CLOSE_FORCED);
    return r;
  }

  void ReadRows(MDS_SES_HDL* ses, Reading* r) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(Papers());
    const auto acquire = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*,
                                                      int32_t, MDS_STBL_QUERY**, MDS_FEEDBACK*,
                                                      uint32_t)>(
        MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
    MDS_FEEDBACK fb = NewFeedback();
    MDS_STBL_QUERY* q = nullptr;
    r->Note(acquire(ses, &ref, testing::kDsVersion, &q, &fb, 0), "query acquire", fb);
    if (q == nullptr) return;
    fb = NewFeedback();
    int32_t rc = q->open(q, &fb);
    r->Note(rc, "query open", fb);
    // A damaged file must not make the scan endless: far more fetches than
    // rows end it as a failure.
    for (int guard = 0; rc == 0 && guard < 100; ++guard) {
      fb = NewFeedback();
      rc = q->fetch(q, &fb);
      if (rc == MDS_RET_WARN && fb.WCode == MDS_RET_WARN_EOD) break;
      r->Note(rc, "fetch", fb);
      if (rc != 0) break;
      ++r->rowsRead;
      ASSERT_LT(guard, 99) << "the scan does not end";
      int32_t id = 0;
      std::memcpy(&id, q->head.columns[0].value, 4);
      MDS_STBL_LOBL* first = q->head.columns[2].pLobRead;
      if ((*q->head.columns[2].nullByte & q->head.columns[2].mapBit) != 0 || first == nullptr) {
        continue;
      }
      Bytes back;
      int32_t read = 0;
      for (int pieces = 0; read == 0; ++pieces) {
        ASSERT_LT(pieces, 1000) << "the LOB read does not end";
        fb = NewFeedback();
        read = first->read(first, &fb, 0);
        if (read == 0) back.insert(back.end(), first->exchange, first->exchange + first->exchangeLength);
      }
      if (read == MDS_RET_WARN && fb.WCode == MDS_RET_WARN_EOD) {
        bool same = back.size() == kLobBytes;
        for (std::size_t i = 0; same && i < back.size(); ++i) same = back[i] == LobByte(id, i);
        r->lobsRead += same ? 1 : 0;
      } else {
        r->Note(read, "LOB read", fb);
      }
    }
    fb = NewFeedback();
    q->close(q, &fb);
    fb = NewFeedback();
    q->release(q, &fb, 0);
  }

  void DeleteRows(MDS_SES_HDL* ses, Reading* r) {
    MDS_STBL_STMT* stmt = nullptr;
    r->Note(AcquireStmt(ses, Papers(), &stmt), "statement acquire", fb_);
    if (stmt == nullptr) return;
    for (int32_t id = 1; id <= kRows; ++id) {
      ClearRow(stmt);
      SetInt(stmt, 0, id);
      r->Note(Delete(stmt), "delete", fb_);
    }
    Release(stmt);
  }

  // Closes what the case opened; the location stays for the next case.
  void CloseInstance() { StopStore(); }

  std::shared_ptr<mds::testing::ScratchLocation> location_;
  mds::testing::ScratchLocation pristine_;
  // The table set's files: rows, primary key, index, LOBs.
  std::vector<std::string> partFiles_;
};

// The store as built reads back whole: the harness reads what it claims.
TEST_F(DamagedStore, TheUndamagedStoreReadsBackWhole) {
  PutBack();
  ASSERT_EQ(OpenInstance(), 0);
  const Reading r = ReadEverything();
  EXPECT_EQ(r.rc, 0) << r.step;
  EXPECT_EQ(r.rowsRead, kRows);
  EXPECT_EQ(r.lobsRead, kRows / 2);
  CloseInstance();
}

class DamagedRecord : public DamagedStore, public ::testing::WithParamInterface<Target> {};

TEST_P(DamagedRecord, EveryDamageIsAnsweredOrReadAsItStands) {
  const Target& t = GetParam();
  int reached = 0, answered = 0;
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(std::string(t.what) + ", " + Describe(d));
    PutBack();
    const bool harmed = Apply(t, d);
    CloseInstance();
    if (!harmed) continue;
    ++reached;
    const int32_t opened = OpenInstance();
    const Reading r = opened == 0 ? ReadEverything() : Reading{opened, "open"};
    // A refused record is a code; one read as it stands is only ever read
    // within its bytes (the sanitizers hold that).
    if (r.rc != 0) {
      EXPECT_GT(r.rc, 0) << r.step;
      ++answered;
    }
    std::printf("  %s: %s\n", Describe(d).c_str(),
                r.rc != 0 ? ("answered " + std::to_string(r.rc) + " at " + r.step).c_str()
                          : "read as it stands");
    CloseInstance();
  }
  EXPECT_GT(reached, 0);
  std::printf("%s: %d damages, %d answered with a code, %d read as they stand\n", t.what,
              reached, answered, reached - answered);
}

// A file cut short (a lost tail, a torn last page, only the first page
// left, nothing left) is answered with a code or read as far as it goes.
TEST_F(DamagedStore, AFileCutShortIsAnsweredOrReadAsFarAsItGoes) {
  std::vector<std::string> files;
  for (const auto& f : mds::directory::kDirFiles) files.emplace_back(f.name);
  files.insert(files.end(), partFiles_.begin(), partFiles_.end());
  for (const std::string& name : files) {
    const fs::path path = fs::path(location_->path()) / name;
    const auto size = static_cast<long>(fs::file_size(fs::path(pristine_.path()) / name));
    for (const long keep : std::set<long>{size - 100, size / 2, 4096L, 0L}) {
      if (keep < 0 || keep >= size) continue;
      SCOPED_TRACE(name + " cut to " + std::to_string(keep) + " of " + std::to_string(size));
      PutBack();
      fs::resize_file(path, static_cast<uintmax_t>(keep));
      const int32_t opened = OpenInstance();
      const Reading r = opened == 0 ? ReadEverything() : Reading{opened, "open"};
      if (r.rc != 0) {
        EXPECT_GT(r.rc, 0) << r.step;
      }
      std::printf("%s cut to %ld: %s\n", name.c_str(), keep,
                  r.rc != 0 ? ("answered " + std::to_string(r.rc) + " at " + r.step).c_str()
                            : "read as far as it goes");
      CloseInstance();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedRecord, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace mds::data

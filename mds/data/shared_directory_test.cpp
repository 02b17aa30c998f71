// Two processes on one shared store: what one process's administration
// changes, the other uses as it is now, never as its cache last saw it;
// a key or index being filled is kept from every other process's sessions
// until it is whole, and the create's table lock keeps them out.
//
// The parent holds an instance (and a session) of the DocStore; children
// made by fork open instances of their own on the same location.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/data/idx_populate.h"
#include "mds/data/ses_tie.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/session/ses_dsc.h"
#include "mds/instance/instance_testing.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"

namespace mds::data {
namespace {

using mds::testing::CheckOpen;
using mds::testing::DocRow;
using mds::testing::DocStore;
using mds::testing::RunInChild;
using mds::testing::ScratchLocation;
using spi::testing::NewFeedback;

constexpr CheckOpen kShared{.mode = "shr"};

// An instance of the store at a location, opened as a process of its own
// opens it, ended with the object.
class Instance {
 public:
  explicit Instance(const std::string& location) {
    MDS_FEEDBACK fb = NewFeedback();
    rc_ = mds::instance::testing::Start(mds::instance::testing::OpenUri("shr", location), &hdl_,
                                        &fb);
  }
  ~Instance() {
    if (hdl_ == nullptr) return;
    MDS_FEEDBACK fb = NewFeedback();
    mds::instance::testing::Terminate(hdl_, &fb);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  bool ok() const { return rc_ < 2 && hdl_ != nullptr; }
  MDS_CTL_HDL* hdl() const { return hdl_; }

 private:
  MDS_CTL_HDL* hdl_ = nullptr;
  int32_t rc_ = -1;
};

MDS_INP_TIDX UniqueNameIndex() {
  MDS_INP_TIDX index{};
  index.options = 0x1;
  index.cntKey = 1;
  index.keySeq[0] = 2;  // NAME
  constexpr std::string_view kName = "UX_NAME";
  index.nameLen = static_cast<uint8_t>(kName.size());
  std::memcpy(index.name, kName.data(), kName.size());
  return index;
}

MDS_EXT_IDXREF UniqueNameRef() {
  MDS_EXT_IDXREF ref{};
  ref.nameLen = 7;
  std::memcpy(ref.name, "UX_NAME", 7);
  return ref;
}

MDS_EXT_CTNREF ContainerRef(std::string_view name) {
  MDS_EXT_CTNREF ref{};
  ref.nameLength = static_cast<uint16_t>(name.size());
  std::memcpy(ref.name, name.data(), name.size());
  return ref;
}

int32_t CreateContainer(MDS_CTL_HDL* hdl, std::string_view name, const std::string& location) {
  MDS_INP_CTN input{};
  input.name = ContainerRef(name);
  input.locationLength = static_cast<uint16_t>(location.size());
  std::memcpy(input.location, location.data(), location.size());
  MDS_FEEDBACK fb = NewFeedback();
  return AdmCreCtn(hdl, &input, &fb, 0);
}
int32_t DropContainer(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_CTNREF ref = ContainerRef(name);
  MDS_FEEDBACK fb = NewFeedback();
  return AdmDrpCtn(hdl, &ref, &fb, 0);
}
int32_t DescribeContainer(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_CTNREF ref = ContainerRef(name);
  MDS_MCTN* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscCtn(hdl, &ref, &d, &fb, 0);
  std::free(d);
  return rc;
}
int32_t DescribeUniqueIndex(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_IDXREF index = UniqueNameRef();
  MDS_MTIDX* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscIdx(hdl, &table, &index, &d, &fb, 0);
  std::free(d);
  return rc;
}
// The row length the instance describes the table with, 0 on failure.
uint16_t DescribedRowLength(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_MTBL* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const uint16_t length = AdmDscTbl(hdl, &table, &d, &fb, 0) == 0 ? d->extRowLen : 0;
  std::free(d);
  return length;
}

// A session of `hdl` on the store's container ties the table and unties
// it again: the tie's answer.
int32_t TieAndUntie(MDS_CTL_HDL* hdl) {
  const std::string options = std::string("wqlmds:") + DocStore::ContainerName() + ";";
  MDS_SES_HDL* ses = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  if (Mds_SesOpen(hdl, static_cast<uint16_t>(options.size()), options.data(), &ses, &fb, 0) != 0) {
    return -1;
  }
  const MDS_EXT_TBLREF table = DocStore::TableReference();
  SES_STBL_DSC* dsc = nullptr;
  const int32_t rc = Mds_SesTblTie(ses->session, &table, 1, &dsc, &fb, 0);
  if (dsc != nullptr) Mds_SesTblUntie(ses->session, dsc, &fb, 0);
  Mds_SesClose(ses, &fb, 0);
  return rc;
}

// One row in a unit of work of its own: the write's answer (the unit is
// committed after a success, aborted after a failure).
int32_t InUnit(DocStore& store, const std::function<int32_t()>& write) {
  if (store.Begin() >= 2) return -1;
  const int32_t rc = write();
  if (rc == 0) return store.Commit() == 0 ? 0 : -2;
  store.Abort();
  return rc;
}

class SharedDirectory : public ::testing::Test {
 protected:
  // The store without its index over NAME, which the unique index of these
  // tests takes the place of.
  void SetUp() override {
    ASSERT_EQ(DocStore::Create(location_.path(), kShared), "");
    {
      Instance bare(location_.path());
      ASSERT_TRUE(bare.ok());
      MDS_EXT_TBLREF table = DocStore::TableReference();
      MDS_EXT_IDXREF index{};
      index.nameLen = 7;
      std::memcpy(index.name, "IX_NAME", 7);
      MDS_FEEDBACK fb = NewFeedback();
      ASSERT_EQ(AdmDrpIdx(bare.hdl(), &table, &index, &fb, 0), 0) << fb.MdsTxt;
    }
    ASSERT_EQ(store_.Open(location_.path(), kShared), "");
  }
  void FillRows(int count) {
    ASSERT_EQ(store_.Begin(), 0);
    for (int i = 1; i <= count; ++i) {
      ASSERT_EQ(store_.Insert({.id = i, .name = "n" + std::to_string(i)}), 0)
          << store_.feedback().MdsTxt;
    }
    ASSERT_EQ(store_.Commit(), 0);
  }
  void ExpectStoreChecksOut() {
    ASSERT_EQ(store_.Close(), "");
    const mds::testing::StoreCheck check = mds::testing::CheckStore(location_.path(), kShared);
    EXPECT_TRUE(check.ok()) << check.Summary();
  }
  const std::string& location() const { return location_.path(); }

  ScratchLocation location_;
  DocStore store_;
};

// A process that tied the table before another process added a unique
// index ties it again with the index: duplicates answer 452, and every
// write keeps the index whole.
TEST_F(SharedDirectory, AWriterOfAnOlderDirectoryKeepsANewUniqueIndexWhole) {
  FillRows(100);
  ASSERT_EQ(store_.ReleaseStatement(), "");
  const int created = RunInChild([&] {
    Instance other(location());
    if (!other.ok()) return 100;
    MDS_EXT_TBLREF table = DocStore::TableReference();
    MDS_INP_TIDX index = UniqueNameIndex();
    MDS_FEEDBACK fb = NewFeedback();
    return static_cast<int>(AdmCreIdx(other.hdl(), &table, &index, &fb, 0));
  });
  ASSERT_EQ(created, 0);
  ASSERT_EQ(store_.AcquireStatement(), "");
  EXPECT_EQ(InUnit(store_, [&] { return store_.Insert({.id = 1000, .name = "n5"}); }),
            MDS_RET_IMGIDXKEYDUP);
  EXPECT_EQ(InUnit(store_, [&] { return store_.Update({.id = 7, .name = "n8"}); }),
            MDS_RET_IMGIDXKEYDUP);
  EXPECT_EQ(InUnit(store_, [&] { return store_.Delete(9); }), 0);
  EXPECT_EQ(InUnit(store_, [&] { return store_.Insert({.id = 1001, .name = "n9"}); }), 0);
  EXPECT_EQ(InUnit(store_, [&] { return store_.Update({.id = 11, .name = "fresh"}); }), 0);
  ExpectStoreChecksOut();
}

// A table dropped and made again (with a longer name column) by another
// process is described and tied as it is now, by an instance that had it
// cached.
TEST_F(SharedDirectory, ATableMadeAgainElsewhereIsUsedAsItIsNow) {
  FillRows(3);
  ASSERT_EQ(store_.Close(), "");
  Instance mine(location());
  ASSERT_TRUE(mine.ok());
  const uint16_t before = DescribedRowLength(mine.hdl());
  ASSERT_NE(before, 0);
  ASSERT_EQ(TieAndUntie(mine.hdl()), 0);
  const int remade = RunInChild([&] {
    Instance other(location());
    if (!other.ok()) return 100;
    MDS_EXT_TBLREF table = DocStore::TableReference();
    MDS_FEEDBACK fb = NewFeedback();
    if (AdmDrpTbl(other.hdl(), &table, &fb, 0) != 0) return 101;
    mds::testing::TableSketch wider = mds::testing::Table(
        "S", "DOCS", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 60}, {"DOC", "BLOB", 0, 0x1}});
    wider.key = mds::testing::KeySketch{"PK_DOCS", {1}};
    auto input = mds::testing::MakeCreateInput(wider);
    if (AdmCreTbl(other.hdl(), input.get(), &fb, 0) != 0) return 102;
    MDS_INP_CTS cts{};
    cts.container = ContainerRef(DocStore::ContainerName());
    cts.table = table;
    cts.dsVersion = 1;
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    return AdmAddCTS(other.hdl(), &cts, &fb, 0) == 0 ? 0 : 103;
  });
  ASSERT_EQ(remade, 0);
  EXPECT_GT(DescribedRowLength(mine.hdl()), before);
  EXPECT_EQ(TieAndUntie(mine.hdl()), 0);
}

// A container dropped by another process is gone here too: a describe
// answers 214, and it can be made and dropped again.
TEST_F(SharedDirectory, AContainerDroppedElsewhereIsGoneHereToo) {
  Instance mine(location());
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(CreateContainer(mine.hdl(), "C2", location()), 0);
  ASSERT_EQ(DescribeContainer(mine.hdl(), "C2"), 0);
  ASSERT_EQ(RunInChild([&] {
              Instance other(location());
              return other.ok() ? static_cast<int>(DropContainer(other.hdl(), "C2")) : 100;
            }),
            0);
  EXPECT_EQ(DescribeContainer(mine.hdl(), "C2"), MDS_RET_ADMCTNINFND);
  EXPECT_EQ(DropContainer(mine.hdl(), "C2"), MDS_RET_ADMCTNINFND);
  EXPECT_EQ(CreateContainer(mine.hdl(), "C2", location()), 0);
  EXPECT_EQ(DropContainer(mine.hdl(), "C2"), 0);
}

// Two processes create and drop one container as fast as they can: every
// successful drop took away a successful create.
TEST_F(SharedDirectory, CreatesAndDropsRacingInTwoProcessesCountAlike) {
  constexpr int kRounds = 60;
  const auto counts = [&](int i) { return location() + "race" + std::to_string(i); };
  const std::vector<int> statuses = mds::testing::RunChildren(
      2,
      [&](int i) {
        Instance other(location());
        if (!other.ok()) return 100;
        int creates = 0;
        int drops = 0;
        for (int round = 0; round < kRounds; ++round) {
          if (CreateContainer(other.hdl(), "RACE", location()) == 0) ++creates;
          if (DropContainer(other.hdl(), "RACE") == 0) ++drops;
        }
        std::ofstream(counts(i)) << creates << " " << drops << "\n";
        return 0;
      },
      std::chrono::minutes(3));
  ASSERT_EQ(statuses, std::vector<int>({0, 0}));
  int creates = 0;
  int drops = 0;
  for (int i = 0; i < 2; ++i) {
    int c = 0;
    int d = 0;
    std::ifstream(counts(i)) >> c >> d;
    creates += c;
    drops += d;
  }
  const bool left = DescribeContainer(store_.instance(), "RACE") == 0;
  EXPECT_GT(creates, 0);
  EXPECT_EQ(creates, drops + (left ? 1 : 0)) << creates << " creates, " << drops << " drops";
}

// The requests that change a table take its lock in write mode: a tie of
// another process (intent to read) refuses them with their conflict codes.
TEST_F(SharedDirectory, ATieElsewhereRefusesTheRequestsThatChangeTheTable) {
  ASSERT_EQ(store_.Close(), "");
  // The child's store, held until it is released.
  static DocStore* holder = nullptr;
  mds::testing::ChildHold tied(
      [&] {
        holder = new DocStore;
        return holder->Open(location(), kShared).empty() ? 0 : 1;
      },
      [] {
        const bool closed = holder->Close().empty();
        delete holder;
        return closed ? 0 : 1;
      });
  ASSERT_EQ(tied.started(), 0);
  Instance mine(location());
  ASSERT_TRUE(mine.ok());
  MDS_EXT_TBLREF table = DocStore::TableReference();
  struct Case {
    const char* name;
    std::function<int32_t(MDS_FEEDBACK*)> run;
    int32_t rc;
  };
  const Case cases[] = {
      {"AdmCreIdx",
       [&](MDS_FEEDBACK* fb) {
         MDS_INP_TIDX index = UniqueNameIndex();
         return AdmCreIdx(mine.hdl(), &table, &index, fb, 0);
       },
       MDS_RET_ADMIDXINCRE},
      {"AdmCrePkd",
       [&](MDS_FEEDBACK* fb) {
         MDS_INP_TKEY key{};
         key.FMTID = MDS_INP_TKEY_FMTID;
         key.cntKey = 1;
         key.keySeq[0] = 1;
         key.nameLen = 2;
         std::memcpy(key.name, "PK", 2);
         return AdmCrePkd(mine.hdl(), &table, &key, fb, 0);
       },
       MDS_RET_ADMPKDINCRE},
      {"AdmDrpTbl", [&](MDS_FEEDBACK* fb) { return AdmDrpTbl(mine.hdl(), &table, fb, 0); },
       MDS_RET_ADMTBLINCRE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(c.run(&fb), c.rc) << fb.MdsTxt;
  }
  EXPECT_EQ(tied.Release(), 0);
  EXPECT_EQ(DescribeUniqueIndex(mine.hdl()), MDS_RET_ADMIDXINFND);
}

// While a fill runs, its table lock keeps every session of every other
// process out: a statement acquired there is refused.
TEST_F(SharedDirectory, NoOtherProcessTiesTheTableWhileAFillRuns) {
  FillRows(20);
  ASSERT_EQ(store_.Close(), "");
  Instance mine(location());
  ASSERT_TRUE(mine.ok());
  struct Seen {
    std::string location;
    int child = -1;
  } seen{location()};
  SetPopulationRowHook(
      [](void* arg, uint64_t rows) {
        if (rows != 1) return;
        auto* s = static_cast<Seen*>(arg);
        s->child = RunInChild([&] {
          DocStore other;
          const std::string error = other.Open(s->location, kShared);
          return error.find("statement acquire: rc 302") != std::string::npos ? 0 : 1;
        });
      },
      &seen);
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_INP_TIDX index = UniqueNameIndex();
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmCreIdx(mine.hdl(), &table, &index, &fb, 0);
  SetPopulationRowHook(nullptr, nullptr);
  ASSERT_EQ(rc, 0) << fb.MdsTxt;
  EXPECT_EQ(seen.child, 0);
  ExpectStoreChecksOut();
}

// A unique index made while another process writes the table: the create
// either finds the table free and makes the index whole, or is refused
// (the writer's tie) and leaves no index; the answer says which, and the
// store checks out either way.
TEST_F(SharedDirectory, AFillBesideAWriterLeavesTheIndexWholeOrAbsent) {
  FillRows(200);
  ASSERT_EQ(store_.Close(), "");
  Instance mine(location());
  ASSERT_TRUE(mine.ok());
  mds::testing::ChildHold writer(
      [] { return 0; },
      [&] {
        DocStore other;
        if (!other.Open(location(), kShared).empty()) return 1;
        for (int i = 0; i < 300; ++i) {
          const int32_t id = 10000 + i;
          if (InUnit(other, [&] { return other.Insert({.id = id, .name = "w" + std::to_string(id)}); }) !=
              0) {
            return 2;
          }
          if (!other.ReleaseStatement().empty() || !other.AcquireStatement().empty()) return 3;
        }
        return other.Close().empty() ? 0 : 4;
      });
  ASSERT_EQ(writer.started(), 0);
  // The writer runs once released; the creates race it. (A jthread: a
  // failed assertion below still joins it.)
  std::jthread release([&] { writer.Release(); });
  int whole = 0;
  int refused = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    MDS_EXT_TBLREF table = DocStore::TableReference();
    MDS_INP_TIDX index = UniqueNameIndex();
    MDS_FEEDBACK fb = NewFeedback();
    const int32_t rc = AdmCreIdx(mine.hdl(), &table, &index, &fb, 0);
    ASSERT_TRUE(rc == 0 || rc == MDS_RET_ADMIDXINCRE) << fb.MdsTxt;
    // The describe's lock may meet the writer's tie too; a refusal there
    // says nothing about the index.
    int32_t described = MDS_RET_ADMIDXINCRE;
    for (int tries = 0; tries < 1000 && described == MDS_RET_ADMIDXINCRE; ++tries) {
      described = DescribeUniqueIndex(mine.hdl());
    }
    ASSERT_EQ(described, rc == 0 ? 0 : MDS_RET_ADMIDXINFND) << "attempt " << attempt << " whole " << whole << " refused " << refused;
    if (rc != 0) {
      ++refused;
      continue;
    }
    ++whole;
    MDS_EXT_IDXREF ref = UniqueNameRef();
    fb = NewFeedback();
    // The writer's tie may stand in the way of the drop too.
    for (int tries = 0; tries < 1000 && AdmDrpIdx(mine.hdl(), &table, &ref, &fb, 0) != 0;
         ++tries) {
      ASSERT_EQ(fb.RCode, MDS_RET_ADMIDXINCRE) << fb.MdsTxt;
      fb = NewFeedback();
    }
  }
  release.join();
  EXPECT_GT(whole + refused, 0);
  ExpectStoreChecksOut();
}

}  // namespace
}  // namespace mds::data

/*
 * Exercises the container requests AdmCreCtn, AdmDrpCtn and AdmDscCtn on a directory opened by the
 * table-set fixture. Each test checks return codes, exact failure lines, the stored container
 * records and the in-memory container cache. Helpers build the fixed-size reference and input
 * blocks, reset the feedback before every request and wrap descriptions for release with free().
 * Later tests take a container's lock from outside, inject deadlocks and faults at every step, and
 * reopen the store with a thousand containers. These show that a failed request leaves records,
 * cache, slots and files untouched and takes back the numbers it drew.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_testing.h"
#include "mds/directory/dir_files.h"
#include "mds/directory/directory.h"
#include "mds/directory/table_set_testing.h"
#include "mds/instance/admission.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "spi/feedback_testing.h"
#include "spi/process_clock.h"
#include "spi/sha256.h"

namespace mds::admin {
namespace {

using mds::directory::kFileContainers;
using mds::directory::kFileDefinitions;
using mds::directory::testing::kAllParts;
using mds::directory::testing::MakeDefinition;
using mds::directory::testing::OwnedDefinition;
using mds::testing::Bytes;
using mds::testing::FaultGuard;
using mds::testing::NewFeedback;
using mds::testing::ScratchOptions;
using spi::testing::FailureLine;
using storage::Fault;

// nameLength keeps the full length even when the copy is cut to the array, so an over-long name
// reaches the store with its true length and is refused there.
MDS_EXT_CTNREF Ref(std::string_view name) {
  MDS_EXT_CTNREF ref{};
  ref.nameLength = static_cast<uint16_t>(name.size());
  if (!name.empty()) std::memcpy(ref.name, name.data(), std::min(name.size(), sizeof ref.name));
  return ref;
}

// Same rule for the location. The helper adds no trailing '/'; the store appends it.
MDS_INP_CTN Input(std::string_view name, std::string_view location = {}) {
  MDS_INP_CTN in{};
  in.name = Ref(name);
  in.locationLength = static_cast<uint16_t>(location.size());
  if (!location.empty()) {
    std::memcpy(in.location, location.data(), std::min(location.size(), sizeof in.location));
  }
  return in;
}

std::string NameOf(int i) { return "Container-" + std::to_string(i); }

struct FreeDescription {
  void operator()(MDS_MCTN* d) const { std::free(d); }
};
using Description = std::unique_ptr<MDS_MCTN, FreeDescription>;

class ContainerAdmin : public mds::directory::testing::TableSetTest {
 protected:
  // Relative locations are resolved through the process clock's
  // current-directory service, which binding the services vector starts.
  static void SetUpTestSuite() {
    EOS_DSC* eos = nullptr;
    ASSERT_EQ(Eos_Create(&eos, nullptr), MDS_RET_OK);
  }

  // The handle every request takes, inside the fixture's instance block.
  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }

  // Every request starts from fresh feedback, so fb_ reflects only the last call.
  int32_t Create(MDS_INP_CTN& in, uint32_t flags = 0) {
    fb_ = NewFeedback();
    return AdmCreCtn(hdl(), &in, &fb_, flags);
  }
  int32_t Create(std::string_view name, std::string_view location = "/data/ctn") {
    MDS_INP_CTN in = Input(name, location);
    return Create(in);
  }
  int32_t Drop(std::string_view name) {
    MDS_EXT_CTNREF ref = Ref(name);
    fb_ = NewFeedback();
    return AdmDrpCtn(hdl(), &ref, &fb_, 0);
  }
  int32_t Describe(std::string_view name, Description* out) {
    MDS_EXT_CTNREF ref = Ref(name);
    MDS_MCTN* block = reinterpret_cast<MDS_MCTN*>(0x1);  // a stale value the call clears
    fb_ = NewFeedback();
    const int32_t rc = AdmDscCtn(hdl(), &ref, &block, &fb_, 0);
    // A code of 2 or more is a failure and must leave the address null. Lower codes, warnings
    // included, hand out a block that the Description then owns.
    if (rc >= 2) {
      EXPECT_EQ(block, nullptr);
    }
    out->reset(block);
    return rc;
  }
  // Gives 0 when no description came back; no container created here is numbered 0, since the
  // first gets 1.
  uint16_t NumberOf(std::string_view name) {
    Description d;
    EXPECT_LT(Describe(name, &d), 2) << fb_.MdsTxt;
    return d ? d->number : 0;
  }

  // Walks the directory's linked container cache comparing names; null means the container is not
  // loaded.
  DIR_CTNDEF* Cached(std::string_view name) {
    for (DIR_CTNDEF* c = dir()->ctnCache.head; c != nullptr; c = c->next) {
      if (c->Name() == name) return c;
    }
    return nullptr;
  }
  // True when the containers file holds a record keyed by the name's bytes.
  bool Recorded(std::string_view name) {
    return !Stored(kFileContainers, Bytes(name)).empty();
  }
  // A fresh store of its own with these options, its directory open.
  void Restart(const ScratchOptions& options) {
    // The directory is closed before its instance is destroyed, and the new instance starts before
    // the directory reopens.
    CloseDirectory();
    inst_.reset();
    StartInstance(options);
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
};

TEST_F(ContainerAdmin, CreateDescribeAndDrop) {
  const int64_t before = std::time(nullptr);
  MDS_INP_CTN in = Input("Sales", "/data/sales");
  in.options = 0x42;
  // The first container of a fresh store is numbered 1, and success leaves the feedback text
  // empty.
  ASSERT_EQ(Create(in), 0) << fb_.MdsTxt;
  EXPECT_EQ(in.number, 1);
  EXPECT_EQ(fb_.MdsTxt[0], '\0');
  EXPECT_TRUE(Recorded("Sales"));
  DIR_CTNDEF* cached = Cached("Sales");
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->number[0], 0);
  EXPECT_EQ(cached->number[1], 1);  // most significant byte first
  // The cached digest is SHA-256 over the name's bytes, 5 of them here.
  uint8_t digest[32];
  Spi_Sha256Calc(5, digest, "Sales");
  EXPECT_EQ(std::memcmp(cached->digest, digest, 32), 0);

  Description d;
  ASSERT_EQ(Describe("Sales", &d), 0) << fb_.MdsTxt;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->FMTID, MDS_MCTN_FMTID);
  EXPECT_EQ(d->owner, ctl());
  EXPECT_EQ(d->number, 1);
  EXPECT_EQ(d->tableSetCount, 0);
  EXPECT_EQ(d->options, 0x42u);
  EXPECT_GE(d->createTime, before);
  EXPECT_LE(d->createTime, std::time(nullptr));
  EXPECT_EQ(std::string_view(d->name, d->nameLength), "Sales");
  // The kept location has '/' appended: the 11 bytes given become 12.
  EXPECT_EQ(std::string_view(d->location, d->locationLength), "/data/sales/");
  EXPECT_EQ(d->name[d->nameLength], '\0');
  EXPECT_EQ(d->location[d->locationLength], '\0');
  // The texts are copies inside the block, not the cache's.
  const auto* block = reinterpret_cast<const char*>(d.get());
  // The name follows the fixed part directly, and the location follows the name's NUL.
  EXPECT_EQ(d->name, block + sizeof(MDS_MCTN));
  EXPECT_EQ(d->location, d->name + d->nameLength + 1);

  ASSERT_EQ(Drop("Sales"), 0) << fb_.MdsTxt;
  EXPECT_FALSE(Recorded("Sales"));
  EXPECT_EQ(Cached("Sales"), nullptr);
  // Dropping the only container empties the cache.
  EXPECT_EQ(dir()->ctnCache.count, 0u);
  Description gone;
  EXPECT_EQ(Describe("Sales", &gone), MDS_RET_ADMCTNINFND);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMCTNINFND));
  // The description outlives the container.
  EXPECT_EQ(std::string_view(d->name), "Sales");
}

TEST_F(ContainerAdmin, EveryRequestAnswersItsCodes) {
  // Only Taken exists during the cases; the refused requests must add nothing to the cache, as
  // checked after the loop.
  ASSERT_EQ(Create("Taken"), 0);
  // 385 bytes, one past the name limit; longest is exactly 384 and must succeed.
  const std::string tooLong(MDS_CTN_NAME_MAX + 1, 'n');
  const std::string longest(MDS_CTN_NAME_MAX, 'n');
  const std::string farAway(250, 'd');  // relative: too long once the current directory leads
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t rc;
    const char* item;
  } cases[] = {
      {"create an existing name", [&] { return Create("Taken"); }, MDS_RET_ADMCTNEXIST, ""},
      {"drop an unknown name", [&] { return Drop("Nowhere"); }, MDS_RET_ADMCTNINFND, ""},
      {"describe an unknown name",
       [&] {
         Description d;
         return Describe("Nowhere", &d);
       },
       MDS_RET_ADMCTNINFND, ""},
      {"empty name", [&] { return Create(""); }, MDS_RET_ADMCTNILL, ""},
      {"empty name over a NUL", [&] { return Drop(std::string_view("", 0)); }, MDS_RET_ADMCTNILL,
       ""},
      {"name of 385 bytes", [&] { return Drop(tooLong); }, MDS_RET_ADMCTNILL, ""},
      {"name beginning with NUL", [&] { return Create(std::string_view("\0ab", 3)); },
       MDS_RET_ADMCTNINAME, ""},
      {"location of one byte", [&] { return Create("L1", "/"); }, MDS_RET_ADMLOCILL,
       "CTN DIRLOC"},
      {"location of 257 bytes", [&] { return Create("L2", std::string(257, 'x')); },
       MDS_RET_ADMLOCILL, "CTN DIRLOC"},
      {"absolute location of 257 bytes, which would fit once kept",
       [&] { return Create("L6", "/" + std::string(255, 'x') + "/"); }, MDS_RET_ADMLOCILL,
       "CTN DIRLOC"},
      {"location beginning with NUL", [&] { return Create("L3", std::string_view("\0/a", 3)); },
       MDS_RET_ADMLOCITXT, "CTN DIRLOC"},
      {"location holding a NUL", [&] { return Create("L4", std::string_view("/a\0b", 4)); },
       MDS_RET_ADMLOCITXT, "CTN DIRLOC"},
      {"relative location too long once resolved", [&] { return Create("L5", farAway); },
       MDS_RET_ADMLOCILL, "CTN DIRLOC"},
      {"no input",
       [&] {
         fb_ = NewFeedback();
         return AdmCreCtn(hdl(), nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_INP_CTN"},
      {"drop without a reference",
       [&] {
         fb_ = NewFeedback();
         return AdmDrpCtn(hdl(), nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_EXT_CTNREF"},
      {"describe without a reference",
       [&] {
         MDS_MCTN* d = nullptr;
         fb_ = NewFeedback();
         return AdmDscCtn(hdl(), nullptr, &d, &fb_, 0);
       },
       MDS_RET_IVL_REF, "MDS_EXT_CTNREF"},
      {"describe without an address",
       [&] {
         MDS_EXT_CTNREF ref = Ref("Taken");
         fb_ = NewFeedback();
         return AdmDscCtn(hdl(), &ref, nullptr, &fb_, 0);
       },
       MDS_RET_IVL_REF, "ppMCtn"},
  };
  // Each call also leaves its exact failure line; the item names the refused block, argument or
  // location, and is empty for name errors.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.rc) << c.name;
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.item)) << c.name;
  }
  EXPECT_EQ(dir()->ctnCache.count, 1u);
  // The longest name gets number 2, so none of the refused creates used up a number.
  ASSERT_EQ(Create(longest), 0) << fb_.MdsTxt;
  EXPECT_EQ(NumberOf(longest), 2);
}

TEST_F(ContainerAdmin, TheLocationIsKeptEndingInASlashAndResolvedWhenRelative) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The current directory with exactly one trailing '/', the prefix a relative location receives.
  const std::string here = std::string(cwd) + (std::string_view(cwd).ends_with('/') ? "" : "/");
  struct Case {
    std::string given;
    std::string kept;
  } cases[] = {
      {"/data/a", "/data/a/"},  // seven bytes become eight
      {"/data/b/", "/data/b/"},
      {"rel/dir", here + "rel/dir/"},
      {"", mds::directory::DirectoryPath(ctl())},
      {"/" + std::string(255, 'p'), "/" + std::string(255, 'p') + "/"},
  };
  // Each case gets a new container name, so every create can succeed.
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = NameOf(++i);
    MDS_INP_CTN in = Input(name, c.given);
    ASSERT_EQ(Create(in), 0) << c.given << ": " << fb_.MdsTxt;
    // The input's written-back location is compared only when one was given; the description is
    // compared in every case.
    if (!c.given.empty()) {
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(in.location), in.locationLength),
                c.kept);
      EXPECT_EQ(in.location[in.locationLength], '\0');
    }
    Description d;
    ASSERT_EQ(Describe(name, &d), 0);
    EXPECT_EQ(std::string_view(d->location, d->locationLength), c.kept) << c.given;
  }
  // The helper passes the seven bytes unchanged; the eighth, the '/', comes from the store.
  EXPECT_EQ(Input("x", "/data/a").locationLength, 7);
}

TEST_F(ContainerAdmin, WithoutTransactionsAnEmptyContainerIsDescribedWithTheLoadsWarning) {
  // Each pass restarts on a fresh store, once with transactions and once without.
  for (const bool transactional : {true, false}) {
    SCOPED_TRACE(transactional ? "transactional" : "without transactions");
    Restart({.transactional = transactional});
    ASSERT_EQ(Create("Empty"), 0);
    Description d;
    // Without transactions, describing the empty container answers the warning with the not-found
    // warning code, yet a block is still handed out.
    EXPECT_EQ(Describe("Empty", &d), transactional ? 0 : MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, transactional ? 0 : MDS_RET_WARN_NOTFND);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->number, 1);
  }
}

// Another request (here: another locker of the environment) holds the
// container's lock: the request ends at once with 212, whatever it is.
TEST_F(ContainerAdmin, ALockHeldElsewhereAnswers212) {
  ASSERT_EQ(Create("Held"), 0);
  uint32_t locker = 0;
  // A separate locker takes, without waiting, the write lock named by the SHA-256 digest of the
  // name's 4 bytes, 32 bytes long.
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb_), 0);
  SPC_LOCKNAME name{32, {}};
  Spi_Sha256Calc(4, name.bytes, "Held");
  SPC_LOCKREQ lock{};
  lock.name = &name;
  lock.locker = locker;
  lock.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockGet(ctl(), &lock, &fb_, SSM_LOCK_NOWAIT), 0);

  Description d;
  // The refusal reaches the caller as a failure with no warning, and the internal code records
  // that the lock was not granted.
  EXPECT_EQ(Describe("Held", &d), MDS_RET_ADMCTNINCRE);
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(storage::OutcomeOfRecordedCode(fb_.ICode), storage::Outcome::kNotGranted);
  EXPECT_EQ(Drop("Held"), MDS_RET_ADMCTNINCRE);
  EXPECT_EQ(Create("Held"), MDS_RET_ADMCTNINCRE);
  // A different name has a different lock, so its create is unaffected.
  EXPECT_EQ(Create("Other"), 0);

  // Releasing the lock and its locker lets the drop through, leaving only Other cached.
  ASSERT_EQ(Ssm_LockPut(ctl(), &lock, &fb_, 0), 0);
  ASSERT_EQ(Ssm_LockerIdFree(ctl(), locker, &fb_), 0);
  EXPECT_EQ(Drop("Held"), 0) << fb_.MdsTxt;
  EXPECT_EQ(dir()->ctnCache.count, 1u);
}

// A deadlock on the record's put aborts the attempt, which takes the
// number's draw back; the retry draws again, so no number is handed out
// twice.
TEST_F(ContainerAdmin, ADeadlockedWriteIsRetriedAndTheNumberDrawnAgain) {
  MDS_INP_CTN first = Input("First");
  {
    // Record operations of an attempt: the existence test, then the put.
    FaultGuard conflict(Fault::kRecordDeadlock, 2, FaultGuard::Times{1});
    ASSERT_EQ(Create(first), 0) << fb_.MdsTxt;
    EXPECT_EQ(conflict.fired(), 1u);
  }
  // The retried attempt succeeded, so no internal code remains.
  EXPECT_EQ(fb_.ICode, 0);
  MDS_INP_CTN second = Input("Second");
  ASSERT_EQ(Create(second), 0);
  // The numbers stay 1 and 2 because the aborted attempt's draw was taken back.
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(NumberOf("First"), 1);
  EXPECT_EQ(dir()->ctnCache.count, 2u);
}

TEST_F(ContainerAdmin, ConflictsThatOutlastTheRetryAnswer212NotAWarning) {
  {
    // Sticky, so the deadlock keeps firing and every retry meets it.
    FaultGuard conflict(Fault::kRecordDeadlock, 2, /*sticky=*/true);
    EXPECT_EQ(Create("Never"), MDS_RET_ADMCTNINCRE);
  }
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMCTNINCRE));
  EXPECT_FALSE(Recorded("Never"));
  EXPECT_EQ(Cached("Never"), nullptr);
  // Number 1 again: the failed create's draws were all taken back.
  ASSERT_EQ(Create("Never"), 0);
  EXPECT_EQ(NumberOf("Never"), 1);
}

TEST_F(ContainerAdmin, TheNumbersEndAt8192) {
  // Draw the sequence up to its last number without containers.
  SPC_SEQ* seq = nullptr;
  // Finds the container sequence among the directory's sequences by its type.
  for (std::size_t i = 0; i < mds::directory::kDirSequenceCount; ++i) {
    if (mds::directory::kDirSequences[i].type == SPC_SEQ_CONTAINERS) seq = &dir()->sequences[i];
  }
  ASSERT_NE(seq, nullptr);
  // Draws 1 to 8191 directly, so the next create draws the last number.
  for (uint32_t n = 1; n < 8192; ++n) {
    uint32_t value = 0;
    ASSERT_EQ(Ssm_SeqGet(ctl(), seq, nullptr, &value, &fb_), 0);
  }
  MDS_INP_CTN last = Input("Last");
  ASSERT_EQ(Create(last), 0) << fb_.MdsTxt;
  EXPECT_EQ(last.number, 8192);
  EXPECT_EQ(NumberOf("Last"), 8192);
  // Past 8192 the draw fails with the sequence-full code, which is also kept as the return code.
  // Nothing is recorded, and only Last is cached.
  EXPECT_EQ(Create("Beyond"), MDS_RET_SPCSEQFULL);
  EXPECT_EQ(fb_.RCode, MDS_RET_SPCSEQFULL);
  EXPECT_FALSE(Recorded("Beyond"));
  EXPECT_EQ(dir()->ctnCache.count, 1u);
}

// A container with table sets: two of its own (one with every part kind)
// whose definitions hold their slots, and the same table in another
// container, whose slot stays.
class ContainerWithTableSets : public ContainerAdmin {
 protected:
  // files_ is cleared because the drop tests call SetUp again to rebuild the fixture, which would
  // otherwise list the files twice.
  void SetUp() override {
    ContainerAdmin::SetUp();
    files_.clear();
    // Full and Neighbour are created first, so they are containers 1 and 2, the numbers the table
    // sets below are made under.
    ASSERT_EQ(Create("Full"), 0);
    ASSERT_EQ(Create("Neighbour"), 0);
    master_ = CacheMaster({5, 6});
    // Table 5's definition holds two slots and table 6's one. Container 1 gets table sets of both
    // tables, table 5's with every part kind, and container 2 one of table 5.
    Define(5, {Slot(1), Slot(2)});
    Define(6, {Slot(1)});
    TableSetTest::Create(1, 5, kAllParts);
    TableSetTest::Create(1, 6, {});
    TableSetTest::Create(2, 5, {});
    // Remembers the 'r' file of each of container 1's two table sets, for the checks that a drop
    // removes or keeps them.
    for (uint16_t table : {5, 6}) {
      files_.push_back(mds::directory::testing::FileName(
          mds::directory::MakeTableSetKey(1, mds::directory::testing::kDs,
                                          mds::directory::testing::kDsVersion, table,
                                          mds::directory::kTableSetRow),
          'r'));
    }
  }

  // Writes a new definition of table whose slot array starts with the given 4-byte slots and whose
  // table-set count is their number.
  void Define(uint16_t table, std::vector<std::array<uint8_t, 4>> slots) {
    OwnedDefinition def = MakeDefinition(mds::directory::testing::ShapeOf(table));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      std::memcpy(def->fields.tableSets[i], slots[i].data(), 4);
    }
    def->fields.tableSetCount = static_cast<uint16_t>(slots.size());
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(Dir_TblWrite(ctl(), nullptr, def.get(), {}, &fb, DIR_FLAG_CREATE), 0);
  }

  // The stored definition of `table`: its table-set count and slots.
  std::vector<uint8_t> StoredSlots(uint16_t table) {
    DIR_TBLDEF* def = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    const auto key = mds::directory::MakeDefinitionKey(table);
    if (Dir_TblRead(ctl(), nullptr, key, nullptr, &def, &fb, DIR_FLAG_ALLOCATE) != 0) return {};
    // The two count bytes and then the whole slot array, the same bytes ExpectCachedSlotsAsStored
    // takes from a cached definition; empty when the read fails.
    std::vector<uint8_t> slots(2 + sizeof def->fields.tableSets);
    std::memcpy(slots.data(), &def->fields.tableSetCount, 2);
    std::memcpy(slots.data() + 2, def->fields.tableSets, sizeof def->fields.tableSets);
    mds::directory::FreeDefinition(def);
    return slots;
  }
  // Every definition loaded under the master holds the slots and count
  // its record holds.
  void ExpectCachedSlotsAsStored() {
    for (DIR_TBLDEF* d = master_->definitions.head; d != nullptr; d = d->next) {
      const uint16_t table = mds::directory::TableNumberOf(d->key);
      const auto* from = reinterpret_cast<const uint8_t*>(&d->fields.tableSetCount);
      EXPECT_EQ(std::vector<uint8_t>(from, from + 2 + sizeof d->fields.tableSets),
                StoredSlots(table))
          << table;
    }
  }
  // True while container's table-set record for table is stored.
  bool TableSetStored(uint16_t container, uint16_t table) {
    return !StoredSet(mds::directory::MakeTableSetKey(container, mds::directory::testing::kDs,
                                                       mds::directory::testing::kDsVersion, table,
                                                       mds::directory::kTableSetRow))
                .empty();
  }

  DIR_TBLMST* master_ = nullptr;
  std::vector<std::string> files_;
};

TEST_F(ContainerWithTableSets, DescribeCountsTheTableSets) {
  Description d;
  ASSERT_EQ(Describe("Full", &d), 0) << fb_.MdsTxt;
  // Full has table sets of tables 5 and 6, and its options carry the has-table-sets bit.
  EXPECT_EQ(d->tableSetCount, 2);
  EXPECT_NE(d->options & mds::directory::kContainerHasTableSets, 0u);
}

TEST_F(ContainerWithTableSets, DropTakesTheTableSetsTheirFilesAndTheirSlots) {
  // Taken before the drop, to show that table 5's other slot is left as it was.
  const std::vector<uint8_t> neighbourSlots = StoredSlots(5);
  ASSERT_EQ(Drop("Full"), 0) << fb_.MdsTxt;
  EXPECT_FALSE(Recorded("Full"));
  EXPECT_EQ(Cached("Full"), nullptr);
  EXPECT_FALSE(TableSetStored(1, 5));
  EXPECT_FALSE(TableSetStored(1, 6));
  EXPECT_TRUE(TableSetStored(2, 5));
  for (const std::string& f : files_) EXPECT_FALSE(FileExists(f)) << f;
  // Table 5's set was made with every part kind, so its 'k' file must go too.
  EXPECT_FALSE(FileExists(mds::directory::testing::FileName(
      mds::directory::MakeTableSetKey(1, mds::directory::testing::kDs,
                                      mds::directory::testing::kDsVersion, 5,
                                      mds::directory::kTableSetRow),
      'k')));

  // Table 5 keeps the neighbour's slot, table 6 has none left; in memory
  // as in the file.
  const std::vector<uint8_t> five = StoredSlots(5);
  ASSERT_FALSE(five.empty());
  // Table 5's count now reads 1 in its first byte. Its first slot is zeroed in place, and the
  // second keeps its bytes rather than moving up.
  EXPECT_EQ(five[0], 1);
  EXPECT_EQ(std::vector<uint8_t>(five.begin() + 2, five.begin() + 6),
            std::vector<uint8_t>({0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(five.begin() + 6, five.begin() + 10),
            std::vector<uint8_t>(neighbourSlots.begin() + 6, neighbourSlots.begin() + 10));
  const std::vector<uint8_t> six = StoredSlots(6);
  // Table 6 loses its only slot, so its count and array are all zero; both definitions stay
  // loaded.
  EXPECT_EQ(six, std::vector<uint8_t>(six.size(), 0));
  EXPECT_EQ(master_->definitions.count, 2u);
  ExpectCachedSlotsAsStored();

  Description d;
  EXPECT_EQ(Describe("Full", &d), MDS_RET_ADMCTNINFND);
  ASSERT_EQ(Describe("Neighbour", &d), 0);
  EXPECT_EQ(d->tableSetCount, 1);
}

// A failure injected at every step of a request leaves the caches and the
// directory as they were; the request then succeeds once nothing fails.
TEST_F(ContainerAdmin, AFailureAtAnyStepOfACreateLeavesNothingBehind) {
  ASSERT_EQ(Create("Before"), 0);
  for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
    SCOPED_TRACE(inj.name);
    // n picks the step at which the fault fires. The loop ends once a create succeeds without the
    // fault firing, meaning n has passed every step; the bound of 200 stops a loop that never gets
    // there.
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200u);
      MDS_INP_CTN in = Input("Made");
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Create(in);
        fired = fault.fired() != 0;
      }
      // A success despite a fired fault was recovered inside the request; dropping the container
      // lets the next step start from the same state.
      if (rc == 0) {
        ASSERT_TRUE(Recorded("Made"));
        ASSERT_NE(Cached("Made"), nullptr);
        EXPECT_EQ(NumberOf("Made"), in.number);
        ASSERT_EQ(Drop("Made"), 0) << fb_.MdsTxt;
        if (!fired) break;
        continue;
      }
      // A failure leaves no record and no cache entry, only Before cached, and no open request or
      // busy mark on the directory and the instance.
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      EXPECT_FALSE(Recorded("Made"));
      EXPECT_EQ(Cached("Made"), nullptr);
      EXPECT_EQ(dir()->ctnCache.count, 1u);
      EXPECT_EQ(dir()->admReq.opCode, 0);
      EXPECT_EQ(ctl()->admBusy, 0u);
    }
  }
  // Numbers drawn by failed attempts were taken back or never reused.
  std::set<uint16_t> numbers;
  // Three new names must get three distinct numbers, none of them Before's.
  for (int i = 0; i < 3; ++i) {
    MDS_INP_CTN in = Input(NameOf(i));
    ASSERT_EQ(Create(in), 0);
    EXPECT_TRUE(numbers.insert(in.number).second);
  }
  EXPECT_EQ(numbers.count(NumberOf("Before")), 0u);
}

TEST_F(ContainerWithTableSets, AFailureAtAnyStepOfADropLeavesEverythingAsItWas) {
  const std::vector<uint8_t> five = StoredSlots(5), six = StoredSlots(6);
  for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
    SCOPED_TRACE(inj.name);
    bool dropped = false;
    // Same stepping as the create test, with a larger bound because a drop over table sets takes
    // more steps.
    for (uint32_t n = 1; !dropped; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 400u);
      // The cached entry and its loaded table-set count are kept to show that a failed drop leaves
      // that same entry, not a reloaded one.
      DIR_CTNDEF* full = Cached("Full");
      ASSERT_NE(full, nullptr);
      const uint32_t loadedBefore = full->tableSets.count;
      int32_t rc;
      bool fired;
      {
        FaultGuard fault(inj.fault, n, inj.sticky);
        rc = Drop("Full");
        fired = fault.fired() != 0;
      }
      if (spi::IsSuccess(rc)) {
        EXPECT_FALSE(Recorded("Full"));
        EXPECT_EQ(Cached("Full"), nullptr);
        EXPECT_FALSE(TableSetStored(1, 5));
        ExpectCachedSlotsAsStored();
        // A file whose removal met the fault after the commit stays, and
        // the drop says so in a warning.
        if (rc == MDS_RET_WARN) {
          EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
          EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr(".mds in /"));
        }
        // Only a success without the fault firing ends the stepping. Otherwise the fixture is
        // rebuilt so the next n finds Full again.
        dropped = !fired;
        if (dropped) {
          for (const std::string& f : files_) EXPECT_FALSE(FileExists(f)) << f;
        } else {
          // Put it back for the next step.
          CloseDirectory();
          inst_.reset();
          SetUp();
        }
        continue;
      }
      EXPECT_GE(rc, 2) << fb_.MdsTxt;
      // A failed drop keeps the same cache entry, the records, every file and both tables' slots,
      // in memory and in the store.
      EXPECT_EQ(Cached("Full"), full);
      EXPECT_EQ(full->tableSets.count, loadedBefore);
      EXPECT_TRUE(Recorded("Full"));
      EXPECT_TRUE(TableSetStored(1, 5));
      EXPECT_TRUE(TableSetStored(1, 6));
      for (const std::string& f : files_) EXPECT_TRUE(FileExists(f)) << f;
      EXPECT_EQ(StoredSlots(5), five);
      EXPECT_EQ(StoredSlots(6), six);
      ExpectCachedSlotsAsStored();
    }
    // Rebuilds the fixture before the next fault kind, since the last pass dropped Full.
    CloseDirectory();
    inst_.reset();
    SetUp();
  }
}

TEST_F(ContainerAdmin, AThousandContainersAreDescribedAfterTheStoreReopens) {
  constexpr int kCount = 1000;
  // Numbers follow creation order, 1 to 1000.
  for (int i = 1; i <= kCount; ++i) {
    MDS_INP_CTN in = Input(NameOf(i), "/data/" + std::to_string(i));
    ASSERT_EQ(Create(in), 0) << i << ": " << fb_.MdsTxt;
    ASSERT_EQ(in.number, i);
  }
  // Reopening reloads the cache from the stored records, so all 1000 containers must come back
  // with their numbers and slash-ended locations.
  ReopenDirectory();
  EXPECT_EQ(dir()->ctnCache.count, static_cast<uint32_t>(kCount));
  for (int i = 1; i <= kCount; ++i) {
    Description d;
    ASSERT_EQ(Describe(NameOf(i), &d), 0) << i << ": " << fb_.MdsTxt;
    EXPECT_EQ(d->number, i);
    EXPECT_EQ(std::string_view(d->location, d->locationLength), "/data/" + std::to_string(i) + "/");
  }
}

}  // namespace
}  // namespace mds::admin

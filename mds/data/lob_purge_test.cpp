// The open's purge of LOB segments that no row names: what a dying writer
// leaves goes at the next open that is alone on the location, every
// committed LOB reads back byte-exact, a table set whose rows cannot all
// be read keeps every segment, and an open that joins a living process
// purges nothing (that process may be writing a LOB whose row is not in
// yet).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mds/data/data_node.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/cts_entry.h"
#include "mds/storage/storage.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"

namespace mds::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using spi::testing::NewFeedback;

// Rows 1 to 3, committed: LOBs of three data segments, of a few bytes and
// of two data segments (segments 1 to 4, 5 and 6, 7 to 9, each LOB's
// directory segment last).
const std::vector<DocRow> kRows = {
    {.id = 1, .name = "alpha", .lobNull = false, .lobLength = 70000, .lobSeed = 1},
    {.id = 2, .name = "beta", .lobNull = false, .lobLength = 100, .lobSeed = 2},
    {.id = 3, .name = "gamma", .lobNull = false, .lobLength = 40000, .lobSeed = 3},
};
constexpr uint64_t kRowSegments = 4 + 2 + 3;

struct PurgeKind {
  const char* name;
  CheckOpen how;
};

void PrintTo(const PurgeKind& kind, std::ostream* os) { *os << kind.name; }

// The store's LOB file while an instance has it open.
SPC_DBF* LobFile(const DocStore& store) {
  auto* node = static_cast<SES_DATA_NODE*>(store.statement()->head.owner);
  return &node->tie->lobPart->file;
}
SPC_DBF* RowFile(const DocStore& store) {
  auto* node = static_cast<SES_DATA_NODE*>(store.statement()->head.owner);
  return &node->tie->tableSet->file;
}

// The n-th row (from 0) of the data file, key and value.
std::pair<Bytes, Bytes> Row(const DocStore& store, int n) {
  mds::storage::Cursor cursor;
  EXPECT_TRUE(cursor.Open(RowFile(store), nullptr).ok());
  Bytes key(8), value(1 << 17);
  uint32_t keyLength = 0, valueLength = 0;
  for (int i = 0; i <= n; ++i) {
    EXPECT_TRUE(cursor.Get(mds::storage::CursorMove::kNext, key, &keyLength, value, &valueLength)
                    .ok());
  }
  EXPECT_TRUE(cursor.Close().ok());
  value.resize(valueLength);
  return {key, value};
}

Bytes SegmentKey(uint32_t id) {
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
          static_cast<uint8_t>(id >> 24)};
}

// A writer killed with a unit of work open: what it wrote is named by no
// committed row. A checkpoint between its writes and the kill takes them
// to disk, as another session's commit or the periodic checkpoint would:
// a kill straight after unsynced writes loses them with the log buffer.
// Its exit status when it was not killed.
int KillWriter(const std::string& location, const CheckOpen& how,
               const std::function<int(DocStore&)>& write) {
  auto writer = [&](const std::function<void()>& ready) {
    DocStore docs;
    if (!docs.Open(location, how).empty()) return 3;
    if (docs.Begin() >= 2) return 4;
    if (int rc = write(docs)) return rc;
    MDS_FEEDBACK fb = NewFeedback();
    if (Ssm_Checkpoint(static_cast<CTL_DSC*>(docs.instance()->owner), &fb) != 0) return 6;
    ready();
    for (;;) pause();
  };
  const KilledChild child = RunInChildKilledAfterReady(writer, std::chrono::microseconds(0),
                                                       std::chrono::seconds(60));
  return child.killed ? 0 : child.exitStatus;
}

// The store with kRows committed, opened the way `how` says.
class PurgeStore {
 public:
  explicit PurgeStore(const CheckOpen& how) : how_(how) {}

  // `folder`: where the table set's files go, when not in the location.
  void Make(const std::string& folder = {}) {
    ASSERT_EQ(DocStore::Create(location(), how_, folder), "");
    DocStore store;
    ASSERT_EQ(store.Open(location(), how_), "");
    ASSERT_EQ(store.Begin(), 0);
    for (const DocRow& row : kRows) ASSERT_EQ(store.Insert(row), 0) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Commit(), 0) << store.feedback().MdsTxt;
    ASSERT_EQ(store.Close(), "");
  }

  const CheckOpen& how() const { return how_; }
  const std::string& location() const { return location_.path(); }

  // Runs `change` over the open store, then closes it.
  void WithStore(const std::function<void(DocStore&)>& change) {
    DocStore store;
    ASSERT_EQ(store.Open(location(), how_), "");
    change(store);
    ASSERT_EQ(store.Close(), "");
  }

  // "" when the committed rows read back as `rows`, LOBs byte for byte.
  std::string Differs(const std::vector<DocRow>& rows) {
    DocStore store;
    if (std::string open = store.Open(location(), how_); !open.empty()) return open;
    std::string differs = store.Differs(rows);
    if (std::string close = store.Close(); !close.empty()) return close;
    return differs;
  }

 private:
  CheckOpen how_;
  ScratchLocation location_;
};

const PurgeKind kKinds[] = {{"prv", {"prv", ""}}, {"shr", {"shr", ""}}};

// What a dying writer, or a write that never finished, leaves: each case
// makes the leftovers in a store with kRows committed.
struct Leftover {
  const char* name;
  std::function<void(PurgeStore&)> make;
};

void PrintTo(const Leftover& leftover, std::ostream* os) { *os << leftover.name; }

const Leftover kLeftovers[] = {
    {"SegmentsPastEveryId",
     [](PurgeStore& s) {
       s.WithStore([](DocStore& store) {
         for (uint32_t id : {200u, 201u}) {
           ASSERT_TRUE(mds::storage::RecordPut(LobFile(store), nullptr, SegmentKey(id),
                                               Bytes(10, 0x55), mds::storage::PutMode::kOverwrite)
                           .ok());
         }
       });
     }},
    {"UnitKilledBeforeItsCommit",
     [](PurgeStore& s) {
       ASSERT_EQ(KillWriter(s.location(), s.how(), [](DocStore& docs) {
                   const DocRow rows[] = {
                       {.id = 10, .name = "lost", .lobNull = false, .lobLength = 70000, .lobSeed = 7},
                       {.id = 11, .name = "lost", .lobNull = false, .lobLength = 20, .lobSeed = 8},
                   };
                   for (const DocRow& row : rows) {
                     if (docs.Insert(row) != 0) return 5;
                   }
                   return 0;
                 }),
                 0);
     }},
    {"WriterKilledBetweenItsLobAndItsRow",
     [](PurgeStore& s) {
       ASSERT_EQ(KillWriter(s.location(), s.how(), [](DocStore& docs) {
                   return docs.Stage({.id = 10, .name = "lost", .lobNull = false,
                                      .lobLength = 40000, .lobSeed = 9}) == 0
                              ? 0
                              : 5;
                 }),
                 0);
     }},
};

class LobPurgeLeftover : public ::testing::TestWithParam<std::tuple<PurgeKind, Leftover>> {};

TEST_P(LobPurgeLeftover, GoesAtTheNextOpenAndEveryCommittedLobReadsBackWhole) {
  PurgeStore store(std::get<0>(GetParam()).how);
  ASSERT_NO_FATAL_FAILURE(store.Make());
  ASSERT_NO_FATAL_FAILURE(std::get<1>(GetParam()).make(store));

  const StoreCheck check = CheckStore(store.location(), store.how());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
  EXPECT_EQ(check.lobSegments, kRowSegments) << check.Summary();
  EXPECT_EQ(store.Differs(kRows), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LobPurgeLeftover,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kLeftovers)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).name) + "_" +
                                  std::get<0>(info.param).name;
                         });

// A table set whose walk cannot know every segment its rows name keeps
// all of them, the orphan beside them too: the open cannot tell one from
// the other.
struct Unknowable {
  const char* name;
  std::function<void(DocStore&)> damage;
  uint64_t segments;  // that the LOB file holds afterwards
};

void PrintTo(const Unknowable& c, std::ostream* os) { *os << c.name; }

// Row 2's directory segment (6) rewritten to name segment `id` alone, in
// place of its data segment 5.
void NameInDirectory6(DocStore& docs, uint32_t id) {
  uint8_t ids[8];
  spi::PutLE32(ids, 1);
  spi::PutLE32(ids + 4, id);
  Bytes packed(compressBound(sizeof ids));
  uLongf length = packed.size();
  ASSERT_EQ(compress(packed.data(), &length, ids, sizeof ids), Z_OK);
  packed.resize(length);
  ASSERT_TRUE(mds::storage::RecordPut(LobFile(docs), nullptr, SegmentKey(6), packed,
                                      mds::storage::PutMode::kOverwrite)
                  .ok());
}

class LobPurgeKeeps : public ::testing::TestWithParam<Unknowable> {};

TEST_P(LobPurgeKeeps, EverySegmentOfATableSetWhoseRowsItCannotAllRead) {
  PurgeStore store({"prv", ""});
  ASSERT_NO_FATAL_FAILURE(store.Make());
  store.WithStore([](DocStore& docs) {
    ASSERT_TRUE(mds::storage::RecordPut(LobFile(docs), nullptr, SegmentKey(200), Bytes(10, 0x55),
                                        mds::storage::PutMode::kOverwrite)
                    .ok());
    GetParam().damage(docs);
  });

  const StoreCheck check = CheckStore(store.location(), store.how());
  EXPECT_FALSE(check.ok()) << check.Summary();  // the damage is found
  EXPECT_EQ(check.lobSegments, GetParam().segments) << check.Summary();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LobPurgeKeeps,
    ::testing::Values(
        Unknowable{"RowThatDoesNotDecode",
                   [](DocStore& docs) {
                     // Row 1, whose LOB is segments 1 to 4.
                     ASSERT_TRUE(mds::storage::RecordPut(RowFile(docs), nullptr,
                                                         Row(docs, 0).first, Bytes(5, 0xA5),
                                                         mds::storage::PutMode::kOverwrite)
                                     .ok());
                   },
                   kRowSegments + 1},
        // Row 2's directory, segment 6, naming a segment the file lacks in
        // place of its data segment 5: one among the file's ids, and one
        // past the last (the orphan 200).
        Unknowable{"DirectorySegmentNamingAnIdTheFileLacks",
                   [](DocStore& docs) { ASSERT_NO_FATAL_FAILURE(NameInDirectory6(docs, 150)); },
                   kRowSegments + 1},
        Unknowable{"DirectorySegmentNamingAnIdPastTheFile",
                   [](DocStore& docs) { ASSERT_NO_FATAL_FAILURE(NameInDirectory6(docs, 300)); },
                   kRowSegments + 1},
        Unknowable{"SegmentNamedByTwoRows",
                   [](DocStore& docs) {
                     // Row 2 stored with row 1's bytes: segments 5 and 6
                     // are named by no row.
                     ASSERT_TRUE(mds::storage::RecordPut(RowFile(docs), nullptr,
                                                         Row(docs, 1).first, Row(docs, 0).second,
                                                         mds::storage::PutMode::kOverwrite)
                                     .ok());
                   },
                   kRowSegments + 1},
        Unknowable{"DirectorySegmentMissing",
                   [](DocStore& docs) {
                     // Row 3's directory: its data segments 7 and 8 are
                     // named by nothing that can be read.
                     ASSERT_TRUE(
                         mds::storage::RecordDelete(LobFile(docs), nullptr, SegmentKey(9)).ok());
                   },
                   kRowSegments - 1 + 1}),
    [](const ::testing::TestParamInfo<Unknowable>& info) { return info.param.name; });

// A table set whose files lie outside the location may be another
// store's (a copy's records name the original's folders where the copy
// does not hold them): being alone on the location says nothing of that
// store's writers, so its segments stay. One in a folder below the
// location is the store's own.
struct TableSetFolder {
  const char* name;
  bool outside;       // else below the location
  uint64_t segments;  // that the LOB file holds after the open
};

void PrintTo(const TableSetFolder& c, std::ostream* os) { *os << c.name; }

class LobPurgeFolder : public ::testing::TestWithParam<TableSetFolder> {};

TEST_P(LobPurgeFolder, OnlyTheLocationsOwnLobFilesArePurged) {
  PurgeStore store({"prv", ""});
  const ScratchLocation elsewhere;
  const std::string folder =
      GetParam().outside ? elsewhere.path() : store.location() + "files/";
  std::filesystem::create_directory(folder);
  ASSERT_NO_FATAL_FAILURE(store.Make(folder));
  store.WithStore([](DocStore& docs) {
    ASSERT_TRUE(mds::storage::RecordPut(LobFile(docs), nullptr, SegmentKey(200), Bytes(10, 0x55),
                                        mds::storage::PutMode::kOverwrite)
                    .ok());
  });

  const StoreCheck check = CheckStore(store.location(), store.how());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.lobSegments, GetParam().segments) << check.Summary();
  EXPECT_EQ(store.Differs(kRows), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LobPurgeFolder,
    ::testing::Values(TableSetFolder{"BelowTheLocation", false, kRowSegments},
                      TableSetFolder{"OutsideAnyStore", true, kRowSegments + 1}),
    [](const ::testing::TestParamInfo<TableSetFolder>& info) { return info.param.name; });

// A process that has the shared store open may have written a LOB whose
// row is not in yet: an open that joins it purges nothing, and the row
// goes in with its LOB whole.
TEST(LobPurgeJoining, AnOpenBesideALivingWriterLeavesItsSegments) {
  PurgeStore store({"shr", ""});
  ASSERT_NO_FATAL_FAILURE(store.Make());
  const DocRow late = {.id = 10, .name = "late", .lobNull = false, .lobLength = 40000,
                       .lobSeed = 9};
  DocStore writer;
  ChildHold child(
      [&] {
        if (!writer.Open(store.location(), store.how()).empty()) return 3;
        if (writer.Begin() >= 2) return 4;
        return writer.Stage(late) == 0 ? 0 : 5;
      },
      [&] {
        if (writer.InsertStaged() != 0) return 6;
        if (writer.Commit() != 0) return 7;
        return writer.Close().empty() ? 0 : 8;
      });
  ASSERT_EQ(child.started(), 0);

  {
    DocStore docs;
    ASSERT_EQ(docs.Open(store.location(), store.how()), "");
    const StoreCheck check = CheckInstance(docs.instance());
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.orphanSegments, 3u) << check.Summary();  // the writer's, not yet named
    ASSERT_EQ(docs.Close(), "");
  }
  ASSERT_EQ(child.Release(), 0);

  std::vector<DocRow> rows = kRows;
  rows.push_back(late);
  EXPECT_EQ(store.Differs(rows), "");
  const StoreCheck check = CheckStore(store.location(), store.how());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
}

}  // namespace
}  // namespace mds::testing

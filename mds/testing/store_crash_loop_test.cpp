// The crash loop: a writer process inserts, updates and deletes rows with
// LOBs in units of work and is killed with SIGKILL at a random moment;
// the store is then opened again (recovery), checked, and its rows
// compared with the writer's journal: every committed unit is there with
// its bytes, no unit that never reached its commit left anything (no LOB
// segment either, once the reopen has purged them), and the
// one unit the kill may have caught in its commit is there whole or not at
// all. A LOB written after the reopen must succeed.
//
// The writer journals each unit's rows, then "about to commit", each
// synced, before it commits, and "committed" after. KYO_CRASH_KILLS sets
// the number of kills per kind of instance (default 5), KYO_CRASH_SEED
// the random seed; scripts/crash-loop.sh runs the long form.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

using Model = std::map<int32_t, DocRow>;

enum class Op : char { kInsert = 'I', kUpdate = 'U', kDelete = 'D' };

struct Step {
  Op op;
  DocRow row;
};

void Apply(Model& model, const Step& step) {
  if (step.op == Op::kDelete) {
    model.erase(step.row.id);
  } else {
    model[step.row.id] = step.row;
  }
}

// The journal: one line per record, appended and synced by the writer.
//   O <unit> <op> <id> <name> <lobNull> <length> <seed>   a row of the unit
//   P <unit>                                              its commit is called next
//   K <unit> / A <unit>                                   committed / not
class Journal {
 public:
  explicit Journal(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600)) {}
  ~Journal() {
    if (fd_ >= 0) close(fd_);
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Row(uint64_t unit, const Step& s) {
    char line[160];
    std::snprintf(line, sizeof line, "O %llu %c %d %s %d %u %u\n",
                  static_cast<unsigned long long>(unit), static_cast<char>(s.op), s.row.id,
                  s.row.name.c_str(), s.row.lobNull ? 1 : 0, s.row.lobLength, s.row.lobSeed);
    Append(line);
  }
  // A mark, synced with everything before it.
  bool Mark(char kind, uint64_t unit) {
    char line[40];
    std::snprintf(line, sizeof line, "%c %llu\n", kind, static_cast<unsigned long long>(unit));
    Append(line);
    return fdatasync(fd_) == 0;
  }

 private:
  void Append(const char* line) {
    const std::size_t n = std::strlen(line);
    if (write(fd_, line, n) != static_cast<ssize_t>(n)) ok_ = false;
  }
  int fd_;
  bool ok_ = true;
};

// What the journal says: the rows of every committed unit, and the unit
// whose commit was called with no word of its end.
struct Replay {
  Model committed;
  uint64_t openUnit = 0;
  std::vector<Step> openSteps;
};

Replay ReadJournal(const std::string& path) {
  std::map<uint64_t, std::vector<Step>> steps;
  std::map<uint64_t, char> marks;
  std::vector<uint64_t> order;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    char kind = 0;
    unsigned long long unit = 0;
    words >> kind >> unit;
    if (kind == 'O') {
      char op = 0;
      Step s{};
      int lobNull = 0;
      unsigned seed = 0;
      words >> op >> s.row.id >> s.row.name >> lobNull >> s.row.lobLength >> seed;
      if (!words) continue;  // a line the kill cut short: its unit never committed
      s.op = static_cast<Op>(op);
      s.row.lobNull = lobNull != 0;
      s.row.lobSeed = static_cast<uint8_t>(seed);
      if (steps.count(unit) == 0) order.push_back(unit);
      steps[unit].push_back(s);
    } else if (kind == 'P' || kind == 'K' || kind == 'A') {
      if (kind != 'P' || marks.count(unit) == 0) marks[unit] = kind;
    }
  }
  Replay r;
  for (uint64_t unit : order) {
    const char mark = marks.count(unit) ? marks[unit] : 0;
    if (mark == 'K') {
      for (const Step& s : steps[unit]) Apply(r.committed, s);
    } else if (mark == 'P') {
      r.openUnit = unit;
      r.openSteps = steps[unit];
    }
  }
  return r;
}

// Units of the journal at or past `firstUnit` that committed.
uint64_t CommittedSince(const std::string& path, uint64_t firstUnit) {
  std::ifstream in(path);
  std::string line;
  uint64_t count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    char kind = 0;
    unsigned long long unit = 0;
    words >> kind >> unit;
    if (words && kind == 'K' && unit >= firstUnit) ++count;
  }
  return count;
}

// The writer: units of one to four rows until it is killed; it calls
// `ready` once its first unit has committed.
int Writer(const std::string& location, const CheckOpen& how, const std::string& journalPath,
           Model model, uint64_t firstUnit, int32_t firstId, uint32_t seed,
           const std::function<void()>& ready) {
  Journal journal(journalPath);
  if (!journal.ok()) return 2;
  DocStore store;
  if (!store.Open(location, how).empty()) return 3;
  std::mt19937 rng(seed);
  bool first = true;
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  int32_t nextId = firstId;
  for (uint64_t unit = firstUnit; unit < firstUnit + 100000; ++unit) {
    if (store.Begin() >= 2) return 4;
    Model after = model;
    std::vector<Step> steps;
    const uint32_t count = 1 + pick(4);
    for (uint32_t i = 0; i < count; ++i) {
      Step s{};
      const uint32_t roll = pick(100);
      if (after.empty() || roll < 55) {
        s.op = Op::kInsert;
        s.row.id = nextId++;
      } else {
        auto it = after.begin();
        std::advance(it, pick(static_cast<uint32_t>(after.size())));
        s.op = roll < 85 ? Op::kUpdate : Op::kDelete;
        s.row.id = it->first;
      }
      s.row.name = "n" + std::to_string(pick(50));
      const uint32_t lob = pick(10);
      s.row.lobNull = lob < 2;
      s.row.lobLength = lob < 2 ? 0 : lob < 6 ? 1 + pick(300) : lob < 7 ? 32704 : 33000 + pick(70000);
      s.row.lobSeed = static_cast<uint8_t>(pick(256));
      journal.Row(unit, s);
      int32_t rc = 0;
      switch (s.op) {
        case Op::kInsert: rc = store.Insert(s.row); break;
        case Op::kUpdate: rc = store.Update(s.row); break;
        case Op::kDelete: rc = store.Delete(s.row.id); break;
      }
      if (rc != 0) return 5;
      Apply(after, s);
      steps.push_back(s);
    }
    if (pick(10) == 0) {
      if (store.Abort() >= 2) return 6;
      journal.Mark('A', unit);
      continue;
    }
    if (!journal.Mark('P', unit)) return 7;
    if (store.Commit() != 0) return 8;
    if (!journal.Mark('K', unit)) return 9;
    model = std::move(after);
    // The kill's delay counts from the first unit that made it.
    if (first) ready();
    first = false;
  }
  return store.Close().empty() ? 0 : 10;
}

// How the rows a query read differ from `model`: rows missing and rows
// with other bytes or that should not be there.
struct Difference {
  uint64_t lost = 0;
  uint64_t mismatched = 0;
  std::string first;
};

Difference Compare(const Model& model, const std::map<int32_t, StoredDoc>& stored) {
  Difference d;
  auto note = [&](const std::string& what) {
    if (d.first.empty()) d.first = what;
  };
  for (const auto& [id, row] : model) {
    auto it = stored.find(id);
    if (it == stored.end()) {
      ++d.lost;
      note("row " + std::to_string(id) + " lost");
      continue;
    }
    const StoredDoc& s = it->second;
    const bool same = s.name == row.name && s.lobNull == row.lobNull &&
                      (row.lobNull || s.lob == DocLob(row.lobLength, row.lobSeed));
    if (!same) {
      ++d.mismatched;
      note("row " + std::to_string(id) + " has other bytes");
    }
  }
  for (const auto& [id, s] : stored) {
    if (model.count(id) == 0) {
      ++d.mismatched;
      note("row " + std::to_string(id) + " of no committed unit");
    }
  }
  return d;
}

struct CrashKind {
  const char* name;
  CheckOpen how;
};

void PrintTo(const CrashKind& kind, std::ostream* os) { *os << kind.name; }

class CrashLoop : public ::testing::TestWithParam<CrashKind> {};

uint32_t EnvNumber(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                       : otherwise;
}

TEST_P(CrashLoop, CommittedUnitsSurviveAKillAndNothingElseDoes) {
  const CheckOpen how = GetParam().how;
  const uint32_t kills = EnvNumber("KYO_CRASH_KILLS", 5);
  const uint32_t seed = EnvNumber("KYO_CRASH_SEED", std::random_device{}());
  SCOPED_TRACE("KYO_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);

  ScratchLocation store;
  ScratchLocation journalDir;
  const std::string journal = journalDir.path() + "journal";
  ASSERT_EQ(DocStore::Create(store.path(), how), "");

  uint32_t reopened = 0, killed = 0, hung = 0;
  uint64_t units = 0;
  uint64_t lost = 0, mismatched = 0, orphans = 0, checkFaults = 0;
  std::string firstProblem;
  for (uint32_t k = 1; k <= kills; ++k) {
    const Model before = ReadJournal(journal).committed;
    const uint64_t firstUnit = uint64_t{k} * 1000000;
    const int32_t firstId = static_cast<int32_t>(k) * 100000;
    const auto delay = std::chrono::milliseconds(30 + rng() % 600);
    const uint32_t writerSeed = static_cast<uint32_t>(rng());
    // Odd kills count their delay from the fork, so some fall in the open
    // and its recovery; even ones from the writer's first committed unit.
    auto writer = [&](const std::function<void()>& ready) {
      return Writer(store.path(), how, journal, before, firstUnit, firstId, writerSeed, ready);
    };
    const KilledChild child =
        k % 2 == 1 ? RunInChildKilledAfter([&] { return writer([] {}); }, delay)
                   : RunInChildKilledAfterReady(writer, delay, std::chrono::seconds(60));
    if (child.killed) {
      ++killed;
    } else {
      ADD_FAILURE() << "kill " << k << ": the writer ended first with " << child.exitStatus;
    }
    // A writer killed from its first commit on made progress first; one
    // that never committed a unit in the minute it was given hung (in its
    // open, its recovery or its first unit), and that is a failure, not a
    // kill.
    const uint64_t done = CommittedSince(journal, firstUnit);
    if (k % 2 == 0 && done == 0) {
      ++hung;
      ADD_FAILURE() << "kill " << k << ": the writer committed nothing before it was killed";
    }
    units += done;

    // The reopen: recovery and the purge of the segments the kill left,
    // then the checker.
    const StoreCheck check = CheckStore(store.path(), how);
    if (check.faults.empty() || check.faults[0].rfind("instance open", 0) != 0) ++reopened;
    checkFaults += check.faults.size();
    orphans += check.orphanSegments;
    if (!check.ok() && firstProblem.empty()) {
      firstProblem = "kill " + std::to_string(k) + ": " + check.Summary();
    }

    DocStore docs;
    const std::string open = docs.Open(store.path(), how);
    if (!open.empty()) {
      ADD_FAILURE() << "kill " << k << ": " << open;
      break;
    }
    std::string error;
    const auto rows = docs.ReadAll(&error);
    EXPECT_EQ(error, "") << "kill " << k;

    // The unit caught in its commit is there whole or not at all.
    const Replay replay = ReadJournal(journal);
    Difference d = Compare(replay.committed, rows);
    Journal parent(journal);
    if (replay.openUnit != 0) {
      Model applied = replay.committed;
      for (const Step& s : replay.openSteps) Apply(applied, s);
      const Difference withUnit = Compare(applied, rows);
      const bool took = withUnit.lost + withUnit.mismatched < d.lost + d.mismatched;
      if (took) d = withUnit;
      parent.Mark(took ? 'K' : 'A', replay.openUnit);
    }
    lost += d.lost;
    mismatched += d.mismatched;
    if (d.lost + d.mismatched > 0 && firstProblem.empty()) {
      firstProblem = "kill " + std::to_string(k) + ": " + d.first;
    }

    // LOBs are written again after the reopen, under ids the counter
    // raised past whatever the kill left.
    const uint64_t unit = firstUnit + 999999;
    const Step step{Op::kInsert, {.id = firstId + 99999, .name = "after", .lobNull = false,
                                  .lobLength = 40000, .lobSeed = static_cast<uint8_t>(k)}};
    parent.Row(unit, step);
    ASSERT_EQ(docs.Begin(), 0) << docs.feedback().MdsTxt;
    EXPECT_EQ(docs.Insert(step.row), 0) << "kill " << k << ": " << docs.feedback().MdsTxt;
    parent.Mark('P', unit);
    ASSERT_EQ(docs.Commit(), 0) << docs.feedback().MdsTxt;
    parent.Mark('K', unit);
    ASSERT_EQ(docs.Close(), "");
    if (d.lost + d.mismatched > 0) break;  // the journal no longer tells what the store holds
  }

  const Replay end = ReadJournal(journal);
  std::printf("crash loop %s: killed %u/%u, hung %u, units committed %llu, reopened %u/%u, "
              "rows lost %llu, mismatches %llu, checker faults %llu, orphan segments %llu, "
              "rows at the end %zu\n",
              GetParam().name, killed, kills, hung, static_cast<unsigned long long>(units),
              reopened, kills,
              static_cast<unsigned long long>(lost), static_cast<unsigned long long>(mismatched),
              static_cast<unsigned long long>(checkFaults),
              static_cast<unsigned long long>(orphans), end.committed.size());
  EXPECT_EQ(reopened, kills);
  EXPECT_EQ(hung, 0u);
  EXPECT_GT(units, 0u);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(mismatched, 0u);
  EXPECT_EQ(checkFaults, 0u);
  EXPECT_EQ(orphans, 0u);
  EXPECT_EQ(firstProblem, "");

  const StoreCheck last = CheckStore(store.path(), how);
  EXPECT_TRUE(last.ok()) << last.Summary();
}

// A commit that answered 0 is on disk: a kill straight after it loses
// nothing of the unit. The rows carry no LOB, so that no segment write
// after the commit (each its own synced transaction) can write the log out
// in its place; the random loop above rarely meets that window.
TEST_P(CrashLoop, AUnitKilledStraightAfterItsCommitIsThere) {
  const CheckOpen how = GetParam().how;
  constexpr int32_t kRows = 20;
  ScratchLocation store;
  ASSERT_EQ(DocStore::Create(store.path(), how), "");
  auto writer = [&](const std::function<void()>& ready) {
    DocStore docs;
    if (!docs.Open(store.path(), how).empty()) return 3;
    if (docs.Begin() >= 2) return 4;
    for (int32_t id = 1; id <= kRows; ++id) {
      if (docs.Insert({.id = id, .name = "k" + std::to_string(id)}) != 0) return 5;
    }
    if (docs.Commit() != 0) return 8;
    ready();
    for (;;) pause();
  };
  const KilledChild child = RunInChildKilledAfterReady(writer, std::chrono::microseconds(0),
                                                       std::chrono::seconds(60));
  ASSERT_TRUE(child.killed) << "the writer ended with " << child.exitStatus;

  const StoreCheck check = CheckStore(store.path(), how);
  EXPECT_TRUE(check.ok()) << check.Summary();
  DocStore docs;
  ASSERT_EQ(docs.Open(store.path(), how), "");
  std::string error;
  const auto rows = docs.ReadAll(&error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int32_t id = 1; id <= kRows; ++id) {
    auto it = rows.find(id);
    ASSERT_NE(it, rows.end()) << "row " << id << " lost";
    EXPECT_EQ(it->second.name, "k" + std::to_string(id));
  }
  EXPECT_EQ(docs.Close(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashLoop,
                         ::testing::Values(CrashKind{"Shared", {"shr", ""}},
                                           CrashKind{"Private", {"prv", ""}}),
                         [](const ::testing::TestParamInfo<CrashKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mds::testing

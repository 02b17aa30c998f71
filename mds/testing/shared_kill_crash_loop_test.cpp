// A process killed on a shared store costs the others nothing: no committed
// byte, no crash, no freeze and no memory that stays behind.
//
// Eight processes open one shared store through MDS_Initialize and the
// handles' slots and keep writing units of one to three row changes:
// inserts, updates (the row's LOB replaced, its old segments deleted) and
// deletes of their own rows in the same unit, LOBs null or 0 to 80 KB, and
// one writer puts a 20 MB LOB into every third unit. Each keeps a journal
// of its units: planned, asked to commit, answered 0 or not. In each round
// one process is killed with SIGKILL and started again at once, so that it
// opens while the others recover. The kinds of kill:
//   busy        at a random moment of its work
//   idle        while it sits with its instance, session and statement open
//   opening     inside its open of the store
//   ending      inside its end of the store
//   recovering  after a busy kill, the process that holds the store alone
//               to recover it (its exclusive mark on the lock file's
//               attach byte, read from /proc)
//   twice       two processes at once
//   big-lob     the 20 MB writer inside its LOB write
// After each kill every survivor must commit a unit begun after it within
// 10 s in the same instance, and the restarted one must open and commit.
// The store's files are kept cached in 4 KB folios throughout, so that a
// kill can stop a page write partway, as on a system that caches them so.
// No process may die on its own. A survivor that lives through every
// round (writer 0) must keep its address space and resident memory (but
// the blocks AddressSanitizer holds back) within 50 MB of what they were
// after the first break.
// Afterwards the store is opened alone: the checker finds it whole, the
// library verifies its database files, and the rows read back are, byte
// for byte, those of the units whose commit answered 0; no row of a unit
// that did not commit, and a unit whose commit got no answer (its process
// was killed in it) is there whole or not at all.
//
// KYO_SHARED_KILLS sets the rounds of each kind (default 1), KYO_SHARED_KINDS
// the kinds (comma-separated names, default all), KYO_CRASH_SEED the random
// seed; scripts/shared-kill-loop.sh runs the long form. KYO_SHARED_KEEP names
// a folder that a failing run copies its store and journals into, for
// reading them afterwards (the scratch folders go with the test).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mds/storage/region_memory.h"
#include "mds/storage/db_verify_testing.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

// AddressSanitizer's allocator figures, where the build has it.
extern "C" {
__attribute__((weak)) std::size_t __sanitizer_get_heap_size();
__attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();
}

// A smaller quarantine of freed blocks than AddressSanitizer's 256 MB,
// whatever the caller's ASAN_OPTIONS (a quarantine named there wins): the
// blocks it holds back grow the survivors' address space, which must not
// pass for memory the breaks keep. Read by the sanitizer's runtime at the
// start of each process of this program; unused in a build without it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

namespace mds::testing {
namespace {

using mds::storage::testing::DatabaseFilesIn;
using mds::storage::testing::VerifyDatabaseFiles;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kWriters = 8;
constexpr int kWitness = 0;      // never killed: its memory is watched
constexpr int kMaxSlots = 4096;  // writers and every restart
constexpr int32_t kIdsPerSlot = 500'000;
constexpr int64_t kRecommitLimit = 10'000'000;  // microseconds
constexpr int64_t kMemorySpread = 50ll << 20;
constexpr uint32_t kBigLob = 20u << 20;
constexpr uint32_t kLargestLob = 80u << 10;
const CheckOpen kShared{"shr", ""};

enum class Kill : uint8_t { kBusy, kIdle, kOpening, kEnding, kRecovering, kTwice, kBigLob };
constexpr Kill kEveryKill[] = {Kill::kBusy,       Kill::kIdle,  Kill::kOpening, Kill::kEnding,
                               Kill::kRecovering, Kill::kTwice, Kill::kBigLob};
constexpr const char* kKillNames[] = {"busy",       "idle",  "opening", "ending",
                                      "recovering", "twice", "big-lob"};
const char* NameOf(Kill kill) { return kKillNames[static_cast<int>(kill)]; }

// Where a writer is; the phase it died in tells whether a kill fell where
// its kind aims.
enum Phase : uint8_t { kStarting, kOpening, kWorking, kIdle, kEnding, kInBigLob, kDone };
// What the parent asks of a writer between two units.
enum Order : uint8_t { kWork, kGoIdle, kReopen, kStop };

// A writer's part of the board the processes share. Times are microseconds
// of the monotonic clock, which every process reads alike.
struct Slot {
  std::atomic<int32_t> pid;
  std::atomic<bool> big;     // writes a 20 MB LOB into every third unit
  std::atomic<bool> killed;  // by the parent: its end is no failure
  std::atomic<uint8_t> phase;
  std::atomic<uint8_t> order;
  std::atomic<int64_t> startedAt;
  std::atomic<int64_t> firstCommit;  // of this process, 0 before
  std::atomic<uint64_t> commits;
  std::atomic<uint64_t> failures;  // units whose requests or commit failed
  std::atomic<uint32_t> openRefusals;
  std::atomic<int64_t> endTook;      // the last end of the store it finished
  std::atomic<int64_t> bigTook;      // the last 20 MB LOB write
  std::atomic<int64_t> breakSeen;    // the break its recommit answers
  std::atomic<int64_t> recommitAt;   // when that commit answered 0
  std::atomic<int32_t> lastFailure;  // code of the last failed request
  // Bytes the sanitizer's allocator holds that no live block uses (its
  // quarantine of freed blocks, up to 256 MB, among them): not memory the
  // store keeps, so the resident figure leaves them out.
  std::atomic<int64_t> heapSlack;
};

struct Board {
  std::atomic<int64_t> breakAt;  // the last kill
  Slot slot[kMaxSlots];
};

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

uint32_t EnvNumber(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                       : otherwise;
}

// ---- The journal: what each writer asked and heard, one file a writer.

enum OpKind : uint8_t { kInsert = 1, kUpdate, kDelete };
constexpr uint16_t kBeginFailed = 9;
enum UnitState : uint8_t {
  kPlanned,       // rows being written, no commit asked: none may be stored
  kCommitting,    // commit asked, no answer: whole or not at all
  kCommitted,     // commit answered 0: every change is stored
  kNotCommitted,  // aborted, or a request or the commit failed: none stored
};

// A row's content follows from its id and version: its name, and its LOB
// (null, or `lobLength` bytes of DocLob).
struct Op {
  uint8_t kind;
  uint8_t lobNull;
  uint16_t pad;
  int32_t id;
  uint32_t version;
  uint32_t lobLength;
};
struct Entry {
  uint32_t unit;
  uint8_t state;
  uint8_t ops;
  uint16_t failedOp;  // 1 + the change whose request failed, kBeginFailed, or 0
  int32_t answer;     // of the commit, or of the request that failed
  int64_t began;      // the unit's begin
  int64_t answered;   // its commit's answer, 0 before
  Op op[3];
};

std::string NameOf(int32_t id, uint32_t version) {
  return "r" + std::to_string(id) + "v" + std::to_string(version);
}
uint8_t SeedOf(int32_t id, uint32_t version) {
  return static_cast<uint8_t>(version * 37u + static_cast<uint32_t>(id));
}
DocRow RowOf(const Op& op) {
  DocRow row{.id = op.id, .name = NameOf(op.id, op.version)};
  row.lobNull = op.lobNull != 0;
  if (!row.lobNull) {
    row.lobLength = op.lobLength;
    row.lobSeed = SeedOf(op.id, op.version);
  }
  return row;
}

std::string JournalPath(const std::string& folder, int slot) {
  return folder + "w" + std::to_string(slot);
}

// ---- A writer process.

class Writer {
 public:
  Writer(const std::string& location, const std::string& journals, Board* board, int slot,
         uint32_t seed)
      : location_(location),
        board_(board),
        me_(board->slot[slot]),
        rng_(seed),
        nextId_(slot * kIdsPerSlot) {
    journal_ = open(JournalPath(journals, slot).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }

  // 0 when it ended the store as told; 3 when it could not open it, 4
  // when its journal could not be written, 5 when its end failed.
  int Run() {
    if (journal_ < 0) return 4;
    if (!OpenStore()) return 3;
    for (;;) {
      switch (me_.order.load()) {
        case kStop:
          return EndStore() ? 0 : 5;
        case kGoIdle:
          me_.phase.store(kIdle);
          while (me_.order.load() == kGoIdle) std::this_thread::sleep_for(milliseconds(5));
          me_.phase.store(kWorking);
          break;
        case kReopen:
          me_.order.store(kWork);
          EndStore();
          if (!OpenStore()) return 3;
          break;
        default:
          if (!WriteUnit()) return 4;
      }
    }
  }

 private:
  bool OpenStore() {
    const int64_t deadline = NowMicros() + 120'000'000;
    for (;;) {
      me_.phase.store(kOpening);
      const std::string error = store_.Open(location_, kShared);
      if (error.empty()) {
        me_.phase.store(kWorking);
        return true;
      }
      // Refused while the others recover: it may try again.
      store_.Close();
      me_.openRefusals.fetch_add(1);
      if (NowMicros() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
  }

  bool EndStore() {
    me_.phase.store(kEnding);
    const int64_t start = NowMicros();
    const bool ok = store_.Close().empty();
    me_.endTook.store(NowMicros() - start);
    me_.phase.store(kDone);
    return ok;
  }

  bool Log(const Entry& entry) {
    return write(journal_, &entry, sizeof entry) == static_cast<ssize_t>(sizeof entry);
  }

  // The changes of the next unit: one to three, each on a row of its own.
  Entry Plan() {
    Entry entry{};
    entry.unit = units_++;
    entry.ops = static_cast<uint8_t>(1 + rng_() % 3);
    const bool bigUnit = me_.big.load() && entry.unit % 3 == 2;
    std::set<int32_t> touched;
    for (int i = 0; i < entry.ops; ++i) {
      Op& op = entry.op[i];
      op.version = ++version_;
      const uint32_t pick = rng_() % 10;
      std::optional<int32_t> existing;
      if (!present_.empty() && pick >= 5) {
        auto it = present_.lower_bound(nextId_ - 1 - static_cast<int32_t>(rng_() % 4096));
        if (it == present_.end()) it = present_.begin();
        if (touched.count(it->first) == 0) existing = it->first;
      }
      if (existing) {
        op.kind = pick >= 8 ? kDelete : kUpdate;
        op.id = *existing;
      } else {
        op.kind = kInsert;
        op.id = nextId_++;
      }
      touched.insert(op.id);
      if (op.kind == kDelete) continue;
      op.lobNull = rng_() % 4 == 0;
      if (!op.lobNull) op.lobLength = rng_() % (kLargestLob + 1);
      if (bigUnit && i == 0) {
        op.lobNull = 0;
        op.lobLength = kBigLob;
      }
    }
    return entry;
  }

  int32_t Apply(const Op& op) {
    const bool big = op.kind != kDelete && op.lobNull == 0 && op.lobLength == kBigLob;
    if (big) me_.phase.store(kInBigLob);
    const int64_t start = NowMicros();
    int32_t rc = 0;
    switch (op.kind) {
      case kInsert:
        rc = store_.Insert(RowOf(op));
        break;
      case kUpdate:
        rc = store_.Update(RowOf(op));
        break;
      default:
        rc = store_.Delete(op.id);
    }
    if (big) {
      me_.bigTook.store(NowMicros() - start);
      me_.phase.store(kWorking);
    }
    return rc;
  }

  // One unit, journalled before each step that can store it. False only
  // when the journal cannot be written.
  bool WriteUnit() {
    if (__sanitizer_get_heap_size != nullptr) {
      me_.heapSlack.store(static_cast<int64_t>(__sanitizer_get_heap_size()) -
                          static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()));
    }
    Entry entry = Plan();
    const int64_t began = NowMicros();
    entry.began = began;
    if (!Log(entry)) return false;
    int32_t rc = store_.Begin();
    bool ok = rc < 2;
    if (!ok) entry.failedOp = kBeginFailed;
    for (int i = 0; ok && i < entry.ops; ++i) {
      rc = Apply(entry.op[i]);
      ok = rc == 0;
      if (!ok) entry.failedOp = static_cast<uint16_t>(i + 1);
    }
    if (ok && rng_() % 8 != 0) {
      entry.state = kCommitting;
      if (!Log(entry)) return false;
      rc = store_.Commit();
      entry.answered = NowMicros();
      if (rc == 0) {
        entry.state = kCommitted;
        if (!Log(entry)) return false;
        Committed(entry, began);
        return true;
      }
      ok = false;
    }
    if (!ok) {
      me_.failures.fetch_add(1);
      me_.lastFailure.store(rc);
      entry.answer = rc;
    }
    store_.Abort();
    if (!ok) store_.SettleLob();
    entry.state = kNotCommitted;
    return Log(entry);
  }

  void Committed(const Entry& entry, int64_t began) {
    for (int i = 0; i < entry.ops; ++i) {
      if (entry.op[i].kind == kDelete) {
        present_.erase(entry.op[i].id);
      } else {
        present_[entry.op[i].id] = entry.op[i].version;
      }
    }
    const int64_t now = NowMicros();
    me_.commits.fetch_add(1);
    if (me_.firstCommit.load() == 0) me_.firstCommit.store(now);
    // The first unit begun after the last kill that commits answers it.
    const int64_t breakAt = board_->breakAt.load();
    if (breakAt != 0 && began > breakAt && me_.breakSeen.load() != breakAt) {
      me_.recommitAt.store(now);
      me_.breakSeen.store(breakAt);
    }
  }

  const std::string& location_;
  Board* board_;
  Slot& me_;
  std::mt19937 rng_;
  int journal_ = -1;
  DocStore store_;
  int32_t nextId_;
  uint32_t units_ = 0;
  uint32_t version_ = 0;
  std::map<int32_t, uint32_t> present_;  // committed rows and their versions
};

// ---- What the journals say the store holds.

// A change as its writer's journal tells it.
struct Change {
  int slot = -1;
  Entry entry{};
  Op op{};
  bool present() const { return op.kind != kDelete; }
};

// Every row a writer touched: the last committed change (absent when
// none), every change made to it, and the units whose commit got no
// answer (all of such a unit's changes read the one way or all the
// other).
struct Expected {
  std::map<int32_t, std::optional<Change>> rows;
  std::map<int32_t, std::vector<Change>> history;
  std::vector<std::vector<Change>> unanswered;
  uint64_t committedUnits = 0;
  uint64_t otherUnits = 0;
  std::map<int32_t, uint64_t> failureCodes;  // units that failed, by code
};

void ReadJournal(const std::string& path, int slot, Expected& expected) {
  std::ifstream in(path, std::ios::binary);
  std::map<uint32_t, Entry> units;  // the last word on each unit
  Entry entry{};
  while (in.read(reinterpret_cast<char*>(&entry), sizeof entry)) units[entry.unit] = entry;
  for (const auto& [unit, e] : units) {
    std::vector<Change> changes;
    for (int i = 0; i < e.ops; ++i) changes.push_back({slot, e, e.op[i]});
    for (const Change& c : changes) expected.history[c.op.id].push_back(c);
    if (e.state == kCommitted) {
      ++expected.committedUnits;
      for (const Change& c : changes) expected.rows[c.op.id] = c;
    } else {
      ++expected.otherUnits;
      if (e.answer != 0) ++expected.failureCodes[e.answer];
      for (const Change& c : changes) expected.rows.try_emplace(c.op.id);
      if (e.state == kCommitting) expected.unanswered.push_back(changes);
    }
  }
}

// Whether the row `id` reads as `change` left it (absent for none).
bool Reads(const std::optional<Change>& change, const std::map<int32_t, StoredDoc>& rows,
           int32_t id) {
  const auto found = rows.find(id);
  if (!change || !change->present()) return found == rows.end();
  if (found == rows.end()) return false;
  const DocRow row = RowOf(change->op);
  return found->second.name == row.name && found->second.lobNull == row.lobNull &&
         (row.lobNull || found->second.lob == DocLob(row.lobLength, row.lobSeed));
}

std::string Describe(const std::map<int32_t, StoredDoc>& rows, int32_t id) {
  const auto found = rows.find(id);
  if (found == rows.end()) return "absent";
  const StoredDoc& doc = found->second;
  return "\"" + doc.name + "\" LOB " +
         (doc.lobNull ? std::string("null") : std::to_string(doc.lob.size()) + " bytes");
}

// The kills of the run, to place a unit's times against.
struct KillTime {
  int64_t at;
  const char* kind;
};

std::string When(int64_t at, const std::vector<KillTime>& kills) {
  const KillTime* last = nullptr;
  for (const KillTime& k : kills) {
    if (k.at <= at) last = &k;
  }
  if (last == nullptr) return "before the first kill";
  return std::to_string((at - last->at) / 1000) + " ms after kill " +
         std::to_string(last - kills.data() + 1) + " (" + last->kind + ")";
}

std::string Describe(const Change& c, const std::vector<KillTime>& kills) {
  static constexpr const char* kStates[] = {"never asked to commit", "caught in its commit",
                                            "committed", "not committed"};
  std::string text = "writer " + std::to_string(c.slot) + "'s unit " +
                     std::to_string(c.entry.unit) + " (" + kStates[c.entry.state] + ", begun " +
                     When(c.entry.began, kills);
  if (c.entry.answered != 0) text += ", answered " + When(c.entry.answered, kills);
  if (c.entry.answer != 0) {
    static constexpr const char* kRequests[] = {"commit", "insert", "update", "delete"};
    const uint16_t failed = c.entry.failedOp;
    if (failed == kBeginFailed) {
      text += ", begin";
    } else if (failed == 0) {
      text += ", commit";
    } else {
      text += std::string(", ") + kRequests[c.entry.op[failed - 1].kind] + " of row " +
              std::to_string(c.entry.op[failed - 1].id);
    }
    text += " answered " + std::to_string(c.entry.answer);
  }
  text += ") ";
  if (!c.present()) return text + "deleted it";
  const DocRow row = RowOf(c.op);
  return text + "wrote \"" + row.name + "\" LOB " +
         (row.lobNull ? std::string("null") : std::to_string(row.lobLength) + " bytes");
}

// What the store holds against the journals, by kind of fault.
struct Findings {
  uint64_t lost = 0;         // a committed row reads absent
  uint64_t lobDamaged = 0;   // a committed row's LOB reads otherwise
  uint64_t stale = 0;        // an earlier committed change reads instead of the last
  uint64_t uncommitted = 0;  // a change of a unit that did not commit reads
  uint64_t halfUnits = 0;    // a unit caught in its commit partly stored
  uint64_t unknown = 0;      // content nobody wrote
  std::vector<std::string> lines;

  uint64_t total() const { return lost + lobDamaged + stale + uncommitted + halfUnits + unknown; }
};

Findings CompareWithJournals(const std::map<int32_t, StoredDoc>& rows, const Expected& expected,
                             const std::vector<KillTime>& kills, std::size_t most) {
  Findings f;
  auto line = [&](const std::string& text) {
    if (f.lines.size() < most) f.lines.push_back(text);
  };
  std::set<int32_t> loose;  // rows of units that got no answer
  for (const std::vector<Change>& unit : expected.unanswered) {
    int applied = 0, kept = 0;
    for (const Change& c : unit) {
      loose.insert(c.op.id);
      if (Reads(c, rows, c.op.id)) {
        ++applied;
      } else if (Reads(expected.rows.at(c.op.id), rows, c.op.id)) {
        ++kept;
      } else {
        ++f.unknown;
        line("row " + std::to_string(c.op.id) + " reads " + Describe(rows, c.op.id) +
             ", neither what " + Describe(c, kills) + " nor what was before");
      }
    }
    if (applied != 0 && kept != 0) {
      ++f.halfUnits;
      line(Describe(unit.front(), kills) + ": " + std::to_string(applied) + " of its " +
           std::to_string(unit.size()) + " changes stored");
    }
  }
  for (const auto& [id, want] : expected.rows) {
    if (loose.count(id) != 0 || Reads(want, rows, id)) continue;
    const std::string reads = "row " + std::to_string(id) + " reads " + Describe(rows, id);
    // Which change of the row reads, if any.
    const Change* read = nullptr;
    for (const Change& c : expected.history.at(id)) {
      if (Reads(c, rows, id)) read = &c;
    }
    const bool gone = want && want->present() && rows.count(id) == 0;
    if (gone) {
      // A later unit that deleted it and did not commit is told too.
      ++f.lost;
      line(reads + "; " + Describe(*want, kills) +
           (read != nullptr ? "; later " + Describe(*read, kills) : std::string()));
    } else if (read != nullptr && read->entry.state != kCommitted) {
      ++f.uncommitted;
      line(reads + ", what " + Describe(*read, kills) +
           (want ? "; last committed: " + Describe(*want, kills) : std::string()));
    } else if (read != nullptr) {
      ++f.stale;
      line(reads + ", what " + Describe(*read, kills) +
           "; last committed: " + Describe(*want, kills));
    } else if (want && want->present() && rows.at(id).name == RowOf(want->op).name) {
      ++f.lobDamaged;
      line(reads + "; " + Describe(*want, kills));
    } else {
      ++f.unknown;
      line(reads + (want ? "; last committed: " + Describe(*want, kills) : std::string()));
    }
  }
  for (const auto& [id, doc] : rows) {
    if (expected.rows.count(id) == 0) {
      ++f.unknown;
      line("row " + std::to_string(id) + " reads " + Describe(rows, id) + ", never written");
    }
  }
  return f;
}

// ---- The parent.

struct KindFigures {
  uint32_t rounds = 0;
  uint32_t hits = 0;            // kills that fell in the phase their kind aims at
  int64_t longestRecommit = 0;  // of a survivor, microseconds
  int64_t sumRecommit = 0;
  uint32_t recommits = 0;
  int64_t longestRestart = 0;  // a restarted process's start to its first commit
  uint32_t openRefusals = 0;   // of restarted processes
  uint32_t lateRecommits = 0;  // survivors past 10 s
  uint32_t deaths = 0;         // processes that died on their own
};

struct Memory {
  int64_t size = 0;      // bytes of address space
  int64_t resident = 0;  // bytes
};

Memory MemoryOf(pid_t pid) {
  Memory memory;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    long long kb = 0;
    if (std::sscanf(line.c_str(), "VmSize: %lld kB", &kb) == 1) memory.size = kb << 10;
    if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1) memory.resident = kb << 10;
  }
  return memory;
}

// True when `pid` holds the store's lock file exclusively on its attach
// byte: it is alone on the store, opening it under recovery.
bool HoldsStoreAlone(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool alone = false;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[512] = {};
    const ssize_t n = readlink((fds + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0 || !std::string_view(target, n).ends_with("/ebds.lck")) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
    std::string line;
    while (std::getline(info, line)) {
      // lock:	1: OFDLCK  ADVISORY  WRITE -1 08:01:1234 2 2
      if (line.rfind("lock:", 0) != 0 || line.find("WRITE") == std::string::npos) continue;
      std::istringstream words(line);
      std::vector<std::string> word;
      for (std::string w; words >> w;) word.push_back(w);
      if (word.size() >= 2 && word[word.size() - 2] == "2" && word.back() == "2") alone = true;
    }
  }
  closedir(dir);
  return alone;
}

// Keeps the store's database files cached in 4 KB folios, as a system
// whose page cache holds such files in single pages does (Debian 12's),
// so that a kill inside a page write can stop partway through the page,
// as it can there. Systems that cache files in larger folios make that
// rare. A process of its own, forked as the writers are, writes out and
// drops the files' cached pages again and again and reads them back 4 KB at a
// time from the end, where read-ahead would gather them into larger
// folios. A file over 64 MB is done a window at a time.
class SmallFolios {
 public:
  explicit SmallFolios(const std::string& location) {
    pid_ = fork();
    if (pid_ == 0) _exit(Churn(location));
  }
  ~SmallFolios() { Stop(); }
  SmallFolios(const SmallFolios&) = delete;
  SmallFolios& operator=(const SmallFolios&) = delete;

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);  // it only reads
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static constexpr off_t kWindow = 64 << 20;
  static constexpr off_t kFolio = 4096;

  static int Churn(const std::string& location) {
    std::minstd_rand rng(static_cast<uint32_t>(getpid()));
    std::vector<char> block(kFolio);
    for (;;) {
      DIR* dir = opendir(location.c_str());
      if (dir == nullptr) return 0;
      while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (!name.ends_with(".mds")) continue;
        const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const off_t size = lseek(fd, 0, SEEK_END) / kFolio * kFolio;
        const off_t from = size <= kWindow ? 0 : static_cast<off_t>(rng() % ((size - kWindow) / kFolio)) * kFolio;
        const off_t to = std::min(size, from + kWindow);
        // Dirty pages are not dropped: they are written out first.
        sync_file_range(fd, from, to - from,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fd, from, to - from, POSIX_FADV_DONTNEED);
        for (off_t at = to - kFolio; at >= from; at -= kFolio) {
          if (pread(fd, block.data(), kFolio, at) <= 0) break;
        }
        close(fd);
      }
      closedir(dir);
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  pid_t pid_ = -1;
};

class KillLoop {
 public:
  KillLoop(const std::string& location, const std::string& journals, Board* board, uint32_t seed)
      : location_(location), journals_(journals), board_(board), rng_(seed) {}

  ~KillLoop() {
    // Nothing outlives the test, whatever failed.
    for (int s = 0; s < slots_; ++s) {
      if (Alive(s)) {
        ::kill(board_->slot[s].pid.load(), SIGKILL);
        waitpid(board_->slot[s].pid.load(), nullptr, 0);
      }
    }
  }

  bool Start() {
    for (int i = 0; i < kWriters; ++i) Spawn(i == kWriters - 1);
    for (int i = 0; i < kWriters; ++i) {
      if (!WaitFor([&] { return board_->slot[i].firstCommit.load() != 0; }, 120'000)) {
        ADD_FAILURE() << "writer " << i << " never committed: " << Status(i);
        return false;
      }
    }
    return true;
  }

  // One round of `kill`; false when the store froze and the loop must stop.
  bool Round(Kill kill) {
    kind_ = NameOf(kill);
    KindFigures& f = figures_[static_cast<int>(kill)];
    ++f.rounds;
    std::vector<int> victims;
    bool hit = false;
    switch (kill) {
      case Kill::kBusy: {
        const int v = PickVictim();
        std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 300'000));
        hit = KillSlot(v) == kWorking || board_->slot[v].phase.load() == kInBigLob;
        victims.push_back(v);
        break;
      }
      case Kill::kIdle: {
        const int v = PickVictim();
        board_->slot[v].order.store(kGoIdle);
        WaitFor([&] { return board_->slot[v].phase.load() == kIdle; }, 60'000, 1);
        std::this_thread::sleep_for(milliseconds(50 + rng_() % 100));
        hit = KillSlot(v) == kIdle;
        victims.push_back(v);
        break;
      }
      case Kill::kOpening:
      case Kill::kEnding: {
        const int v = PickVictim();
        const uint8_t aim = kill == Kill::kOpening ? kOpening : kEnding;
        const int64_t usual = std::max<int64_t>(
            1000, kill == Kill::kOpening ? openingSpan_ : board_->slot[v].endTook.load());
        board_->slot[v].order.store(kReopen);
        WaitFor([&] { return board_->slot[v].phase.load() == aim; }, 60'000, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(rng_() % usual));
        hit = KillSlot(v) == aim;
        // A reopen beside the others is quicker than the opens a writer
        // has timed: the span narrows after each kill that came too late.
        if (kill == Kill::kOpening) openingSpan_ = hit ? openingSpan_ * 5 / 4 : openingSpan_ / 2;
        victims.push_back(v);
        break;
      }
      case Kill::kRecovering: {
        const int first = PickVictim();
        std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 300'000));
        KillSlot(first);
        victims.push_back(first);
        victims.push_back(Restart(first));
        // The one that recovers the store holds it alone while it does.
        int recovering = -1;
        WaitFor(
            [&] {
              for (int s = 0; s < slots_ && recovering < 0; ++s) {
                if (s != kWitness && Alive(s) && HoldsStoreAlone(board_->slot[s].pid.load())) {
                  recovering = s;
                }
              }
              return recovering >= 0;
            },
            10'000, 1);
        if (recovering >= 0) {
          hit = KillSlot(recovering) != kDone;
          victims.push_back(recovering);
        }
        break;
      }
      case Kill::kTwice: {
        const int a = PickVictim();
        int b = PickVictim();
        while (b == a) b = PickVictim();
        std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 300'000));
        board_->slot[a].killed.store(true);
        board_->slot[b].killed.store(true);
        ::kill(board_->slot[a].pid.load(), SIGKILL);
        ::kill(board_->slot[b].pid.load(), SIGKILL);
        kills_.push_back({NowMicros(), kind_});
        const uint8_t diedIn[] = {Reap(a), Reap(b)};
        hit = diedIn[0] != kDone && diedIn[1] != kDone;
        victims = {a, b};
        break;
      }
      case Kill::kBigLob: {
        int v = -1;
        for (int s = 0; s < slots_; ++s) {
          if (Alive(s) && board_->slot[s].big.load()) v = s;
        }
        if (v < 0) break;
        WaitFor([&] { return board_->slot[v].phase.load() == kInBigLob; }, 60'000, 1);
        const int64_t usual = std::max<int64_t>(1000, board_->slot[v].bigTook.load());
        std::this_thread::sleep_for(std::chrono::microseconds(rng_() % usual));
        hit = KillSlot(v) == kInBigLob;
        victims.push_back(v);
        break;
      }
    }
    if (hit) ++f.hits;
    const int64_t breakAt = NowMicros();
    board_->breakAt.store(breakAt);
    std::vector<int> restarted;
    for (const int v : victims) {
      if (!Alive(v) && board_->slot[v].killed.load() && !restartedFrom_.count(v)) {
        restarted.push_back(Restart(v));
      } else if (Alive(v) && board_->slot[v].pid.load() > 0 && v >= kWriters &&
                 std::find(restarted.begin(), restarted.end(), v) == restarted.end()) {
        // Started in this round (the recovering kind's first restart).
        restarted.push_back(v);
      }
    }
    return AfterBreak(kill, breakAt, victims, restarted);
  }

  // Stops every writer; false when one would not end.
  void Stop() {
    for (int s = 0; s < slots_; ++s) board_->slot[s].order.store(kStop);
    for (int s = 0; s < slots_; ++s) {
      if (!Alive(s)) continue;
      const pid_t pid = board_->slot[s].pid.load();
      int status = 0;
      const auto end = Clock::now() + std::chrono::seconds(60);
      pid_t got = 0;
      while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      if (got == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "writer " << s << " hung in its end of the store";
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << s << " ended with " << StatusText(status);
      }
      board_->slot[s].pid.store(-1);
    }
  }

  int slots() const { return slots_; }
  const KindFigures& figures(Kill kill) const { return figures_[static_cast<int>(kill)]; }
  uint32_t breaks() const { return breaks_; }
  uint32_t deaths() const { return deaths_; }
  const std::vector<KillTime>& kills() const { return kills_; }
  Memory firstMemory() const { return first_; }
  Memory lastMemory() const { return last_; }
  int64_t widestSize() const { return widestSize_; }
  int64_t widestResident() const { return widestResident_; }

 private:
  bool Alive(int s) const { return board_->slot[s].pid.load() > 0; }

  template <typename Fn>
  bool WaitFor(Fn done, int64_t limitMillis, int pauseMillis = 5) {
    const auto end = Clock::now() + milliseconds(limitMillis);
    while (!done()) {
      ReapDeaths();
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(pauseMillis));
    }
    return true;
  }

  void Spawn(bool big) {
    const int s = slots_++;
    Slot& slot = board_->slot[s];
    slot.big.store(big);
    slot.startedAt.store(NowMicros());
    const uint32_t seed = static_cast<uint32_t>(rng_());
    const pid_t pid = fork();
    if (pid == 0) {
      Writer writer(location_, journals_, board_, s, seed);
      _exit(writer.Run());
    }
    slot.pid.store(pid);
  }

  int Restart(int victim) {
    restartedFrom_.insert(victim);
    Spawn(board_->slot[victim].big.load());
    return slots_ - 1;
  }

  // A live writer other than the witness and the 20 MB writer.
  int PickVictim() {
    std::vector<int> live;
    for (int s = 0; s < slots_; ++s) {
      if (s != kWitness && Alive(s) && !board_->slot[s].big.load()) live.push_back(s);
    }
    return live[rng_() % live.size()];
  }

  // SIGKILL; the phase it died in.
  uint8_t KillSlot(int s) {
    board_->slot[s].killed.store(true);
    ::kill(board_->slot[s].pid.load(), SIGKILL);
    kills_.push_back({NowMicros(), kind_});
    return Reap(s);
  }

  uint8_t Reap(int s) {
    int status = 0;
    waitpid(board_->slot[s].pid.load(), &status, 0);
    board_->slot[s].pid.store(-1);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      ADD_FAILURE() << "writer " << s << " ended by itself before its kill: " << StatusText(status);
    }
    return board_->slot[s].phase.load();
  }

  // A writer that ended without being told to: a failure, and it is
  // started again so that the loop goes on.
  void ReapDeaths() {
    for (int s = 0; s < slots_; ++s) {
      if (!Alive(s) || board_->slot[s].killed.load()) continue;
      int status = 0;
      if (waitpid(board_->slot[s].pid.load(), &status, WNOHANG) <= 0) continue;
      board_->slot[s].pid.store(-1);
      ++deaths_;
      ADD_FAILURE() << "writer " << s << " died on its own (" << StatusText(status) << ") in phase "
                    << static_cast<int>(board_->slot[s].phase.load()) << " after "
                    << board_->slot[s].commits.load() << " commits";
      Restart(s);
    }
  }

  static std::string StatusText(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
  }

  std::string Status(int s) const {
    const Slot& slot = board_->slot[s];
    return "phase " + std::to_string(slot.phase.load()) + ", " +
           std::to_string(slot.commits.load()) + " commits, " +
           std::to_string(slot.failures.load()) + " failed units (last code " +
           std::to_string(slot.lastFailure.load()) + "), " +
           std::to_string(slot.openRefusals.load()) + " refused opens";
  }

  bool AfterBreak(Kill kill, int64_t breakAt, const std::vector<int>& victims,
                  const std::vector<int>& restarted) {
    KindFigures& f = figures_[static_cast<int>(kill)];
    ++breaks_;
    const uint32_t deathsBefore = deaths_;
    std::vector<int> survivors;
    for (int s = 0; s < slots_; ++s) {
      const bool isNew = std::find(restarted.begin(), restarted.end(), s) != restarted.end();
      if (Alive(s) && !isNew) survivors.push_back(s);
    }
    // Every survivor commits a unit begun after the kill, in the instance
    // it had; the restarted ones open and commit.
    const bool all = WaitFor(
        [&] {
          for (const int s : survivors) {
            if (Alive(s) && board_->slot[s].breakSeen.load() != breakAt) return false;
          }
          for (const int s : restarted) {
            if (Alive(s) && board_->slot[s].firstCommit.load() == 0) return false;
          }
          return true;
        },
        60'000, 10);
    for (const int s : survivors) {
      const Slot& slot = board_->slot[s];
      if (slot.breakSeen.load() != breakAt) {
        ADD_FAILURE() << NameOf(kill) << ": survivor " << s
                      << " committed nothing for 60 s: " << Status(s);
        continue;
      }
      const int64_t took = slot.recommitAt.load() - breakAt;
      f.longestRecommit = std::max(f.longestRecommit, took);
      f.sumRecommit += took;
      ++f.recommits;
      if (took > kRecommitLimit) {
        ++f.lateRecommits;
        ADD_FAILURE() << NameOf(kill) << ": survivor " << s << " committed again " << took / 1000
                      << " ms after the kill: " << Status(s);
      }
    }
    for (const int s : restarted) {
      const Slot& slot = board_->slot[s];
      f.openRefusals += slot.openRefusals.load();
      if (slot.firstCommit.load() == 0) {
        ADD_FAILURE() << NameOf(kill) << ": restarted writer " << s
                      << " did not commit within 60 s: " << Status(s);
        continue;
      }
      f.longestRestart =
          std::max(f.longestRestart, slot.firstCommit.load() - slot.startedAt.load());
    }
    f.deaths += deaths_ - deathsBefore;
    (void)victims;
    if (Alive(kWitness)) {
      Memory now = MemoryOf(board_->slot[kWitness].pid.load());
      now.resident -= board_->slot[kWitness].heapSlack.load();
      if (breaks_ == 1) first_ = now;
      last_ = now;
      widestSize_ = std::max(widestSize_, std::abs(now.size - first_.size));
      widestResident_ = std::max(widestResident_, std::abs(now.resident - first_.resident));
    }
    return all;
  }

  const std::string& location_;
  const std::string& journals_;
  Board* board_;
  std::mt19937 rng_;
  int slots_ = 0;
  std::set<int> restartedFrom_;
  const char* kind_ = "";
  int64_t openingSpan_ = 100'000;  // microseconds of an open to kill in
  std::vector<KillTime> kills_;
  uint32_t deaths_ = 0;
  uint32_t breaks_ = 0;
  KindFigures figures_[std::size(kEveryKill)];
  Memory first_, last_;
  int64_t widestSize_ = 0, widestResident_ = 0;
};

// A failing run's store and journals, copied into a folder named after
// its kinds inside the one KYO_SHARED_KEEP names (the store is closed by
// then, its regions gone).
void KeepForReading(const std::string& store, const std::string& journals) {
  const char* keep = std::getenv("KYO_SHARED_KEEP");
  if (keep == nullptr || *keep == 0 || !::testing::Test::HasFailure()) return;
  namespace fs = std::filesystem;
  const char* kinds = std::getenv("KYO_SHARED_KINDS");
  const fs::path to = fs::path(keep) / (kinds != nullptr && *kinds != 0 ? kinds : "all");
  std::error_code error;
  fs::create_directories(to, error);
  if (!error) fs::copy(store, to / "store", fs::copy_options::recursive, error);
  if (!error) fs::copy(journals, to / "journals", fs::copy_options::recursive, error);
  std::printf("shared kill kept: %s%s\n", to.c_str(),
              error ? (" (copy failed: " + error.message() + ")").c_str() : "");
}

std::vector<Kill> KindsToRun() {
  const char* text = std::getenv("KYO_SHARED_KINDS");
  if (text == nullptr || *text == 0) return {std::begin(kEveryKill), std::end(kEveryKill)};
  std::vector<Kill> kinds;
  std::stringstream names(text);
  for (std::string name; std::getline(names, name, ',');) {
    for (const Kill kill : kEveryKill) {
      if (name == NameOf(kill)) kinds.push_back(kill);
    }
  }
  return kinds;
}

TEST(SharedKill, EveryKillOfOneOfEightCostsTheOthersNothing) {
  const uint32_t rounds = EnvNumber("KYO_SHARED_KILLS", 1);
  const uint32_t seed = EnvNumber("KYO_CRASH_SEED", std::random_device{}());
  const std::vector<Kill> kinds = KindsToRun();
  ASSERT_FALSE(kinds.empty()) << "KYO_SHARED_KINDS names no kind of kill";
  SCOPED_TRACE("KYO_CRASH_SEED=" + std::to_string(seed));
  const std::time_t began = std::time(nullptr);
  ScratchLocation location;
  ScratchLocation journals;
  const long regions = storage::RegionKeyBase(location.path().c_str());
  ASSERT_EQ(DocStore::Create(location.path(), kShared), "");

  auto* board = static_cast<Board*>(
      mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(board, MAP_FAILED);
  new (board) Board{};
  {
    SmallFolios folios(location.path());
    KillLoop loop(location.path(), journals.path(), board, seed);
    if (loop.Start()) {
      bool going = true;
      for (uint32_t round = 1; round <= rounds && going; ++round) {
        for (const Kill kill : kinds) {
          SCOPED_TRACE("round " + std::to_string(round) + ", kill " + NameOf(kill));
          going = loop.Round(kill);
          if (!going) break;
        }
      }
    }
    loop.Stop();
    folios.Stop();

    for (const Kill kill : kinds) {
      const KindFigures& f = loop.figures(kill);
      std::printf(
          "shared kill %-10s: %u rounds, %u in the aimed phase, survivors committed "
          "again after %lld ms at most (%lld ms on average, %u past 10 s), restarted "
          "ones after %lld ms at most (%u refused opens), %u died on their own\n",
          NameOf(kill), f.rounds, f.hits, static_cast<long long>(f.longestRecommit / 1000),
          static_cast<long long>(f.recommits ? f.sumRecommit / f.recommits / 1000 : 0),
          f.lateRecommits, static_cast<long long>(f.longestRestart / 1000), f.openRefusals,
          f.deaths);
    }
    std::printf(
        "shared kill memory: writer %d over %u breaks: address space %lld MB after the "
        "first, %lld MB after the last (widest spread %lld MB); resident but the "
        "allocator's idle blocks %lld MB, %lld MB (widest spread %lld MB)\n",
        kWitness, loop.breaks(), static_cast<long long>(loop.firstMemory().size >> 20),
        static_cast<long long>(loop.lastMemory().size >> 20),
        static_cast<long long>(loop.widestSize() >> 20),
        static_cast<long long>(loop.firstMemory().resident >> 20),
        static_cast<long long>(loop.lastMemory().resident >> 20),
        static_cast<long long>(loop.widestResident() >> 20));
    EXPECT_LE(loop.widestSize(), kMemorySpread) << "a survivor's address space grew with breaks";
    EXPECT_LE(loop.widestResident(), kMemorySpread) << "a survivor's memory grew with breaks";

    // The store alone: the checker, the library's verify, then every row
    // against the journals.
    const StoreCheck check = CheckStore(location.path(), kShared);
    const std::vector<std::string> unverified = VerifyDatabaseFiles(location.path());
    EXPECT_GT(DatabaseFilesIn(location.path()), 0u);
    for (const std::string& line : unverified) ADD_FAILURE() << "verify: " << line;
    EXPECT_TRUE(check.ok()) << check.Summary();
    DocStore reader;
    ASSERT_EQ(reader.Open(location.path(), kShared), "");
    std::string error;
    const std::map<int32_t, StoredDoc> rows = reader.ReadAll(&error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(reader.Close(), "");
    Expected expected;
    for (int s = 0; s < loop.slots(); ++s)
      ReadJournal(JournalPath(journals.path(), s), s, expected);
    const Findings found = CompareWithJournals(rows, expected, loop.kills(), 20);
    for (const std::string& fault : found.lines) ADD_FAILURE() << fault;
    if (found.total() > found.lines.size()) {
      ADD_FAILURE() << found.total() - found.lines.size() << " more rows read otherwise";
    }
    std::printf(
        "shared kill faults: %llu committed rows lost, %llu committed LOBs read "
        "otherwise, %llu earlier committed changes read instead of the last, %llu "
        "changes of uncommitted units stored, %llu units half stored, %llu rows of "
        "content never written; checker %zu, verify %zu; %u processes died on their own\n",
        static_cast<unsigned long long>(found.lost),
        static_cast<unsigned long long>(found.lobDamaged),
        static_cast<unsigned long long>(found.stale),
        static_cast<unsigned long long>(found.uncommitted),
        static_cast<unsigned long long>(found.halfUnits),
        static_cast<unsigned long long>(found.unknown), check.faults.size(), unverified.size(),
        loop.deaths());
    uint64_t lobBytes = 0;
    for (const auto& [id, doc] : rows) lobBytes += doc.lob.size();
    std::printf(
        "shared kill store: %zu rows read (%llu LOB bytes) against %llu committed and "
        "%llu other units of %d processes; %zu units caught in their commit\n",
        rows.size(), static_cast<unsigned long long>(lobBytes),
        static_cast<unsigned long long>(expected.committedUnits),
        static_cast<unsigned long long>(expected.otherUnits), loop.slots(),
        expected.unanswered.size());
    std::string codes;
    for (const auto& [code, count] : expected.failureCodes) {
      codes += " " + std::to_string(code) + " x" + std::to_string(count);
    }
    std::printf("shared kill failed units by code:%s\n", codes.empty() ? " none" : codes.c_str());
  }
  KeepForReading(location.path(), journals.path());
  // The last process to end the store took its regions with it.
  EXPECT_TRUE(storage::RegionSegments(regions, began).empty());
  munmap(board, sizeof(Board));
}

}  // namespace
}  // namespace mds::testing

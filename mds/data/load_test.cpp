// Load on one table set: eight workers, each with a session of its own,
// insert rows in units of work and query the table set at once, as eight
// threads of one instance and as eight processes on one shared store (all
// eight of its slots). Each unit of work also writes a LOB of its own
// (1 byte to 70,000) into a second table set's LOB file, and after it a
// few more LOB rows each in an implicit unit of work of its own, so that
// eight LOB writers put segments at once. A lock conflict (WCode 480) or a refused
// session start (300) is retried by the worker, a bounded number of times;
// a watchdog fails the run instead of letting it hang. A LOB write is
// retried too, but the store runs a segment that met a deadlock again
// itself: the run fails when more than one LOB write in 50 answers a
// conflict. Afterwards the store passes the consistency checker with no
// segment that no row names, every committed row is in the table set
// exactly once, with its key and index entries, and every committed LOB
// reads back whole.
//
// The run lasts KYO_LOAD_SECONDS seconds (a couple by default; the
// minute-long form is scripts/load.sh); each run prints its figures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/session_open.h"
#include "mds/testing/child_process.h"
#include "mds/testing/store_check.h"

namespace mds::data {
namespace {

using mds::instance::testing::CreateUri;
using mds::instance::testing::OpenUri;
using mds::instance::testing::Terminate;
using testing::NewFeedback;
using testing::StatementTest;
using testing::TableSketch;
using Clock = std::chrono::steady_clock;

int32_t StartInstance(const std::string& uri, MDS_CTL_HDL** hdl, MDS_FEEDBACK* fb) {
  return mds::instance::testing::Start(uri, hdl, fb);
}

constexpr int kWorkers = 8;
constexpr int kUnitRows = 10;     // rows per unit of work
constexpr int kUnitsPerScan = 4;  // a full scan after every few units
constexpr int kLobRowsPerUnit = 4;  // LOB rows in implicit units after each unit
constexpr int kRetries = 200;     // attempts at one unit, scan or session start
constexpr int32_t kIdsPerWorker = 1000000;
constexpr std::size_t kLongestDoc = 70000;

// The LOB of unit `id`: its length and its bytes.
std::size_t DocLength(int32_t id) { return static_cast<std::size_t>(id) * 7919 % kLongestDoc + 1; }
uint8_t DocByte(int32_t id, std::size_t at) { return static_cast<uint8_t>(id * 31 + at); }

std::chrono::milliseconds RunTime() {
  const char* seconds = std::getenv("KYO_LOAD_SECONDS");
  return seconds != nullptr ? std::chrono::seconds(std::atoi(seconds))
                            : std::chrono::milliseconds(2500);
}
// The watchdog: the run's length and as long again for the ends, the
// checks and a loaded machine.
std::chrono::milliseconds Deadline() { return 2 * RunTime() + std::chrono::seconds(120); }

// What one worker did.
struct Figures {
  int64_t inserted = 0;  // rows of committed units
  int64_t units = 0;     // committed units
  int64_t docs = 0;      // committed LOB rows
  int64_t scans = 0;
  int64_t rowsSeen = 0;  // rows the scans delivered
  int64_t conflicts = 0; // conflicts retried
  int64_t lobWrites = 0;     // LOB writes begun
  int64_t lobConflicts = 0;  // of those, answered with a conflict and retried
  std::string failure;   // the first failure, empty when none

  std::string Line() const {
    return std::to_string(inserted) + " " + std::to_string(units) + " " + std::to_string(docs) +
           " " + std::to_string(scans) + " " + std::to_string(rowsSeen) + " " +
           std::to_string(conflicts) + " " + std::to_string(lobWrites) + " " +
           std::to_string(lobConflicts);
  }
  static Figures FromLine(const std::string& line) {
    Figures f;
    std::sscanf(line.c_str(), "%ld %ld %ld %ld %ld %ld %ld %ld", &f.inserted, &f.units, &f.docs,
                &f.scans, &f.rowsSeen, &f.conflicts, &f.lobWrites, &f.lobConflicts);
    return f;
  }
};

bool IsConflict(int32_t rc, const MDS_FEEDBACK& fb) {
  return rc == MDS_RET_SESADMSESACT || fb.WCode == MDS_RET_WARN_SSM_RESP;
}

class Load : public StatementTest {
 protected:
  // The instances of this test come from MDS_Initialize, not from the
  // fixture's scratch store.
  void SetUp() override {}

  // The store: container T1 in the location, the Items table with its
  // table set.
  void MakeStore(MDS_CTL_HDL* hdl) {
    MDS_FEEDBACK fb = NewFeedback();
    MDS_INP_CTN ctn{};
    ctn.name.nameLength = 2;
    std::memcpy(ctn.name.name, "T1", 2);
    ctn.locationLength = static_cast<uint16_t>(location_.path().size());
    std::memcpy(ctn.location, location_.path().data(), location_.path().size());
    ASSERT_EQ(AdmCreCtn(hdl, &ctn, &fb, 0), 0) << fb.MdsTxt;
    auto input = mds::testing::MakeCreateInput(testing::Items());
    ASSERT_EQ(AdmCreTbl(hdl, input.get(), &fb, 0), 0) << fb.MdsTxt;
    MDS_INP_CTS cts{};
    cts.container.nameLength = 2;
    std::memcpy(cts.container.name, "T1", 2);
    cts.table = mds::testing::TableRef(testing::Items());
    cts.dsVersion = testing::kDsVersion;
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    ASSERT_EQ(AdmAddCTS(hdl, &cts, &fb, 0), 0) << fb.MdsTxt;
    input = mds::testing::MakeCreateInput(testing::Docs());
    ASSERT_EQ(AdmCreTbl(hdl, input.get(), &fb, 0), 0) << fb.MdsTxt;
    cts.table = mds::testing::TableRef(testing::Docs());
    ASSERT_EQ(AdmAddCTS(hdl, &cts, &fb, 0), 0) << fb.MdsTxt;
  }

  // One worker: its session, statement and query, and its loop.
  class Worker {
   public:
    Worker(MDS_CTL_HDL* hdl, int number) : number_(number) {
      static constexpr std::string_view kOptions = "wqlmds:T1;";
      int32_t rc = 0;
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        fb_ = NewFeedback();
        rc = Mds_SesOpen(hdl, static_cast<uint16_t>(kOptions.size()), kOptions.data(), &ses_,
                         &fb_, 0);
        if (rc == 0 || !IsConflict(rc, fb_)) break;
        ++f_.conflicts;
      }
      if (rc != 0) {
        Fail("session open", rc);
        return;
      }
      const MDS_EXT_TBLREF ref = mds::testing::TableRef(testing::Items());
      fb_ = NewFeedback();
      rc = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                        MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
          MdsSesSlot(*ses_, MDS_SES_SLOT_STATEMENT))(ses_, &ref, testing::kDsVersion, &stmt_,
                                                      &fb_, 0);
      if (rc != 0) {
        Fail("statement acquire", rc);
        return;
      }
      const MDS_EXT_TBLREF docs = mds::testing::TableRef(testing::Docs());
      fb_ = NewFeedback();
      rc = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                        MDS_STBL_STMT**, MDS_FEEDBACK*, uint32_t)>(
          MdsSesSlot(*ses_, MDS_SES_SLOT_STATEMENT))(ses_, &docs, testing::kDsVersion, &docStmt_,
                                                      &fb_, 0);
      if (rc != 0) {
        Fail("statement acquire (DOCS)", rc);
        return;
      }
      fb_ = NewFeedback();
      rc = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                        MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
          MdsSesSlot(*ses_, MDS_SES_SLOT_QUERY))(ses_, &ref, testing::kDsVersion, &query_, &fb_,
                                                  0);
      if (rc != 0) Fail("query acquire", rc);
    }
    ~Worker() {
      MDS_FEEDBACK fb = NewFeedback();
      if (query_ != nullptr) query_->release(query_, &fb, 0);
      if (docStmt_ != nullptr) {
        // A LOB its insert did not take is the worker's to purge.
        MDS_STBL_LOBL* second = docStmt_->head.columns[1].pLobUpd;
        if (second->state != MDS_LOB_ROW) second->control(second, MDS_LOB_PURGE, &fb, 0);
        docStmt_->release(docStmt_, &fb, 0);
      }
      if (stmt_ != nullptr) stmt_->release(stmt_, &fb, 0);
      if (ses_ != nullptr) Mds_SesClose(ses_, &fb, 0);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Run(Clock::time_point end) {
      while (f_.failure.empty() && Clock::now() < end) {
        for (int u = 0; u < kUnitsPerScan && f_.failure.empty(); ++u) {
          InsertUnit();
          for (int d = 0; d < kLobRowsPerUnit && f_.failure.empty(); ++d) InsertDoc();
        }
        if (f_.failure.empty()) Scan();
      }
    }
    const Figures& figures() const { return f_; }

   private:
    int32_t Txn(int slot) {
      fb_ = NewFeedback();
      return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses_, slot))(ses_, &fb_, 0);
    }
    int32_t Id(int64_t n) const { return number_ * kIdsPerWorker + static_cast<int32_t>(n); }

    // The unit's LOB into the DOCS statement's second list, finished, and
    // its row named by it; a write that answers a conflict is purged and
    // written again. Answers false (the failure noted) when it fails
    // otherwise.
    bool WriteDoc(int32_t id) {
      MDS_STBL_LOBL* second = docStmt_->head.columns[1].pLobUpd;
      const std::size_t length = DocLength(id);
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        ++f_.lobWrites;
        fb_ = NewFeedback();
        // A LOB that went into a row is the row's; one that did not (its
        // insert failed) is still the list's, to purge.
        const int32_t action = second->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE;
        int32_t rc = second->control(second, action, &fb_, 0);
        for (std::size_t at = 0; at < length && rc == 0;) {
          const std::size_t n = std::min<std::size_t>(second->exchangeCapacity, length - at);
          for (std::size_t i = 0; i < n; ++i) second->exchange[i] = DocByte(id, at + i);
          second->exchangeLength = static_cast<uint16_t>(n);
          fb_ = NewFeedback();
          rc = second->write(second, &fb_, 0);
          at += n;
        }
        if (rc == 0) {
          fb_ = NewFeedback();
          rc = second->control(second, MDS_LOB_FINISH, &fb_, 0);
        }
        if (rc == 0) {
          std::memset(docStmt_->head.rowBuffer, 0, docStmt_->head.table->rowLen);
          std::memcpy(docStmt_->head.columns[0].value, &id, sizeof id);
          mds::rowtable::PutLobSlot(docStmt_->head.columns[1].value, second->token);
          return true;
        }
        if (fb_.WCode != MDS_RET_WARN_SSM_RESP) {
          Fail("LOB write", rc);
          return false;
        }
        ++f_.lobConflicts;
        MDS_FEEDBACK fb = NewFeedback();
        second->control(second, MDS_LOB_PURGE, &fb, 0);
      }
      Fail("LOB write: conflicts without end", 0);
      return false;
    }

    // kUnitRows rows and one LOB row in one unit of work, the whole unit
    // again after a conflict.
    void InsertUnit() {
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        int32_t rc = Txn(MDS_SES_SLOT_BEGIN);
        if (rc != 0) return Fail("begin", rc);
        for (int r = 0; r < kUnitRows && rc == 0; ++r) {
          const int32_t id = Id(f_.inserted + r);
          SetItem(stmt_, id, "C" + std::to_string(id), "row " + std::to_string(id),
                  r % 3 == 0 ? nullptr : "note");
          fb_ = NewFeedback();
          rc = stmt_->insert(stmt_, &fb_);
        }
        if (rc == 0) {
          if (!WriteDoc(Id(f_.docs))) return;
          fb_ = NewFeedback();
          rc = docStmt_->insert(docStmt_, &fb_);
        }
        if (rc == 0) rc = Txn(MDS_SES_SLOT_COMMIT);
        if (rc == 0) {
          f_.inserted += kUnitRows;
          ++f_.units;
          ++f_.docs;
          return;
        }
        if (!IsConflict(rc, fb_)) return Fail("insert", rc);
        ++f_.conflicts;
        const MDS_FEEDBACK conflict = fb_;
        if (int32_t abort = Txn(MDS_SES_SLOT_ABORT); abort != 0) return Fail("abort", abort);
        fb_ = conflict;
      }
      Fail("insert: conflicts without end", 0);
    }

    // One LOB row in an implicit unit of work of its own, again after a
    // conflict.
    void InsertDoc() {
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        if (!WriteDoc(Id(f_.docs))) return;
        fb_ = NewFeedback();
        const int32_t rc = docStmt_->insert(docStmt_, &fb_);
        if (rc == 0) {
          ++f_.docs;
          return;
        }
        if (!IsConflict(rc, fb_)) return Fail("LOB row insert", rc);
        ++f_.conflicts;
      }
      Fail("LOB row insert: conflicts without end", 0);
    }

    // A full scan; it sees every row this worker committed.
    void Scan() {
      int64_t mine = 0, seen = 0;
      if (!ScanAll([&](int32_t id) {
            ++seen;
            if (id / kIdsPerWorker == number_) ++mine;
          })) {
        return;
      }
      ++f_.scans;
      f_.rowsSeen += seen;
      if (mine != f_.inserted) {
        f_.failure = "a scan saw " + std::to_string(mine) + " of its " +
                     std::to_string(f_.inserted) + " rows";
      }
    }

   public:
    // One full scan handing each row's ID to `row`, again after a
    // conflict; false (and the failure noted) when it did not complete.
    template <typename Row>
    bool ScanAll(Row row) {
      for (int attempt = 0; attempt < kRetries; ++attempt) {
        std::vector<int32_t> ids;
        fb_ = NewFeedback();
        int32_t rc = query_->open(query_, &fb_);
        while (rc == 0) {
          fb_ = NewFeedback();
          rc = query_->fetch(query_, &fb_);
          if (rc != 0) break;
          int32_t id = 0;
          std::memcpy(&id, query_->head.columns[0].value, 4);
          ids.push_back(id);
        }
        const MDS_FEEDBACK answer = fb_;
        MDS_FEEDBACK fb = NewFeedback();
        query_->close(query_, &fb);
        if (rc == MDS_RET_WARN && answer.WCode == MDS_RET_WARN_EOD) {
          for (int32_t id : ids) row(id);
          return true;
        }
        fb_ = answer;
        if (!IsConflict(rc, answer)) {
          Fail("scan", rc);
          return false;
        }
        ++f_.conflicts;
      }
      Fail("scan: conflicts without end", 0);
      return false;
    }

   private:
    void Fail(const char* what, int32_t rc) {
      if (f_.failure.empty()) {
        f_.failure = std::string(what) + " " + std::to_string(rc) + " (warning " +
                     std::to_string(fb_.WCode) + "): " + fb_.MdsTxt + " / " + fb_.IntTxt;
      }
    }

    int number_;
    MDS_SES_HDL* ses_ = nullptr;
    MDS_STBL_STMT* stmt_ = nullptr;
    MDS_STBL_STMT* docStmt_ = nullptr;
    MDS_STBL_QUERY* query_ = nullptr;
    MDS_FEEDBACK fb_ = NewFeedback();
    Figures f_;
  };

  // Every worker's committed rows are in the table set once, and nothing
  // else is; the key and index files hold an entry for each.
  void ExpectEveryRowOnce(MDS_CTL_HDL* hdl, const std::vector<Figures>& figures) {
    std::map<int32_t, int> seen;
    {
      Worker reader(hdl, kWorkers);
      ASSERT_EQ(reader.figures().failure, "");
      ASSERT_TRUE(reader.ScanAll([&](int32_t id) { ++seen[id]; })) << reader.figures().failure;
    }
    int64_t committed = 0;
    for (int w = 0; w < kWorkers; ++w) {
      committed += figures[w].inserted;
      for (int64_t n = 0; n < figures[w].inserted; ++n) {
        const auto at = seen.find(w * kIdsPerWorker + static_cast<int32_t>(n));
        ASSERT_TRUE(at != seen.end() && at->second == 1)
            << "row " << n << " of worker " << w << " is there "
            << (at == seen.end() ? 0 : at->second) << " times";
      }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(committed));
    MDS_FEEDBACK fb = NewFeedback();
    MDS_SES_HDL* ses = nullptr;
    ASSERT_EQ(Mds_SesOpen(hdl, 10, "wqlmds:T1;", &ses, &fb, 0), 0) << fb.MdsTxt;
    MDS_STBL_STMT* stmt = nullptr;
    ASSERT_EQ(AcquireStmt(ses, testing::Items(), &stmt), 0) << fb_.MdsTxt;
    const auto files = Files(stmt);
    for (const char* k : {"data", "key0", "key1", "key2"}) {
      EXPECT_EQ(files.at(k).size(), static_cast<std::size_t>(committed)) << k;
    }
    Release(stmt);
    ExpectEveryLobOnce(ses, figures);
    Mds_SesClose(ses, &fb, 0);
  }

  // Every committed LOB row is in the DOCS table set once, and its LOB
  // reads back whole.
  void ExpectEveryLobOnce(MDS_SES_HDL* ses, const std::vector<Figures>& figures) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(testing::Docs());
    MDS_STBL_QUERY* q = nullptr;
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                           MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t)>(
                  MdsSesSlot(*ses, MDS_SES_SLOT_QUERY))(ses, &ref, testing::kDsVersion, &q, &fb, 0),
              0)
        << fb.MdsTxt;
    ASSERT_EQ(q->open(q, &fb), 0) << fb.MdsTxt;
    std::map<int32_t, int> seen;
    int bad = 0;
    for (;;) {
      fb = NewFeedback();
      const int32_t rc = q->fetch(q, &fb);
      if (rc != 0) {
        EXPECT_EQ(fb.WCode, MDS_RET_WARN_EOD) << rc << " " << fb.MdsTxt;
        break;
      }
      int32_t id = 0;
      std::memcpy(&id, q->head.columns[0].value, sizeof id);
      ++seen[id];
      MDS_STBL_LOBL* first = q->head.columns[1].pLobRead;
      std::size_t at = 0;
      bool whole = true;
      for (;;) {
        fb = NewFeedback();
        if (first->read(first, &fb, 0) != 0) break;
        for (uint16_t i = 0; i < first->exchangeLength; ++i) {
          whole = whole && DocByte(id, at + i) == first->exchange[i];
        }
        at += first->exchangeLength;
      }
      whole = whole && fb.WCode == MDS_RET_WARN_EOD && at == DocLength(id);
      if (!whole && ++bad <= 5) ADD_FAILURE() << "the LOB of row " << id << " read back "
                                              << at << " of " << DocLength(id) << " bytes";
    }
    fb = NewFeedback();
    q->close(q, &fb);
    q->release(q, &fb, 0);
    int64_t docs = 0;
    for (int w = 0; w < kWorkers; ++w) {
      docs += figures[w].docs;
      for (int64_t n = 0; n < figures[w].docs; ++n) {
        const auto at = seen.find(w * kIdsPerWorker + static_cast<int32_t>(n));
        ASSERT_TRUE(at != seen.end() && at->second == 1)
            << "LOB row " << n << " of worker " << w << " is there "
            << (at == seen.end() ? 0 : at->second) << " times";
      }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(docs));
    EXPECT_EQ(bad, 0);
  }

  static void ExpectConsistent(const mds::testing::StoreCheck& check) {
    std::printf("checker: %s\n", check.Summary().c_str());
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
  }

  static void Print(const char* kind, const std::vector<Figures>& figures) {
    Figures total;
    for (std::size_t w = 0; w < figures.size(); ++w) {
      const Figures& f = figures[w];
      std::printf("%s %zu: %ld rows inserted in %ld units, %ld LOB rows, %ld scans saw %ld rows, "
                  "%ld conflicts retried, %ld LOB writes of which %ld met a conflict\n",
                  kind, w, f.inserted, f.units, f.docs, f.scans, f.rowsSeen, f.conflicts,
                  f.lobWrites, f.lobConflicts);
      total.inserted += f.inserted;
      total.docs += f.docs;
      total.scans += f.scans;
      total.rowsSeen += f.rowsSeen;
      total.conflicts += f.conflicts;
      total.lobWrites += f.lobWrites;
      total.lobConflicts += f.lobConflicts;
    }
    std::printf("%s total: %ld rows inserted, %ld LOB rows, %ld scans saw %ld rows, %ld conflicts "
                "retried, %ld LOB writes of which %ld met a conflict\n",
                kind, total.inserted, total.docs, total.scans, total.rowsSeen, total.conflicts,
                total.lobWrites, total.lobConflicts);
    EXPECT_GT(total.docs, 0);
    // A segment that met a deadlock is put again by the store itself.
    EXPECT_LE(total.lobConflicts * 50, total.lobWrites)
        << total.lobConflicts << " of " << total.lobWrites << " LOB writes met a conflict";
  }

  mds::testing::ScratchLocation location_;
};

TEST_F(Load, EightThreadsWithSessionsOfTheirOwn) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(StartInstance(CreateUri("shr", location_.path(), "opt=dsk;"), &hdl, &fb), 0) << fb.MdsTxt;
  MakeStore(hdl);
  std::vector<Figures> figures(kWorkers);
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int w = 0; w < kWorkers; ++w) workers.push_back(std::make_unique<Worker>(hdl, w));
    const Clock::time_point end = Clock::now() + RunTime();
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (auto& w : workers) {
      threads.emplace_back([&, worker = w.get()] {
        worker->Run(end);
        ++done;
      });
    }
    // The watchdog: a thread cannot be killed, so a hang ends the process.
    const Clock::time_point deadline = Clock::now() + Deadline();
    while (done < kWorkers) {
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "load: the threads did not end in time\n");
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& t : threads) t.join();
    for (int w = 0; w < kWorkers; ++w) {
      figures[w] = workers[w]->figures();
      EXPECT_EQ(figures[w].failure, "") << "thread " << w;
    }
  }
  Print("thread", figures);
  ExpectConsistent(mds::testing::CheckInstance(hdl));
  ExpectEveryRowOnce(hdl, figures);
  EXPECT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
}

TEST_F(Load, EightProcessesOnOneSharedStore) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(StartInstance(CreateUri("shr", location_.path(), "opt=dsk;"), &hdl, &fb), 0) << fb.MdsTxt;
  MakeStore(hdl);
  ASSERT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;

  const std::string uri = OpenUri("shr", location_.path());
  const std::string figuresFile = location_.path() + "load-figures-";
  const Clock::time_point end = Clock::now() + RunTime();
  const std::vector<int> exits = mds::testing::RunChildren(
      kWorkers,
      [&](int w) {
        MDS_FEEDBACK cfb = NewFeedback();
        MDS_CTL_HDL* mine = nullptr;
        if (StartInstance(uri, &mine, &cfb) != 0) return 2;
        Figures f;
        {
          Worker worker(mine, w);
          worker.Run(end);
          f = worker.figures();
        }
        std::ofstream(figuresFile + std::to_string(w)) << f.Line() << "\n" << f.failure << "\n";
        if (Terminate(mine, &cfb) != 0) return 3;
        return f.failure.empty() ? 0 : 1;
      },
      Deadline());
  std::vector<Figures> figures(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    std::ifstream in(figuresFile + std::to_string(w));
    std::string line, failure;
    std::getline(in, line);
    std::getline(in, failure);
    figures[w] = Figures::FromLine(line);
    EXPECT_EQ(exits[w], 0) << "process " << w << ": " << failure;
  }
  Print("process", figures);
  ExpectConsistent(mds::testing::CheckStore(location_.path(), {.mode = "shr"}));
  ASSERT_EQ(StartInstance(uri, &hdl, &fb), 0) << fb.MdsTxt;
  ExpectEveryRowOnce(hdl, figures);
  EXPECT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
}

}  // namespace
}  // namespace mds::data

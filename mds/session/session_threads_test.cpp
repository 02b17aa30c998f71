// Sessions on several threads: sessions of their own in parallel, two
// operations of one session, and opens that race for admission.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mds/session/session_call.h"
#include "mds/session/session_test_fixture.h"

namespace mds::session {
namespace {

using testing::NewFeedback;
using testing::SessionTest;

// Eight threads, each with a session of its own, begin, write, commit or
// abort; every answer is 0 and each thread's committed rows are there.
TEST_F(SessionTest, EightSessionsInParallel) {
  constexpr int kThreads = 8;
  constexpr int kUnits = 40;
  std::vector<MDS_SES_HDL*> sessions;
  std::vector<SPC_DBF*> files;
  for (int t = 0; t < kThreads; ++t) {
    sessions.push_back(OpenSession());
    files.push_back(DataFile("rows" + std::to_string(t) + ".db"));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MDS_SES_HDL* hdl = sessions[t];
      for (int u = 0; u < kUnits; ++u) {
        bool ok = Begin(hdl) == 0 && Put(files[t], &hdl->session->unitOfWork, std::to_string(u));
        ok = ok && (u % 3 == 2 ? Abort(hdl) : Commit(hdl)) == 0;
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int u = 0; u < kUnits; ++u) {
      EXPECT_EQ(Has(files[t], nullptr, std::to_string(u)), u % 3 != 2) << t << " " << u;
    }
    EXPECT_EQ(sessions[t]->session->flags & SES_UOW_STATES, 0u);
    EXPECT_EQ(Close(sessions[t]), 0);
  }
}

// Two statements of one session on two threads, while a third thread
// begins and commits the caller's units of work: each statement runs as
// the statements do (an implicit unit of work, or a statement transaction
// inside the caller's unit), and none is refused or meets another's
// transaction; afterwards every row is there and no unit is left.
TEST_F(SessionTest, TwoStatementsOfOneSessionOnTwoThreads) {
  constexpr int kRows = 150;
  MDS_SES_HDL* hdl = OpenSession();
  SPC_DBF* file = DataFile("rows.db");
  std::atomic<int> failures{0};
  std::atomic<int> statementsDone{0};

  const auto statement = [&](const std::string& key) {
    SessionCall call;
    MDS_FEEDBACK fb = NewFeedback();
    if (call.Enter(hdl, &fb) != 0) return false;
    SES_DSC* ses = call.session();
    const bool inUnit = (ses->flags & SES_UOW_EXPLICIT) != 0;
    const uint32_t kind = inUnit ? MDS_SES_TXN_STATEMENT : MDS_SES_TXN_IMPLICIT;
    if (Mds_SesBeginTxn(hdl, &fb, kind) != 0) return false;
    SPC_TXN* txn = inUnit ? &ses->statementTxn : &ses->unitOfWork;
    if (!Put(file, txn, key)) {
      Mds_SesAbortTxn(hdl, &fb, kind);
      return false;
    }
    return Mds_SesCommitTxn(hdl, &fb, kind) == 0;
  };
  std::vector<std::thread> threads;
  for (int s = 0; s < 2; ++s) {
    threads.emplace_back([&, s] {
      for (int r = 0; r < kRows; ++r) {
        if (!statement("s" + std::to_string(s) + "-" + std::to_string(r))) failures.fetch_add(1);
      }
      statementsDone.fetch_add(1);
    });
  }
  threads.emplace_back([&] {
    while (statementsDone.load() < 2) {
      if (Begin(hdl) != 0) failures.fetch_add(1);
      std::this_thread::yield();
      if (Commit(hdl) != 0) failures.fetch_add(1);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(hdl->session->flags & SES_UOW_STATES, 0u);
  for (int s = 0; s < 2; ++s) {
    for (int r = 0; r < kRows; ++r) {
      EXPECT_TRUE(Has(file, nullptr, "s" + std::to_string(s) + "-" + std::to_string(r)));
    }
  }
  EXPECT_EQ(Close(hdl), 0);
}

// Opens that race: each is admitted or refused with 300 (another open is
// under way), never both under way at once, and every admitted one is on
// the chain.
TEST_F(SessionTest, RacingOpensAreAdmittedOneAtATime) {
  constexpr int kThreads = 8;
  std::atomic<int> opened{0};
  std::atomic<int> unexpected{0};
  std::vector<MDS_SES_HDL*> handles(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int attempt = 0; attempt < 200 && handles[t] == nullptr; ++attempt) {
        MDS_FEEDBACK fb = NewFeedback();
        const int32_t rc =
            Mds_SesOpen(instance(), 10, "wqlmds:C1;", &handles[t], &fb, 0);
        if (rc == 0) {
          opened.fetch_add(1);
        } else if (rc != MDS_RET_SESADMSESACT) {
          unexpected.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(ctl()->sesCount, static_cast<uint32_t>(opened.load()));
  EXPECT_EQ(ctl()->sesBusy, 0u);
  for (MDS_SES_HDL* hdl : handles) {
    if (hdl != nullptr) {
      EXPECT_EQ(Close(hdl), 0);
    }
  }
}

}  // namespace
}  // namespace mds::session

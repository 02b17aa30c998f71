// The look into the log for a commit record: only the record the token
// names, of the same transaction and environment, counts; any other place
// answers no, and no place breaks the environment by being read.
#include "mds/storage/txn_outcome.h"

#include <gtest/gtest.h>

#include <functional>

#include "mds/storage/lock_watch.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

void SetTokenWord(CommitPlace& place, size_t at, uint32_t word) {
  for (int i = 0; i < 4; ++i) place.token.buf[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

uint32_t TokenWord(const CommitPlace& place, size_t at) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | place.token.buf[at + i];
  return word;
}

constexpr size_t kEnvIdAt = 8, kFileAt = 12, kOffsetAt = 16;

// A unit of one row committed straight through the library, its token set.
CommitPlace CommitOneRow(DB_ENV* env, DB* db, const char* key) {
  CommitPlace place;
  DB_TXN* t = nullptr;
  EXPECT_EQ(env->txn_begin(env, nullptr, &t, 0), 0);
  DBT k = {}, v = {};
  k.data = const_cast<char*>(key);
  k.size = 3;
  v.data = const_cast<char*>("v");
  v.size = 1;
  EXPECT_EQ(db->put(db, t, &k, &v, 0), 0);
  place.txnId = t->id(t);
  EXPECT_EQ(t->set_commit_token(t, &place.token), 0);
  EXPECT_EQ(t->commit(t, 0), 0);
  return place;
}

TEST(TxnOutcome, OnlyTheCommitRecordTheTokenNamesCounts) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted store" : "plain store");
    ScratchInstance inst{{.kind = ScratchKind::kShared, .encrypted = encrypted}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    CTL_DSC* ctl = inst.ctl();
    SPC_DBF rows = ScratchFile("rows.mds", SPC_DBF_KIND_DIRECTORY, 8);
    ASSERT_EQ(Ssm_DbOpen(ctl, &rows, nullptr, 4096, inst.location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
              MDS_RET_OK)
        << fb.MdsTxt;
    DB_ENV* env = ctl->storage->env;
    const CommitPlace committed = CommitOneRow(env, rows.db, "one");
    ASSERT_TRUE(HasPlace(committed));
    CommitOneRow(env, rows.db, "two");  // the log goes on past the record

    const struct {
      const char* what;
      std::function<void(CommitPlace&)> change;
      bool holds;
    } cases[] = {
        {"the commit's own place", [](CommitPlace&) {}, true},
        {"another transaction", [](CommitPlace& p) { p.txnId += 1; }, false},
        {"another environment",
         [](CommitPlace& p) { SetTokenWord(p, kEnvIdAt, TokenWord(p, kEnvIdAt) ^ 1); }, false},
        {"inside the record",
         [](CommitPlace& p) { SetTokenWord(p, kOffsetAt, TokenWord(p, kOffsetAt) + 8); }, false},
        {"past the log's end",
         [](CommitPlace& p) { SetTokenWord(p, kFileAt, TokenWord(p, kFileAt) + 1); }, false},
        {"no place", [](CommitPlace& p) { p.token = {}; }, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      CommitPlace place = committed;
      c.change(place);
      EXPECT_EQ(LogHoldsCommit(env, place), c.holds);
      EXPECT_FALSE(EnvironmentBroken(env));
    }
    // Nothing read above marked the regions: the store still commits.
    const CommitPlace later = CommitOneRow(env, rows.db, "thr");
    EXPECT_TRUE(LogHoldsCommit(env, later));
    EXPECT_EQ(Ssm_DbClose(ctl, &rows, &fb), MDS_RET_OK);
    EXPECT_EQ(inst.Close(&fb), MDS_RET_OK) << fb.MdsTxt;
  }
}

}  // namespace
}  // namespace mds::storage

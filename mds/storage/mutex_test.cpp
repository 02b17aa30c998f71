#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

TEST(Mutex, GuardsStateAmongThreads) {
  ScratchInstance inst({.kind = ScratchKind::kVirtual});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  SPC_MUTEX mutex = 0;
  ASSERT_EQ(Ssm_MutexAlloc(inst.ctl(), &mutex, &fb, SSM_MUTEX_PROCESS_ONLY), MDS_RET_OK);
  ASSERT_NE(mutex, 0u);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(Ssm_MutexLock(inst.ctl(), mutex, nullptr, SSM_MUTEX_QUIET), MDS_RET_OK);
      const long seen = counter;
      counter = seen + 1;
      ASSERT_EQ(Ssm_MutexUnlock(inst.ctl(), mutex, nullptr, SSM_MUTEX_QUIET), MDS_RET_OK);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000);
  fb.RCode = 99;
  EXPECT_EQ(Ssm_MutexLock(inst.ctl(), mutex, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(fb.RCode, 0);  // unless quiet the result lands in RCode
  EXPECT_EQ(Ssm_MutexUnlock(inst.ctl(), mutex, &fb, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_MutexFree(inst.ctl(), mutex, &fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_MutexFree(inst.ctl(), 0, &fb), MDS_RET_OK);
}

TEST(Mutex, NoMutexIsAnIllogicalFailureThatQuietCallsKeepToThemselves) {
  ScratchInstance inst({.kind = ScratchKind::kVirtual});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
  EXPECT_EQ(Ssm_MutexLock(inst.ctl(), 0, &fb, SSM_MUTEX_QUIET), MDS_RET_FAIL);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_EQ(fb.MdsTxt[0], '\0');
  for (auto call : {&Ssm_MutexLock, &Ssm_MutexUnlock}) {
    fb = NewFeedback();
    EXPECT_EQ(call(inst.ctl(), 0, &fb, 0), MDS_RET_FAIL);
    EXPECT_EQ(fb.RCode, MDS_RET_FAIL);
    EXPECT_NE(std::string_view(fb.MdsTxt).find("No Mutex"), std::string_view::npos) << fb.MdsTxt;
  }
}

}  // namespace
}  // namespace mds::storage

#include "jmr/dependents.h"

#include <gtest/gtest.h>

#include "jmr/bridge_heap.h"
#include "spi/token.h"

namespace jmr {
namespace {

// The lists an instance and a session keep, and the check of the pins over
// the whole tree before anything is taken.
class Dependents : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.instance = &instance_;
    query_.session = &session_;
    query_.rowTable = &queryRows_;
    generated_.type = JMR_RTBL_GENERATED;
    blocksBefore_ = LiveBlocks();
    ASSERT_TRUE(AddDependent(&instance_, &session_, SPI_TOKCLS_MSES));
    ASSERT_TRUE(AddDependent(&instance_, &generated_, SPI_TOKCLS_RTBL));
    ASSERT_TRUE(AddDependent(&session_, &query_, SPI_TOKCLS_MQRY));
  }
  void TearDown() override {
    RemoveDependent(&session_, &query_);
    RemoveDependent(&instance_, &session_);
    RemoveDependent(&instance_, &generated_);
    EXPECT_EQ(LiveBlocks(), blocksBefore_) << "every entry freed";
  }

  static int Count(const JMR_DEPENDENT* list) {
    int n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
  }

  JMR_INS_HDL instance_{};
  JMR_SES_HDL session_{};
  JMR_QRY_DSC query_{};
  JMR_RTBL_DSC queryRows_{};
  JMR_RTBL_DSC generated_{};
  int64_t blocksBefore_ = 0;
};

TEST_F(Dependents, APinAnywhereBelowRefusesTheTakeAndChangesNothing) {
  struct Case {
    const char* label;
    uint32_t* pins;
  } cases[] = {{"a query's row table", &queryRows_.pins}, {"a generated row table", &generated_.pins}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    *c.pins = 1;
    EXPECT_TRUE(DependentsPinned(&instance_));
    const TakenList taken = TakeDependents(&instance_);
    EXPECT_TRUE(taken.pinned);
    EXPECT_EQ(taken.first, nullptr);
    EXPECT_EQ(Count(instance_.dependents), 2);
    EXPECT_EQ(Count(session_.dependents), 1);
    *c.pins = 0;
  }
  queryRows_.pins = 1;
  EXPECT_TRUE(DependentsPinned(&session_));
  EXPECT_TRUE(TakeDependents(&session_).pinned);
  queryRows_.pins = 0;
  EXPECT_FALSE(DependentsPinned(&instance_));
}

TEST_F(Dependents, TakingTheListMakesTheTakerTheOwner) {
  const TakenList taken = TakeDependents(&instance_);
  ASSERT_FALSE(taken.pinned);
  EXPECT_EQ(Count(taken.first), 2);
  EXPECT_EQ(instance_.dependents, nullptr);
  // A release native that comes later finds its block gone from the list.
  EXPECT_FALSE(RemoveDependent(&instance_, &session_));
  for (JMR_DEPENDENT* e = taken.first; e != nullptr;) {
    JMR_DEPENDENT* next = e->next;
    FreeDependent(e);
    e = next;
  }
  EXPECT_TRUE(RemoveDependent(&session_, &query_));
  EXPECT_FALSE(RemoveDependent(&session_, &query_));
}

TEST_F(Dependents, AnEntryTheHeapCannotGiveIsRefused) {
  JMR_RTBL_DSC another{};
  ArmBlockFaults(1, 1);
  EXPECT_FALSE(AddDependent(&instance_, &another, SPI_TOKCLS_RTBL));
  ArmBlockFaults(0, 0);
  EXPECT_EQ(Count(instance_.dependents), 2);
}

}  // namespace
}  // namespace jmr

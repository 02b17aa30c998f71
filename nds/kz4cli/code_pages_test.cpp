// The code pages of a connection, in both editions: this file runs in the
// HVM edition's test program (kind 1) and in the mainframe edition's
// (kind 2).
#include <gtest/gtest.h>

#include "nds/framework/driver_kind.h"
#include "nds/kz4cli/code_pages.h"
#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

TEST(DbcsRule, EachEditionHasItsOwn) {
  EXPECT_EQ(DbcsRuleOf(1), DbcsRule::kDatabaseSet);
  EXPECT_EQ(DbcsRuleOf(2), DbcsRule::kSessionSet);
}

}  // namespace
}  // namespace nds::kz4cli::testing

// Test helper: an instance with its directory open, for the tests of the
// administration requests, with the table requests and the lookups of a
// table's cached definition that those tests share.
#pragma once

#include <gtest/gtest.h>

#include "mds/admin/adm_table.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"

namespace mds::admin::testing {

class AdminTest : public mds::directory::testing::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }

  // Creates the table; its id, 0 when the create failed.
  uint16_t CreateTable(const mds::testing::TableSketch& shape) {
    auto input = mds::testing::MakeCreateInput(shape);
    fb_ = spi::testing::NewFeedback();
    EXPECT_EQ(AdmCreTbl(hdl(), input.get(), &fb_, 0), 0) << fb_.MdsTxt;
    return input->tId;
  }
  int32_t DropTable(const mds::testing::TableSketch& shape) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(shape);
    fb_ = spi::testing::NewFeedback();
    return AdmDrpTbl(hdl(), &ref, &fb_, 0);
  }
  // The definition of `shape`'s version as the instance keeps it.
  DIR_TBLDEF* Definition(const mds::testing::TableSketch& shape) {
    MDS_TBL_KEY key{};
    SPC_LOCKNAME digest{};
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(EncodeTableKey(mds::testing::TableRef(shape), &key, &digest, nullptr, &fb), 0);
    DIR_TBLMST* master = nullptr;
    EXPECT_EQ(FindMaster(ctl(), nullptr, key, digest, &master, &fb), 0);
    DIR_TBLDEF* def = nullptr;
    if (master != nullptr) {
      EXPECT_EQ(FindDefinition(ctl(), nullptr, master, shape.version, &def, &fb), 0);
    }
    return def;
  }
};

}  // namespace mds::admin::testing

// Test fixture of the table-tie tests: the session fixture's store with its
// instance mutex and services vector, a container "T1" whose table sets
// keep their files in the store's location, tables made through the
// administration requests and table sets added for them, and sessions on
// "T1" that tie them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/data/ses_tie.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/session/session_test_fixture.h"
#include "mds/testing/table_input.h"

namespace mds::data::testing {

using mds::testing::ColumnSketch;
using mds::testing::IndexSketch;
using mds::testing::KeySketch;
using mds::testing::NewFeedback;
using mds::testing::Table;
using mds::testing::TableSketch;

constexpr uint8_t kDsVersion = 3;

class TieTest : public mds::session::testing::SessionTest {
 protected:
  void SetUp() override { StartStore(mds::testing::ScratchOptions{}); }
  void TearDown() override { StopStore(); }

  void StartStore(const mds::testing::ScratchOptions& options) {
    Start(options);
    MDS_FEEDBACK fb = NewFeedback();
    if (ctl()->mutex == 0) {
      ASSERT_EQ(Ssm_MutexAlloc(ctl(), &ctl()->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), 0);
    }
    ctl()->spi = spi_.get();
    CreateContainer("T1", inst_->location());
  }
  void StopStore() {
    if (!inst_) return;
    Stop();
  }
  void Restart(const mds::testing::ScratchOptions& options) {
    StopStore();
    StartStore(options);
  }

  int32_t CreateTable(const TableSketch& sketch) {
    auto input = mds::testing::MakeCreateInput(sketch);
    fb_ = NewFeedback();
    return AdmCreTbl(instance(), input.get(), &fb_, 0);
  }
  int32_t AddTableSet(const TableSketch& sketch, uint32_t options = 0,
                      std::string_view container = "T1") {
    MDS_INP_CTS in{};
    in.options = options;
    in.container.nameLength = static_cast<uint16_t>(container.size());
    std::memcpy(in.container.name, container.data(), container.size());
    mds::testing::FillTableRef(&in.table, sketch.ds, sketch.schema, sketch.table, sketch.version);
    in.dsVersion = kDsVersion;
    constexpr std::string_view kCharset = "UTF-8";
    in.charsetLength = kCharset.size();
    std::memcpy(in.charset, kCharset.data(), kCharset.size());
    fb_ = NewFeedback();
    return AdmAddCTS(instance(), &in, &fb_, 0);
  }
  // A table with its table set, both expected to be made.
  void MakeTable(const TableSketch& sketch, uint32_t options = 0) {
    ASSERT_EQ(CreateTable(sketch), 0) << fb_.MdsTxt;
    ASSERT_EQ(AddTableSet(sketch, options), 0) << fb_.MdsTxt;
  }

  static SES_DSC* Session(MDS_SES_HDL* hdl) { return hdl->session; }
  MDS_SES_HDL* OpenT1() { return OpenSession("wqlmds:T1;"); }

  int32_t Tie(MDS_SES_HDL* hdl, const TableSketch& sketch, SES_STBL_DSC** out, uint32_t flags = 0) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    fb_ = NewFeedback();
    return Mds_SesTblTie(Session(hdl), &ref, kDsVersion, out, &fb_, flags);
  }
  int32_t Untie(MDS_SES_HDL* hdl, SES_STBL_DSC* dsc) {
    fb_ = NewFeedback();
    return Mds_SesTblUntie(Session(hdl), dsc, &fb_, 0);
  }

  mds::rowtable::testing::BoundVector spi_;
  MDS_FEEDBACK fb_ = NewFeedback();
};

}  // namespace mds::data::testing

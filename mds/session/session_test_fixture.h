// Test fixture of the session tests: a scratch store with its directory
// open and containers in it, sessions opened on it through the instance
// handle, and a data file of the store's own in which the tests write and
// read records inside the sessions' transactions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cstring>

#include "mds/admin/adm_container.h"
#include "mds/directory/directory.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/session/session_txn.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

namespace mds::session::testing {

using mds::testing::Bytes;
using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;
using mds::testing::ScratchOptions;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(ScratchOptions{}); }
  void TearDown() override { Stop(); }

  // A store with its directory open and the container "C1".
  void Start(const ScratchOptions& options) {
    inst_ = std::make_unique<ScratchInstance>(options);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst_->Open(&fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Dir_Open(ctl(), &fb), 0) << fb.MdsTxt;
    CreateContainer("C1");
  }
  void Stop() {
    if (!inst_) return;
    MDS_FEEDBACK fb = NewFeedback();
    while (ctl()->sesHead != nullptr) {
      ASSERT_EQ(Mds_SesClose(&ctl()->sesHead->hdl, &fb, MDS_SES_CLOSE_FORCED), 0);
    }
    for (auto& file : files_) {
      if (file->flags & SPC_DBF_OPEN) Ssm_DbClose(ctl(), file.get(), &fb);
    }
    files_.clear();
    if (ctl()->directory != nullptr) Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
    inst_.reset();
  }

  CTL_DSC* ctl() const { return inst_->ctl(); }
  MDS_CTL_HDL* instance() const { return &inst_->ctl()->hdl; }
  bool transactional() const { return (ctl()->flags & CTL_TRANSACTIONAL) != 0; }

  void CreateContainer(std::string_view name, std::string_view location = "/data/c1/") {
    MDS_INP_CTN input{};
    input.name.nameLength = static_cast<uint16_t>(name.size());
    std::memcpy(input.name.name, name.data(), name.size());
    input.locationLength = static_cast<uint16_t>(location.size());
    std::memcpy(input.location, location.data(), location.size());
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(AdmCreCtn(instance(), &input, &fb, 0), 0) << fb.MdsTxt;
  }

  // A write lock on a container's name under a locker of its own, as a
  // request that changes the container holds it; released at the end of
  // the scope.
  class ContainerWriter {
   public:
    ContainerWriter(CTL_DSC* ctl, std::string_view name) : ctl_(ctl) {
      name_.length = 32;
      Spi_Sha256Calc(static_cast<uint32_t>(name.size()), name_.bytes, name.data());
      request_.name = &name_;
      request_.mode = SPC_LOCK_WRITE;
      MDS_FEEDBACK fb = NewFeedback();
      EXPECT_EQ(Ssm_LockerIdGet(ctl, &request_.locker, &fb), 0);
      rc_ = Ssm_LockGet(ctl, &request_, &fb, SSM_LOCK_NOWAIT);
    }
    ~ContainerWriter() {
      MDS_FEEDBACK fb = NewFeedback();
      if (rc_ == 0) {
        EXPECT_EQ(Ssm_LockPut(ctl_, &request_, &fb, 0), 0);
      }
      EXPECT_EQ(Ssm_LockerIdFree(ctl_, request_.locker, &fb), 0);
    }
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;
    // The lock's answer: 0 granted, 1 refused (another locker holds it).
    int32_t rc() const { return rc_; }

   private:
    CTL_DSC* ctl_;
    SPC_LOCKNAME name_{};
    SPC_LOCKREQ request_{};
    int32_t rc_;
  };

  // Session open with `options` into `*out`; its answer.
  int32_t Open(std::string_view options, MDS_SES_HDL** out, MDS_FEEDBACK* fb,
               uint32_t callerFlags = 0) {
    *fb = NewFeedback();
    return Mds_SesOpen(instance(), static_cast<uint16_t>(options.size()), options.data(), out, fb,
                       callerFlags);
  }
  // A session on C1 that the test expects to open.
  MDS_SES_HDL* OpenSession(std::string_view options = "wqlmds:C1;") {
    MDS_SES_HDL* hdl = nullptr;
    MDS_FEEDBACK fb;
    const int32_t rc = Open(options, &hdl, &fb);
    EXPECT_EQ(rc, 0) << fb.MdsTxt;
    return hdl;
  }
  int32_t Close(MDS_SES_HDL* hdl, uint32_t mode = 0) {
    MDS_FEEDBACK fb = NewFeedback();
    return Mds_SesClose(hdl, &fb, mode);
  }

  // Begin, commit and abort through the handle's slots, as callers do.
  static int32_t Call(MDS_SES_HDL* hdl, int slot, uint32_t flags, MDS_FEEDBACK* fb) {
    *fb = NewFeedback();
    return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl, slot))(hdl, fb, flags);
  }
  static int32_t Begin(MDS_SES_HDL* hdl, uint32_t flags = 0) {
    MDS_FEEDBACK fb;
    return Call(hdl, MDS_SES_SLOT_BEGIN, flags, &fb);
  }
  static int32_t Commit(MDS_SES_HDL* hdl, uint32_t flags = 0) {
    MDS_FEEDBACK fb;
    return Call(hdl, MDS_SES_SLOT_COMMIT, flags, &fb);
  }
  static int32_t Abort(MDS_SES_HDL* hdl, uint32_t flags = 0) {
    MDS_FEEDBACK fb;
    return Call(hdl, MDS_SES_SLOT_ABORT, flags, &fb);
  }

  // A B-tree file of the store's own, written with auto-commit outside a
  // transaction, for records written inside the sessions' ones.
  SPC_DBF* DataFile(std::string_view name) {
    auto file = std::make_unique<SPC_DBF>(
        mds::testing::ScratchFile(name, SPC_DBF_KIND_ROWS, static_cast<uint8_t>(files_.size())));
    MDS_FEEDBACK fb = NewFeedback();
    const uint32_t flags = SSM_OPEN_BTREE | SSM_OPEN_OWN_MUTEX | SSM_OPEN_CREATE |
                           (transactional() ? SSM_OPEN_AUTOCOMMIT : 0);
    EXPECT_EQ(Ssm_DbOpen(ctl(), file.get(), nullptr, 4096, inst_->location().c_str(), &fb, flags),
              0)
        << fb.MdsTxt;
    files_.push_back(std::move(file));
    return files_.back().get();
  }
  static bool Put(SPC_DBF* file, SPC_TXN* txn, std::string_view key) {
    return storage::RecordPut(file, txn, Bytes(key), Bytes("v"), storage::PutMode::kOverwrite).ok();
  }
  static bool Has(SPC_DBF* file, SPC_TXN* txn, std::string_view key) {
    std::array<uint8_t, 8> value;
    uint32_t length = 0;
    return storage::RecordGet(file, txn, Bytes(key), value, &length).ok();
  }

  std::unique_ptr<ScratchInstance> inst_;
  std::vector<std::unique_ptr<SPC_DBF>> files_;
};

}  // namespace mds::session::testing

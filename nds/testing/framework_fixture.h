// Test fixture of the framework's tests: an attachment of the driver linked
// into the test program (scripted back end, kind 6), and the heap seams.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/testing/scripted_backend.h"

namespace nds::testing {

// Makes the framework's n-th allocation from now on fail (1 = the next).
class FailingAlloc {
 public:
  explicit FailingAlloc(int nth) : previous_(SetAllocHook(&Fail)) { countdown_ = nth; }
  ~FailingAlloc() {
    countdown_ = 0;
    SetAllocHook(previous_);
  }
  FailingAlloc(const FailingAlloc&) = delete;
  FailingAlloc& operator=(const FailingAlloc&) = delete;

 private:
  static void* Fail(std::size_t size) {
    if (countdown_ > 0 && --countdown_ == 0) return nullptr;
    return std::malloc(size);
  }
  static inline int countdown_ = 0;
  AllocFn previous_;
};

// Counts the framework's allocations and frees while it lives.
class HeapCounter {
 public:
  HeapCounter() : alloc_(SetAllocHook(&Count)), free_(SetFreeInspectHook(&CountFree)) {
    allocs_ = 0;
    frees_ = 0;
  }
  ~HeapCounter() {
    SetAllocHook(alloc_);
    SetFreeInspectHook(free_);
  }
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;
  int allocs() const { return allocs_; }
  int frees() const { return frees_; }

 private:
  static void* Count(std::size_t size) {
    ++allocs_;
    return std::malloc(size);
  }
  static void CountFree(void*) { ++frees_; }
  static inline int allocs_ = 0;
  static inline int frees_ = 0;
  AllocFn alloc_;
  FreeInspectFn free_;
};

class AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script::Reset();
    fb_ = PrivateFeedback();
    ASSERT_EQ(NDS_Initialize(&hdl_, &fb_, 0), NDS_RET_OK) << fb_.NdsTxt;
    Script::Reset();
  }
  void TearDown() override {
    if (hdl_ != nullptr) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl_, &fb, 0);
    }
    Script::Reset();
  }

  NDS_CTL_DSC* ctl() { return hdl_->pCtl; }

  // A plain-text connect with user and password; the handle or null.
  NDS_CONN_HDL* Connect(const std::string& cstr = "db", const std::string& charset = "UTF-8",
                        const std::string& user = "scott", const std::string& pwd = "tiger",
                        uint32_t flags = NDS_SES_PLAINTEXT) {
    NDS_CONN_HDL* con = nullptr;
    rc_ = Nds_Connect(hdl_, static_cast<int32_t>(cstr.size()), cstr.c_str(),
                      static_cast<int32_t>(charset.size()), charset.c_str(),
                      static_cast<int32_t>(user.size()), user.c_str(),
                      static_cast<int32_t>(pwd.size()), pwd.c_str(), &con, &fb_, flags);
    return con;
  }

  int32_t Disconnect(NDS_CONN_HDL* con, uint32_t flags = 0) {
    return Nds_Disconnect(con, &fb_, flags);
  }

  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::testing

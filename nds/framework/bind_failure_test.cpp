// Linked with a driver kind that names no data source: the bind refuses.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>

#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/testing/scripted_backend.h"

namespace {

// Bumped by the hooks below while NDS_Initialize runs; equal counts at the end show that each
// block taken during the refused bind was handed back.
int g_allocs = 0;
int g_frees = 0;
void* CountingAlloc(std::size_t size) {
  ++g_allocs;
  return std::malloc(size);
}
// Only counts the release that the inspect hook reports; the count needs no pointer.
void CountingFree(void*) { ++g_frees; }

TEST(NdsBindFailure, ReturnsTheBindsCodeWithItsTextAndKeepsNothing) {
  nds::testing::Script::Reset();
  nds::AllocFn oldAlloc = nds::SetAllocHook(&CountingAlloc);
  nds::FreeInspectFn oldFree = nds::SetFreeInspectHook(&CountingFree);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  // Starts non-null, so the later null check passes only if the failed bind wrote the null itself.
  NDS_ATT_HDL* hdl = reinterpret_cast<NDS_ATT_HDL*>(&fb);  // overwritten with null
  const int32_t rc = NDS_Initialize(&hdl, &fb, 0);
  // The hooks go back before any check, so the counts cover NDS_Initialize alone.
  nds::SetAllocHook(oldAlloc);
  nds::SetFreeInspectHook(oldFree);

  // Any code of at least 2 is expected, and the record must carry that same code.
  EXPECT_GE(rc, 2);
  EXPECT_EQ(fb.RCode, rc);
  EXPECT_EQ(hdl, nullptr);
  EXPECT_NE(std::strlen(fb.IntTxt), 0u) << "the services text";
  EXPECT_EQ(g_allocs, g_frees) << "every block the framework took went back";
  EXPECT_TRUE(nds::testing::Script::Calls().empty()) << "the back end never started";
}

}  // namespace

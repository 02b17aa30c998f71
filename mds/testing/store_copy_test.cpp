// A copy of a store is a store of its own: what the copy adds to its
// directory stays in the copy, and a discard of the copy leaves the
// original whole. The directory the records name lay inside the original's location
// when the store was made, so the copy reads the same directory below its
// own location.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mds/admin/adm_container.h"
#include "mds/instance/instance_testing.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"

namespace mds::testing {
namespace {

using mds::instance::testing::OpenUri;
using mds::instance::testing::Start;
using mds::instance::testing::Terminate;

bool HasContainer(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_CTNREF ref{};
  std::memcpy(ref.name, name.data(), name.size());
  ref.nameLength = static_cast<uint16_t>(name.size());
  MDS_MCTN* description = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscCtn(hdl, &ref, &description, &fb, 0);
  std::free(description);
  return rc < 2;
}

TEST(StoreCopy, ACopyWritesToItsOwnDirectoryAndItsDiscardLeavesTheOriginal) {
  for (const char* mode : {"prv", "shr"}) {
    SCOPED_TRACE(mode);
    const CheckOpen how{mode, ""};
    ScratchLocation root;
    const std::string original = root.path() + "a/";
    const std::string copy = root.path() + "b/";
    std::filesystem::create_directory(original);
    ASSERT_EQ(DocStore::Create(original, how), "");
    // cp -r, but for the environment's regions, which a shared one keeps
    // in system memory.
    std::filesystem::create_directory(copy);
    for (const auto& entry : std::filesystem::directory_iterator(original)) {
      if (entry.path().filename().string().starts_with("__db.")) continue;
      std::filesystem::copy(entry.path(), copy + entry.path().filename().string());
    }

    MDS_FEEDBACK fb = NewFeedback();
    MDS_CTL_HDL* hdl = nullptr;
    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    MDS_INP_CTN input{};
    std::memcpy(input.name.name, "C2", 2);
    input.name.nameLength = 2;
    EXPECT_EQ(AdmCreCtn(hdl, &input, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK);

    ASSERT_EQ(Start(OpenUri(mode, original), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_FALSE(HasContainer(hdl, "C2")) << "the copy wrote to the original's directory";
    EXPECT_TRUE(HasContainer(hdl, "DOCS"));
    EXPECT_EQ(Terminate(hdl, &fb), MDS_RET_OK) << fb.MdsTxt;

    ASSERT_EQ(Start(OpenUri(mode, copy), &hdl, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_TRUE(HasContainer(hdl, "C2"));
    EXPECT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_FALSE(std::filesystem::exists(copy + "dd00.mds"));
    const StoreCheck check = CheckStore(original, how);
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.tables, 1u);
  }
}

}  // namespace
}  // namespace mds::testing

#include "mds/instance/instance_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mds/instance/uri_parse.h"
#include "spi/feedback_testing.h"
#include "spi/os_services.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace {

using mds::instance::CompletePath;
using mds::instance::kPathMax;
using mds::instance::PathText;

// The current directory the tests pretend to be in; null makes the lookup fail.
std::string* g_cwd = nullptr;

char* FakeGetcwd(char*, std::size_t) {
  if (g_cwd == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return strdup(g_cwd->c_str());
}

class InstancePaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EOS_DSC* eos = nullptr;
    ASSERT_EQ(Eos_Create(&eos, nullptr), MDS_RET_OK);
  }
  void SetUp() override { saved_ = spi::SetGetcwdForTesting(FakeGetcwd); }
  void TearDown() override {
    spi::SetGetcwdForTesting(saved_);
    g_cwd = nullptr;
  }

  void InCwd(std::string cwd) {
    cwd_ = std::move(cwd);
    g_cwd = &cwd_;
  }
  int32_t Complete(const std::string& given) {
    path_ = PathText{};
    std::memcpy(path_.text, given.data(), given.size());
    path_.length = static_cast<uint16_t>(given.size());
    fb_ = spi::testing::NewFeedback();
    return CompletePath(path_, "loc=", &fb_);
  }
  std::string Result() const { return std::string(path_.text, path_.length); }

  spi::GetcwdFn saved_ = nullptr;
  std::string cwd_;
  PathText path_{};
  MDS_FEEDBACK fb_{};
};

TEST_F(InstancePaths, Completed) {
  struct Case {
    const char* cwd;
    std::string given, want;
  };
  const Case cases[] = {
      {"/base", "/abs/st", "/abs/st/"},
      {"/base", "/abs/st/", "/abs/st/"},  // the separator is not doubled
      {"/base", "rel/st", "/base/rel/st/"},
      {"/base/", "rel", "/base/rel/"},
      {"/", "rel", "/rel/"},
      {"/base", "./st", "/base/./st/"},  // resolved, not normalised
      {"/base", "C:\\st", "/base/C:\\st/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    InCwd(c.cwd);
    ASSERT_EQ(Complete(c.given), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_EQ(Result(), c.want);
    EXPECT_EQ(std::strlen(path_.text), path_.length);
  }
}

TEST_F(InstancePaths, LengthCountsTheSeparator) {
  // An absolute path of the longest given length fits with its separator.
  const std::string longest = "/" + std::string(255, 'a');
  ASSERT_EQ(Complete(longest), MDS_RET_OK);
  EXPECT_EQ(path_.length, kPathMax);
  EXPECT_EQ(path_.text[kPathMax - 1], '/');

  // A relative path that resolves to exactly 257 bytes with its separator fits;
  // one byte more does not, and the field keeps what was given.
  const std::string cwd = "/" + std::string(200, 'c');  // 201 bytes, then '/'
  InCwd(cwd);
  const std::string fits(kPathMax - cwd.size() - 2, 'r');
  ASSERT_EQ(Complete(fits), MDS_RET_OK);
  EXPECT_EQ(path_.length, kPathMax);
  EXPECT_EQ(Complete(fits + "r"), MDS_RET_IVL_URIFMT);
  EXPECT_EQ(Result(), fits + "r");
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IVL_URIFMT(16)  URI property format error (loc=)");
  EXPECT_EQ(Complete(fits + "/"), MDS_RET_OK);  // already closed: no separator to add

  InCwd("/" + std::string(300, 'c'));  // the current directory alone outgrows the field
  EXPECT_EQ(Complete("rel"), MDS_RET_IVL_URIFMT);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IVL_URIFMT(16)  URI property format error (loc=)");
}

TEST_F(InstancePaths, Refused) {
  EXPECT_EQ(Complete(std::string("/a\0b", 4)), MDS_RET_IVL_URIFMT);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IVL_URIFMT(16)  URI property format error (loc=)");

  // A failing lookup answers with its own code; an absolute path needs none.
  g_cwd = nullptr;
  EXPECT_EQ(Complete("rel"), MDS_RET_EOS_FUNCERR);
  EXPECT_EQ(Complete("/abs"), MDS_RET_OK);
}

TEST_F(InstancePaths, ResolvedOnceByTheParse) {
  InCwd("/home/run");
  auto ctl = std::make_unique<CTL_DSC>();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  const std::string uri = "mdscre=prv;loc=st;ddr=dd;";
  ASSERT_EQ(Mds_UriParse(ctl.get(), static_cast<int16_t>(uri.size()), uri.data(), &fb), MDS_RET_OK);
  EXPECT_STREQ(ctl->loc.text, "/home/run/st/");
  EXPECT_STREQ(ctl->ddr.text, "/home/run/dd/");

  InCwd("/" + std::string(254, 'c'));  // 255 + "/dd/" is 259 bytes
  const std::string tooLong = "mdscre=prv;loc=/st;ddr=dd;";
  EXPECT_EQ(Mds_UriParse(ctl.get(), static_cast<int16_t>(tooLong.size()), tooLong.data(), &fb),
            MDS_RET_IVL_URIFMT);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_URIFMT(16)  URI property format error (ddr=)");
}

}  // namespace

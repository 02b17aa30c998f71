#include "spi/diag_switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "spi/feedback_testing.h"

namespace {

// The managed store's descriptor, and a driver's with one option.
SPI_DIAG_DSC StoreDescriptor() {
  SPI_DIAG_DSC d{};
  d.FMTID = SPI_DIAG_DSC_FMTID;
  d.pCompId = "KMDS";
  d.OptCount = 5;
  d.Opts[0] = {"JTXN", 0x00000001};
  d.Opts[1] = {"JCMP", 0x00000002};
  d.Opts[2] = {"JLCL", 0x00000004};
  d.Opts[3] = {"JULD", 0x20000000};
  d.Opts[4] = {"JBRK", 0x40000000};
  return d;
}

SPI_DIAG_DSC DriverDescriptor() {
  SPI_DIAG_DSC d{};
  d.FMTID = SPI_DIAG_DSC_FMTID;
  d.pCompId = "KNDS";
  d.OptCount = 1;
  d.Opts[0] = {"JBRK", 0x8};
  return d;
}

TEST(DiagOptions, MasksOfTheEnvironmentText) {
  const SPI_DIAG_DSC store = StoreDescriptor();
  const SPI_DIAG_DSC driver = DriverDescriptor();
  const struct {
    const char* text;
    const SPI_DIAG_DSC& diag;
    uint32_t want;
  } cases[] = {
      {"KMDS[JTXN,JULD]", store, 0x20000001},
      {"KJMR[JBRK]KMDS[JLCL]", store, 0x4},
      {"KJMR[JBRK]KMDS[JLCL]", driver, 0},
      {"KNDS[JBRK]KMDS[JLCL]", driver, 0x8},
      {"KMDS[JTXN],", store, 0x1},                     // tail under 10 characters
      {"KMDS[JTXN]KMDS[JCM]", store, 0x1},             // as is a short last group
      {"KMDS[JTXN],KJMR[JBRK]", store, 0},             // next group must follow "]"
      {"KMDS[JTX]", store, 0},                         // under 10 characters
      {"KMDS[JTXN,JCMP", store, 0},                    // no closing bracket
      {"KMDS[JTXN;JCMP]", store, 0},                   // ";" where "," belongs
      {"KMDS[ZZZZ,JCMP]", store, 0x2},                 // unknown name passed over
      {"KMDS[JTXN,JCMP,JLCL,JULD,JBRK]", store, 0x60000007},
      {"KMDS[JTXNX]", store, 0},                       // name longer than four
      {"KMDS[JTXN,]", store, 0},                       // empty name
      {"KMDS[JTXN,JC]", store, 0},                     // short name
      {"KMDS[JT[XN]", store, 0},                       // "[" inside the list
      {"KMDSJTXN,JCMP]", store, 0},                    // no "[" after the id
      {"KMDS[JTXN]KJMR[JBR]XX", store, 0},             // another group's error
      {"KMDS[JTXN]KJMR[JB,X]", store, 0x1},            // another group's names unread
      {"kmds[JTXN,JCMP]", store, 0},                   // case matters
      {"KMDS[jtxn,JCMP]", store, 0x2},
      {"", store, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(spi::OptionMask(c.text, c.diag), c.want) << c.text;
}

TEST(DiagOptions, LongerOptionNamesMatchOnFourCharacters) {
  SPI_DIAG_DSC d = StoreDescriptor();
  d.Opts[0].pName = "JTXNLONG";
  d.Opts[1].pName = nullptr;  // never matches
  d.Opts[2].pName = "JLC";    // too short to match
  EXPECT_EQ(spi::OptionMask("KMDS[JTXN,JCMP,JLCL]", d), 0x1u);
}

// A name sets the mask of the first option it matches, not of every one.
TEST(DiagOptions, OnlyTheFirstMatchingOptionCounts) {
  SPI_DIAG_DSC d = StoreDescriptor();
  d.Opts[2].pName = "JTXN";
  d.Opts[3].pName = "JTXNLATE";
  EXPECT_EQ(spi::OptionMask("KMDS[JTXN]", d), 0x1u);
  EXPECT_EQ(spi::OptionMask("KMDS[JCMP,JTXN]", d), 0x3u);
}

TEST(DiagBreakList, NamesTheComponent) {
  const struct {
    const char* list;
    bool want;
  } cases[] = {
      {"KMDS", true},       {"KNDS,KMDS", true},   {"KNDS;KMDS", false}, {"KMD", false},
      {"KNDS,KJMR", false}, {"KNDS,KMD", false},   {"KMDSX", true},      {"KNDS,KJMR,KMDS", true},
      {"", false},          {"KNDS,,KMDS", false}, {"kmds", false},
  };
  for (const auto& c : cases) EXPECT_EQ(spi::BreakRequested(c.list, "KMDS"), c.want) << c.list;
}

TEST(DiagBreak, TracerInProcessStatus) {
  EXPECT_FALSE(spi::TracerAttached("Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n"));
  EXPECT_TRUE(spi::TracerAttached("Name:\tx\nTracerPid:\t4711\nUid:\t0\n"));
  EXPECT_FALSE(spi::TracerAttached("Name:\tx\n"));
  EXPECT_FALSE(spi::TracerAttached("Name:\tNotTracerPid:\t5\nTracerPid:\t0\n"));
  EXPECT_FALSE(spi::TracerAttached("TracerPid:\t"));
}

// Setup and break through a vector, with the environment and the debugger
// check under the test's control.
class DiagSetupTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshBlocks();
    unsetenv(SPI_DIAG_ENV_BREAK);
    unsetenv(SPI_DIAG_ENV_OPTIONS);
    previousCheck_ = spi::SetDebuggerCheckForTesting([] { return debugger; });
    previousTrap_ = std::signal(SIGTRAP, [](int) { ++traps; });
    debugger = false;
    traps = 0;
  }
  void TearDown() override {
    unsetenv(SPI_DIAG_ENV_BREAK);
    unsetenv(SPI_DIAG_ENV_OPTIONS);
    spi::SetDebuggerCheckForTesting(previousCheck_);
    std::signal(SIGTRAP, previousTrap_);
  }

  void FreshBlocks() {
    vector_ = MDS_SPI_DSC{};
    vector_.FMTID = MDS_SPI_DSC_FMTID;
    vector_.FmtVer = SPI_FMTVER;
    fb_ = spi::testing::NewFeedback();
  }

  // Setup with stderr captured; returns what was written there.
  std::string Setup(SPI_DIAG_DSC* diag, uint32_t* flags) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Spi_Diag_Setup(&vector_, diag, flags, &fb_), 0);
    return testing::internal::GetCapturedStderr();
  }
  std::string Break(int32_t kind) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Spi_Diag_Break(&vector_, kind, 0, &fb_, 0), 0);
    return testing::internal::GetCapturedStderr();
  }

  static inline bool debugger;
  static inline std::atomic<int> traps;
  MDS_SPI_DSC vector_{};
  MDS_FEEDBACK fb_{};
  spi::DebuggerCheckFn previousCheck_ = nullptr;
  void (*previousTrap_)(int) = nullptr;
};

TEST_F(DiagSetupTest, OrsMasksKeepsDescriptorAndBreaks) {
  setenv(SPI_DIAG_ENV_OPTIONS, "KJMR[JBRK]KMDS[JTXN,JULD]", 1);
  setenv(SPI_DIAG_ENV_BREAK, "KNDS,KMDS", 1);
  SPI_DIAG_DSC d = StoreDescriptor();
  uint32_t flags = 0x100;
  const std::string err = Setup(&d, &flags);
  EXPECT_EQ(flags, 0x20000101u) << "bits are added, none taken away";
  EXPECT_EQ(vector_.pDiagDsc, &d);
  EXPECT_NE(err.find("KMDS: debug break requested, no debugger attached"), std::string::npos)
      << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
  EXPECT_EQ(traps, 0);

  debugger = true;
  EXPECT_EQ(Setup(&d, &flags), "");
  EXPECT_EQ(traps, 1);
  EXPECT_EQ(fb_.RCode, 0);
  EXPECT_EQ(fb_.MdsTxt[0], '\0') << "the record is never written";
}

// Every instance's open sets the vector's descriptor up again, on whatever
// thread it runs: threads at once on one vector each get their bits, and
// the descriptor is set (ThreadSanitizer, scripts/tsan-thread-tests.sh,
// finds the race of a plain store here).
TEST_F(DiagSetupTest, ThreadsSetUpOneVectorAtOnce) {
  setenv(SPI_DIAG_ENV_OPTIONS, "KMDS[JTXN,JULD]", 1);
  SPI_DIAG_DSC d = StoreDescriptor();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      for (int i = 0; i < 200; ++i) {
        uint32_t flags = 0;
        Spi_Diag_Setup(&vector_, &d, &flags, &fb);
        if (flags != 0x20000001u) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(vector_.pDiagDsc, &d);
}

TEST_F(DiagSetupTest, NoBreakForOtherComponentsOrBadList) {
  SPI_DIAG_DSC d = StoreDescriptor();
  uint32_t flags = 0;
  for (const char* list : {"KNDS;KMDS", "KMD", "KJMR,KNDS"}) {
    setenv(SPI_DIAG_ENV_BREAK, list, 1);
    EXPECT_EQ(Setup(&d, &flags), "") << list;
  }
  EXPECT_EQ(flags, 0u);
}

TEST_F(DiagSetupTest, InvalidCallsDoNothing) {
  setenv(SPI_DIAG_ENV_OPTIONS, "KMDS[JTXN]", 1);
  setenv(SPI_DIAG_ENV_BREAK, "KMDS", 1);
  debugger = true;
  const struct {
    const char* label;
    void (*spoil)(SPI_DIAG_DSC&, MDS_SPI_DSC&, MDS_FEEDBACK&);
  } cases[] = {
      {"count0", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.OptCount = 0; }},
      {"count33", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.OptCount = 33; }},
      {"id3", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.pCompId = "KMD"; }},
      {"id5", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.pCompId = "KMDSX"; }},
      {"noId", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.pCompId = nullptr; }},
      {"descriptorId", [](SPI_DIAG_DSC& d, MDS_SPI_DSC&, MDS_FEEDBACK&) { d.FMTID ^= 1; }},
      {"vectorId", [](SPI_DIAG_DSC&, MDS_SPI_DSC& v, MDS_FEEDBACK&) { v.FMTID ^= 1; }},
      {"recordId", [](SPI_DIAG_DSC&, MDS_SPI_DSC&, MDS_FEEDBACK& fb) { fb.FMTID ^= 1; }},
  };
  for (const auto& c : cases) {
    SPI_DIAG_DSC d = StoreDescriptor();
    FreshBlocks();
    c.spoil(d, vector_, fb_);
    uint32_t flags = 0;
    EXPECT_EQ(Setup(&d, &flags), "") << c.label;
    EXPECT_EQ(flags, 0u) << c.label;
    EXPECT_EQ(vector_.pDiagDsc, nullptr) << c.label;
    EXPECT_EQ(traps, 0) << c.label;
  }
  SPI_DIAG_DSC d = StoreDescriptor();
  EXPECT_EQ(Spi_Diag_Setup(&vector_, &d, nullptr, &fb_), 0);
  EXPECT_EQ(Spi_Diag_Setup(&vector_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Spi_Diag_Setup(nullptr, &d, nullptr, &fb_), 0);
  EXPECT_EQ(traps, 0);
}

TEST_F(DiagSetupTest, BreakOnlyForKindOneOnAVersionOneVector) {
  EXPECT_NE(Break(1), "");
  EXPECT_EQ(Break(2), "");
  EXPECT_EQ(Break(0), "");
  vector_.FmtVer = 2;
  EXPECT_EQ(Break(1), "");
  vector_.FmtVer = SPI_FMTVER;
  fb_.FMTID = 0;
  EXPECT_EQ(Break(1), "");
  EXPECT_EQ(Spi_Diag_Break(nullptr, 1, 0, nullptr, 0), 0);
  debugger = true;
  fb_.FMTID = MDS_FEEDBACK_FMTID;
  Break(2);
  EXPECT_EQ(traps, 0);
  Break(1);
  EXPECT_EQ(traps, 1);
}

}  // namespace

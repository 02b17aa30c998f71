#include "jmr/raiser_choice.h"

#include <gtest/gtest.h>

namespace jmr {
namespace {

constexpr int32_t kStates[] = {300, 301, 302, 319};

// One table: code x state list x 800 listed x LOB channel x warning flag.
TEST(ChooseRaise, EveryAnswerTakesItsRaiser) {
  const struct {
    int32_t rc;
    int32_t wcode;
    bool states;
    bool oom;
    bool lob;
    bool warn;
    Raise expected;
  } cases[] = {
      {0, 0, true, true, true, true, Raise::kNone},
      {1, 2, true, false, false, true, Raise::kNone},            // end of data
      {1, 3, true, false, false, false, Raise::kNone},           // warning, row does not ask
      {1, 3, true, false, false, true, Raise::kWarningDiagnostic},
      {1, 480, false, false, true, true, Raise::kWarningDiagnostic},
      {-1, 0, true, true, false, false, Raise::kIllegalArgument},  // illogical failure
      {2, 0, true, true, true, false, Raise::kIllegalArgument},
      {29, 0, true, true, true, false, Raise::kIllegalArgument},
      {30, 0, true, true, false, false, Raise::kMdsException},
      {30, 0, true, true, true, false, Raise::kIOException},
      {300, 0, true, false, false, false, Raise::kIllegalState},
      {300, 0, false, false, false, false, Raise::kMdsException},
      {319, 0, true, false, true, false, Raise::kIllegalState},  // states before the channel
      {800, 0, true, true, false, false, Raise::kOutOfMemory},
      {800, 0, true, true, true, false, Raise::kOutOfMemory},    // 800 listed before the channel
      {800, 0, true, false, false, false, Raise::kMdsException},
      {800, 0, true, false, true, false, Raise::kIOException},
      {1064, 480, true, true, false, true, Raise::kMdsException},
      {1064, 480, true, true, true, true, Raise::kIOException},
  };
  for (const auto& c : cases) {
    RaiseRule rule;
    if (c.states) rule.stateCodes = kStates;
    rule.outOfMemoryOn800 = c.oom;
    rule.lobChannel = c.lob;
    rule.warningLeavesDiag = c.warn;
    EXPECT_EQ(ChooseRaise(c.rc, c.wcode, rule), c.expected)
        << "rc " << c.rc << " wcode " << c.wcode << " states " << c.states << " oom " << c.oom
        << " lob " << c.lob << " warn " << c.warn;
  }
}

// MDS_Initialize's 20 (all sharing slots taken) is a state code below 30.
TEST(ChooseRaise, AStateCodeBelow30IsAState) {
  constexpr int32_t kInitializeStates[] = {20};
  RaiseRule rule;
  rule.stateCodes = kInitializeStates;
  rule.outOfMemoryOn800 = true;
  EXPECT_EQ(ChooseRaise(20, 0, rule), Raise::kIllegalState);
  EXPECT_EQ(ChooseRaise(13, 0, rule), Raise::kIllegalArgument);
  EXPECT_EQ(ChooseRaise(800, 0, rule), Raise::kOutOfMemory);
  EXPECT_EQ(ChooseRaise(1012, 0, rule), Raise::kMdsException);
}

// An instance's terminate and discard raise every failure as the
// MDSException itself; success stays success.
TEST(ChooseRaise, AlwaysPlainRaisesTheMdsExceptionForEveryFailure) {
  RaiseRule rule;
  rule.alwaysPlain = true;
  rule.stateCodes = kStates;
  rule.outOfMemoryOn800 = true;
  for (const int32_t rc : {-1, 2, 19, 300, 800, 1012}) {
    EXPECT_EQ(ChooseRaise(rc, 0, rule), Raise::kMdsException) << rc;
  }
  EXPECT_EQ(ChooseRaise(0, 0, rule), Raise::kNone);
  EXPECT_EQ(ChooseRaise(1, 3, rule), Raise::kNone);
}

}  // namespace
}  // namespace jmr

/*
 * Drives Mds_SesOptParse with option strings copied into buffers of exactly their own length. A
 * table of cases checks the return code for each string, the same code in the feedback, and the
 * detail naming the failing key or the entry count. When a string is accepted, it also checks the
 * stored container name and the eleven switch bytes; when it is refused, it checks that the name
 * length and every switch are back to zero. Two more tests cover the length bounds and a name
 * whose bytes include a NUL and a colon.
 */
#include "mds/session/option_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mds/session/ses_dsc.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using spi::testing::DetailOf;

class OptionString : public ::testing::Test {
 protected:
  // A new session block and feedback for every call, so one case never sees what an earlier case
  // stored.
  int32_t Parse(std::string_view options) {
    ses_ = std::make_unique<SES_DSC>();
    fb_ = spi::testing::NewFeedback();
    // Exactly the string's bytes, no NUL behind them: any read past the
    // length is a sanitizer report.
    text_ = std::make_unique<char[]>(options.size());
    std::memcpy(text_.get(), options.data(), options.size());
    return Mds_SesOptParse(ses_.get(), static_cast<uint16_t>(options.size()), text_.get(), &fb_);
  }
  // Built from the stored length, not from a terminator, so a name holding a NUL compares in full.
  std::string_view Name() const { return {ses_->containerName, ses_->containerNameLength}; }
  // One digit per switch byte, in key-table order: s01:true alone gives "10000000000", and
  // jdiag:true with d01:true gives "00000000110".
  std::string Switches() const {
    std::string s;
    for (uint8_t b : ses_->switches) s += static_cast<char>('0' + b);
    return s;
  }

  std::unique_ptr<SES_DSC> ses_;
  MDS_FEEDBACK fb_{};
  std::unique_ptr<char[]> text_;
};

struct OptionCase {
  const char* label;
  std::string options;
  int32_t rc;
  const char* detail;    // the failing key
  const char* name;      // stored container name when accepted
  const char* switches;  // s01..s08, jdiag, d01, d02 when accepted
};

// Where a string breaks several rules, the expected detail is the first failing key in table order
// (wqlmds: before s03: before d01:), and for a single key the partner rule is checked before its
// value. The twelve-entry case counts the empty entry and the unknown x among its twelve and is
// accepted; one more entry is refused with Entries=13, even when every key is known.
TEST_F(OptionString, RulesTable) {
  const std::string name384(384, 'c');
  const OptionCase cases[] = {
      {"container alone", "wqlmds:C1;", 0, "", "C1", "00000000000"},
      {"no closing semicolon", "wqlmds:C1", MDS_RET_IVL_URIEMP, "", "", ""},
      {"container missing", "s01:true;", MDS_RET_IVL_URIREQ, "wqlmds:", "", ""},
      {"empty entry only", ";", MDS_RET_IVL_URIREQ, "wqlmds:", "", ""},
      {"d01 without jdiag", "wqlmds:C1;d01:true;", MDS_RET_IVL_URIPIM, "d01:", "", ""},
      {"d02 without jdiag", "wqlmds:C1;d02:false;", MDS_RET_IVL_URIPIM, "d02:", "", ""},
      {"d01 with jdiag", "wqlmds:C1;jdiag:true;d01:true;", 0, "", "C1", "00000000110"},
      {"jdiag false still partners", "wqlmds:C1;jdiag:false;d02:true;", 0, "", "C1",
       "00000000001"},
      {"every switch", "wqlmds:C;s01:true;s02:false;s03:true;s04:true;s05:true;s06:true;"
                       "s07:true;s08:true;jdiag:true;d01:true;d02:true;",
       0, "", "C", "10111111111"},
      {"neither word", "wqlmds:C1;s01:maybe;", MDS_RET_IVL_URIFMT, "s01:", "", ""},
      {"word cut short", "wqlmds:C1;s02:tru;", MDS_RET_IVL_URIFMT, "s02:", "", ""},
      {"empty switch", "wqlmds:C1;jdiag:;", MDS_RET_IVL_URIFMT, "jdiag:", "", ""},
      {"word that goes on", "wqlmds:C1;s01:trueish;", 0, "", "C1", "10000000000"},
      {"false that goes on", "wqlmds:C1;s08:falsetto;", 0, "", "C1", "00000000000"},
      {"case matters in words", "wqlmds:C1;s01:TRUE;", MDS_RET_IVL_URIFMT, "s01:", "", ""},
      {"case matters in keys", "WQLMDS:C1;", MDS_RET_IVL_URIREQ, "wqlmds:", "", ""},
      {"unknown key ignored", "wqlmds:C1;zz9:1;s09:true;", 0, "", "C1", "00000000000"},
      {"empty container", "wqlmds:;", MDS_RET_IVL_URIFMT, "wqlmds:", "", ""},
      {"384-byte container", "wqlmds:" + name384 + ";", 0, "", name384.c_str(), "00000000000"},
      {"385-byte container", "wqlmds:" + name384 + "c;", MDS_RET_IVL_URIFMT, "wqlmds:", "", ""},
      {"later entry wins", "wqlmds:A;wqlmds:B;s01:true;s01:false;", 0, "", "B", "00000000000"},
      {"later good entry clears a bad one", "wqlmds:C1;s01:bad;s01:true;", 0, "", "C1",
       "10000000000"},
      {"later bad entry spoils a good one", "wqlmds:C1;s01:true;s01:bad;", MDS_RET_IVL_URIFMT,
       "s01:", "", ""},
      {"first failing row decides", "wqlmds:C1;s03:x;d01:true;", MDS_RET_IVL_URIFMT, "s03:", "",
       ""},
      {"missing container before bad switch", "s01:x;", MDS_RET_IVL_URIREQ, "wqlmds:", "", ""},
      {"partner rule before value rule", "wqlmds:C1;d01:x;", MDS_RET_IVL_URIPIM, "d01:", "", ""},
      {"text after the last semicolon ignored", "wqlmds:C1;s01:bad", 0, "", "C1", "00000000000"},
      {"blanks around the string and before semicolons", "   wqlmds:C 1   ;s01:true  ;   ", 0,
       "", "C 1", "10000000000"},
      {"an entry that starts with a blank matches no key", "wqlmds:C1; s01:true;", 0, "", "C1",
       "00000000000"},
      {"blank string", "     ", MDS_RET_IVL_URIEMP, "", "", ""},
      {"twelve entries", "wqlmds:C1;" + std::string(";") + "s01:true;s02:true;s03:true;s04:true;"
                         "s05:true;s06:true;s07:true;s08:true;jdiag:true;x;",
       0, "", "C1", "11111111100"},
      {"thirteen entries", "wqlmds:C1;" + std::string(12, ';'), MDS_RET_IVL_URIFMT, "Entries=13", "", ""},
      {"thirteen entries of known keys",
       "wqlmds:C1;s01:true;s02:true;s03:true;s04:true;s05:true;s06:true;s07:true;s08:true;"
       "jdiag:true;d01:true;d02:true;s01:false;",
       MDS_RET_IVL_URIFMT, "Entries=13", "", ""},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Parse(c.options), c.rc) << fb_.MdsTxt;
    EXPECT_EQ(fb_.RCode, c.rc);
    EXPECT_EQ(DetailOf(fb_), c.detail);
    if (c.rc == 0) {
      EXPECT_EQ(Name(), c.name);
      EXPECT_EQ(Switches(), c.switches);
      // The name array is zeroed before the copy and has one byte beyond the longest name, so an
      // accepted name is always followed by a NUL.
      EXPECT_EQ(ses_->containerName[ses_->containerNameLength], '\0');
    } else {
      // A refused string leaves nothing behind.
      EXPECT_EQ(ses_->containerNameLength, 0);
      EXPECT_EQ(Switches(), "00000000000");
    }
  }
}

// Length is checked before parsing: 0 bytes and 641 bytes fail with the plain URI code. The
// 640-byte string passes that check and fails only on its 632-byte name, which is longer than the
// 384 bytes the rules table accepts.
TEST_F(OptionString, LengthChecked) {
  EXPECT_EQ(Parse(""), MDS_RET_IVL_URI);
  const std::string longest = "wqlmds:" + std::string(632, 'n') + ";";
  ASSERT_EQ(longest.size(), 640u);
  EXPECT_EQ(Parse(longest), MDS_RET_IVL_URIFMT);  // the name is too long, the string is not
  EXPECT_EQ(DetailOf(fb_), "wqlmds:");
  EXPECT_EQ(Parse(longest + " "), MDS_RET_IVL_URI);
  // A null text cannot go through Parse, so this call uses its own block and feedback.
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  SES_DSC ses{};
  EXPECT_EQ(Mds_SesOptParse(&ses, 10, nullptr, &fb), MDS_RET_IVL_URI);
}

TEST_F(OptionString, ValueBytesKeptAsGiven) {
  // A container name is compared byte for byte: a NUL or a colon inside it
  // stays part of it.
  const std::string name("a\0b:c", 5);
  EXPECT_EQ(Parse("wqlmds:" + name + ";"), 0) << fb_.MdsTxt;
  EXPECT_EQ(Name(), name);
}

}  // namespace

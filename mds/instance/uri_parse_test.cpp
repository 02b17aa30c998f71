#include "mds/instance/uri_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mds/storage/ctl_dsc.h"
#include "spi/feedback_testing.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace {

class UriParse : public ::testing::Test {
 protected:
  // The current-directory service answers only once the process clock exists.
  static void SetUpTestSuite() {
    EOS_DSC* eos = nullptr;
    ASSERT_EQ(Eos_Create(&eos, nullptr), MDS_RET_OK);
  }

  int32_t Parse(std::string_view uri) {
    ctl_ = std::make_unique<CTL_DSC>();
    fb_ = spi::testing::NewFeedback();
    // Exactly the URI's bytes, no NUL behind them: any read past the
    // length is a sanitizer report.
    text_ = std::make_unique<char[]>(uri.size() + 1);
    std::memcpy(text_.get(), uri.data(), uri.size());
    return Mds_UriParse(ctl_.get(), static_cast<int16_t>(uri.size()), text_.get(), &fb_);
  }

  // The detail that the message line closes with, "" when it has none.
  std::string Detail() const { return spi::testing::DetailOf(fb_); }

  std::unique_ptr<CTL_DSC> ctl_;
  MDS_FEEDBACK fb_{};
  std::unique_ptr<char[]> text_;
};

struct UriCase {
  const char* label;
  std::string uri;
  int32_t rc;
  const char* detail;  // the failing key
};

TEST_F(UriParse, RulesTable) {
  const std::string name32(32, 'n');
  const std::string loc256 = "/" + std::string(255, 'd');
  const UriCase cases[] = {
      {"minimal create", "loc=/st;mdscre=prv;", MDS_RET_OK, ""},
      {"minimal access", "mdsacc=shr;loc=/st;", MDS_RET_OK, ""},
      {"last entry without semicolon ignored", "loc=/st;mdscre=prv", MDS_RET_IVL_URIREQ, "mdscre="},
      {"entry starting with a blank matches nothing", "loc=/st; mdscre=prv;", MDS_RET_IVL_URIREQ,
       "mdscre="},
      {"both modes", "mdscre=prv;mdsacc=shr;loc=/st;", MDS_RET_IVL_URINIM, "mdscre="},
      {"owner name only with create", "mdsacc=shr;loc=/st;onm=x;", MDS_RET_IVL_URIPIM, "onm="},
      {"logical name only with create", "mdsacc=shr;loc=/st;lnm=x;", MDS_RET_IVL_URIPIM, "lnm="},
      {"directory only with create", "mdsacc=prv;loc=/st;ddr=/dd;", MDS_RET_IVL_URIPIM, "ddr="},
      {"format only with create", "mdsacc=prv;loc=/st;frm=sec;", MDS_RET_IVL_URIPIM, "frm="},
      {"option only with create", "mdsacc=prv;loc=/st;opt=dsk;", MDS_RET_IVL_URIPIM, "opt="},
      {"1-byte location", "mdscre=vrt;loc=X;", MDS_RET_IVL_URIFMT, "loc="},
      {"256-byte location", "mdscre=vrt;loc=" + loc256 + ";", MDS_RET_OK, ""},
      {"257-byte location", "mdscre=vrt;loc=" + loc256 + "d;", MDS_RET_IVL_URIFMT, "loc="},
      {"257-byte location, closed", "mdscre=vrt;loc=" + loc256 + "/;", MDS_RET_IVL_URIFMT, "loc="},
      {"shrX is shr", "mdscre=shrX;loc=/st;", MDS_RET_OK, ""},
      {"sh is no word", "mdscre=sh;loc=/st;", MDS_RET_IVL_URIFMT, "mdscre="},
      {"empty word", "mdscre=prv;loc=/st;frm=;", MDS_RET_IVL_URIFMT, "frm="},
      {"virtual is no access mode", "mdsacc=vrt;loc=/st;", MDS_RET_IVL_URIFMT, "mdsacc="},
      {"encryption without password", "mdscre=prv;loc=/st;enc=true;", MDS_RET_IVL_URIPIM, "enc="},
      {"password without encryption", "mdscre=prv;loc=/st;epw=abcdefgh;", MDS_RET_IVL_URIPIM,
       "epw="},
      {"enc=false still needs and takes a password", "mdscre=prv;loc=/st;enc=false;epw=abcdefgh;",
       MDS_RET_OK, ""},
      {"txn without jspec", "mdscre=prv;loc=/st;txn=true;", MDS_RET_IVL_URIPIM, "txn="},
      {"cmp without jspec", "mdscre=prv;loc=/st;cmp=true;", MDS_RET_IVL_URIPIM, "cmp="},
      {"uld without jspec", "mdscre=prv;loc=/st;uld=true;", MDS_RET_IVL_URIPIM, "uld="},
      {"jspec=false counts as given", "mdscre=prv;loc=/st;jspec=false;txn=true;", MDS_RET_OK, ""},
      {"unknown key ignored", "mdscre=prv;loc=/st;foo=bar;", MDS_RET_OK, ""},
      {"keys are case-sensitive", "MDSCRE=prv;loc=/st;", MDS_RET_IVL_URIREQ, "mdscre="},
      {"no mode", "loc=/st;", MDS_RET_IVL_URIREQ, "mdscre="},
      {"no location", "mdscre=prv;", MDS_RET_IVL_URIREQ, "loc="},
      {"table order decides: no mode before no location", "foo=1;", MDS_RET_IVL_URIREQ, "mdscre="},
      {"a bad partner still counts as given", "mdscre=prv;loc=/st;enc=maybe;epw=abcdefgh;",
       MDS_RET_IVL_URIFMT, "enc="},
      {"a missing partner before a bad value", "mdsacc=prv;loc=/st;onm=;", MDS_RET_IVL_URIPIM,
       "onm="},
      {"both modes before a bad word", "mdscre=xyz;mdsacc=prv;loc=/st;", MDS_RET_IVL_URINIM,
       "mdscre="},
      {"no semicolon", "loc=/st", MDS_RET_IVL_URIEMP, ""},
      {"blanks only", "    ", MDS_RET_IVL_URIEMP, ""},
      {"a tab is no blank", "\tmdscre=prv;loc=/st;", MDS_RET_IVL_URIREQ, "mdscre="},
      {"leading blanks of the whole text skipped", "   mdscre=prv;loc=/st;", MDS_RET_OK, ""},
      {"blanks before a semicolon cut", "mdscre=prv   ;loc=/st  ;  ", MDS_RET_OK, ""},
      {"later entry decides: good over bad", "mdscre=bad;mdscre=prv;loc=/st;", MDS_RET_OK, ""},
      {"later entry decides: bad over good", "mdscre=prv;mdscre=bad;loc=/st;", MDS_RET_IVL_URIFMT,
       "mdscre="},
      {"32-byte owner name", "mdscre=prv;loc=/st;onm=" + name32 + ";", MDS_RET_OK, ""},
      {"33-byte owner name", "mdscre=prv;loc=/st;onm=" + name32 + "n;", MDS_RET_IVL_URIFMT, "onm="},
      {"empty logical name", "mdscre=prv;loc=/st;lnm=;", MDS_RET_IVL_URIFMT, "lnm="},
      {"33-byte logical name", "mdscre=prv;loc=/st;lnm=" + name32 + "n;", MDS_RET_IVL_URIFMT,
       "lnm="},
      {"1-byte directory", "mdscre=prv;loc=/st;ddr=d;", MDS_RET_IVL_URIFMT, "ddr="},
      {"256-byte directory", "mdscre=prv;loc=/st;ddr=" + loc256 + ";", MDS_RET_OK, ""},
      {"257-byte directory, closed", "mdscre=prv;loc=/st;ddr=" + loc256 + "/;", MDS_RET_IVL_URIFMT,
       "ddr="},
      {"7-byte password", "mdscre=prv;loc=/st;enc=true;epw=abcdefg;", MDS_RET_IVL_URIFMT, "epw="},
      {"48-byte password", "mdscre=prv;loc=/st;enc=true;epw=" + std::string(48, 'p') + ";",
       MDS_RET_OK, ""},
      {"49-byte password", "mdscre=prv;loc=/st;enc=true;epw=" + std::string(49, 'p') + ";",
       MDS_RET_IVL_URIFMT, "epw="},
      {"NUL inside the location", std::string("mdscre=prv;loc=/s\0t;", 21), MDS_RET_IVL_URIFMT,
       "loc="},
      {"NUL inside the directory", std::string("mdscre=prv;loc=/st;ddr=/d\0d;", 28),
       MDS_RET_IVL_URIFMT, "ddr="},
      {"NUL after an enum word is not looked at", std::string("mdscre=prv\0;loc=/st;", 20),
       MDS_RET_OK, ""},
  };
  for (const UriCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Parse(c.uri), c.rc);
    EXPECT_EQ(fb_.RCode, c.rc);
    EXPECT_EQ(Detail(), c.detail) << fb_.MdsTxt;
  }
}

TEST_F(UriParse, LengthChecked) {
  auto ctl = std::make_unique<CTL_DSC>();
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  const std::string uri(MDS_URI_MAX_LENGTH + 1, ';');
  EXPECT_EQ(Mds_UriParse(ctl.get(), 0, uri.data(), &fb), MDS_RET_IVL_URI);
  EXPECT_EQ(Mds_UriParse(ctl.get(), -1, uri.data(), &fb), MDS_RET_IVL_URI);
  EXPECT_EQ(Mds_UriParse(ctl.get(), MDS_URI_MAX_LENGTH + 1, uri.data(), &fb), MDS_RET_IVL_URI);
  EXPECT_EQ(Mds_UriParse(ctl.get(), 5, nullptr, &fb), MDS_RET_IVL_URI);
}

TEST_F(UriParse, EntryCount) {
  // Fourteen entries fit (one per key); a fifteenth would have no room.
  std::string uri = "mdscre=prv;loc=/st;";
  for (int i = 2; i < MDS_URI_MAX_ENTRIES; ++i) uri += "x=1;";
  EXPECT_EQ(Parse(uri), MDS_RET_OK);
  EXPECT_EQ(Parse(uri + "x=1;"), MDS_RET_IVL_URIFMT);
  EXPECT_EQ(Detail(), "Entries=15");
  EXPECT_EQ(Parse(uri + ";;;;;;"), MDS_RET_IVL_URIFMT);  // empty entries count too
  EXPECT_EQ(Detail(), "Entries=20");
}

TEST_F(UriParse, StoresEveryKey) {
  ASSERT_EQ(Parse("mdscre=shr;onm=owner;lnm=logical;loc=/var/st;ddr=/var/dd/;frm=sec;opt=dsk;"
                  "enc=true;epw=cGFzc3dvcmQ=;jspec=true;txn=true;cmp=false;uld=true;"),
            MDS_RET_OK);
  const CTL_DSC& c = *ctl_;
  EXPECT_EQ(c.creMode, CTL_MODE_SHARED);
  EXPECT_EQ(c.accMode, 0);
  EXPECT_EQ(c.mode, 0);  // the start derives the effective mode and the flags
  EXPECT_EQ(c.frm, 2);
  EXPECT_EQ(c.opt, 2);
  EXPECT_EQ(c.enc, 1);
  EXPECT_EQ(c.jspec, 1);
  EXPECT_EQ(c.txn, 1);
  EXPECT_EQ(c.cmp, 0);
  EXPECT_EQ(c.uld, 1);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.flags2, 0u);
  auto text = [](const auto& field) { return std::string(field.text, field.length); };
  EXPECT_EQ(text(c.onm), "owner");
  EXPECT_EQ(text(c.lnm), "logical");
  EXPECT_EQ(text(c.epw), "cGFzc3dvcmQ=");
  EXPECT_EQ(text(c.loc), "/var/st/");
  EXPECT_EQ(text(c.ddr), "/var/dd/");
  // Every text is NUL-terminated at its length.
  EXPECT_EQ(std::strlen(c.loc.text), c.loc.length);
  EXPECT_EQ(std::strlen(c.onm.text), c.onm.length);

  ASSERT_EQ(Parse("mdsacc=prv;loc=/st;frm=drv;opt=mem;"), MDS_RET_IVL_URIPIM);
  ASSERT_EQ(Parse("mdscre=vrt;loc=/my st;frm=drv;opt=mem;"), MDS_RET_OK);
  EXPECT_EQ(ctl_->creMode, CTL_MODE_VIRTUAL);
  EXPECT_EQ(ctl_->frm, 1);
  EXPECT_EQ(ctl_->opt, 1);
  EXPECT_EQ(text(ctl_->loc), "/my st/");  // blanks inside a value stay
  EXPECT_EQ(ctl_->ddr.length, 0);          // the default is applied at creation
  EXPECT_EQ(ctl_->onm.length, 0);
}

// A block parsed again holds only what the new URI gives: the start reads
// an empty ddr= or onm= as "apply the default".
TEST_F(UriParse, KeysNotGivenAreCleared) {
  ASSERT_EQ(Parse("mdscre=shr;onm=owner;lnm=logical;loc=/st;ddr=/dd;frm=sec;opt=dsk;"
                  "enc=true;epw=cGFzc3dvcmQ=;jspec=true;txn=true;cmp=true;uld=true;"),
            MDS_RET_OK);
  const std::string again = "mdsacc=prv;loc=/st2;";
  ASSERT_EQ(Mds_UriParse(ctl_.get(), static_cast<int16_t>(again.size()), again.data(), &fb_),
            MDS_RET_OK);
  const CTL_DSC& c = *ctl_;
  EXPECT_EQ(c.creMode, 0);
  EXPECT_EQ(c.accMode, CTL_MODE_PRIVATE);
  for (uint8_t byte : {c.frm, c.opt, c.enc, c.jspec, c.txn, c.cmp, c.uld}) EXPECT_EQ(byte, 0);
  for (uint16_t length : {c.onm.length, c.lnm.length, c.ddr.length, c.epw.length}) {
    EXPECT_EQ(length, 0);
  }
  EXPECT_EQ(c.epw.text[0], '\0');
  EXPECT_STREQ(c.loc.text, "/st2/");
}

TEST_F(UriParse, LaterValueReplacesEarlierWhole) {
  ASSERT_EQ(Parse("mdscre=prv;mdscre=shr;onm=a-long-owner;loc=/a/long/location;onm=ab;loc=/b;"),
            MDS_RET_OK);
  EXPECT_EQ(ctl_->creMode, CTL_MODE_SHARED);
  EXPECT_EQ(std::string(ctl_->loc.text, ctl_->loc.length), "/b/");
  EXPECT_EQ(std::string(ctl_->onm.text, ctl_->onm.length), "ab");
  // No byte of the longer earlier value is left behind the NUL.
  const std::string_view loc(ctl_->loc.text, sizeof ctl_->loc.text);
  const std::string_view onm(ctl_->onm.text, sizeof ctl_->onm.text);
  EXPECT_EQ(loc.find_first_not_of('\0', ctl_->loc.length), std::string_view::npos);
  EXPECT_EQ(onm.find_first_not_of('\0', ctl_->onm.length), std::string_view::npos);
}

TEST_F(UriParse, BlanksCutOnlyAroundEntries) {
  ASSERT_EQ(Parse("  mdscre=prv  ;onm= own er  ;loc=/st  ;   "), MDS_RET_OK);
  EXPECT_EQ(std::string(ctl_->onm.text, ctl_->onm.length), " own er");
  EXPECT_EQ(std::string(ctl_->loc.text, ctl_->loc.length), "/st/");
}

// The password reaches no line of the feedback record, valid or not, and is
// wiped from the block whenever the parse fails.
TEST_F(UriParse, PasswordNeverShown) {
  const std::string secret = "U2VjcmV0UGFzc3dvcmQ";
  const std::string uris[] = {
      "mdscre=prv;loc=/st;epw=" + secret + ";",                            // no enc=
      "mdscre=prv;loc=/st;enc=true;epw=" + secret + std::string(40, 'x') + ";",  // too long
      "mdscre=prv;loc=/st;enc=true;epw=" + secret + ";epw=short;",         // later one too short
      "mdscre=prv;loc=X;enc=true;epw=" + secret + ";",                     // another key fails
      "mdscre=prv;mdsacc=prv;loc=/st;enc=true;epw=" + secret + ";",
      "loc=/st;mdscre=prv;enc=true;epw=" + secret + ";" + std::string(12, ';'),  // 16 entries
  };
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    EXPECT_GE(Parse(uri), 2);
    for (const char* line : {fb_.MdsTxt, fb_.MdsWrn, fb_.IntTxt}) {
      EXPECT_EQ(std::string_view(line).find(secret.substr(0, 6)), std::string_view::npos) << line;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ctl_->epw);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof ctl_->epw, [](uint8_t b) { return b == 0; }));
  }
  ASSERT_EQ(Parse("mdscre=prv;loc=/st;enc=true;epw=" + secret + ";"), MDS_RET_OK);
  EXPECT_EQ(std::string(ctl_->epw.text, ctl_->epw.length), secret);  // kept for the environment
}

}  // namespace

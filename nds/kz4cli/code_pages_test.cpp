// The code pages of a connection, in both editions: this file runs in the
// HVM edition's test program (kind 1) and in the mainframe edition's
// (kind 2), whose DBCS rules differ.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "nds/framework/driver_kind.h"
#include "nds/kz4cli/code_pages.h"
#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

// Chooses which of each case's two expected flag values applies to the edition being run.
bool Hvm() { return NdsDriverKind == 1; }

TEST(DbcsRule, EachEditionHasItsOwn) {
  EXPECT_EQ(DbcsRuleOf(1), DbcsRule::kDatabaseSet);
  EXPECT_EQ(DbcsRuleOf(2), DbcsRule::kSessionSet);
}

TEST(DbcsRule, LooksAtTheFamilyOfItsSet) {
  MDS_SPI_ICSR utf8{}, dbcs{}, single{};
  // Only bit 0x10000 matters here: dbcs and utf8 carry it and single does not.
  dbcs.FamilyFlags = 0x04010000;
  single.FamilyFlags = 0x00020000;
  utf8.FamilyFlags = 0x10000;  // never counts as the database's set
  struct Case {
    DbcsRule rule;
    const MDS_SPI_ICSR* session;
    const MDS_SPI_ICSR* database;
    bool holds;
  };
  // Under kDatabaseSet, a null database or the utf8 pointer fails even though utf8 carries the
  // bit. Under kSessionSet the database argument is ignored, so a null one still holds.
  const Case kCases[] = {
      {DbcsRule::kDatabaseSet, &single, &dbcs, true},
      {DbcsRule::kDatabaseSet, &dbcs, &single, false},
      {DbcsRule::kDatabaseSet, &dbcs, nullptr, false},
      {DbcsRule::kDatabaseSet, &dbcs, &utf8, false},
      {DbcsRule::kSessionSet, &dbcs, &single, true},
      {DbcsRule::kSessionSet, &single, &dbcs, false},
      {DbcsRule::kSessionSet, &dbcs, nullptr, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DbcsHolds(c.rule, c.session, c.database, &utf8), c.holds);
  }
}

// The services' character-set opening, watched: the names asked, and
// "quenby943" answered with ICU's ibm-943 set when the test says so.
struct CharsetOpenings {
  // Records each name asked and forwards the call to the saved opener. The members are static
  // because the slot is a plain function pointer with no context.
  static int32_t Open(MDS_SPI_DSC* dsc, const char* name, MDS_SPI_ICSR** charset,
                      MDS_FEEDBACK* fb, uint32_t flags) {
    asked.emplace_back(name);
    if (answerQuenby && std::string(name) == "quenby943") name = "ibm-943";
    return real(dsc, name, charset, fb, flags);
  }
  // Must be set before Open is installed in the slot; until then it is null.
  static inline PFN_Spi_Icu_OpenCharset real = nullptr;
  static inline std::vector<std::string> asked;
  static inline bool answerQuenby = false;
};

class Kz4CodePages : public Kz4Test {};

TEST_F(Kz4CodePages, TheConnectsTokensSetTheFlagsOfEachEdition) {
  struct Case {
    const char* name;
    const char* session;
    int databaseCodePage;
    bool answerQuenby;
    int tokensKept;
    int32_t database, client;  // the code pages read
    uint32_t hvmFlags, mainframeFlags;
    const char* asked;         // the set opened by name, or ""
    const char* databaseSet;   // the database set's name, "session" or "" for none
  };
  // For "1208 against 943", page 1208 is found in the vector's sets, so nothing is opened by name.
  // The database set is then the UTF-8 set, so HVM adds no 0x4, while the Shift_JIS session gives
  // the mainframe edition 0x4. For "8 tokens", too few tokens leave both pages 0 and no set.
  const Case kCases[] = {
      {"1208 against 1208", "UTF-8", 1208, true, 0, 1208, 1208, 0x1, 0x1, "", "session"},
      {"943 against 1208", "UTF-8", 943, true, 0, 943, 1208, 0x3 | 0x4, 0x3, "quenby943",
       "ibm-943"},
      {"943 unknown by name", "UTF-8", 943, false, 0, 943, 1208, 0x3, 0x3, "quenby943", ""},
      {"943 against 943", "Shift_JIS", 943, true, 0, 943, 943, 0x1 | 0x4, 0x1 | 0x4, "",
       "session"},
      {"1208 against 943", "Shift_JIS", 1208, true, 0, 1208, 943, 0x3, 0x3 | 0x4, "", "UTF-8"},
      {"943 against 819", "ISO-8859-1", 943, true, 0, 943, 819, 0x3 | 0x4, 0x3, "quenby943",
       "ibm-943"},
      {"8 tokens", "Shift_JIS", 1208, true, 8, 0, 0, 0x1, 0x1, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UseDirectory("09.07.0003", c.databaseCodePage);
    ClientSeam seam;
    // Only the last row trims the tokens, to 8, which ReadCodePages treats as too few.
    seam.faults().tokensKept = c.tokensKept;
    NDS_ATT_HDL* hdl = Attach();
    MDS_SPI_DSC* vector = hdl->pCtl->pSpiDsc;
    // The opener is swapped after Attach and restored right after Connect, so only the connect's
    // openings are recorded.
    CharsetOpenings::real = vector->Slots.Spi_Icu_OpenCharset;
    CharsetOpenings::answerQuenby = c.answerQuenby;
    vector->Slots.Spi_Icu_OpenCharset = &CharsetOpenings::Open;
    NDS_CONN_HDL* con = Connect(hdl, c.session);
    // Erasing the first entry assumes the connect opened at least the session's set.
    CharsetOpenings::asked.erase(CharsetOpenings::asked.begin());  // the session's own
    vector->Slots.Spi_Icu_OpenCharset = CharsetOpenings::real;
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
    const EDL_CON_DSC* block = Block(con);
    EXPECT_EQ(block->databaseCodePage, c.database);
    EXPECT_EQ(block->clientCodePage, c.client);
    EXPECT_EQ(block->flags, Hvm() ? c.hvmFlags : c.mainframeFlags);
    // SQLERRD 1 must equal the linked SQLite library's version number; SQLERRD 2 only has to be
    // positive.
    EXPECT_EQ(block->sqlerrd[0], sqlite3_libversion_number());
    EXPECT_GT(block->sqlerrd[1], 0);
    // An empty `asked` means no set may be opened by name.
    if (*c.asked == '\0') {
      EXPECT_TRUE(CharsetOpenings::asked.empty());
    } else {
      ASSERT_EQ(CharsetOpenings::asked.size(), 1u);
      EXPECT_EQ(CharsetOpenings::asked[0], c.asked);
    }
    const std::string set = c.databaseSet;
    if (set.empty()) {
      EXPECT_EQ(block->databaseCharset, nullptr);
    } else if (set == "session") {
      // Matching pages must hand over the session's own set, compared as pointers.
      EXPECT_EQ(block->databaseCharset, con->pCharset);
    } else {
      ASSERT_NE(block->databaseCharset, nullptr);
      EXPECT_EQ(std::string(block->databaseCharset->Name), set);
    }
    // The recorded names are cleared, and the row disconnects and detaches, so each row starts
    // from a fresh attachment.
    CharsetOpenings::asked.clear();
    Disconnect(con);
    Detach(hdl);
  }
}

// A session in Shift_JIS sends its texts in Shift_JIS with their
// converted lengths, and the client, reading them in that code page,
// finds the user.
TEST_F(Kz4CodePages, ASessionInShiftJisSendsConvertedTextsAndLengths) {
  const std::string user = "\xE6\x97\xA5\xE6\x9C\xAC";  // two kanji in UTF-8
  // The bytes the client must receive for `user` from a Shift_JIS session.
  const std::string sjisUser = "\x93\xFA\x96\x7B";
  scratch_.WriteDirectory(DirectoryWith("09.07.0003", 943) + "user " + user +
                              " nihon-pw srv1 db1 internal\n",
                          KZS_DIRECTORY_VARIABLE);
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  // The same user connects once in each session: first Shift_JIS, then UTF-8.
  for (const char* session : {"Shift_JIS", "UTF-8"}) {
    SCOPED_TRACE(session);
    NDS_CONN_HDL* con = Connect(hdl, session, "srv1", user, "nihon-pw");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
    Disconnect(con);
  }
  ASSERT_EQ(seam.Connects().size(), 2u);
  // The Shift_JIS session sends the converted 4 bytes with length 4. The UTF-8 session sends the
  // original 6 bytes, and the ASCII password keeps its 8 bytes.
  EXPECT_EQ(seam.Connects()[0].user, sjisUser);
  EXPECT_EQ(seam.Connects()[0].userLength, 4);
  EXPECT_EQ(seam.Connects()[0].alias, "srv1");
  EXPECT_EQ(seam.Connects()[0].passwordLength, 8);
  EXPECT_EQ(seam.Connects()[1].user, user);
  EXPECT_EQ(seam.Connects()[1].userLength, 6);
}

TEST_F(Kz4CodePages, ATextTheSessionsSetCannotHoldAnswersWithItsItem) {
  // A Hangul syllable has no Shift_JIS form.
  const std::string hangul = "\xEA\xB0\x80";
  struct Case {
    std::string alias, user, pwd;
    const char* item;
  };
  // Each row puts the unconvertible text into a different one of alias, user and password, and
  // expects the item that names it.
  const Case kCases[] = {
      {hangul, "alice", "pw", "LclDsn"},
      {"srv1", hangul, "pw", "LclUid"},
      {"srv1", "alice", hangul, "LclPwd"},
  };
  // One attachment serves all rows, while each row gets its own seam, so Connects() counts only
  // that row's calls.
  NDS_ATT_HDL* hdl = Attach();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    ClientSeam seam;
    NDS_CONN_HDL* con = Connect(hdl, "Shift_JIS", c.alias, c.user, c.pwd);
    EXPECT_EQ(rc_, NDS_RET_SPI);
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_NE(fb_.ICode, 0);
    EXPECT_NE(fb_.IntTxt[0], '\0');
    EXPECT_EQ(fb_.CntEDiag, 0);
    // The failure comes before SQLConnect, so the client never sees the connect.
    EXPECT_TRUE(seam.Connects().empty());
    // The conversion fails before any environment is taken, so no table entry stays in use.
    EXPECT_EQ(EntriesInUse(), 0);
    Disconnect(con);
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing

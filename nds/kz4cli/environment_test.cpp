// The client version probe and the process-wide environment table: one
// environment per client character set above level 9.7.2, one for the
// process (and its code page) at 9.7.2 and below, and what an attachment's
// end frees while another attachment still works.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nds/kz4cli/testing/client_seam.h"
#include "nds/kz4cli/testing/kz4_fixture.h"

namespace nds::kz4cli::testing {
namespace {

class Kz4Environment : public Kz4Test {};

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  for (const std::string& entry : list) {
    if (entry == value) return true;
  }
  return false;
}

TEST_F(Kz4Environment, TheClientVersionChoosesThePath) {
  struct Case {
    const char* name;
    const char* directoryVersion;  // "" : the probe fails
    bool probeFails;               // through the seam
    int32_t version, release, modification;
    bool perCharset;
  };
  const Case kCases[] = {
      {"9.7.3", "09.07.0003", false, 9, 7, 3, true},
      {"10.1", "10.1", false, 10, 1, 0, true},
      {"9.7.2", "09.07.0002", false, 9, 7, 2, false},
      {"no version setting", "", false, 0, 0, 0, false},
      {"probe refused", "09.07.0003", true, 0, 0, 0, false},
  };
  uint32_t olderProp = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UseDirectory(c.directoryVersion, 1208);
    ClientSeam seam;
    seam.faults().getInfo = c.probeFails;
    NDS_ATT_HDL* hdl = Attach();
    ASSERT_NE(hdl, nullptr);
    const EDL_GBL_DSC* gbl = Global(hdl);
    EXPECT_EQ(gbl->FMTID, 0x13110044u);
    EXPECT_EQ(gbl->capacity, 16);
    EXPECT_EQ(gbl->table, Environments().entries);
    EXPECT_EQ(gbl->version, c.version);
    EXPECT_EQ(gbl->release, c.release);
    EXPECT_EQ(gbl->modification, c.modification);
    EXPECT_EQ(gbl->flags, c.perCharset ? 0x1u : 0u);
    if (!c.perCharset) olderProp = hdl->EdsProp;

    // The code page goes as a connection attribute only where the client
    // keeps an environment per character set.
    UseDirectory("09.07.0003", 1208);  // the stand-in's own level for the connect
    NDS_CONN_HDL* con = Connect(hdl, "ISO-8859-1");
    if (c.perCharset) {
      ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
      EXPECT_EQ(Block(con)->flags & kConEnvironmentPerCharset, kConEnvironmentPerCharset);
      EXPECT_TRUE(Contains(seam.ConnectAttributes(), "3002=819"));
      EXPECT_TRUE(Contains(seam.ConnectAttributes(), "3001=262144"));
    } else {
      EXPECT_EQ(Block(con)->flags & kConEnvironmentPerCharset, 0u);
      EXPECT_FALSE(Contains(seam.ConnectAttributes(), "3002=819"));
      EXPECT_FALSE(Contains(seam.ConnectAttributes(), "3001=262144"));
      EXPECT_STREQ(getenv("KZ4CODEPAGE"), "819");
    }
    Disconnect(con);
    Detach(hdl);
    unsetenv("KZ4CODEPAGE");
  }
  // Above 9.7.2 the property word says so: bit 0x1 cleared, 0x2 set.
  UseDirectory("09.07.0003", 1208);
  NDS_ATT_HDL* hdl = Attach();
  EXPECT_EQ(hdl->EdsProp, (olderProp & ~0x1u) | 0x2u);
}

// A newer client: one environment per character set, shared by the
// connections in it; the seventeenth set finds no entry.
TEST_F(Kz4Environment, ANewerClientKeepsOneEnvironmentPerCharacterSet) {
  const char* kCharsets[] = {"UTF-8",       "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-5",
                             "ISO-8859-7",  "ISO-8859-9",  "ISO-8859-15", "windows-1250",
                             "windows-1251", "windows-1252", "windows-1253", "windows-1254",
                             "IBM437",      "IBM850",      "Shift_JIS",   "EUC-KR",
                             "KOI8-R"};
  static_assert(std::size(kCharsets) == 17);
  ClientSeam seam;
  NDS_ATT_HDL* first = Attach();
  NDS_ATT_HDL* second = Attach();
  std::vector<NDS_CONN_HDL*> connections;
  for (int i = 0; i < 16; ++i) {
    connections.push_back(Connect(i < 12 ? first : second, kCharsets[i]));
    ASSERT_EQ(rc_, NDS_RET_OK) << kCharsets[i] << " " << fb_.NdsTxt << " " << fb_.IntTxt;
  }
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 16);
  EXPECT_EQ(EntriesInUse(), 16);
  // Another connection in a set already served shares its entry.
  NDS_CONN_HDL* again = Connect(second, "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(Block(again)->environment, Block(connections[1])->environment);
  EXPECT_EQ(Block(again)->environment->useCount, 2);
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 16);

  NDS_CONN_HDL* extra = Connect(second, kCharsets[16]);
  EXPECT_EQ(rc_, NDS_RET_EDLMAXENV);
  EXPECT_EQ(ItemOf(fb_), "EDL HVM ENV");
  EXPECT_EQ(fb_.CntEDiag, 0);
  EXPECT_EQ(seam.Live(SQL_HANDLE_DBC), 17);
  Disconnect(extra);
  EXPECT_EQ(Global(first)->environmentCount + Global(second)->environmentCount, 16);

  EXPECT_EQ(Disconnect(again), NDS_RET_OK);
  EXPECT_EQ(Block(connections[1])->environment->useCount, 1);
  for (NDS_CONN_HDL* con : connections) EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // Disconnected, the environments stay until the attachments end.
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 16);
  Detach(first);
  Detach(second);
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(EntriesInUse(), 0);
}

// A client at 9.7.2 reads every connection's data in the code page the
// process variable held when its one environment was allocated: the first
// connection's. Another connection in that code page shares it; one in
// another code page is refused rather than misread.
TEST_F(Kz4Environment, AnOlderClientServesOneCodePageAndRefusesAnother) {
  UseDirectory("09.07.0002", 943);
  ClientSeam seam;
  NDS_ATT_HDL* hdl = Attach();
  NDS_CONN_HDL* first = Connect(hdl, "Shift_JIS");
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_STREQ(getenv("KZ4CODEPAGE"), "943");
  EXPECT_STREQ(Global(hdl)->assignment, "KZ4CODEPAGE=943");
  // The client read it: the connect's client code page is 943.
  EXPECT_EQ(Block(first)->clientCodePage, 943);

  NDS_CONN_HDL* same = Connect(hdl, "Shift_JIS");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(Block(same)->environment, Block(first)->environment);
  EXPECT_EQ(Block(same)->environment->useCount, 2);

  NDS_CONN_HDL* other = Connect(hdl, "UTF-8");
  EXPECT_EQ(rc_, NDS_RET_EDLMAXENV);
  EXPECT_EQ(ItemOf(fb_), "EDL HVM ENV");
  EXPECT_STREQ(getenv("KZ4CODEPAGE"), "943");
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 1);
  EXPECT_EQ(seam.Connects().size(), 2u);
  Disconnect(other);
  Disconnect(same);
  Disconnect(first);
}

// The code page stays in the process environment after the attachment
// that set it is gone: the variable never points into a freed block.
TEST_F(Kz4Environment, TheCodePageSettingOutlivesTheAttachment) {
  UseDirectory("09.07.0002", 943);
  NDS_ATT_HDL* hdl = Attach();
  NDS_CONN_HDL* con = Connect(hdl, "Shift_JIS");
  ASSERT_EQ(rc_, NDS_RET_OK);
  Disconnect(con);
  Detach(hdl);
  // Blocks of the size of the freed control block take its place.
  std::vector<std::string> filler(64, std::string(sizeof(NDS_CTL_DSC), 'x'));
  const char* value = getenv("KZ4CODEPAGE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "943");
}

// An attachment's end frees only the environments no connection uses;
// another attachment's connection keeps its environment, commits and
// disconnects, and the last attachment's end frees the rest.
TEST_F(Kz4Environment, AnAttachmentsEndLeavesAnotherAttachmentsEnvironments) {
  ClientSeam seam;
  NDS_ATT_HDL* leaving = Attach();
  NDS_ATT_HDL* staying = Attach();
  NDS_CONN_HDL* idle = Connect(leaving, "ISO-8859-1");
  ASSERT_EQ(rc_, NDS_RET_OK);
  Disconnect(idle);
  NDS_CONN_HDL* con = Connect(staying, "UTF-8");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EDL_ENV* entry = Block(con)->environment;
  const SQLHENV environment = entry->environment;
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 2);

  Detach(leaving);
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 1);  // the idle ISO-8859-1 one went
  EXPECT_EQ(entry->environment, environment);
  EXPECT_EQ(entry->useCount, 1);

  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(con->Slots.Nds_TxnCommit(con, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  EXPECT_EQ(Disconnect(con), NDS_RET_OK);
  // A new connection of the staying attachment finds its environment.
  NDS_CONN_HDL* next = Connect(staying, "UTF-8");
  ASSERT_EQ(rc_, NDS_RET_OK);
  EXPECT_EQ(Block(next)->environment->environment, environment);
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 1);
  Disconnect(next);
  Detach(staying);
  EXPECT_EQ(seam.Live(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(EntriesInUse(), 0);
}

// Attachments of several threads connect at once: the table's one mutex
// keeps one entry per character set and every use counted.
TEST_F(Kz4Environment, ConnectsOfSeveralThreadsShareTheTableSafely) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 24;
  const char* kCharsets[] = {"UTF-8", "ISO-8859-1", "Shift_JIS"};
  std::vector<NDS_ATT_HDL*> hdls;
  for (int t = 0; t < kThreads; ++t) hdls.push_back(Attach());
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string charset = kCharsets[(t + i) % 3];
        NDS_CONN_HDL* con = nullptr;
        NDS_FEEDBACK fb = PrivateFeedback();
        const std::string alias = "srv1", user = "alice", pwd(kAlicePassword);
        const int32_t rc = Nds_Connect(hdls[t], 4, alias.c_str(),
                                       static_cast<int32_t>(charset.size()), charset.c_str(), 5,
                                       user.c_str(), static_cast<int32_t>(pwd.size()),
                                       pwd.c_str(), &con, &fb, NDS_SES_PLAINTEXT);
        if (rc != NDS_RET_OK) ++failures[t];
        if (con != nullptr) {
          NDS_FEEDBACK out = PrivateFeedback();
          Nds_Disconnect(con, &out, 0);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  EXPECT_EQ(EntriesInUse(), 3);
  int allocated = 0;
  for (NDS_ATT_HDL* hdl : hdls) allocated += Global(hdl)->environmentCount;
  EXPECT_EQ(allocated, 3);
  for (const EDL_ENV& entry : Environments().entries) EXPECT_EQ(entry.useCount, 0);
}

}  // namespace
}  // namespace nds::kz4cli::testing

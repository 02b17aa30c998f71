// libkyoc1403.so as a bridge loads it: bound at load (every client call
// resolved when it is mapped), exporting only its two entries, it attaches
// as kind 4 with the Sybase back end's global block, connects to a
// stand-in database, runs a command there and disconnects, through its
// slots.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_layouts.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"

namespace {

using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);
using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

bool BoundAtLoad(void* lib) {
  link_map* map = nullptr;
  if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW) != 0) return true;
    if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW) != 0) return true;
  }
  return false;
}

TEST(SybaseDriverLibrary, LoadsBoundAttachesAsKind4ConnectsAndRunsACommand) {
  StandinScratch scratch;
  scratch.MakeStandardDatabases();
  scratch.WriteDirectory(StandinScratch::StandardDirectory(), CTS_DIRECTORY_VARIABLE);
  const std::string path = std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1403.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_TRUE(BoundAtLoad(lib));
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(lib, "NDS_Initialize"));
  ASSERT_NE(initialize, nullptr);
  EXPECT_NE(dlsym(lib, "NDS_QueryVR"), nullptr);
  // The back end's operations stay inside.
  EXPECT_EQ(dlsym(lib, "Eds_Connect"), nullptr);
  EXPECT_EQ(dlsym(lib, "EdsSyb_BindParms"), nullptr);

  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  NDS_ATT_HDL* hdl = nullptr;
  ASSERT_EQ(initialize(&hdl, &fb, 0), 0) << fb.NdsTxt;
  uint32_t globalId;
  std::memcpy(&globalId, hdl->pCtl->EdlGbl, sizeof globalId);
  EXPECT_EQ(globalId, 0x13410034u);

  NDS_CONN_HDL* con = nullptr;
  ASSERT_EQ(hdl->Slots.Nds_Connect(hdl, 4, "srv1", 5, "UTF-8", 5, "alice",
                                   static_cast<int32_t>(kAlicePassword.size()),
                                   kAlicePassword.data(), &con, &fb, NDS_SES_PLAINTEXT),
            0)
      << fb.NdsTxt << " " << fb.IntTxt;
  uint32_t connectionId;
  std::memcpy(&connectionId, con->pSes->EdlCon, sizeof connectionId);
  EXPECT_EQ(connectionId, 0x21410034u);
  constexpr char kInsert[] = "insert into only_db1 values (7, 'seven')";
  NDS_TOKEN tok{};
  ASSERT_EQ(con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(sizeof kInsert - 1), kInsert,
                                      &tok, &fb, 0),
            0)
      << fb.NdsTxt;
  EXPECT_EQ(con->Slots.Nds_CmdFree(con, tok, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(con->Slots.Nds_TxnCommit(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(scratch.ReadOne("db1.sqlite", "select v from only_db1 where id = 7"), "seven");
  EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0) << fb.NdsTxt;
}

}  // namespace

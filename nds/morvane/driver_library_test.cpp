// libkyoc1603.so as a bridge loads it: it attaches as kind 6 with the
// Morvane back end over the stand-in client found beside it, connects to
// a stand-in database, runs a command through its slots and lets go.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_layouts.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"

namespace {

using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);
using QueryVrFn = int32_t (*)(void*);
using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;

TEST(MorvaneDriverLibrary, AttachesAsKind6ConnectsAndRunsACommand) {
  StandinScratch scratch;
  nds::standin::mrv::testing::MakeMrvDatabases(scratch);
  const std::string path = std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1603.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(lib, "NDS_Initialize"));
  ASSERT_NE(initialize, nullptr);
  EXPECT_NE(dlsym(lib, "NDS_QueryVR"), nullptr);
  // The back end's own names stay inside the library.
  EXPECT_EQ(dlsym(lib, "Eds_QryFetch"), nullptr);
  EXPECT_EQ(dlsym(lib, "Eds_StmPrepare"), nullptr);

  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  NDS_ATT_HDL* hdl = nullptr;
  ASSERT_EQ(initialize(&hdl, &fb, 0), 0) << fb.NdsTxt;
  NDS_CONN_HDL* con = nullptr;
  ASSERT_EQ(hdl->Slots.Nds_Connect(hdl, 6, "ldb@s1", 5, "UTF-8", 5, "alice",
                                   static_cast<int32_t>(kAlicePassword.size()),
                                   kAlicePassword.data(), &con, &fb, NDS_SES_PLAINTEXT),
            0)
      << fb.NdsTxt << " " << fb.IntTxt;
  uint32_t connectionId;
  std::memcpy(&connectionId, con->pSes->EdlCon, sizeof connectionId);
  EXPECT_EQ(connectionId, 0x21610030u);
  NDS_TOKEN tok = 0;
  const std::string insert = "insert into t values (7, 'seven')";
  EXPECT_EQ(con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(insert.size()), insert.c_str(),
                                      &tok, &fb, 0),
            0)
      << fb.NdsTxt;
  EXPECT_EQ(con->Slots.Nds_TxnCommit(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(scratch.ReadOne("ldb.sqlite", "select name from t where id = 7"), "seven");
}

}  // namespace

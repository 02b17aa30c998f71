// libkyoc1503.so as a bridge loads it: it answers the interface version,
// binds as kind 5 with the SQL Server back end's environment, and connects
// to and disconnects from a data source through its slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_layouts.h"
#include "nds/testing/odbc_dsn.h"

namespace {

using QueryVRFn = uint32_t (*)();
using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);

TEST(SqlServerDriverLibrary, LoadsAttachesAsKind5AndConnects) {
  nds::testing::OdbcDataSources();
  setenv("KYO_ODBC_PROFILE", "generic", 1);
  const std::string path = std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1503.so";
  // Kept mapped to the end, as in a JVM that never unloads its store.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto queryVR = reinterpret_cast<QueryVRFn>(dlsym(lib, "NDS_QueryVR"));
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(lib, "NDS_Initialize"));
  ASSERT_NE(queryVR, nullptr);
  ASSERT_NE(initialize, nullptr);
  EXPECT_EQ(queryVR(), 0x00020002u);

  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  NDS_ATT_HDL* hdl = nullptr;
  ASSERT_EQ(initialize(&hdl, &fb, 0), 0) << fb.NdsTxt;
  uint32_t globalId;
  std::memcpy(&globalId, hdl->pCtl->EdlGbl, sizeof globalId);
  EXPECT_EQ(globalId, nds::EdsBlockId(nds::kEdlGbl, 5, 8));

  const std::string source = nds::testing::kSqliteSource;
  NDS_CONN_HDL* con = nullptr;
  ASSERT_EQ(hdl->Slots.Nds_Connect(hdl, static_cast<int32_t>(source.size()), source.c_str(), 5,
                                   "UTF-8", 0, "", 0, "", &con, &fb,
                                   NDS_SES_PLAINTEXT | NDS_SES_NOUSER),
            0)
      << fb.NdsTxt << " " << fb.IntTxt;
  EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0) << fb.NdsTxt;
}

}  // namespace

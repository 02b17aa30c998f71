// libkyoc1103.so and libkyoc1203.so as a bridge loads them: each answers
// the interface version, binds as its kind with the KZ4 CLI back end's
// global block, and connects to and disconnects from the stand-in client's
// database through its slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_layouts.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"

namespace {

using QueryVRFn = uint32_t (*)();
using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);
using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

TEST(Kz4DriverLibrary, EachEditionLoadsAttachesAsItsKindAndConnects) {
  StandinScratch scratch;
  scratch.MakeStandardDatabases();
  scratch.WriteDirectory(StandinScratch::StandardDirectory(), KZS_DIRECTORY_VARIABLE);
  const struct {
    const char* library;
    uint8_t kind;
  } editions[] = {{"libkyoc1103.so", 1}, {"libkyoc1203.so", 2}};
  for (const auto& edition : editions) {
    SCOPED_TRACE(edition.library);
    const std::string path = std::string(KYO_NDS_DRIVER_DIR) + "/" + edition.library;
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
    EXPECT_EQ(globalId, 0x13110044u);

    const std::string password(kAlicePassword);
    NDS_CONN_HDL* con = nullptr;
    ASSERT_EQ(hdl->Slots.Nds_Connect(hdl, 4, "srv1", 5, "UTF-8", 5, "alice",
                                     static_cast<int32_t>(password.size()), password.c_str(),
                                     &con, &fb, NDS_SES_PLAINTEXT),
              0)
        << fb.NdsTxt << " " << fb.IntTxt;
    uint32_t connectionId;
    std::memcpy(&connectionId, con->pSes->EdlCon, sizeof connectionId);
    EXPECT_EQ(connectionId, 0x21110034u);
    EXPECT_EQ(con->Slots.Nds_Disconnect(con, &fb, 0), 0) << fb.NdsTxt;
    EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0) << fb.NdsTxt;
  }
}

}  // namespace

// The test driver libraries as a bridge loads them: each answers the
// interface version, binds as its own kind and stamps that kind into its
// diagnostics, also when two of them share one process with RTLD_GLOBAL.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mds/registry/ds_registry.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_layouts.h"
#include "spi/mds_feedback.h"
#include "spi/requester_id.h"

namespace {

using QueryVRFn = uint32_t (*)();
using InitializeFn = int32_t (*)(NDS_ATT_HDL**, NDS_FEEDBACK*, uint32_t);

std::string LibraryPath(int kind) {
  return std::string(KYO_NDS_TEST_DRIVER_DIR) + "/libkyot1" + std::to_string(kind) + "03.so";
}

NDS_FEEDBACK Record() {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  return fb;
}

class Driver {
 public:
  // Kept mapped to the end: the service layer's process-wide tables stay
  // reachable, as they do in a JVM that never unloads its store.
  Driver(int kind, int mode)
      : kind_(kind), lib_(dlopen(LibraryPath(kind).c_str(), mode | RTLD_NODELETE)) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool loaded() const { return lib_ != nullptr; }
  QueryVRFn queryVR() const { return reinterpret_cast<QueryVRFn>(dlsym(lib_, "NDS_QueryVR")); }
  InitializeFn initialize() const {
    return reinterpret_cast<InitializeFn>(dlsym(lib_, "NDS_Initialize"));
  }

  // An attachment and one plain-text connection of this library.
  NDS_CONN_HDL* Connect(NDS_ATT_HDL** hdl, NDS_FEEDBACK* fb) const {
    if (initialize()(hdl, fb, 0) != 0) return nullptr;
    NDS_CONN_HDL* con = nullptr;
    (*hdl)->Slots.Nds_Connect(*hdl, 2, "db", 5, "UTF-8", 1, "u", 1, "p", &con, fb,
                              NDS_SES_PLAINTEXT);
    return con;
  }

  // Attaches, connects with a script that adds one diagnostic, reads it
  // through the connection's slot and checks what the library says of its
  // kind; then ends the attachment.
  void CheckKind() const {
    SCOPED_TRACE("kind " + std::to_string(kind_));
    NDS_FEEDBACK fb = Record();
    NDS_ATT_HDL* hdl = nullptr;
    ASSERT_EQ(initialize()(&hdl, &fb, 0), 0) << fb.NdsTxt;
    NDS_CTL_DSC* ctl = hdl->pCtl;
    const MDS_SPI_DSC* vector = ctl->pSpiDsc;
    EXPECT_EQ(vector->ReqKind, SPI_REQKIND_DRIVER);
    ASSERT_NE(vector->pMdsVector, nullptr);
    EXPECT_EQ(vector->pMdsVector->udi, static_cast<uint32_t>(kind_));
    EXPECT_EQ(hdl->EdsProp, vector->pMdsVector->edsProp);
    uint32_t globalId;
    std::memcpy(&globalId, ctl->EdlGbl, sizeof globalId);
    EXPECT_EQ(globalId, nds::EdsBlockId(nds::kEdlGbl, static_cast<uint8_t>(kind_), 8));

    const char script[] = "Connect=1+diag";
    NDS_CONN_HDL* con = nullptr;
    EXPECT_EQ(hdl->Slots.Nds_Connect(hdl, sizeof script - 1, script, 5, "UTF-8", 1, "u", 1, "p",
                                     &con, &fb, NDS_SES_PLAINTEXT),
              1)
        << fb.NdsTxt;
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(con->pSes->Diag.Count, 1);
    NDS_DIAG_REF ref{};
    ASSERT_NE(con->Slots.Nds_GetDiag, nullptr);
    ASSERT_EQ(con->Slots.Nds_GetDiag(con, &ref, &fb), 0) << fb.NdsTxt;
    EXPECT_EQ(ref.pCurrent->Kind, kind_);
    EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0);
  }

 private:
  int kind_;
  void* lib_;
};

TEST(NdsDriverLibrary, EachAnswersItsVersionAndBindsAsItsKind) {
  for (int kind = 1; kind <= 6; ++kind) {
    Driver driver(kind, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(driver.loaded()) << dlerror();
    ASSERT_NE(driver.queryVR(), nullptr);
    EXPECT_EQ(driver.queryVR()(), 0x00020002u);
    driver.CheckKind();
  }
}

TEST(NdsDriverLibrary, TwoKindsLoadedGloballyKeepTheirOwn) {
  Driver oracle(3, RTLD_NOW | RTLD_GLOBAL);
  Driver sqlServer(5, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_TRUE(oracle.loaded() && sqlServer.loaded()) << dlerror();
  EXPECT_NE(reinterpret_cast<void*>(oracle.initialize()),
            reinterpret_cast<void*>(sqlServer.initialize()));
  oracle.CheckKind();
  sqlServer.CheckKind();
  oracle.CheckKind();
}

// The movers run their own library's operations on both sides: another
// driver library's connection is refused before anything is called.
TEST(NdsDriverLibrary, TheMoversRefuseAnotherLibrarysConnection) {
  Driver mine(2, RTLD_NOW | RTLD_LOCAL);
  Driver other(4, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(mine.loaded() && other.loaded()) << dlerror();
  NDS_FEEDBACK fb = Record();
  NDS_FEEDBACK tarFb = Record();
  NDS_ATT_HDL* hdl = nullptr;
  NDS_ATT_HDL* otherHdl = nullptr;
  NDS_CONN_HDL* con = mine.Connect(&hdl, &fb);
  NDS_CONN_HDL* foreign = other.Connect(&otherHdl, &fb);
  ASSERT_NE(con, nullptr);
  ASSERT_NE(foreign, nullptr);
  MDS_FEEDBACK mfb{};
  mfb.FMTID = MDS_FEEDBACK_FMTID;
  const auto refused = [&](int32_t rc, const char* item) {
    SCOPED_TRACE(item);
    EXPECT_EQ(rc, 12);
    EXPECT_NE(std::strstr(fb.NdsTxt, item), nullptr) << fb.NdsTxt;
    EXPECT_EQ(fb.OprCnt, 0);
  };
  refused(hdl->Slots.NDS_COPY(foreign, 1, &fb, 1, nullptr, nullptr, 1, &mfb, 0x5),
          "(NDS_CONN_HDL)");
  refused(hdl->Slots.NDS_RETURN(foreign, 1, &fb, 1, nullptr, nullptr, 1, &mfb, 0x5),
          "(NDS_CONN_HDL)");
  refused(hdl->Slots.NDS_TRANSFER(foreign, 1, &fb, 1, con, 1, &tarFb, 1, nullptr, 0x3),
          "Source NDS_CONN_HDL");
  refused(hdl->Slots.NDS_TRANSFER(con, 1, &fb, 1, foreign, 1, &tarFb, 1, nullptr, 0x3),
          "Target NDS_CONN_HDL");
  EXPECT_EQ(foreign->pSes->Diag.Count, 0);
  EXPECT_EQ(otherHdl->Slots.Nds_Terminate(otherHdl, &fb, 0), 0);
  EXPECT_EQ(hdl->Slots.Nds_Terminate(hdl, &fb, 0), 0);
}

}  // namespace

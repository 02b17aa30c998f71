// Loads the built libkyoc0103.so as a bridge or driver does, binds a vector
// through its one imported name and reaches services through the slots.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mds/instance/mds_initialize.h"
#include "spi/feedback_testing.h"
#include "spi/icu_records.h"
#include "spi/spi_vector.h"

namespace {

using BindFn = int32_t (*)(MDS_SPI_DSC**, SPI_REQUESTER_ID, SPI_JAVA_SECTION*, MDS_FEEDBACK*,
                           uint32_t);

class LoadedLibrary : public testing::Test {
 protected:
  // The library stays loaded, as in a JVM: its process-wide tables (token
  // pool, character sets, clock) live until the process ends by design, and
  // unloading it would hide them from the leak checker as lost memory.
  void SetUp() override {
    handle_ = dlopen(KYOC0103_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    bind_ = reinterpret_cast<BindFn>(dlsym(handle_, "MDS_Spi_Bind"));
    ASSERT_NE(bind_, nullptr);
  }

  void* handle_ = nullptr;
  BindFn bind_ = nullptr;
  MDS_FEEDBACK fb_ = spi::testing::NewFeedback();
};

TEST_F(LoadedLibrary, OnlyTheExportsAreVisible) {
  EXPECT_NE(dlsym(handle_, "SPI_ICU_FROM_U_CALLBACK_QUENBY954"), nullptr);
  EXPECT_NE(dlsym(handle_, "MDS_QueryVR"), nullptr);
  EXPECT_NE(dlsym(handle_, "MDS_Initialize"), nullptr);
  EXPECT_EQ(dlsym(handle_, "Mds_Terminate"), nullptr);
  EXPECT_EQ(dlsym(handle_, "Spi_Unbind"), nullptr);
  EXPECT_EQ(dlsym(handle_, "Mds_ErrText"), nullptr);
}

TEST_F(LoadedLibrary, BindsAndServesThroughTheSlots) {
  MDS_SPI_DSC* dsc = nullptr;
  ASSERT_EQ(bind_(&dsc, 0x01050400, nullptr, &fb_, 0), 0) << fb_.MdsTxt;
  ASSERT_NE(dsc, nullptr);
  const SPI_SLOTS& s = dsc->Slots;

  // A token made through the vector resolves to the same element.
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  SPI_TOK_ELE* resolved = nullptr;
  ASSERT_EQ(s.Spi_Tok_Acquire(dsc, &token, 9, &element, &fb_), 0);
  EXPECT_EQ(s.Spi_Tok_Resolve(dsc, token, 9, &resolved, &fb_, 0), 0);
  EXPECT_EQ(resolved, element);
  EXPECT_EQ(s.Spi_Tok_Release(dsc, token, 9, element, &fb_), 0);
  EXPECT_EQ(s.Spi_Tok_Resolve(dsc, token, 9, &resolved, &fb_, 0), 35);

  // UTF-8 to UTF-16LE through the standard records.
  MDS_SPI_ICVT* from = nullptr;
  MDS_SPI_ICVT* to = nullptr;
  ASSERT_EQ(s.Spi_Icu_OpenConverter(dsc, dsc->pCsUtf8, &from, &fb_, 0), 0) << fb_.MdsTxt;
  ASSERT_EQ(s.Spi_Icu_OpenConverter(dsc, dsc->pCsUtf16LE, &to, &fb_, 0), 0) << fb_.MdsTxt;
  EXPECT_EQ(s.Spi_Icu_CloseConverter(dsc, from, &fb_, 0), 0);
  EXPECT_EQ(s.Spi_Icu_CloseConverter(dsc, to, &fb_, 0), 0);

  uint8_t digest[32];
  s.Spi_Sha256(dsc, 3, digest, "abc");
  EXPECT_EQ(digest[0], 0xBA);

  uint8_t stamp[8] = {};
  EXPECT_EQ(s.Eos_GetTimestamp(stamp, &fb_), 0);
  EXPECT_NE(stamp[0] | stamp[1] | stamp[2], 0);

  EXPECT_EQ(s.Spi_Unbind(dsc, &fb_), 0);
}

TEST_F(LoadedLibrary, FailuresComeBackWithTheirMessageLines) {
  MDS_SPI_DSC* dsc = nullptr;
  EXPECT_EQ(bind_(&dsc, 0x00010800, nullptr, &fb_, 0), 10);
  EXPECT_STREQ(fb_.MdsTxt, "MDS_RET_IVL_REF(10)  Required Handle missing (00010800)");
  EXPECT_EQ(dsc, nullptr);
}

// The store's Java bridge reads the version word and starts an instance
// through the two imported names, then ends it through the handle's slot.
TEST_F(LoadedLibrary, StartsAStoreInstanceThroughItsExports) {
  auto queryVR = reinterpret_cast<PFN_MDS_QueryVR>(dlsym(handle_, "MDS_QueryVR"));
  auto initialize = reinterpret_cast<PFN_MDS_Initialize>(dlsym(handle_, "MDS_Initialize"));
  ASSERT_NE(queryVR, nullptr);
  ASSERT_NE(initialize, nullptr);
  EXPECT_EQ(queryVR(), 0x00020002u);

  const std::string uri = "mdscre=vrt;loc=/nowhere/;lnm=loaded;";
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(initialize(&hdl, static_cast<int16_t>(uri.size()), uri.data(), &fb_, 0), 0)
      << fb_.MdsTxt;
  ASSERT_NE(hdl, nullptr);
  EXPECT_STREQ(hdl->logicalName, "loaded");
  auto terminate = reinterpret_cast<PFN_Mds_Terminate>(hdl->slots[MDS_CTL_SLOT_TERMINATE]);
  EXPECT_EQ(terminate(hdl, &fb_, 0), 0) << fb_.MdsTxt;
}

}  // namespace

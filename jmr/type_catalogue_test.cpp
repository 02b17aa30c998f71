#include "jmr/type_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TypeName, TrailingBlanksGoAndABlankNameKeepsItsFirstCharacter) {
  struct Case {
    std::string padded;
    std::string shown;
  };
  const Case cases[] = {
      {"INT" + std::string(30, ' '), "INT"},
      {"DOUBLE PRECISION" + std::string(17, ' '), "DOUBLE PRECISION"},
      {std::string(33, ' '), " "},
      {"X" + std::string(32, ' '), "X"},
      {std::string(33, 'A'), std::string(33, 'A')},
      {std::string(33, 'A') + "BEYOND", std::string(33, 'A')},  // only 33 are read
      {"SHORT", "SHORT"},                                     // a NUL before 33 ends it
      {" LEAD  ", " LEAD"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jmr::TrimmedTypeName(c.padded.c_str()), c.shown) << "[" << c.padded << "]";
  }
  EXPECT_EQ(jmr::TrimmedTypeName(nullptr), "");
}

TEST(TypeCatalogue, RegistryIsReachedFromTheBoundEntry) {
  const MdsVector* entry = nullptr;
  ASSERT_EQ(Mds_DsVectorGet(0, 1, &entry, nullptr), 0);
  MDS_SPI_DSC dsc{};
  dsc.pMdsVector = entry;
  const std::span<const MDS_DSCAT* const> registry = jmr::RegistryOf(&dsc);
  ASSERT_EQ(registry.size(), 16u);
  EXPECT_EQ(registry.data(), mds::kDsRegistry);
  dsc.pMdsVector = nullptr;
  EXPECT_TRUE(jmr::RegistryOf(&dsc).empty());
  EXPECT_TRUE(jmr::RegistryOf(nullptr).empty());
}

}  // namespace

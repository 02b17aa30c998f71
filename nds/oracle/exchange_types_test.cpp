// The type map, one row per ADT: what a parameter and a result column are
// handed to OCI as, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "mds/convert/img_cvtdesc.h"
#include "nds/oracle/exchange_types.h"

namespace nds::oracle {
namespace {

// Set on rows where the result column also carries the 2-byte length prefix.
constexpr uint32_t kVary = MDS_COLOPT_VARYING;

// One expected mapping: the column's inputs, what the bind and define sides must produce, and the
// LOB way both must agree on.
struct MapCase {
  uint8_t adt;
  uint16_t length;
  uint32_t options;
  ub2 bindType;
  sb4 bindSize;
  ub2 defineType;
  sb4 defineSize;
  LobWay lob;
};

// The bind size of a locator LOB, which follows the build's pointer width.
constexpr sb4 kPtr = static_cast<sb4>(sizeof(void*));
constexpr sb4 kMax = 2147483647;

// The two ADT 126 rows differ only in the varying flag, so the define size drops from 2002 to
// 2000. ADT 146 and 150 each appear once by locator and once streamed.
constexpr MapCase kMaps[] = {
    {2, 2, 0, SQLT_INT, 2, SQLT_INT, 2, LobWay::kNone},
    {3, 4, 0, SQLT_INT, 4, SQLT_INT, 4, LobWay::kNone},
    {11, 4, 0, SQLT_BFLOAT, 4, SQLT_BFLOAT, 4, LobWay::kNone},
    {12, 8, 0, SQLT_BDOUBLE, 8, SQLT_BDOUBLE, 8, LobWay::kNone},
    {24, 22, 0, SQLT_VNU, 22, SQLT_VNU, 22, LobWay::kNone},
    {25, 22, 0, SQLT_VNU, 22, SQLT_VNU, 22, LobWay::kNone},
    {56, 7, 0, SQLT_DAT, 7, SQLT_DAT, 7, LobWay::kNone},
    {57, 11, 0, 180, 11, 180, 11, LobWay::kNone},
    {58, 13, 0, 181, 13, 181, 13, LobWay::kNone},
    {59, 11, 0, 231, 11, 231, 11, LobWay::kNone},
    {86, 5, 0, 182, 5, 182, 5, LobWay::kNone},
    {87, 11, 0, 183, 11, 183, 11, LobWay::kNone},
    {106, 16, 0, SQLT_BIN, 16, SQLT_BIN, 16, LobWay::kNone},
    {111, 10, 0, SQLT_AFC, 10, SQLT_CHR, 10, LobWay::kNone},
    {116, 10, 0, SQLT_AFC, 10, SQLT_CHR, 10, LobWay::kNone},
    {121, 20, 0, SQLT_AFC, 20, SQLT_AFC, 20, LobWay::kNone},
    {126, 2000, kVary, SQLT_VBI, 2002, SQLT_VBI, 2002, LobWay::kNone},
    {126, 2000, 0, SQLT_VBI, 2002, SQLT_VBI, 2000, LobWay::kNone},
    {131, 4000, kVary, SQLT_VCS, 4002, SQLT_VCS, 4002, LobWay::kNone},
    {136, 30, kVary, SQLT_VCS, 32, SQLT_VCS, 32, LobWay::kNone},
    {141, 4000, kVary, SQLT_VCS, 4002, SQLT_VCS, 4002, LobWay::kNone},
    {146, 4, 0, SQLT_CLOB, kPtr, SQLT_CLOB, -1, LobWay::kLocator},
    {147, 4, 0, SQLT_CLOB, kPtr, SQLT_CLOB, -1, LobWay::kLocator},
    {148, 4, 0, SQLT_CLOB, kPtr, SQLT_CLOB, -1, LobWay::kLocator},
    {150, 4, 0, SQLT_BLOB, kPtr, SQLT_BLOB, -1, LobWay::kLocator},
    {153, 4, 0, SQLT_CLOB, kPtr, SQLT_CLOB, -1, LobWay::kLocator},
    {146, 4, kColStreamed, SQLT_LNG, kMax, SQLT_LNG, kMax, LobWay::kStreamed},
    {150, 4, kColStreamed, SQLT_LBI, kMax, SQLT_LBI, kMax, LobWay::kStreamed},
};

TEST(OracleTypeMap, EachAdtIsBoundAndDefinedAsItsRowSays) {
  for (const MapCase& c : kMaps) {
    // Names the failing row, since every row is checked inside one test.
    SCOPED_TRACE(testing::Message() << "ADT " << int{c.adt} << " options " << c.options);
    // Value-initialised, so only the ADT, length and options the map reads are set.
    MDS_RRS_COL col{};
    col.mdsAdt = c.adt;
    col.valLen = c.length;
    col.options = c.options;
    const OraType bind = BindTypeOf(col);
    const OraType define = DefineTypeOf(col);
    // Every row here must be accepted, because a refusal would also zero the type and size.
    EXPECT_EQ(bind.refusal, nullptr);
    EXPECT_EQ(define.refusal, nullptr);
    EXPECT_EQ(bind.type, c.bindType);
    EXPECT_EQ(bind.size, c.bindSize);
    EXPECT_EQ(define.type, c.defineType);
    EXPECT_EQ(define.size, c.defineSize);
    EXPECT_EQ(bind.lob, c.lob);
    EXPECT_EQ(define.lob, c.lob);
  }
}

TEST(OracleTypeMap, OtherAdtsAreRefusedWithTheirReason) {
  struct Case {
    uint8_t adt;
    const char* reason;
  };
  // 149 and 151 are refused as not supported, while 1, 4, 62 and 0 reach the default and are
  // unknown.
  constexpr Case kRefused[] = {{149, "NOSUPP"}, {151, "NOSUPP"}, {1, "UNKNOWN"},
                               {4, "UNKNOWN"},  {62, "UNKNOWN"}, {0, "UNKNOWN"}};
  for (const Case& c : kRefused) {
    MDS_RRS_COL col{};
    col.mdsAdt = c.adt;
    col.valLen = 8;
    // Asserted first, because building a std::string from a null pointer is undefined.
    ASSERT_NE(BindTypeOf(col).refusal, nullptr) << int{c.adt};
    EXPECT_EQ(std::string(BindTypeOf(col).refusal), c.reason) << int{c.adt};
    ASSERT_NE(DefineTypeOf(col).refusal, nullptr) << int{c.adt};
    EXPECT_EQ(std::string(DefineTypeOf(col).refusal), c.reason) << int{c.adt};
  }
}

}  // namespace
}  // namespace nds::oracle

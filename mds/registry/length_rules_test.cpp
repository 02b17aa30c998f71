#include "mds/registry/length_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace mds::len_rule;

struct RuleCase {
  const char* label;
  int16_t (*rule)(MDS_INP_TCOL*);
  int16_t p, s;
  int16_t length, wantP, wantS;  // the result and decP, decS afterwards
};

TEST(LengthRules, Examples) {
  const RuleCase cases[] = {
      {"L0 without a length", L0, 9, 2, 0, 9, 2},
      {"LZ DECIMAL(7,2)", LZ, 7, 2, 9, 7, 2},
      {"LP odd", LP, 7, 0, 4, 7, 0},
      {"LP even", LP, 8, 0, 5, 8, 0},
      {"LN NUMBER(10)", LN, 10, 0, 9, 10, 0},
      {"LN NUMBER", LN, 0, 5, 22, 38, 0},
      {"LN above 38", LN, 39, 3, 22, 38, 0},
      {"LN 38 capped", LN, 38, 0, 22, 38, 0},
      {"LN scale 128", LN, 5, 128, 6, 5, 0},
      {"LN negative scale kept", LN, 5, -3, 6, 5, -3},
      {"LF 1 bit", LF, 1, 7, 4, 1, 0},
      {"LF 10 bits", LF, 10, 0, 6, 4, 0},
      {"LF 53 bits", LF, 53, 0, 12, 16, 0},
      {"LF 126 bits", LF, 126, 0, 22, 38, 0},
      {"LF none", LF, 0, 0, 22, 38, 0},
      {"LF above 126", LF, 127, 0, 22, 38, 0},
      {"LR", LR, 5, 2, 13, 18, 0},
      {"LD", LD, 5, 2, 22, 38, 0},
      {"LS 10", LS, 10, 0, 8, 10, 0},
      {"LS 38", LS, 38, 0, 19, 38, 0},
      {"LS 0", LS, 0, 0, 4, 0, 0},
      {"LM small", LM, 10, 0, 19, 10, 0},
      {"LM 0", LM, 0, 0, 19, 0, 0},
      {"LM large", LM, 100, 0, 45, 100, 0},
      {"LM negative", LM, -20, 0, -4, -20, 0},
      {"LI DECIMAL(16,2)", LI, 16, 2, 15, 16, 2},
      {"LI odd scale", LI, 5, 1, 10, 5, 1},
      {"LI capped", LI, 32, 0, 22, 32, 0},
      {"LT YEAR TO DAY", LT, 0x04, 0, 13, 0x04, 0},
      {"LT HOUR TO SECOND", LT, 0x6A, 0, 12, 0x6A, 0},
      {"LT YEAR TO FRACTION(3)", LT, 0x0C, 3, 18, 0x0D, 3},
      {"LT default fraction", LT, 0x0C, 0, 17, 0x0C, 0},
      {"LT fraction beyond 5", LT, 0x0C, 9, 19, 0x0F, 9},
      {"LV DAY(3) TO SECOND", LV, 0x4A, 0x30, 14, 0x4A, 0x30},
      {"LV YEAR(4) TO MONTH", LV, 0x02, 0x40, 12, 0x02, 0x40},
      {"LV DAY(3) TO FRACTION(5)", LV, 0x4C, 0x35, 16, 0x4F, 0x35},
      {"LV widest", LV, 0x0F, 0xF0, 24, 0x0F, 0xF0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.label);
    MDS_INP_TCOL col{};
    col.decP = c.p;
    col.decS = c.s;
    EXPECT_EQ(c.rule(&col), c.length);
    EXPECT_EQ(col.decP, c.wantP);
    EXPECT_EQ(col.decS, c.wantS);
  }
}

}  // namespace

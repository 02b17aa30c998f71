// The bridge's pure rules: the raiser choice, the connect-string mask, the
// two name tables and which moves own the store session's unit.
#include <gtest/gtest.h>

#include <array>

#include "jnr/diag_names.h"
#include "jnr/move_rules.h"
#include "jnr/raise_choice.h"
#include "jnr/secret_mask.h"

namespace {

using jnr::NdsRaise;

TEST(RaiseChoice, OneTableOfCodes) {
  constexpr std::array<int32_t, 2> kState = {1016, 17};
  const jnr::NdsRaiseRule oom{kState, true};
  const jnr::NdsRaiseRule noOom{kState, false};
  const struct {
    int32_t rc;
    const jnr::NdsRaiseRule* rule;
    jnr::MoveSides sides;
    NdsRaise want;
  } cases[] = {
      {0, &oom, {}, NdsRaise::kNone},
      {1, &oom, {}, NdsRaise::kNone},
      {2, &oom, {}, NdsRaise::kIllegalArgument},
      {28, &oom, {}, NdsRaise::kIllegalArgument},
      // A state code in the argument range is still an argument's.
      {17, &oom, {}, NdsRaise::kIllegalArgument},
      {1016, &oom, {}, NdsRaise::kIllegalState},
      {800, &oom, {}, NdsRaise::kOutOfMemory},
      {800, &noOom, {}, NdsRaise::kPlain},
      {30, &oom, {}, NdsRaise::kPlain},
      {29, &oom, {}, NdsRaise::kPlain},
      {-1, &oom, {}, NdsRaise::kPlain},
      {130, &oom, {true, false}, NdsRaise::kWithMds},
      {130, &oom, {false, true}, NdsRaise::kWithNds},
      {130, &oom, {true, true}, NdsRaise::kWithMds},
      {1016, &oom, {true, false}, NdsRaise::kIllegalState},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rc);
    EXPECT_EQ(jnr::ChooseNdsRaise(c.rc, *c.rule, c.sides), c.want);
  }
}

// Only a copy or a return that commits the store side (0x4) begins and
// ends the store session's unit; a transfer's options name no store.
TEST(MoveRules, OnlyACopyOrAReturnCommittingTheStoreOwnsItsUnit) {
  using jnr::MoveKind;
  const struct {
    MoveKind kind;
    uint32_t options;
    bool governs;
  } cases[] = {
      {MoveKind::kCopy, 0x4, true},      {MoveKind::kCopy, 0x1 | 0x30, false},
      {MoveKind::kReturn, 0x5, true},    {MoveKind::kReturn, 0x41, false},
      {MoveKind::kTransfer, 0x7, false}, {MoveKind::kTransfer, 0x4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(jnr::GovernsStoreUnit(c.kind, c.options), c.governs);
  }
}

TEST(SecretMask, PasswordValuesInAnyCaseAndBraces) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"DSN=x;pwd=s3cret", "DSN=x;pwd=(suppressed)"},
      {"PWD=a;UID=b", "PWD=(suppressed);UID=b"},
      {"Password=abc;X=1", "Password=(suppressed);X=1"},
      {"DSN=x;PWD={a;b}}c};UID=u", "DSN=x;PWD=(suppressed);UID=u"},
      {"DSN=x; pwd =s", "DSN=x; pwd =(suppressed)"},
      {"DSN=x;PWD=", "DSN=x;PWD=(suppressed)"},
      {"DSN=pwd=x", "DSN=pwd=x"},
      {"UID=pwd;X=PASSWORD", "UID=pwd;X=PASSWORD"},
      {"DSN=x;FLAG;PWD=y", "DSN=x;FLAG;PWD=(suppressed)"},
      {"DSN=x;PWD={unterminated", "DSN=x;PWD=(suppressed)"},
      // Any white space around the key, as the driver manager skips it.
      {"DSN=lite;\tPWD=s3cret", "DSN=lite;\tPWD=(suppressed)"},
      {"DSN=lite;\nPWD=s3cret", "DSN=lite;\nPWD=(suppressed)"},
      {"DSN=lite;\r\v\fpassword\t=s3cret", "DSN=lite;\r\v\fpassword\t=(suppressed)"},
      // A ';' in a password: the pieces naming no attribute go with it.
      {"PWD=s3;cret", "PWD=(suppressed)"},
      {"DSN=x;PWD=s3;cr;et;UID=u", "DSN=x;PWD=(suppressed);UID=u"},
      {"PWD={s3};cret", "PWD=(suppressed)"},
      {"PWD=s3;;UID=u", "PWD=(suppressed);;UID=u"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(jnr::MaskConnectSecrets(c.in), c.want);
  }
}

TEST(NameTables, ClassesAndOperationsWhole) {
  EXPECT_STREQ(jnr::JnrClassName(1), "NDSAttachment");
  EXPECT_STREQ(jnr::JnrClassName(6), "NDSStatement");
  EXPECT_EQ(jnr::JnrClassName(0), nullptr);
  EXPECT_EQ(jnr::JnrClassName(7), nullptr);
  const struct {
    int32_t oper;
    const char* name;
  } cases[] = {
      {1, "NATT_Bind"},      {5, "NATT_NdsTransfer"}, {6, "NATT_Rsv"},     {9, "NATT_Rsv"},
      {10, "NCON_Connect"},  {15, "NCON_ChrVerify"},  {19, "NCON_Rsv"},    {20, "Spare"},
      {29, "Spare"},         {30, "NCMD_Rsv"},        {31, "NCMD_Execute"}, {33, "NCMD_GetDiag"},
      {39, "NCMD_Rsv"},      {40, "NPRC_Prepare"},    {43, "NPRC_GetDiag"}, {49, "NPRC_Rsv"},
      {50, "NSTM_Prepare"},  {53, "NSTM_GetDiag"},    {59, "NSTM_Rsv"},    {60, "NQRY_Prepare"},
      {61, "NQRY_Free"},     {64, "NQRY_Fetch"},      {67, "NQRY_GetDiag"}, {68, "NQRY_Rsv"},
      {69, "NQRY_Rsv"},
  };
  for (const auto& c : cases) EXPECT_STREQ(jnr::JnrOperName(c.oper), c.name) << c.oper;
  EXPECT_EQ(jnr::JnrOperName(0), nullptr);
  EXPECT_EQ(jnr::JnrOperName(70), nullptr);
}

}  // namespace

/*
 * Checks DeriveInstanceFlags against a table of parsed URI bytes: the mode chosen, the flags word,
 * and the second word, which must also keep a bit set before the call.
 */
#include "mds/instance/ctl_flags.h"

#include <gtest/gtest.h>

namespace mds::instance {
namespace {

// The URI bytes as the parse leaves them.
struct UriBytes {
  // In the order each case row gives them, copied field by field into the descriptor below.
  uint8_t cre, acc, frm, opt, enc, jspec, txn, cmp, uld;
};

TEST(InstanceFlags, FromTheParsedURI) {
  // Short aliases keep each row on one line; C and T are the create and transactional bits most
  // rows expect.
  constexpr uint8_t V = CTL_MODE_VIRTUAL, P = CTL_MODE_PRIVATE, S = CTL_MODE_SHARED;
  constexpr uint32_t C = CTL_CREATE, T = CTL_TRANSACTIONAL;
  const struct {
    const char* name;
    UriBytes uri;
    uint8_t mode;
    uint32_t flags;
    uint32_t flags2;
  } cases[] = {
      {"create private", {P, 0, 0, 0, 0, 0, 0, 0, 0}, P, C | T, 0},
      {"open private", {0, P, 0, 0, 0, 0, 0, 0, 0}, P, T, 0},
      {"open shared", {0, S, 0, 0, 0, 0, 0, 0, 0}, S, CTL_SHARED | T, 0},
      {"virtual: no transactions", {V, 0, 0, 0, 0, 0, 0, 0, 0}, V, C | CTL_VIRTUAL, 0},
      {"virtual: no encryption", {V, 0, 0, 0, 1, 0, 0, 0, 0}, V, C | CTL_VIRTUAL, 0},
      {"encrypted", {P, 0, 0, 0, 1, 0, 0, 0, 0}, P, C | T | CTL_ENCRYPTED, 0},
      {"frm=sec", {P, 0, 2, 0, 0, 0, 0, 0, 0}, P, C | T | CTL_SECURED, 0},
      {"frm=drv", {P, 0, 1, 0, 0, 0, 0, 0, 0}, P, C | T, 0},
      {"opt=dsk", {P, 0, 0, 2, 0, 0, 0, 0, 0}, P, C | T | CTL_SMALL_DISK, 0},
      {"opt=mem", {P, 0, 0, 1, 0, 0, 0, 0, 0}, P, C | T, 0},
      {"jspec alone", {P, 0, 0, 0, 0, 1, 0, 0, 0}, P, C | T | CTL_JSPEC, 0},
      {"txn=true asks for none", {0, S, 0, 0, 0, 1, 1, 0, 0}, S, CTL_SHARED | CTL_JSPEC,
       CTL2_TXN},
      {"cmp and uld", {P, 0, 0, 0, 0, 1, 0, 1, 1}, P, C | T | CTL_JSPEC, CTL2_CMP | CTL2_ULD},
      {"jspec=false: txn= has no force", {P, 0, 0, 0, 0, 0, 1, 1, 1}, P, C | T, 0},
  };
  // Each case starts from a zeroed descriptor, so the flags word holds only what the derivation
  // sets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTL_DSC ctl{};
    ctl.creMode = c.uri.cre;
    ctl.accMode = c.uri.acc;
    ctl.frm = c.uri.frm;
    ctl.opt = c.uri.opt;
    ctl.enc = c.uri.enc;
    ctl.jspec = c.uri.jspec;
    ctl.txn = c.uri.txn;
    ctl.cmp = c.uri.cmp;
    ctl.uld = c.uri.uld;
    ctl.flags2 = CTL2_JBRK;  // diagnostics bits read before stay
    DeriveInstanceFlags(ctl);
    EXPECT_EQ(ctl.mode, c.mode);
    EXPECT_EQ(ctl.flags, c.flags);
    EXPECT_EQ(ctl.flags2, c.flags2 | CTL2_JBRK);
  }
}

}  // namespace
}  // namespace mds::instance

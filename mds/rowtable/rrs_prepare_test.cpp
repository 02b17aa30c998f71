/*
 * Tests `Mds_RrsPrepare` on generated row tables. It checks which operator and modifier words each
 * half's usage accepts and the code that refuses the others. It also covers the rule that a half
 * is prepared only once, what a failed prepare leaves behind and the entry checks. Finally, it
 * checks that an external half gets exactly the texts `EdsVerb_Generate` makes for the same
 * settings. The `RowTablePrepare` helpers fill the prepare definition before each prepare, and
 * they reset `fb_` on every call so each expectation reads the last call's feedback.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mds/rowtable/rowtable_testing.h"
#include "mds/rowtable/rrs_ops.h"
#include "spi/return_codes.h"
#include "spi/verb_generate.h"

namespace mds::rowtable::testing {
namespace {

using spi::testing::FailureLine;

constexpr uint32_t kSrc = MDS_RRS_OPT_SOURCE;
constexpr uint32_t kTar = MDS_RRS_OPT_TARGET;
constexpr uint32_t kPkd = MDS_RRS_MOD_PKD;
constexpr uint32_t kSel = MDS_RRS_MOD_SEL;

// A null text yields an empty string, so an unset slot and an empty one compare equal.
std::string Text(const MDS_RRS_TEXT& slot) {
  return slot.text != nullptr ? std::string(slot.text, slot.len) : std::string();
}

// A table of an external data source, with or without a primary key.
TableSketch Orders(bool keyed) {
  TableSketch sketch =
      Table("SALES", "ORDERS", {{"ID", "INT"}, {"NOTE", "VARCHAR", 20, 0x1}, {"QTY", "SMALLINT"}});
  sketch.ds = 0x15;
  // Without a key, every PKD modifier in the cases is refused with `MDS_RET_RRSMPNCP`.
  if (keyed) sketch.key = KeySketch{"PK", {1}};
  return sketch;
}

class RowTablePrepare : public RowTableInstance {
 protected:
  // Each `DraftedTable` is kept in `drafted_` for the fixture's lifetime. `EXPECT_NE` is used
  // because the helper must return a value, so callers assert on the result themselves.
  OwnedRowTable Make(bool keyed = true) {
    drafted_.push_back(std::make_unique<DraftedTable>(Orders(keyed)));
    MDS_FEEDBACK fb = NewFeedback();
    OwnedRowTable table = MakeRowTable(ctl(), *drafted_.back(), "UTF-8", &fb);
    EXPECT_NE(table, nullptr) << fb.MdsTxt;
    return table;
  }

  // By default no dynamic buffer is asked for and both halves are named. The result is whatever
  // the acquire stored, or null if it stored nothing.
  MDS_RRS_PDEF* Acquire(MDS_RRS_TBL* table, int32_t src = 0, int32_t tar = 0,
                        uint32_t options = kSrc | kTar) {
    MDS_RRS_PDEF* pdef = nullptr;
    fb_ = NewFeedback();
    EXPECT_EQ(Mds_RrsPdefAcquire(hdl(), table, src, tar, &pdef, &fb_, options), 0) << fb_.MdsTxt;
    return pdef;
  }

  // Describes both halves in the prepare definition as the bridge does.
  void Describe(MDS_RRS_TBL* table, uint32_t usage, uint32_t src, uint32_t tar) {
    MDS_RRS_PDEF* pdef = Acquire(table);
    // An `ASSERT` in a void helper ends only the helper; the calling test goes on.
    ASSERT_NE(pdef, nullptr);
    // The callers pass the prepare options merged into `usage`, so `flags` carries both.
    pdef->flags = usage;
    pdef->srcOperWord = src;
    pdef->tarOperWord = tar;
  }

  int32_t Prepare(MDS_RRS_TBL* table, uint32_t options) {
    fb_ = NewFeedback();
    return Mds_RrsPrepare(hdl(), table, &fb_, options);
  }
  int32_t Release(MDS_RRS_TBL* table) {
    fb_ = NewFeedback();
    return Mds_RrsRelease(hdl(), table, &fb_, 0);
  }

  std::vector<std::unique_ptr<DraftedTable>> drafted_;
};

// Each operator and modifier of each side, with its refusal: the checks
// that every half passes, then those of the store's and an external
// database's operators.
TEST_F(RowTablePrepare, OperatorsAndModifiers) {
  constexpr uint32_t MS = MDS_PDEF_STORE_SOURCE, ES = MDS_PDEF_EXT_SOURCE;
  constexpr uint32_t MT = MDS_PDEF_STORE_TARGET, ET = MDS_PDEF_EXT_TARGET;
  struct Case {
    const char* name;
    uint32_t usage, src, tar, options;
    bool keyed;
    int32_t rc;
    // Only these bits are checked, and only on success.
    uint32_t state;  // bits set after a success
  };
  // Among the cases, "PKD and SEL without key" gets `RRSMPNCP`, not `RRSMCFLT`, so the missing key
  // is reported first. Also, scan `0x80` is refused for an external source with `RRSOSEDS` but
  // succeeds when the store source is also named.
  const Case cases[] = {
      // Store source.
      {"store read", MS, 10, 0, kSrc, true, 0, 0x1},
      {"store read by key", MS, 11 | kPkd, 0, kSrc, true, 0, 0x1},
      {"store read, 0x10000", MS, 10 | 0x10000, 0, kSrc, true, MDS_RET_RRSMSMDS, 0},
      {"store read, 0x20000", MS, 11 | 0x20000, 0, kSrc, true, MDS_RET_RRSMSMDS, 0},
      {"store scan", MS, 0x80, 0, kSrc, true, 0, 0x1},
      {"store scan, any modifier", MS, 0x81 | 0x100000, 0, kSrc, true, MDS_RET_RRSMSMDS, 0},
      {"store scan, PKD", MS, 0x80 | kPkd, 0, kSrc, true, MDS_RET_RRSMSMDS, 0},
      {"store any", MS, 0xF1 | 0x130000 | kSel, 0, kSrc, true, 0, 0x1},
      {"store source, unknown", MS, 2, 0, kSrc, true, MDS_RET_RRSOSMDS, 0},
      {"PKD without key", MS, 10 | kPkd, 0, kSrc, false, MDS_RET_RRSMPNCP, 0},
      {"PKD and SEL", MS, 10 | kPkd | kSel, 0, kSrc, true, MDS_RET_RRSMCFLT, 0},
      {"PKD and SEL without key", MS, 10 | kPkd | kSel, 0, kSrc, false, MDS_RET_RRSMPNCP, 0},
      {"store wins over external", MS | ES, 0x80, 0, kSrc, true, 0, 0x1},
      // External source.
      {"external read", ES, 10, 0, kSrc, true, 0, 0x4},
      {"external read, positioned", ES, 11 | 0x100000, 0, kSrc, true, 0, 0x4},
      {"external scan", ES, 0x80, 0, kSrc, true, MDS_RET_RRSOSEDS, 0},
      {"external read, 0x10000", ES, 10 | 0x10000, 0, kSrc, true, MDS_RET_RRSMSEDS, 0},
      {"external PKD without key", ES, 10 | kPkd, 0, kSrc, false, MDS_RET_RRSMPNCP, 0},
      // Store target.
      {"store insert", MT, 0, 1, kTar, true, 0, 0x2},
      {"store insert, modifier", MT, 0, 1 | 0x10000, kTar, true, MDS_RET_RRSMTMDS, 0},
      {"store write new, PKD", MT, 0, 0x82 | kPkd, kTar, true, MDS_RET_RRSMTMDS, 0},
      {"store update without PKD", MT, 0, 2, kTar, true, MDS_RET_RRSMPMUD, 0},
      {"store delete by key", MT, 0, 3 | kPkd, kTar, true, 0, 0x2},
      {"store by key, SEL only", MT, 0, 0xF0 | kSel, kTar, true, MDS_RET_RRSMPMUD, 0},
      {"store target any", MT, 0, 0xF1 | 0x7FF30000, kTar, true, 0, 0x2},
      {"store target, unknown", MT, 0, 4, kTar, true, MDS_RET_RRSOTMDS, 0},
      {"store update, PKD without key", MT, 0, 2 | kPkd, kTar, false, MDS_RET_RRSMPNCP, 0},
      // External target.
      {"external insert", ET, 0, 1 | 0x30000, kTar, true, 0, 0x8},
      {"external insert, PKD", ET, 0, 1 | kPkd, kTar, true, MDS_RET_RRSMTEDS, 0},
      {"external update by key", ET, 0, 2 | kPkd, kTar, true, 0, 0x8},
      {"external delete by key", ET, 0, 3 | kPkd, kTar, true, 0, 0x8},
      {"external update, else insert", ET, 0, 4 | kPkd, kTar, true, 0, 0x8 | 0x8000},
      {"external target, unknown", ET, 0, 5, kTar, true, MDS_RET_RRSOTEDS, 0},
      {"external PKD and SEL", ET, 0, 2 | kPkd | kSel, kTar, true, MDS_RET_RRSMCFLT, 0},
      // Both halves.
      {"channel", MS | ET, 10, 1, kSrc | kTar, true, 0, 0x1 | 0x8},
      {"channel, bad target", ES | MT, 10, 9, kSrc | kTar, true, MDS_RET_RRSOTMDS, 0},
      // A half without an operator is prepared all the same.
      {"no operator", 0, 0, 0, kSrc | kTar, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh table, so no half is already prepared.
    OwnedRowTable table = Make(c.keyed);
    ASSERT_NE(table, nullptr);
    Describe(table.get(), c.usage | c.options, c.src, c.tar);
    EXPECT_EQ(Prepare(table.get(), c.options), c.rc) << fb_.MdsTxt;
    if (c.rc == 0) {
      EXPECT_EQ(table->prepState & c.state, c.state);
      // On success the half bits equal the options exactly. This holds even for "no operator",
      // whose usage is zero.
      EXPECT_EQ(table->prepState & (kSrc | kTar), c.options);
      continue;
    }
    // A refusal marks neither half.
    EXPECT_EQ(table->prepState & (kSrc | kTar), 0u);
    // Each word prints as 8 hex digits, so the text is 2+8+1+8+1, a space, then 2+8+1+8+1, which
    // is 41 characters plus the terminator in 64 bytes.
    char words[64];
    std::snprintf(words, sizeof words, "S=%08X(%08X) T=%08X(%08X)", table->srcOper, table->srcMods,
                  table->tarOper, table->tarMods);
    // The message line holds what fits of it.
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, words).substr(0, sizeof fb_.MdsTxt - 1));
    // A refusal leaves no warning text.
    EXPECT_STREQ(fb_.MdsWrn, "");
  }
}

// The operator words as the refusal names them: the operator in the low
// byte, the modifiers in bits 16 to 30.
TEST_F(RowTablePrepare, RefusalNamesTheOperatorWords) {
  OwnedRowTable table = Make();
  // From `0x80000002` the refusal shows operator `2` and modifiers `0`. Bit 31 is in neither the
  // low byte nor bits 16 to 30.
  Describe(table.get(), MDS_PDEF_STORE_TARGET, 0, 0x80000002);
  EXPECT_EQ(Prepare(table.get(), kTar), MDS_RET_RRSMPMUD);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_RRSMPMUD, "S=00000000(00000000) T=00000002(00000000)"));
}

// A half is prepared once: again, it is refused with the code of what was
// asked and what was prepared before.
TEST_F(RowTablePrepare, HalvesArePreparedOnce) {
  constexpr uint32_t usage = MDS_PDEF_STORE_SOURCE | MDS_PDEF_STORE_TARGET;
  OwnedRowTable table = Make();
  Describe(table.get(), usage, 10, 1);
  ASSERT_EQ(Prepare(table.get(), kSrc), 0) << fb_.MdsTxt;
  // With the source prepared, asking for both halves is refused with the source's code.
  EXPECT_EQ(Prepare(table.get(), kSrc), MDS_RET_RRSPREPSRC);
  EXPECT_EQ(Prepare(table.get(), kSrc | kTar), MDS_RET_RRSPREPSRC);
  ASSERT_EQ(Prepare(table.get(), kTar), 0) << fb_.MdsTxt;
  // Once both halves are prepared, asking for both gives the channel code, and each half alone
  // gives its own code.
  EXPECT_EQ(Prepare(table.get(), kSrc | kTar), MDS_RET_RRSPREPCHL);
  EXPECT_EQ(Prepare(table.get(), kTar), MDS_RET_RRSPREPTAR);
  EXPECT_EQ(Prepare(table.get(), kSrc), MDS_RET_RRSPREPSRC);

  // A channel prepared in one call still refuses its halves one at a time.
  OwnedRowTable channel = Make();
  Describe(channel.get(), usage, 10, 1);
  ASSERT_EQ(Prepare(channel.get(), kSrc | kTar), 0) << fb_.MdsTxt;
  EXPECT_EQ(Prepare(channel.get(), kTar), MDS_RET_RRSPREPTAR);
}

// The usage word carries the caller's prepare options, which are the
// prepared-half bits of the state: a failed prepare keeps the usage it
// merged but marks no half, so the half can be prepared once it is
// described right.
TEST_F(RowTablePrepare, FailedPrepareMarksNoHalf) {
  OwnedRowTable table = Make();
  // An update without PKD is refused with `MDS_RET_RRSMPMUD`.
  Describe(table.get(), MDS_PDEF_STORE_TARGET | kTar, 0, 2);
  EXPECT_EQ(Prepare(table.get(), kTar), MDS_RET_RRSMPMUD);
  // The merged usage bit stays set after the refusal.
  EXPECT_EQ(table->prepState & MDS_PDEF_STORE_TARGET, MDS_PDEF_STORE_TARGET);
  EXPECT_EQ(table->prepState & (kSrc | kTar), 0u);
  // Correcting the word in place is enough; no new acquire is needed.
  table->pPdef->tarOperWord = 2 | kPkd;
  EXPECT_EQ(Prepare(table.get(), kTar), 0) << fb_.MdsTxt;
  EXPECT_EQ(table->prepState & kTar, kTar);
}

// The entry checks, before the frame.
TEST_F(RowTablePrepare, EntryChecks) {
  OwnedRowTable table = Make();
  // The null-table detail ends in a space, and the expected line must match it byte for byte.
  EXPECT_EQ(Prepare(nullptr, kSrc), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_RRS_TBL "));
  // The table has no prepare definition yet, so this refusal comes before any other check on the
  // table.
  EXPECT_EQ(Prepare(table.get(), kSrc), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_RRS_PDEF"));
  MDS_RRS_PDEF* pdef = Acquire(table.get());
  pdef->FMTID = 0;
  EXPECT_EQ(Prepare(table.get(), kSrc), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_HDL, "MDS_RRS_PDEF FMTID"));
  // Restored so that the table can be prepared or released afterwards.
  pdef->FMTID = MDS_RRS_PDEF_FMTID;
  // A block that is no live row table of this instance.
  MDS_RRS_TBL forged{};
  // The format id is right, so only the live-table check can refuse this block.
  forged.FMTID = MDS_RRS_TBL_GEN_FMTID;
  EXPECT_EQ(Prepare(&forged, kSrc), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_HDL, "MDS_RRS_TBL FMTID"));
  // Direct calls bypass the helper, so the feedback is reset here.
  fb_ = NewFeedback();
  // A null handle gives `MDS_RET_IVL_HDL`, and a null feedback gives `MDS_RET_IVL_EHR`.
  EXPECT_EQ(Mds_RrsPrepare(nullptr, table.get(), &fb_, kSrc), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_RrsPrepare(hdl(), table.get(), nullptr, kSrc), MDS_RET_IVL_EHR);
}

// The texts an external half gets are the verb generator's for the same
// row table, selection text included.
TEST_F(RowTablePrepare, ExternalTextsAreTheVerbGenerators) {
  struct Case {
    const char* name;
    uint32_t usage, src, tar, options;
  };
  // The text is 15 characters, or 16 bytes with its terminator, so it fits in the 32-byte buffers
  // acquired below.
  const char kSelection[] = "where \"QTY\" > 3";
  const Case cases[] = {
      {"source", MDS_PDEF_EXT_SOURCE | MDS_PDEF_SRC_SELECTION, 10 | kSel | 0x100000, 0, kSrc},
      {"target insert", MDS_PDEF_EXT_TARGET, 0, 1, kTar},
      {"target update, else insert", MDS_PDEF_EXT_TARGET, 0, 4 | kPkd, kTar},
      {"target delete by selection", MDS_PDEF_EXT_TARGET | MDS_PDEF_TAR_SELECTION, 0, 3 | kSel,
       kTar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedRowTable prepared = Make();
    OwnedRowTable direct = Make();
    MDS_RRS_PDEF* pdef = Acquire(prepared.get(), 32, 32);
    pdef->flags = c.usage | c.options;
    pdef->srcOperWord = c.src;
    pdef->tarOperWord = c.tar;
    std::memcpy(pdef->pSrcDyn, kSelection, sizeof kSelection);
    std::memcpy(pdef->pTarDyn, kSelection, sizeof kSelection);
    // The selections point into the dynamic buffers, as they do when a caller describes a
    // selection.
    pdef->pSrcSel = reinterpret_cast<char*>(pdef->pSrcDyn);
    pdef->pTarSel = reinterpret_cast<char*>(pdef->pTarDyn);
    // The lengths exclude the terminator, so both are 15.
    pdef->srcSelLen = pdef->tarSelLen = static_cast<int32_t>(std::strlen(kSelection));
    ASSERT_EQ(Prepare(prepared.get(), c.options), 0) << fb_.MdsTxt;

    // The same settings, generated straight.
    const bool source = c.options == kSrc;
    // The words are split the way the prepare splits them: the operator in the low byte and the
    // modifiers in bits 16 to 30.
    direct->srcOper = c.src & 0xFF;
    direct->srcMods = c.src & 0x7FFF0000;
    direct->tarOper = c.tar & 0xFF;
    direct->tarMods = c.tar & 0x7FFF0000;
    // `const_cast` is needed because the slot holds a `char*`. Release clears `SrcSel` and
    // `TarSel` without freeing them, so the local array never reaches `CrtFree`.
    const MDS_RRS_TEXT selection{static_cast<int32_t>(std::strlen(kSelection)),
                                 const_cast<char*>(kSelection)};
    if (c.usage & MDS_PDEF_SRC_SELECTION) direct->SrcSel = selection;
    if (c.usage & MDS_PDEF_TAR_SELECTION) direct->TarSel = selection;
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(EdsVerb_Generate(spi_.get(), hdl(), direct.get(), &fb,
                               source ? EDS_VERB_SOURCE : EDS_VERB_TARGET),
              0)
        << fb.MdsTxt;
    // Every external slot is compared by content through a pointer to member, including slots that
    // both sides leave empty.
    for (MDS_RRS_TEXT MDS_RRS_TBL::*slot :
         {&MDS_RRS_TBL::EdsSrc, &MDS_RRS_TBL::EdsSrcPUPD, &MDS_RRS_TBL::EdsSrcPDEL,
          &MDS_RRS_TBL::EdsTar, &MDS_RRS_TBL::EdsTarLOB1, &MDS_RRS_TBL::EdsTarLOB2,
          &MDS_RRS_TBL::EdsTarAINS}) {
      EXPECT_EQ(Text(prepared.get()->*slot), Text(direct.get()->*slot));
    }
    // This keeps the comparison from passing with nothing generated on either side.
    EXPECT_FALSE(Text(source ? prepared->EdsSrc : prepared->EdsTar).empty());
    EXPECT_EQ(prepared->leftOutSrc, direct->leftOutSrc);
    EXPECT_EQ(prepared->leftOutTar, direct->leftOutTar);
    EXPECT_EQ(prepared->leftOutTarAINS, direct->leftOutTarAINS);
    EXPECT_EQ(prepared->prepState & 0xF0000, direct->prepState & 0xF0000);
    fb = NewFeedback();
    // `release()` hands each table to `Mds_RrsRelease`, which frees a generated table itself.
    EXPECT_EQ(Mds_RrsRelease(hdl(), direct.release(), &fb, 0), 0) << fb.MdsTxt;
    EXPECT_EQ(Release(prepared.release()), 0) << fb_.MdsTxt;
  }
}

// The generator's refusal ends the prepare with its code and detail, and
// marks no half.
TEST_F(RowTablePrepare, GeneratorRefusalPassesThrough) {
  OwnedRowTable table = Make();
  // The generator refuses such a table with `MDS_RET_IVL_REF` and the detail `MdsVector`, and the
  // prepare returns exactly that.
  table->pMdsVector = nullptr;  // a data source without registry entry
  Describe(table.get(), MDS_PDEF_EXT_SOURCE, 10, 0);
  EXPECT_EQ(Prepare(table.get(), kSrc), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MdsVector"));
  // The refused source half stays unmarked, so it can be prepared once the entry is back.
  EXPECT_EQ(table->prepState & kSrc, 0u);
}

}  // namespace
}  // namespace mds::rowtable::testing

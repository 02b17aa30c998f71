/*
 * Tests the lookup, the data-source word check and the contents of the registry table. The lookup
 * tests drive Mds_DsVectorGet and FindDsEntry through each failure code and check both the
 * returned entry and the detail text left in the feedback record. The word-check test starts from
 * a stale record and checks every field the full report leaves behind. The registry tests compare
 * kDsRegistry against expected rows and check invariants over all 256 entries: back-pointers, mask
 * bits, fragment lengths and placeholder codes.
 */
#include "mds/registry/ds_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "mds/registry/ndt_catalogues.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/spi_vector.h"

namespace {

using spi::testing::NewFeedback;
using spi::testing::StaleFeedback;

// One lookup: the pair, the expected return code, the expected detail text and, on success, the
// expected alias.
struct VectorGetCase {
  int category, type;
  int32_t rc;
  const char* detail;  // MdsWrn after the call
  const char* code;    // the entry's code on success
};

TEST(DsVectorGet, LooksUpAndExplainsFailures) {
  // Details are category << 8 | type in hex: (16, 0) gives 00001000 and (15, 200) gives 00000FC8.
  // Range failures (201, 202) print just the word, and a missing mask bit (207) prefixes No
  // MdsVector.
  const VectorGetCase cases[] = {
      {0, 1, 0, "", "MDS"},
      {1, 3, 0, "", "ORA"},
      {1, 6, 0, "", "ZQF"},  // a driver of kind 6 binds as (1, 6)
      {1, 9, 0, "", "ODB"},
      {5, 10, 0, "", "TXI"},
      {10, 7, 0, "", "MSH"},
      {1, 10, 207, "No MdsVector 0000010A", nullptr},
      {5, 9, 207, "No MdsVector 00000509", nullptr},  // TEX: texts but no bit
      {0, 0, 207, "No MdsVector 00000000", nullptr},
      {11, 1, 207, "No MdsVector 00000B01", nullptr},  // reserved category
      {16, 0, 201, "00001000", nullptr},
      {255, 255, 201, "0000FFFF", nullptr},
      {0, 16, 202, "00000010", nullptr},
      {15, 200, 202, "00000FC8", nullptr},
  };
  for (const VectorGetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.category << "," << c.type);
    MDS_FEEDBACK fb = NewFeedback();
    // Primed with a non-null pointer, so the test proves that a failing call resets it.
    const MdsVector* entry = reinterpret_cast<const MdsVector*>(&fb);  // must be reset
    EXPECT_EQ(Mds_DsVectorGet(c.category, c.type, &entry, &fb), c.rc);
    EXPECT_STREQ(fb.MdsWrn, c.detail);
    // The lookup only writes detail text; the report code is set by callers such as
    // Mds_DsCodeCheck.
    EXPECT_EQ(fb.RCode, 0) << "RCode is the caller's to set";
    EXPECT_STREQ(fb.MdsTxt, "");
    if (c.code == nullptr) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->alias, c.code);
    EXPECT_EQ(entry->udi, static_cast<uint32_t>(c.type));
    EXPECT_EQ(entry->owner, mds::kDsRegistry[c.category]);
  }
}

TEST(DsVectorGet, MissingFeedbackRecordOrResultPointer) {
  const MdsVector* entry = nullptr;
  // A null feedback record only suppresses the detail text; the results are unchanged.
  EXPECT_EQ(Mds_DsVectorGet(1, 5, &entry, nullptr), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->alias, "MSS");
  // The failing lookup clears entry, which still held the previous success.
  EXPECT_EQ(Mds_DsVectorGet(1, 10, &entry, nullptr), 207);
  EXPECT_EQ(entry, nullptr);

  MDS_FEEDBACK fb = NewFeedback();
  // A valid pair with no out-pointer fails with MDS_RET_IVL_REF, and only after the lookup itself
  // has succeeded.
  EXPECT_EQ(Mds_DsVectorGet(1, 5, nullptr, &fb), MDS_RET_IVL_REF);
  EXPECT_STREQ(fb.MdsWrn, "MdsVector");
}

// A registry with a missing category record and a missing entry.
TEST(DsVectorGet, MissingRecordsOfAnotherRegistry) {
  // A copy of category 2 keeps its mdsVector 0x6 and its pointers into the real table, except
  // entry 2.
  MDS_DSCAT sparse = *mds::kDsRegistry[2];
  sparse.entries[2] = nullptr;
  std::array<const MDS_DSCAT*, mds::kDsCategories> registry{};
  registry[2] = &sparse;

  MDS_FEEDBACK fb = NewFeedback();
  const MdsVector* entry = nullptr;
  // Slot 3 is null, so the missing category is reported with the word 0301.
  EXPECT_EQ(mds::FindDsEntry(registry, 3, 1, &entry, &fb), MDS_RET_ADMDSCATNI);
  EXPECT_STREQ(fb.MdsWrn, "00000301");
  // Type 2 is in range and its bit is set in 0x6, yet its entry pointer is null, so the
  // missing-entry code wins.
  EXPECT_EQ(mds::FindDsEntry(registry, 2, 2, &entry, &fb), MDS_RET_ADMDSTYPENI);
  EXPECT_STREQ(fb.MdsWrn, "00000202");
  EXPECT_EQ(entry, nullptr);
  // Type 1 still resolves through the pointer copied from the real table.
  EXPECT_EQ(mds::FindDsEntry(registry, 2, 1, &entry, &fb), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->alias, "XSD");
}

TEST(DsCodeCheck, ChecksCategoryTypeAndVersion) {
  // Words decode as category in bits 12-15, type in 8-11 and version in 0-7: 0x1A01 is category 1,
  // type 10 and fails on the mask; 0x13FF passes with version 255; 0x1300 passes the lookup and
  // fails on version 0.
  const struct {
    uint16_t word;
    int32_t rc;
    const char* line;
  } cases[] = {
      {0x0101, 0, ""},
      {0x13FF, 0, ""},
      {0x1300, 203, "MDS_RET_ADMDSVERI(203)  Invalid DS Product Version (c=1 t=3 v=0)"},
      {0x1A01, 207,
       "MDS_RET_ADMDSTYPENI(207)  DS Type In Category not implemented (No MdsVector 0000010A)"},
      {0xF101, 207,
       "MDS_RET_ADMDSTYPENI(207)  DS Type In Category not implemented (No MdsVector 00000F01)"},
      // An unimplemented type is reported before a missing version.
      {0x0000, 207,
       "MDS_RET_ADMDSTYPENI(207)  DS Type In Category not implemented (No MdsVector 00000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    // What an earlier failure left in the record goes on entry.
    MDS_FEEDBACK fb = StaleFeedback();
    EXPECT_EQ(Mds_DsCodeCheck(nullptr, c.word, &fb), c.rc);
    // Unlike the lookup, the check puts its result in RCode, and MdsTxt carries the full formatted
    // line.
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_STREQ(fb.MdsTxt, c.line);
    // MdsWrn ends empty even though the lookup wrote its detail there; that detail appears in
    // parentheses in MdsTxt instead.
    EXPECT_STREQ(fb.MdsWrn, "");
    EXPECT_EQ(fb.WCode, 0);
    EXPECT_EQ(fb.ICode, 0);
    EXPECT_STREQ(fb.IntTxt, "");
  }
  EXPECT_EQ(Mds_DsCodeCheck(nullptr, 0x0101, nullptr), MDS_RET_IVL_EHR);
  MDS_FEEDBACK foreign = StaleFeedback();
  // Flipping one bit of FMTID makes the record unrecognized.
  foreign.FMTID ^= 1;
  EXPECT_EQ(Mds_DsCodeCheck(nullptr, 0x0101, &foreign), MDS_RET_IVL_EHR);
  EXPECT_EQ(foreign.RCode, 99) << "a foreign record is left alone";
}

TEST(DsRegistry, CategoryRecords) {
  const struct {
    const char *alias, *udn, *description;
    uint32_t mdsVector, ndsVector;
  } rows[] = {
      {"MDS", "Managed Data Store", "Quenby Brisa Managed Data Store", 0x2, 0},
      {"REL", "Relational", "Relational Data Bases", 0x3FE, 0x4E},
      {"XML", "XML Schema", "eXtensible Markup Language", 0x6, 0},
      {"HDS", "Hierarchical", "Hierarchical Data Bases", 0x2, 0},
      {"OFS", "OSFile", "Operating System Files", 0x3FE, 0},
      {"DOC", "Document", "Document Files", 0x5FE, 0},
      {"MSG", "Messages", "Email Message systems", 0xE, 0},
      {"IMG", "Images", "Image Files", 0x7E, 0},
      {"AUD", "Audio", "Audio Files", 0xE, 0},
      {"VID", "Video", "Video Files", 0x1E, 0},
      {"MDL", "Models", "Model Files", 0xFE, 0},
      {"R11", "Reserved11", "Reserved Category 11", 0, 0},
      {"R12", "Reserved12", "Reserved Category 12", 0, 0},
      {"R13", "Reserved13", "Reserved Category 13", 0, 0},
      {"R14", "Reserved14", "Reserved Category 14", 0, 0},
      {"R15", "Reserved15", "Reserved Category 15", 0, 0},
  };
  // The rows must match the Category calls in the table one for one, and the index c is also the
  // expected udi.
  for (uint32_t c = 0; c < mds::kDsCategories; ++c) {
    SCOPED_TRACE(c);
    const MDS_DSCAT* cat = mds::kDsRegistry[c];
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->udi, c);
    EXPECT_STREQ(cat->alias, rows[c].alias);
    EXPECT_STREQ(cat->udn, rows[c].udn);
    EXPECT_STREQ(cat->description, rows[c].description);
    EXPECT_EQ(cat->mdsVector, rows[c].mdsVector);
    EXPECT_EQ(cat->ndsVector, rows[c].ndsVector);
    EXPECT_EQ(cat->ndsOsVector, rows[c].ndsVector);
    // Only category 1 has non-zero driver masks, since each mask copies ndsVector.
    for (uint32_t mask : cat->driverMasks) EXPECT_EQ(mask, rows[c].ndsVector);
    for (uint8_t b : cat->reserved1) EXPECT_EQ(b, 0);
    EXPECT_EQ(cat->reserved2, 0u);
    EXPECT_EQ(cat->registry, mds::kDsRegistry);
  }
}

std::string Lower(std::string s) {
  // Cast to unsigned char first, because tolower is undefined for negative values other than EOF.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// What holds for every one of the 256 entries.
TEST(DsRegistry, EveryEntry) {
  for (uint32_t c = 0; c < mds::kDsCategories; ++c) {
    const MDS_DSCAT* cat = mds::kDsRegistry[c];
    for (uint32_t t = 0; t < mds::kDsTypes; ++t) {
      SCOPED_TRACE(testing::Message() << c << "," << t);
      const MdsVector* e = cat->entries[t];
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->owner, cat);
      EXPECT_EQ(e->udi, t);
      EXPECT_EQ(e->vectorMask, 1u << t);
      // Every code, real or placeholder, is exactly three characters.
      EXPECT_EQ(std::strlen(e->alias), 3u);
      EXPECT_EQ(e->reserved1, 0);
      EXPECT_EQ(e->reserved2, 0);
      EXPECT_EQ(e->lenReturning, std::strlen(e->fragReturning));
      EXPECT_EQ(e->lenEmptyClob, std::strlen(e->fragEmptyClob));
      EXPECT_EQ(e->lenEmptyBlob, std::strlen(e->fragEmptyBlob));
      EXPECT_EQ(e->lenPositioned, std::strlen(e->fragPositioned));
      // Types 1 to 9 of category 1 are the only entries with SQL properties.
      const bool relational = c == 1 && t >= 1 && t <= 9;
      if (!relational) {
        EXPECT_EQ(e->edsProp, 0u);
        EXPECT_EQ(e->marker, '?');
        EXPECT_EQ(e->lenPositioned, 0);
      }
      // Types 7 to 9 of category 1 use the default catalogue, so they are checked here along with
      // all other entries.
      if (!(c == 1 && t >= 1 && t <= 6)) {
        EXPECT_EQ(e->catalogue, t == 0 ? nullptr : &mds::kNdtMds);
      }

      // This is the same test FindDsEntry makes; for category 5, type 9 gives 0x5FE & 0x200 = 0.
      const bool implemented = (cat->mdsVector & e->vectorMask) != 0;
      const bool tex = c == 5 && t == 9;
      // Type 9 of category 5 is unimplemented yet has real texts, so it skips the placeholder
      // check.
      if (!implemented && !tex) {
        char code[4];
        std::snprintf(code, sizeof code, "R%02u", t);
        EXPECT_STREQ(e->alias, code);
        EXPECT_EQ(e->tavAlias, Lower(code));
        EXPECT_STREQ(e->udn, "Unused");
        EXPECT_STREQ(e->displayName, "Unused");
      } else if (!(c == 8 && t == 1) && !(c == 9 && t == 2)) {
        EXPECT_EQ(e->tavAlias, Lower(e->alias));
      }
    }
  }
}

TEST(DsRegistry, RelationalEntries) {
  const struct {
    const char *code, *udn, *displayName, *tavAlias, *tavVendor, *tavDisplayName;
    const MDS_NDTCAT* catalogue;
    uint32_t edsProp;
    char marker;
    uint16_t lenPositioned;
  } rows[] = {
      {"HVM", "KZ4 HVM", "Quenby KZ4 HVM", "hvm", "KZ4 HVM", "KZ4 for Linux, UNIX and Windows",
       &mds::kNdtHvm, 0x10240081, '?', 18},
      {"KZ4", "Tamsyn KZ4", "Quenby KZ4 for Tamsyn", "kz4", "KZ4 HVM Lumera", "KZ4 for Tamsyn",
       &mds::kNdtKz4, 0x10240081, '?', 18},
      {"ORA", "Oracle", "Oracle Database", "ora", "Oracle", "Oracle", &mds::kNdtOra, 0x00CE2C4E,
       ':', 20},
      {"SYB", "Sybase", "Sybase Adaptive Server Enterprise", "syb", "Sybase", "Sybase",
       &mds::kNdtSyb, 0x16320030, '@', 18},
      {"MSS", "SQLServer", "Microsoft SQL Server", "mss", "SQL Server", "SQL Server",
       &mds::kNdtMss, 0x1E228030, '?', 18},
      {"ZQF", "Morvane", "Quenby Morvane Dynamic Server", "zqf", "Morvane", "Morvane",
       &mds::kNdtZqf, 0x30054000, '?', 18},
      {"TER", "Teradata", "Teradata", "ter", "Teradata", "Teradata", &mds::kNdtMds, 0, '?', 18},
      {"SVK", "Sorvik", "Quenby Sorvik", "svk", "Sorvik", "Sorvik", &mds::kNdtMds, 0, '?', 18},
      {"ODB", "ODBC", "Open Database Connectivity", "odb", "ODBC", "ODBC", &mds::kNdtMds, 0, '?',
       18},
  };
  // Row t - 1 describes type t. The values 18 and 20 are the lengths of the shared positioned
  // fragment and of type 3's own.
  for (uint32_t t = 1; t <= 9; ++t) {
    SCOPED_TRACE(t);
    const auto& want = rows[t - 1];
    const MdsVector* e = mds::kDsRegistry[1]->entries[t];
    EXPECT_STREQ(e->alias, want.code);
    EXPECT_STREQ(e->udn, want.udn);
    EXPECT_STREQ(e->displayName, want.displayName);
    EXPECT_STREQ(e->tavAlias, want.tavAlias);
    EXPECT_STREQ(e->tavVendor, want.tavVendor);
    EXPECT_STREQ(e->tavDisplayName, want.tavDisplayName);
    EXPECT_EQ(e->catalogue, want.catalogue);
    EXPECT_EQ(e->edsProp, want.edsProp);
    EXPECT_EQ(e->marker, want.marker);
    EXPECT_EQ(e->lenPositioned, want.lenPositioned);
    // Only type 3 sets the returning and empty-value fragments; the others leave them empty and
    // use the shared positioned fragment.
    if (t != 3) {
      EXPECT_EQ(e->lenReturning + e->lenEmptyClob + e->lenEmptyBlob, 0);
      EXPECT_STREQ(e->fragPositioned, " WHERE CURRENT OF ");
    }
  }
  const MdsVector* ora = mds::kDsRegistry[1]->entries[3];
  EXPECT_STREQ(ora->fragReturning, " returning ");
  EXPECT_STREQ(ora->fragEmptyClob, "EMPTY_CLOB()");
  EXPECT_STREQ(ora->fragEmptyBlob, "EMPTY_BLOB()");
  EXPECT_STREQ(ora->fragPositioned, " WHERE ROWID = :RID ");
  // These are the character counts of the fragments above: 1 + 9 + 1 for the returning fragment,
  // and 12 for each empty-value call.
  EXPECT_EQ(ora->lenReturning, 11);
  EXPECT_EQ(ora->lenEmptyClob, 12);
  EXPECT_EQ(ora->lenEmptyBlob, 12);
}

// Pins entries whose texts depart from the pattern EveryEntry relies on, such as a mixed-case
// vendor and upper-case tavAlias values.
TEST(DsRegistry, EntriesWithTextsOfTheirOwn) {
  const MdsVector* mds = mds::kDsRegistry[0]->entries[1];
  EXPECT_STREQ(mds->udn, "KYO MDS");
  EXPECT_STREQ(mds->tavVendor, "MDS");
  EXPECT_STREQ(mds->tavDisplayName, "Quenby Brisa Managed Data Store");

  const MdsVector* xmlDoc = mds::kDsRegistry[2]->entries[2];
  EXPECT_STREQ(xmlDoc->tavVendor, "XMl Doc");
  EXPECT_STREQ(xmlDoc->tavDisplayName, "XML Instance Document");

  const MdsVector* tex = mds::kDsRegistry[5]->entries[9];
  EXPECT_STREQ(tex->alias, "TEX");
  EXPECT_STREQ(tex->displayName, "TeX Format Markup");

  const MdsVector* isdn = mds::kDsRegistry[8]->entries[1];
  EXPECT_STREQ(isdn->tavAlias, "ISD");
  EXPECT_STREQ(isdn->displayName, "8-bit ISDN \xC2\xB5-law encoded audio");  // UTF-8 micro sign
  EXPECT_STREQ(mds::kDsRegistry[9]->entries[2]->tavAlias, "QTM");
}

// The services vector hands a binder its entry; the layout it points to is
// this one.
TEST(DsRegistry, EntryIsWhatTheServicesVectorPointsTo) {
  // Value-initialized, so pMdsVector starts null; the lookup writes straight into that field.
  MDS_SPI_DSC dsc{};
  ASSERT_EQ(Mds_DsVectorGet(1, 4, &dsc.pMdsVector, nullptr), 0);
  EXPECT_STREQ(dsc.pMdsVector->owner->alias, "REL");
  // Walks owner, then registry, then another category's entry, showing that the back-pointers tie
  // the whole table together.
  EXPECT_EQ(dsc.pMdsVector->owner->registry[0]->entries[1]->udn, std::string("KYO MDS"));
}

}  // namespace

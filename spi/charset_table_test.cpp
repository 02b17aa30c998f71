/*
 * Runs CharsetTable against the real ICU data. The tests cover case-insensitive reuse of records,
 * the ICU facts and remapped CCSIDs in records, the OS-default pseudo name, argument and capacity
 * failures, handle checks on open and close, stop-on-error conversion and allocation failure. Each
 * test reads the code and the detail text left in the fixture's feedback record.
 */
#include "spi/charset_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

#include "spi/feedback_testing.h"

namespace spi {
namespace {

using ::testing::HasSubstr;

// Each test works on a table of its own, so that filling one leaves the
// process-wide table alone.
class CharsetTableTest : public ::testing::Test {
 protected:
  // Expects success and prints the feedback text when an open fails. It still returns the record
  // pointer, which is null after a failure.
  MDS_SPI_ICSR* Open(const char* name, uint32_t flags = 0) {
    MDS_SPI_ICSR* record = nullptr;
    EXPECT_EQ(table_.OpenCharset(name, flags, &record, &fb_), MDS_RET_OK) << name << fb_.MdsTxt;
    return record;
  }

  std::string Text() const { return fb_.MdsTxt; }

  CharsetTable table_;
  MDS_FEEDBACK fb_ = testing::NewFeedback();
};

TEST_F(CharsetTableTest, NamesCompareWithoutCaseAndReturnTheSameRecord) {
  MDS_SPI_ICSR* upper = Open("UTF-8");
  MDS_SPI_ICSR* lower = Open("utf-8");
  // Case-insensitive lookup hands back the same record and takes no second slot. The record keeps
  // the spelling of the first open.
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(table_.Count(), 1);
  EXPECT_STREQ(upper->Name, "UTF-8");
  EXPECT_EQ(fb_.RCode, MDS_RET_OK);

  // An alias is another name: its own record, with the same ICU converter.
  MDS_SPI_ICSR* alias = Open("utf8");
  EXPECT_NE(alias, upper);
  EXPECT_STREQ(alias->IcuName, "UTF-8");
  EXPECT_EQ(table_.Count(), 2);
}

TEST_F(CharsetTableTest, RecordCarriesIcuFactsWithRemappedCcsidAndFamily) {
  struct Case {
    const char* name;
    const char* icuName;
    const char* ianaName;
    int32_t ccsid;
    uint32_t family;
    uint8_t minSize, maxSize;
  };
  // ICU 72 maps "EUC-JP" to a converter without a CCSID; "ibm-33722" is the
  // IBM EUC-JP table, CCSID 33722.
  const Case cases[] = {
      {"UTF-8", "UTF-8", "UTF-8", 1208, 0, 1, 3},
      {"latin1", "ISO-8859-1", "ISO_8859-1:1987", 819, 0, 1, 1},
      {"windows-1252", "ibm-5348_P100-1997", "windows-1252", 1252, 0, 1, 1},
      {"windows-1255", "ibm-9447_P100-2002", "windows-1255", 1255, 0, 1, 1},
      {"Shift_JIS", "ibm-943_P15A-2003", "Shift_JIS", 943, 0x04010000, 1, 2},
      {"ibm-33722", "ibm-33722_P120-1999", "", 954, 0x04020000, 1, 3},
      {"ibm-954", "ibm-954_P101-2007", "", 954, 0x00020000, 1, 3},
      {"ibm-964", "ibm-964_P110-1999", "", 964, 0x00080000, 1, 4},
      {"EUC-KR", "ibm-970_P110_P110-2006_U2", "EUC-KR", 970, 0x00040000, 1, 2},
      {"GB2312", "ibm-1383_P110-1999", "GB2312", 1383, 0x00100000, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MDS_SPI_ICSR* r = Open(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FMTID, MDS_SPI_ICSR_FMTID);
    EXPECT_STREQ(r->Name, c.name);
    EXPECT_STREQ(r->IcuName, c.icuName);
    EXPECT_STREQ(r->IanaName, c.ianaName);
    EXPECT_EQ(r->Ccsid, c.ccsid);
    EXPECT_EQ(r->FamilyFlags, c.family);
    EXPECT_EQ(r->MinCharSize, c.minSize);
    EXPECT_EQ(r->MaxCharSize, c.maxSize);
    EXPECT_GE(r->SubstLen, 1);
    EXPECT_EQ(r->pCsd->FMTID, SPI_ICU_CSD_FMTID);
    EXPECT_EQ(&r->pCsd->Record, r);
  }
  EXPECT_EQ(Open("ISO-8859-1")->Subst[0], 0x1A);
}

TEST_F(CharsetTableTest, OsDefaultStandsBehindItsPseudoName) {
  MDS_SPI_ICSR* ospd = Open("$OSPD$", SPI_ICU_OPEN_OS_DEFAULT);
  EXPECT_STREQ(ospd->Name, "$OSPD$");
  UErrorCode err = U_ZERO_ERROR;
  UConverter* def = ucnv_open(nullptr, &err);
  EXPECT_STREQ(ospd->IcuName, ucnv_getName(def, &err));
  ucnv_close(def);
  EXPECT_STREQ(ospd->IanaName, "");
  // Found by name, ignoring case, with no flag.
  EXPECT_EQ(Open("$ospd$"), ospd);  // found by name from then on

  // Without the flag ICU has no converter of that name.
  MDS_SPI_ICSR* record = nullptr;
  // A fresh table, so the fixture's "$OSPD$" entry cannot answer the open.
  EXPECT_EQ(CharsetTable().OpenCharset("$OSPD$", 0, &record, &fb_), MDS_RET_SPIICUCSNAME);
}

TEST_F(CharsetTableTest, RefusesBadNamesAndOutPointer) {
  const std::string name63(63, 'q');
  const std::string name59(59, 'q');
  const std::string name64(64, 'q');
  struct Case {
    const char* name;
    bool nullOut;
    int32_t code;
    const char* detail;
  };
  const Case cases[] = {
      {nullptr, false, MDS_RET_IVL_REF, "(null pCsName)"},
      {"", false, MDS_RET_IVL_REF, "(Empty pCsName)"},
      {name64.c_str(), false, MDS_RET_IVL_REF, "(CsName L=64 exceeds max)"},
      {"UTF-8", true, MDS_RET_IVL_REF, "(null ppCset)"},
      // 63 characters pass the length test and reach ICU, whose names end
      // at 59 characters; below that an unknown name is a bad name.
      {name63.c_str(), false, MDS_RET_SPIICUSERR, "(ICUTxt=U_ILLEGAL_ARGUMENT_ERROR)"},
      {name59.c_str(), false, MDS_RET_SPIICUCSNAME, "(ICUTxt=U_FILE_ACCESS_ERROR)"},
      {"no-such-charset", false, MDS_RET_SPIICUCSNAME, "(ICUTxt=U_FILE_ACCESS_ERROR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // The record pointer starts non-null, so the test can see that an ICU failure resets *out to
    // null.
    MDS_SPI_ICSR sentinel{};
    MDS_SPI_ICSR* record = &sentinel;
    EXPECT_EQ(table_.OpenCharset(c.name, 0, c.nullOut ? nullptr : &record, &fb_), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_THAT(Text(), HasSubstr(c.detail));
    // Argument failures stop before *out is set, so their pointer is not checked.
    if (c.code != MDS_RET_IVL_REF) {
      EXPECT_EQ(record, nullptr);
      // IntTxt holds the bare ICU error name. Wrapped as the detail wraps it, it must match the
      // detail exactly.
      EXPECT_THAT(std::string("(ICUTxt=") + fb_.IntTxt + ")", c.detail);
    }
  }
  // No failed open took a slot.
  EXPECT_EQ(table_.Count(), 0);
}

// A driver keeps its client's number and name of a character set in the
// shared record; the table hands the same record out again with them, and
// they take nothing from the names the table wrote.
TEST_F(CharsetTableTest, NativeFieldsAreTheDriversToFill) {
  MDS_SPI_ICSR* cs = Open("UTF-8");
  EXPECT_EQ(cs->NativeCsid, 0);
  EXPECT_EQ(std::string(cs->NativeName, sizeof cs->NativeName),
            std::string(SPI_ICU_NATIVE_SIZE, '\0'));
  EXPECT_EQ(cs->FamilyFlags & SPI_ICU_NATIVE_FILLED, 0u);

  // The longest native name plus its NUL fills the field exactly.
  const std::string longest(SPI_ICU_NATIVE_SIZE - 1, 'n');
  cs->NativeCsid = 873;
  std::memcpy(cs->NativeName, longest.c_str(), longest.size() + 1);
  cs->FamilyFlags |= SPI_ICU_NATIVE_FILLED;

  MDS_SPI_ICSR* again = Open("utf-8");
  ASSERT_EQ(again, cs);
  EXPECT_EQ(again->NativeCsid, 873);
  EXPECT_EQ(again->NativeName, longest);
  EXPECT_STREQ(again->Name, "UTF-8");
  EXPECT_STREQ(again->IcuName, "UTF-8");
  EXPECT_STREQ(again->IanaName, "UTF-8");
  EXPECT_EQ(again->Ccsid, 1208);
  MDS_SPI_ICVT* converter = nullptr;
  ASSERT_EQ(table_.OpenConverter(again, &converter, &fb_), MDS_RET_OK) << Text();
  EXPECT_EQ(table_.CloseConverter(converter, &fb_), MDS_RET_OK);
}

TEST_F(CharsetTableTest, HoldsSixtyFourCharacterSets) {
  std::vector<MDS_SPI_ICSR*> opened;
  // ICU's available names are distinct, so each one takes a new slot. Slots fill lowest first,
  // which is why each Slot equals its order of opening.
  for (int32_t i = 0; opened.size() < kMaxCharsets; ++i) {
    const char* name = ucnv_getAvailableName(i);
    ASSERT_NE(name, nullptr);
    opened.push_back(Open(name));
  }
  EXPECT_EQ(table_.Count(), kMaxCharsets);
  for (int i = 0; i < kMaxCharsets; ++i) EXPECT_EQ(opened[i]->pCsd->Slot, i);

  MDS_SPI_ICSR* record = nullptr;
  // The 65th distinct name is refused.
  EXPECT_EQ(table_.OpenCharset(ucnv_getAvailableName(kMaxCharsets), 0, &record, &fb_),
            MDS_RET_IVL_REF);
  EXPECT_THAT(Text(), HasSubstr("(ICU SCD CSD Array full)"));
  EXPECT_EQ(Open(opened[17]->Name), opened[17]);  // reopening still answers
}

TEST_F(CharsetTableTest, HoldsThirtyTwoConvertersPerCharacterSet) {
  MDS_SPI_ICSR* cs = Open("ISO-8859-1");
  std::vector<MDS_SPI_ICVT*> handles;
  for (int i = 0; i < kMaxConvertersPerCharset; ++i) {
    MDS_SPI_ICVT* h = nullptr;
    ASSERT_EQ(table_.OpenConverter(cs, &h, &fb_), MDS_RET_OK) << Text();
    EXPECT_EQ(h->FMTID, MDS_SPI_ICVT_FMTID);
    EXPECT_EQ(h->pCharset, cs);
    // Converter slots fill in ascending order as well.
    EXPECT_EQ(h->pCvd->Slot, i);
    handles.push_back(h);
  }
  EXPECT_EQ(cs->pCsd->CvtCount, kMaxConvertersPerCharset);

  MDS_SPI_ICVT* extra = nullptr;
  EXPECT_EQ(table_.OpenConverter(cs, &extra, &fb_), MDS_RET_IVL_REF);
  EXPECT_THAT(Text(), HasSubstr("(ICU CSD CVD Array full)"));

  // A closed slot is the next one used.
  ASSERT_EQ(table_.CloseConverter(handles[5], &fb_), MDS_RET_OK);
  EXPECT_EQ(cs->pCsd->CvtCount, kMaxConvertersPerCharset - 1);
  ASSERT_EQ(table_.OpenConverter(cs, &extra, &fb_), MDS_RET_OK);
  EXPECT_EQ(extra->pCvd->Slot, 5);
}

TEST_F(CharsetTableTest, ConverterRefusesForeignOrDamagedRecords) {
  MDS_SPI_ICSR* cs = Open("UTF-8");
  CharsetTable other;
  MDS_SPI_ICSR* foreign = nullptr;
  ASSERT_EQ(other.OpenCharset("UTF-8", 0, &foreign, &fb_), MDS_RET_OK);
  // The copy keeps pCsd, so HoldsRecord accepts it. Its drifted IcuName must not reach the
  // converter.
  MDS_SPI_ICSR copy = *cs;  // right id word, not the table's record
  std::strcpy(copy.IcuName, "ISO-8859-1");  // a caller's copy may drift
  UErrorCode err = U_ZERO_ERROR;

  struct Case {
    MDS_SPI_ICSR* record;
    bool nullOut;
    int32_t code;
    const char* detail;
  };
  const Case cases[] = {
      {nullptr, false, MDS_RET_IVL_REF, "(null pCset)"},
      {foreign, false, MDS_RET_IVL_HDL, "(MDS_SPI_ICSR)"},
      {&copy, false, MDS_RET_OK, ""},  // its back pointer names the table's descriptor
      {cs, true, MDS_RET_IVL_REF, "(null ppCvtr)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    MDS_SPI_ICVT* h = nullptr;
    EXPECT_EQ(table_.OpenConverter(c.record, c.nullOut ? nullptr : &h, &fb_), c.code);
    EXPECT_THAT(Text(), HasSubstr(c.detail));
    if (h != nullptr) {
      // The handle names the table's record, which outlives any copy.
      EXPECT_EQ(h->pCharset, cs);
      // The converter was opened by the table's ICU name, not by the copy's.
      EXPECT_STREQ(ucnv_getName(h->pCvd->pConverter, &err), cs->IcuName);
      EXPECT_EQ(table_.CloseConverter(h, &fb_), MDS_RET_OK);
    }
  }

  // A cleared id word or a null back pointer each makes the record refused.
  copy.FMTID = 0;
  MDS_SPI_ICVT* h = nullptr;
  EXPECT_EQ(table_.OpenConverter(&copy, &h, &fb_), MDS_RET_IVL_HDL);
  copy.FMTID = MDS_SPI_ICSR_FMTID;
  copy.pCsd = nullptr;
  EXPECT_EQ(table_.OpenConverter(&copy, &h, &fb_), MDS_RET_IVL_HDL);
}

TEST_F(CharsetTableTest, CloseRefusesMissingAndClosedHandles) {
  MDS_SPI_ICSR* cs = Open("UTF-8");
  MDS_SPI_ICVT* h = nullptr;
  ASSERT_EQ(table_.OpenConverter(cs, &h, &fb_), MDS_RET_OK);
  ASSERT_EQ(table_.CloseConverter(h, &fb_), MDS_RET_OK);
  EXPECT_EQ(cs->pCsd->CvtCount, 0);

  // The first close unlisted the handle, so FindOpen no longer finds it.
  EXPECT_EQ(table_.CloseConverter(h, &fb_), MDS_RET_IVL_HDL);
  EXPECT_THAT(Text(), HasSubstr("(MDS_SPI_ICVT)"));
  EXPECT_EQ(table_.CloseConverter(nullptr, &fb_), MDS_RET_IVL_REF);
  EXPECT_THAT(Text(), HasSubstr("(null pCvtr)"));

  // An internal close answers the same but writes nothing.
  fb_.RCode = 4711;
  EXPECT_EQ(table_.CloseConverter(h, nullptr), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.RCode, 4711);
}

TEST_F(CharsetTableTest, ConvertersStopOnUnconvertibleInput) {
  MDS_SPI_ICSR* cs = Open("ISO-8859-1");
  MDS_SPI_ICVT* h = nullptr;
  ASSERT_EQ(table_.OpenConverter(cs, &h, &fb_), MDS_RET_OK);
  // The euro sign has no Latin-1 byte, so the stop callback ends the conversion with
  // U_INVALID_CHAR_FOUND.
  const UChar text[] = {u'a', u'\u20AC'};
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUChars(h->pCvd->pConverter, out, sizeof out, text, 2, &err);
  EXPECT_EQ(err, U_INVALID_CHAR_FOUND);
}

// Fails only blocks of converter size, so a character set still opens and only OpenConverter runs
// out of memory.
void* FailConverterBlocks(std::size_t size) {
  return size == sizeof(SPI_ICU_CVD) ? nullptr : std::calloc(1, size);
}

TEST_F(CharsetTableTest, ReportsExhaustedMemory) {
  // A lambda without captures converts to the plain function pointer that BlockAlloc needs.
  CharsetTable noMemory([](std::size_t) -> void* { return nullptr; });
  MDS_SPI_ICSR* record = nullptr;
  EXPECT_EQ(noMemory.OpenCharset("UTF-8", 0, &record, &fb_), MDS_RET_SYS_MALLOC);
  EXPECT_THAT(Text(), HasSubstr("(SPI_ICU_CSD)"));
  EXPECT_EQ(noMemory.Count(), 0);

  CharsetTable noConverters(FailConverterBlocks);
  ASSERT_EQ(noConverters.OpenCharset("UTF-8", 0, &record, &fb_), MDS_RET_OK);
  MDS_SPI_ICVT* h = nullptr;
  EXPECT_EQ(noConverters.OpenConverter(record, &h, &fb_), MDS_RET_SYS_MALLOC);
  EXPECT_THAT(Text(), HasSubstr("(SPI_ICU_CVD)"));
  // A failed allocation leaves the count and the list as they were.
  EXPECT_EQ(record->pCsd->CvtCount, 0);
}

}  // namespace
}  // namespace spi

#include "mds/registry/ndt_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mds/registry/ndt_catalogues.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

MDS_INP_TCOL Column(std::string_view name, std::string_view dataType, int32_t len = 0,
                    int16_t p = 0, int16_t s = 0, uint32_t options = 0) {
  MDS_INP_TCOL col{};
  col.seqNo = 1;
  col.lenValue = len;
  col.decP = p;
  col.decS = s;
  col.options = options;
  col.nameLen = static_cast<uint8_t>(name.size());
  std::memcpy(col.name, name.data(), std::min(name.size(), sizeof col.name));
  std::memset(col.dataType, ' ', sizeof col.dataType);
  std::memcpy(col.dataType, dataType.data(), dataType.size());
  return col;
}

std::string DataType(const MDS_INP_TCOL& col) {
  std::string s(col.dataType, sizeof col.dataType);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Runs the lookup over `cols` (numbered from 1) against `catalogue`.
struct Lookup {
  std::vector<MDS_INP_TCOL> cols;
  MDS_NDT_LOOKUP req{};
  MDS_FEEDBACK fb{};

  int32_t Run(const MDS_NDTCAT& catalogue) {
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].seqNo = static_cast<int16_t>(i + 1);
    return RunAsIs(catalogue);
  }
  int32_t RunAsIs(const MDS_NDTCAT& catalogue) {
    fb = spi::testing::StaleFeedback();  // cleared on entry
    req.columns = cols.data();
    req.cntCol = static_cast<int32_t>(cols.size());
    req.catalogue = &catalogue;
    return Mds_NdtLookup(nullptr, &req, &fb);
  }
};

struct TypeCase {
  const char* label;
  const MDS_NDTCAT* catalogue;
  const char* dataType;
  int32_t len;
  int16_t p, s;
  uint32_t options;
  // Expected:
  int32_t rc;
  int32_t wantLen;
  int16_t wantP, wantS;
  uint8_t adtCat, adt;
  uint16_t refNum;
  const char* wantType;  // dataType afterwards
};

TEST(NdtLookup, SettlesTypeLengthPrecisionAndScale) {
  const TypeCase cases[] = {
      {"KZ4 DECIMAL(7,2)", &mds::kNdtKz4, "DECIMAL", 0, 7, 2, 0, 0, 9, 7, 2, 3, 22, 8, "DECIMAL"},
      {"ORA NUMBER(10)", &mds::kNdtOra, "NUMBER", 0, 10, 0, 0, 0, 9, 10, 0, 3, 25, 9, "NUMBER"},
      {"ORA NUMBER", &mds::kNdtOra, "NUMBER", 0, 0, 0, 0, 0, 22, 38, 0, 3, 25, 9, "NUMBER"},
      {"ZQF DECIMAL(16,2)", &mds::kNdtZqf, "DECIMAL", 0, 16, 2, 0, 0, 15, 16, 2, 3, 32, 11,
       "DECIMAL"},
      {"MSS VARCHAR(-1) becomes TEXT", &mds::kNdtMss, "VARCHAR", -1, 0, 0, 0, 0, 2147483647, 0, 0,
       15, 146, 29, "TEXT"},
      {"MSS VARCHAR(100)", &mds::kNdtMss, "VARCHAR", 100, 0, 0, 0, 0, 100, 0, 0, 12, 132, 24,
       "VARCHAR"},
      {"MSS DECIMAL always 19", &mds::kNdtMss, "DECIMAL", 0, 30, 2, 0, 0, 19, 30, 2, 3, 29, 9,
       "DECIMAL"},
      {"ORA CHAR with scale marker becomes VARCHAR", &mds::kNdtOra, "CHAR", 10, 0, 1369, 0, 0, 10,
       0, 1369, 12, 131, 28, "VARCHAR"},
      {"ORA CHAR", &mds::kNdtOra, "CHAR", 10, 0, 0, 0, 0, 10, 0, 0, 8, 111, 19, "CHAR"},
      {"ORA CHAR(-1) is not redirected", &mds::kNdtOra, "CHAR", -1, 0, 0, 0, 240, -1, 0, 0, 8,
       111, 19, "CHAR"},
      {"ORA lower case", &mds::kNdtOra, "varchar", 10, 0, 0, 0, 227, 10, 0, 0, 0, 0, 0,
       "varchar"},
      {"SYB unitext", &mds::kNdtSyb, "unitext", 0, 0, 0, 0, 0, 1073741823, 0, 0, 15, 148, 37,
       "unitext"},
      {"SYB UNITEXT", &mds::kNdtSyb, "UNITEXT", 0, 0, 0, 0, 0, 1073741823, 0, 0, 15, 148, 36,
       "UNITEXT"},
      {"MDS BLOB without length", &mds::kNdtMds, "BLOB", 0, 0, 0, 0, 0, -1, 0, 0, 15, 150, 27,
       "BLOB"},
      {"MDS BLOB 5 MB", &mds::kNdtMds, "BLOB", 5000000, 0, 0, 0, 0, 5000000, 0, 0, 15, 150, 27,
       "BLOB"},
      {"MDS CHAR(0) takes the minimum", &mds::kNdtMds, "CHAR", 0, 0, 0, 0, 0, 1, 0, 0, 8, 111, 23,
       "CHAR"},
      {"MDS CHAR above the maximum", &mds::kNdtMds, "CHAR", 40000, 0, 0, 0, 240, 40000, 0, 0, 8,
       111, 23, "CHAR"},
      {"MDS CLOB takes the maximum", &mds::kNdtMds, "CLOB", 0, 0, 0, 0, 0, 2147483647, 0, 0, 15,
       146, 28, "CLOB"},
      {"MDS DATE fixed", &mds::kNdtMds, "DATE", 99, 0, 0, 0, 0, 6, 0, 0, 5, 66, 17, "DATE"},
      {"MDS TINYINT", &mds::kNdtMds, "TINYINT", 0, 9, 9, 0, 0, 1, 3, 0, 1, 1, 1, "TINYINT"},
      {"MDS INTEGER", &mds::kNdtMds, "INTEGER", 0, 0, 0, 0, 0, 4, 10, 0, 1, 3, 3, "INTEGER"},
      {"MDS BIGINT signed", &mds::kNdtMds, "BIGINT", 0, 0, 0, 0, 0, 8, 19, 0, 1, 4, 5, "BIGINT"},
      {"SYB UBIGINT unsigned", &mds::kNdtSyb, "UBIGINT", 0, 0, 0, 0, 0, 8, 20, 0, 1, 4, 44,
       "UBIGINT"},
      {"SYB MONEY", &mds::kNdtSyb, "MONEY", 0, 0, 0, 0, 0, 8, 19, 4, 3, 27, 12, "MONEY"},
      {"SYB SMALLMONEY", &mds::kNdtSyb, "SMALLMONEY", 0, 0, 0, 0, 0, 4, 10, 4, 3, 28, 13,
       "SMALLMONEY"},
      {"MSS MONEY", &mds::kNdtMss, "MONEY", 0, 0, 0, 0, 0, 8, 19, 4, 3, 30, 12, "MONEY"},
      {"MSS SMALLMONEY", &mds::kNdtMss, "SMALLMONEY", 0, 0, 0, 0, 0, 4, 10, 4, 3, 31, 13,
       "SMALLMONEY"},
      {"ORA CFILE without length", &mds::kNdtOra, "CFILE", 0, 0, 0, 0, 239, 0, 0, 0, 29, 0, 37,
       "CFILE"},
      {"MSS SQL_VARIANT without length", &mds::kNdtMss, "SQL_VARIANT", 0, 0, 0, 0, 239, 0, 0, 0,
       16, 161, 33, "SQL_VARIANT"},
      {"ZQF DATETIME YEAR TO FRACTION(3)", &mds::kNdtZqf, "DATETIME YEAR TO FRACTION", 0, 0x0C, 3,
       0, 0, 18, 0x0D, 3, 5, 65, 24, "DATETIME YEAR TO FRACTION"},
      // A long varying type keeps the length its table declares.
      {"HVM LONG VARCHAR keeps its length", &mds::kNdtHvm, "LONG VARCHAR", 32700, 0, 0, 0, 0,
       32700, 0, 0, 12, 131, 23, "LONG VARCHAR"},
      {"HVM LONG VARCHAR without length takes the minimum", &mds::kNdtHvm, "LONG VARCHAR", 0, 0,
       0, 0, 0, 2064, 0, 0, 12, 131, 23, "LONG VARCHAR"},
      {"HVM LONG VARCHAR above the maximum", &mds::kNdtHvm, "LONG VARCHAR", 40000, 0, 0, 0, 240,
       32767, 0, 0, 12, 131, 23, "LONG VARCHAR"},
      {"mainframe LONG VARCHAR keeps its length", &mds::kNdtKz4, "LONG VARCHAR", 32700, 0, 0, 0, 0,
       32700, 0, 0, 12, 131, 22, "LONG VARCHAR"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Lookup l;
    l.cols = {Column("C", c.dataType, c.len, c.p, c.s, c.options)};
    EXPECT_EQ(l.Run(*c.catalogue), c.rc);
    EXPECT_EQ(l.fb.RCode, c.rc);
    const MDS_INP_TCOL& col = l.cols[0];
    EXPECT_EQ(col.lenValue, c.wantLen);
    EXPECT_EQ(col.decP, c.wantP);
    EXPECT_EQ(col.decS, c.wantS);
    EXPECT_EQ(col.adtCat, c.adtCat);
    EXPECT_EQ(col.mdsAdt, c.adt);
    EXPECT_EQ(col.ntvRNum, c.refNum);
    EXPECT_EQ(DataType(col), c.wantType);
    if (c.refNum != 0) {
      const MDS_NDTDEF& rec = c.catalogue->records[c.refNum - 1];
      EXPECT_EQ(col.ntvAdt, rec.ntvAdt);
      EXPECT_EQ(col.options & rec.options, rec.options);
    }
    if (c.rc != 0) {
      EXPECT_STREQ(l.fb.MdsTxt + std::strlen(l.fb.MdsTxt) - std::strlen("(tcol[1])"),
                   "(tcol[1])");
    }
  }
}

TEST(NdtLookup, KindFlagsAreAddedToTheCallersOptions) {
  Lookup l;
  l.cols = {Column("S", "SERIAL8", 0, 0, 0, 0x1)};
  ASSERT_EQ(l.Run(mds::kNdtZqf), 0);
  EXPECT_EQ(l.cols[0].options, 0x1u | 0x40Au);
  EXPECT_EQ(l.cols[0].decP, 19);  // signed through the type's kind flag
}

struct ColumnFault {
  const char* label;
  void (*spoil)(MDS_INP_TCOL&);
  int32_t rc;
};

// The second column is spoiled; the first is settled, the third untouched.
TEST(NdtLookup, ColumnFaultsStopAtTheFailingColumn) {
  const ColumnFault faults[] = {
      {"seqNo 0", [](MDS_INP_TCOL& c) { c.seqNo = 0; }, 238},
      {"seqNo 1025", [](MDS_INP_TCOL& c) { c.seqNo = 1025; }, 238},
      {"name length 0", [](MDS_INP_TCOL& c) { c.nameLen = 0; }, 226},
      {"name length 129", [](MDS_INP_TCOL& c) { c.nameLen = 129; }, 226},
      {"empty name", [](MDS_INP_TCOL& c) { c.name[0] = '\0'; }, 225},
      {"empty type name", [](MDS_INP_TCOL& c) { c.dataType[0] = '\0'; }, 228},
      {"unknown type", [](MDS_INP_TCOL& c) { c.dataType[0] = 'X'; }, 227},
      {"type not blank-padded", [](MDS_INP_TCOL& c) { c.dataType[32] = '\0'; }, 227},
      {"character set too long", [](MDS_INP_TCOL& c) { c.charSetLen = 65; }, 230},
      {"character set empty", [](MDS_INP_TCOL& c) { c.charSetLen = 5; }, 229},
      {"collation too long", [](MDS_INP_TCOL& c) { c.collSetLen = 65; }, 232},
      {"collation empty", [](MDS_INP_TCOL& c) { c.collSetLen = 3; }, 231},
  };
  for (const ColumnFault& f : faults) {
    SCOPED_TRACE(f.label);
    Lookup l;
    l.cols = {Column("A", "INTEGER"), Column("B", "INTEGER"), Column("C", "INTEGER")};
    l.cols[0].seqNo = 1;
    l.cols[1].seqNo = 2;
    l.cols[2].seqNo = 3;
    f.spoil(l.cols[1]);
    const MDS_ERR_ROW& row = spi::FindErrRow(f.rc);
    EXPECT_EQ(l.RunAsIs(mds::kNdtMds), f.rc);
    EXPECT_EQ(l.fb.RCode, f.rc);
    EXPECT_EQ(std::string(l.fb.MdsTxt), std::string(row.name) + "(" + std::to_string(f.rc) +
                                            ")  " + row.text + " (tcol[2])");
    EXPECT_EQ(l.cols[0].lenValue, 4);
    EXPECT_EQ(l.cols[2].lenValue, 0);
    EXPECT_EQ(l.cols[2].ntvRNum, 0);
  }
}

TEST(NdtLookup, Results) {
  Lookup l;
  l.cols = {Column("ID", "INTEGER"), Column("NAME", "VARCHAR", 40, 0, 0, 0x1),
            Column("X", "INT8", 0, 0, 0, 0x1), Column("TS", "DATETIME YEAR TO SECOND", 0, 0x0A)};
  l.cols[1].charSetLen = 5;
  std::memcpy(l.cols[1].charSet, "UTF-8", 5);
  l.cols[2].collSetLen = 6;
  std::memcpy(l.cols[2].collSet, "binary", 6);
  l.cols[0].seqNo = 1;
  l.cols[1].seqNo = 7;
  l.cols[2].seqNo = 3;
  l.cols[3].seqNo = 4;
  ASSERT_EQ(l.RunAsIs(mds::kNdtZqf), 0);
  EXPECT_EQ(l.fb.RCode, 0);
  EXPECT_STREQ(l.fb.MdsTxt, "");
  EXPECT_STREQ(l.fb.MdsWrn, "");
  EXPECT_EQ(l.fb.WCode, 0);
  EXPECT_EQ(l.fb.ICode, 0);
  EXPECT_STREQ(l.fb.IntTxt, "");
  EXPECT_EQ(l.req.maxSeqNo, 7);
  EXPECT_EQ(l.req.cntNullCol, 2);
  EXPECT_EQ(l.req.cntSpecCol, 2);  // INT8 and DATETIME have kind flag 0x400
  // 116 + 3 -> 120; + 116 + 5 + 6 = 247 -> 248; + 116 + 2 + 7 = 373 -> 376;
  // + 116 + 3 = 495 -> 496.
  EXPECT_EQ(l.req.colAreaSize, 496);

  // A second run counts afresh.
  ASSERT_EQ(l.RunAsIs(mds::kNdtZqf), 0);
  EXPECT_EQ(l.req.colAreaSize, 496);
  EXPECT_EQ(l.req.cntNullCol, 2);
}

// Each column record is rounded to 8 bytes on its own: 116 + 1 + 1 = 118
// takes 120, four of them 480 (472 when only the total were rounded).
TEST(NdtLookup, EachColumnRecordIsRoundedOnItsOwn) {
  Lookup l;
  l.cols = {Column("A", "INTEGER"), Column("B", "INTEGER"), Column("C", "INTEGER"),
            Column("D", "INTEGER")};
  ASSERT_EQ(l.Run(mds::kNdtMds), 0);
  EXPECT_EQ(l.req.colAreaSize, 480);
}

// The length a column of `name` declared without one gets (or -1 when
// the lookup refuses it).
int32_t LengthWithoutDeclaring(const MDS_NDTCAT& catalogue, const std::string& name) {
  Lookup l;
  l.cols = {Column("C", name)};
  return l.Run(catalogue) == 0 ? l.cols[0].lenValue : -1;
}

std::string Trim(const std::string& name) { return name.substr(0, name.find_last_not_of(' ') + 1); }

// Declared without a length, a type that takes none (SYSNAME, a ROWID,
// TIMESTAMP, the LOBs) holds every value of its type and gets its largest
// length; a name of a type that takes a length (Morvane's CHARACTER
// VARYING, whose VARCHAR takes one) gets what that type gets, its
// smallest. Only a type the store cannot size (of category 16 or 29, with
// no one length) is refused.
TEST(NdtLookup, ATypeDeclaredWithoutALengthGetsItsLargestOnlyWhenItTakesNone) {
  const std::pair<const char*, const MDS_NDTCAT*> catalogues[] = {
      {"MDS", &mds::kNdtMds}, {"HVM", &mds::kNdtHvm}, {"KZ4", &mds::kNdtKz4},
      {"ORA", &mds::kNdtOra}, {"SYB", &mds::kNdtSyb}, {"MSS", &mds::kNdtMss},
      {"ZQF", &mds::kNdtZqf}};
  auto sameType = [](const MDS_NDTDEF& a, const MDS_NDTDEF& b) {
    return a.adtCat == b.adtCat && a.adtRel == b.adtRel && a.ntvAdt == b.ntvAdt &&
           a.ntvMinSize == b.ntvMinSize && a.ntvMaxSize == b.ntvMaxSize;
  };
  int checked = 0, named = 0;
  for (const auto& [label, catalogue] : catalogues) {
    const std::span records(catalogue->records, catalogue->count);
    for (const MDS_NDTDEF& rec : records) {
      if ((rec.properties & MDS_NDT_LENGTH) != 0 || rec.lengthRule != nullptr) continue;
      const std::string name(rec.name, MDS_NDT_NAME_LEN);
      SCOPED_TRACE(label + (" " + Trim(name)));
      const bool sized = rec.adtCat <= 15 || rec.ntvMinSize == rec.ntvMaxSize;
      int32_t want = sized ? static_cast<int32_t>(rec.ntvMaxSize) : -1;
      // Every other name of its type declared without a length agrees.
      for (const MDS_NDTDEF& other : records) {
        if (&other == &rec || !sameType(other, rec)) continue;
        const std::string otherName(other.name, MDS_NDT_NAME_LEN);
        const int32_t its = LengthWithoutDeclaring(*catalogue, otherName);
        if ((other.properties & MDS_NDT_LENGTH) != 0) {
          want = its;
          ++named;
        }
        EXPECT_EQ(its, LengthWithoutDeclaring(*catalogue, name)) << Trim(otherName);
      }
      EXPECT_EQ(LengthWithoutDeclaring(*catalogue, name), want);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(named, 0);

  const struct {
    const MDS_NDTCAT* catalogue;
    const char* name;
    int32_t length;
  } kCases[] = {
      {&mds::kNdtSyb, "SYSNAME", 30},       {&mds::kNdtSyb, "LONGSYSNAME", 255},
      {&mds::kNdtMss, "SYSNAME", 128},      {&mds::kNdtKz4, "ROWID", 40},
      {&mds::kNdtZqf, "CHARACTER VARYING", 1}, {&mds::kNdtZqf, "VARCHAR", 1},
      {&mds::kNdtSyb, "VARCHAR", 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LengthWithoutDeclaring(*c.catalogue, c.name), c.length) << c.name;
  }
}

TEST(NdtLookup, MissingInputs) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_NdtLookup(nullptr, nullptr, &fb), MDS_RET_IVL_REF);
  MDS_NDT_LOOKUP req{};
  req.cntCol = 1;
  EXPECT_EQ(Mds_NdtLookup(nullptr, &req, &fb), MDS_RET_IVL_REF);
  req.catalogue = &mds::kNdtMds;
  EXPECT_EQ(Mds_NdtLookup(nullptr, &req, &fb), MDS_RET_IVL_REF);
  EXPECT_EQ(fb.RCode, MDS_RET_IVL_REF);
  EXPECT_EQ(Mds_NdtLookup(nullptr, &req, nullptr), MDS_RET_IVL_EHR);
  req.cntCol = 0;
  EXPECT_EQ(Mds_NdtLookup(nullptr, &req, &fb), 0);
}

}  // namespace

#include "mds/registry/ndt_catalogues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

struct NamedCatalogue {
  const char* name;
  const MDS_NDTCAT* catalogue;
  uint32_t count;
};

constexpr NamedCatalogue kCatalogues[] = {
    {"MDS", &mds::kNdtMds, 33}, {"HVM", &mds::kNdtHvm, 38}, {"KZ4", &mds::kNdtKz4, 37},
    {"ORA", &mds::kNdtOra, 42}, {"SYB", &mds::kNdtSyb, 46}, {"MSS", &mds::kNdtMss, 41},
    {"ZQF", &mds::kNdtZqf, 78},
};

constexpr uint32_t kKnownProperties = MDS_NDT_SPECIAL | MDS_NDT_MAXLEN | MDS_NDT_SCALE_MARK |
                                      MDS_NDT_NEGLEN_ZERO | MDS_NDT_ALIAS | MDS_NDT_LENGTH |
                                      MDS_NDT_PRECISION | MDS_NDT_SCALE;
constexpr uint32_t kKnownKinds = MDS_NDT_SIGNED | MDS_NDT_SERIAL | MDS_NDT_TIMEZONE |
                                 MDS_NDT_LONG_LOB | MDS_NDT_NATIONAL | MDS_NDT_SPECIAL_KIND |
                                 MDS_NDT_VARYING | MDS_NDT_LOB | MDS_NDT_INTERVAL;

// The name without its padding.
std::string_view Trimmed(const char* name) {
  std::string_view s(name, MDS_NDT_NAME_LEN);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

const MDS_NDTDEF* Find(const MDS_NDTCAT& cat, std::string_view name) {
  for (uint32_t i = 0; i < cat.count; ++i)
    if (Trimmed(cat.records[i].name) == name) return &cat.records[i];
  return nullptr;
}

TEST(NdtCatalogues, RecordCounts) {
  for (const NamedCatalogue& c : kCatalogues)
    EXPECT_EQ(c.catalogue->count, c.count) << c.name;
}

TEST(NdtCatalogues, EveryRecord) {
  for (const NamedCatalogue& c : kCatalogues) {
    for (uint32_t i = 0; i < c.catalogue->count; ++i) {
      const MDS_NDTDEF& r = c.catalogue->records[i];
      SCOPED_TRACE(testing::Message() << c.name << " " << i + 1 << " " << Trimmed(r.name));
      EXPECT_EQ(r.refNum, i + 1);
      // 33 characters, blank-padded, no blank in front, then a NUL.
      EXPECT_EQ(std::strlen(r.name), MDS_NDT_NAME_LEN);
      EXPECT_NE(r.name[0], ' ');
      EXPECT_EQ(r.properties & ~kKnownProperties, 0u);
      EXPECT_EQ(r.options & ~kKnownKinds, 0u);
      EXPECT_TRUE((r.adtCat >= 1 && r.adtCat <= 16) || r.adtCat == 29);
      EXPECT_EQ(r.adtCat == 29, r.adtRel == 0);
      EXPECT_GE(r.ntvMinSize, 1u);
      EXPECT_LE(r.ntvMinSize, r.ntvMaxSize);
      EXPECT_EQ(r.suppJavaAdt, 0u);
      // An alias exactly when the record redirects, to another record of
      // the same catalogue that redirects no further.
      EXPECT_EQ(r.alias != 0, (r.properties & MDS_NDT_ALIAS) != 0);
      if (r.alias != 0) {
        ASSERT_LE(r.alias, c.catalogue->count);
        EXPECT_NE(r.alias, r.refNum);
        EXPECT_EQ(c.catalogue->records[r.alias - 1].properties & MDS_NDT_ALIAS, 0u);
      }
      // A name appears once; upper- and lower-case spellings are separate.
      EXPECT_EQ(Find(*c.catalogue, Trimmed(r.name)), &r);
    }
  }
}

TEST(NdtCatalogues, RecordsTheLookupTreatsApart) {
  // Both spellings, as separate records.
  EXPECT_EQ(Find(mds::kNdtSyb, "UNITEXT")->refNum, 36u);
  EXPECT_EQ(Find(mds::kNdtSyb, "unitext")->refNum, 37u);
  EXPECT_EQ(Find(mds::kNdtMss, "UBIGINT")->refNum, 40u);
  EXPECT_EQ(Find(mds::kNdtMss, "ubigint")->refNum, 41u);
  EXPECT_EQ(Find(mds::kNdtOra, "varchar"), nullptr);

  // Listed but not supported.
  for (const char* name : {"TIME", "CFILE", "BFILE"}) {
    const MDS_NDTDEF* r = Find(mds::kNdtOra, name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->adtCat, 29) << name;
    EXPECT_EQ(r->adtRel, 0) << name;
  }

  // The redirects.
  EXPECT_EQ(Find(mds::kNdtMss, "VARCHAR")->alias, Find(mds::kNdtMss, "TEXT")->refNum);
  EXPECT_EQ(Find(mds::kNdtMss, "VARBINARY")->alias, Find(mds::kNdtMss, "IMAGE")->refNum);
  EXPECT_EQ(Find(mds::kNdtMss, "NVARCHAR")->alias, Find(mds::kNdtMss, "NTEXT")->refNum);
  EXPECT_EQ(Find(mds::kNdtOra, "CHAR")->alias, Find(mds::kNdtOra, "VARCHAR")->refNum);
  EXPECT_EQ(Find(mds::kNdtOra, "CHARACTER")->alias, Find(mds::kNdtOra, "VARCHAR")->refNum);

  // Limits that differ from their neighbours.
  EXPECT_EQ(Find(mds::kNdtMds, "BLOB")->ntvMaxSize, 0xFFFFFFFFu);
  EXPECT_EQ(Find(mds::kNdtSyb, "IMAGE")->ntvMaxSize, 2147683647u);
  EXPECT_EQ(Find(mds::kNdtSyb, "TEXT")->ntvMaxSize, 2147483647u);

  // Every Morvane DATETIME and INTERVAL record differs from its group only
  // in the name.
  for (const char* prefix : {"DATETIME ", "INTERVAL "}) {
    const MDS_NDTDEF* first = nullptr;
    int count = 0;
    for (uint32_t i = 0; i < mds::kNdtZqf.count; ++i) {
      const MDS_NDTDEF& r = mds::kNdtZqf.records[i];
      if (std::strncmp(r.name, prefix, std::strlen(prefix)) != 0) continue;
      ++count;
      if (first == nullptr) first = &r;
      EXPECT_EQ(r.lengthRule, first->lengthRule) << r.name;
      EXPECT_EQ(r.options, first->options) << r.name;
      EXPECT_EQ(r.ntvAdt, first->ntvAdt) << r.name;
      EXPECT_EQ(r.ntvMaxSize, 24u) << r.name;
    }
    EXPECT_EQ(count, std::string_view(prefix) == "DATETIME " ? 28 : 18);
  }
}

}  // namespace

/*
 * Checks the key and index descriptions built from a definition's parts. Every field must be
 * copied, and the name copy must lie inside the description's own heap block and survive the
 * definition. A fill over an earlier, longer one must zero the leftover columns, and a failing
 * allocator must give null. Two definition shapes run through one parameterized test;
 * MakeDefinition builds them, and SavedPart keeps each part's bytes for comparison after the
 * definition is freed.
 */
#include "mds/admin/part_describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mds/directory/definition_testing.h"
#include "spi/crt_alloc.h"

namespace {

using mds::admin::NewIndexDescription;
using mds::admin::NewKeyDescription;
using mds::directory::testing::DefinitionShape;
using mds::directory::testing::LargestShape;
using mds::directory::testing::MakeDefinition;
using mds::directory::testing::ShapeOf;

// Descriptions are single heap blocks, so std::free releases each one whole.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// A part kept as plain bytes, to compare with after its definition is gone.
template <typename Part>
struct SavedPart {
  // Copies the part's first p.size bytes, so fields read through the copy no longer depend on the
  // definition.
  explicit SavedPart(const Part& p)
      : bytes(reinterpret_cast<const uint8_t*>(&p), reinterpret_cast<const uint8_t*>(&p) + p.size) {}
  const Part& operator*() const { return *reinterpret_cast<const Part*>(bytes.data()); }
  std::vector<uint8_t> bytes;
};

template <typename Description, typename Part>
void ExpectDescribes(const Description& d, const Part& part, uint16_t tId, const void* owner) {
  EXPECT_EQ(d.owner, owner);
  EXPECT_EQ(d.createTime, part.createTime);
  EXPECT_EQ(d.tId, tId);
  EXPECT_EQ(d.rowLen, part.keyLength);
  EXPECT_EQ(d.pageSize, part.pageSize);
  EXPECT_EQ(d.options, part.options);
  EXPECT_EQ(d.cntKey, part.columnCount);
  EXPECT_EQ(d.aigAioCnt, part.segmentCount);
  for (std::size_t i = 0; i < std::size(d.keySeq); ++i) {
    // Slots past the column count must be 0.
    EXPECT_EQ(d.keySeq[i], i < part.columnCount ? part.columns[i] : 0) << "keySeq[" << i << "]";
  }
  EXPECT_EQ(d.nameLength, part.nameLength);
  ASSERT_NE(d.name, nullptr);
  EXPECT_EQ(std::string(d.name), std::string(part.Name()));
}

// The name is a copy right behind the description, in its own block.
template <typename Description>
void ExpectNameInsideTheBlock(const Description& d) {
  EXPECT_EQ(d.name, reinterpret_cast<const char*>(&d + 1));
}

struct ShapeCase {
  const char* what;
  DefinitionShape shape;
};

ShapeCase WithKeyAndIndexes() {
  DefinitionShape s = ShapeOf(513);
  s.key = true;
  // Indexes 1, 3 and 16 leave gaps, so the aId checked below must come from the part and not from
  // its position in the list.
  s.indexes = {1, 3, 16};
  return {"short names, indexes 1, 3 and 16", s};
}

class PartDescription : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PartDescription, CopiesEveryFieldAndOutlivesTheDefinition) {
  const DefinitionShape& shape = GetParam().shape;
  auto def = MakeDefinition(shape);
  int owner = 0;
  // ctl is only an address to compare with the owner word; the describe functions only store it.
  auto* ctl = reinterpret_cast<CTL_DSC*>(&owner);

  ASSERT_NE(def->keyPart, nullptr);
  const SavedPart<DIR_TBLKEY> key(*def->keyPart);
  Owned<MDS_MTKEY> keyDsc(NewKeyDescription(ctl, *def->keyPart, shape.table));
  ASSERT_NE(keyDsc, nullptr);

  std::vector<SavedPart<DIR_TBLIDX>> indexes;
  std::vector<Owned<MDS_MTIDX>> indexDscs;
  for (uint8_t n : shape.indexes) {
    // Index n is found at indexes[n - 1].
    const DIR_TBLIDX* part = def->indexes[n - 1];
    ASSERT_NE(part, nullptr);
    indexes.emplace_back(*part);
    indexDscs.emplace_back(NewIndexDescription(ctl, *part, shape.table));
    ASSERT_NE(indexDscs.back(), nullptr);
  }
  def.reset();  // the descriptions hold no pointer into it

  EXPECT_EQ(keyDsc->FMTID, MDS_MTKEY_FMTID);
  ExpectDescribes(*keyDsc, *key, shape.table, ctl);
  ExpectNameInsideTheBlock(*keyDsc);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE("index " + std::to_string(shape.indexes[i]));
    EXPECT_EQ(indexDscs[i]->FMTID, MDS_MTIDX_FMTID);
    EXPECT_EQ(indexDscs[i]->aId, shape.indexes[i]);
    ExpectDescribes(*indexDscs[i], *indexes[i], shape.table, ctl);
    ExpectNameInsideTheBlock(*indexDscs[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PartDescription,
                         ::testing::Values(WithKeyAndIndexes(),
                                           ShapeCase{"64 key columns, 16 indexes of 16, 128-byte names",
                                                     LargestShape(32000)}),
                         [](const auto& info) { return info.index == 0 ? "Short" : "Largest"; });

// Inside a table description the fill writes into a description the block
// already holds; what a longer earlier fill left behind must not show.
TEST(PartDescription, AFillOverStaleBytesLeavesNothingOfThemInTheColumnList) {
  // The wide fills go first, so their longer column lists and 128-byte names become the stale
  // bytes that the narrow fills must hide.
  DefinitionShape s = LargestShape(9);
  auto wide = MakeDefinition(s);
  s = ShapeOf(9);
  s.key = true;
  s.keyColumns = 1;
  s.indexes = {2};
  s.indexColumns = 1;
  auto narrow = MakeDefinition(s);

  MDS_MTKEY key{};
  MDS_MTIDX index{};
  // Two name slots of 129 bytes each: a 128-byte name plus its NUL.
  std::vector<char> names(2 * 129);
  // The results of the wide fills are not checked; only the narrow fills' results are.
  Mds_MtkeyFill(nullptr, &key, wide->keyPart, 9, names.data(), nullptr, 0);
  Mds_MtidxFill(nullptr, &index, wide->indexes[1], 9, names.data() + 129, nullptr, 0);
  ASSERT_EQ(Mds_MtkeyFill(nullptr, &key, narrow->keyPart, 9, names.data(), nullptr, 0), 0);
  ASSERT_EQ(Mds_MtidxFill(nullptr, &index, narrow->indexes[1], 9, names.data() + 129, nullptr, 0), 0);
  ExpectDescribes(key, *narrow->keyPart, 9, nullptr);
  // The shorter name ends at its own NUL, over the longer name left in the slot.
  EXPECT_EQ(std::string(index.name), "IX");
  // The check starts from slot 1 because the narrow index has one column.
  for (std::size_t i = 1; i < std::size(index.keySeq); ++i) EXPECT_EQ(index.keySeq[i], 0) << i;
}

TEST(PartDescription, NoHeapGivesNoDescription) {
  DefinitionShape s = ShapeOf(3);
  s.key = true;
  s.indexes = {1};
  auto def = MakeDefinition(s);
  // Every allocation fails while the guard lives, so both builders must return null.
  spi::CrtAllocHookGuard noHeap([](std::size_t) -> void* { return nullptr; });
  EXPECT_EQ(NewKeyDescription(nullptr, *def->keyPart, 3), nullptr);
  EXPECT_EQ(NewIndexDescription(nullptr, *def->indexes[0], 3), nullptr);
}

}  // namespace

#include "jmr/instance_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace jmr {
namespace {

// Instances opened with the same ordLocSet share a slot; the one displaced
// stays on the list and is taken by TakeAll, and ending one clears the slot
// only while the slot still holds it.
TEST(InstanceTable, ADisplacedInstanceStaysKnownAndKeepsTheOthersSlot) {
  InstanceTable table;
  std::array<JMR_INS_HDL, 3> blocks{};
  blocks[0].slot = 0;
  blocks[1].slot = 0;
  blocks[2].slot = 7;
  for (JMR_INS_HDL& b : blocks) table.Open(&b);
  EXPECT_EQ(table.At(0), &blocks[1]);
  EXPECT_EQ(table.At(7), &blocks[2]);
  EXPECT_EQ(table.OpenCount(), 3);

  EXPECT_TRUE(table.Withdraw(&blocks[0]));
  EXPECT_EQ(table.At(0), &blocks[1]) << "the slot keeps the instance that displaced it";
  EXPECT_FALSE(table.Withdraw(&blocks[0])) << "withdrawn once";
  EXPECT_EQ(table.OpenCount(), 2);

  // A refused end puts the block back without displacing the slot's holder.
  table.Reinstate(&blocks[0]);
  EXPECT_EQ(table.At(0), &blocks[1]);
  EXPECT_TRUE(table.Withdraw(&blocks[1]));
  EXPECT_EQ(table.At(0), nullptr);
  table.Reinstate(&blocks[1]);
  EXPECT_EQ(table.At(0), &blocks[1]);

  std::set<JMR_INS_HDL*> taken;
  for (JMR_INS_HDL* b = table.TakeAll(); b != nullptr; b = b->nextOpen) taken.insert(b);
  EXPECT_EQ(taken, (std::set<JMR_INS_HDL*>{&blocks[0], &blocks[1], &blocks[2]}));
  EXPECT_EQ(table.OpenCount(), 0);
  for (int32_t slot = 0; slot < kInstanceSlots; ++slot) EXPECT_EQ(table.At(slot), nullptr);
  EXPECT_EQ(table.At(-1), nullptr);
  EXPECT_EQ(table.At(8), nullptr);
}

}  // namespace
}  // namespace jmr

// A call's handle is found by address and type word before anything behind
// it is read: null, freed, foreign and wrong-typed handles are refused, and
// freeing a parent frees its children (clean under AddressSanitizer and
// LeakSanitizer).
#include "nds/standin/core/handle_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace nds::standin {
namespace {

class Probe : public Handle {
 public:
  Probe(uint32_t word, int* destroyed) : Handle(word), destroyed_(destroyed) {}
  ~Probe() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(HandleRegistry, RefusesNullFreedForeignAndWrongTypedHandles) {
  HandleRegistry registry;
  int destroyed = 0;
  void* env = registry.Add(std::make_shared<Probe>(kEnvironmentHandle, &destroyed), nullptr);
  ASSERT_NE(env, nullptr);
  int on_stack = 0;
  EXPECT_EQ(registry.Find(nullptr, kEnvironmentHandle), nullptr);
  EXPECT_EQ(registry.Find(&on_stack, kEnvironmentHandle), nullptr);  // foreign
  EXPECT_EQ(registry.Find(env, kConnectionHandle), nullptr);         // wrong type
  EXPECT_FALSE(registry.Free(env, kConnectionHandle));
  EXPECT_NE(registry.Find(env, kEnvironmentHandle), nullptr);
  EXPECT_TRUE(registry.Free(env, kEnvironmentHandle));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(registry.Find(env, kEnvironmentHandle), nullptr);  // freed: never read
  EXPECT_FALSE(registry.Free(env, kEnvironmentHandle));
  EXPECT_FALSE(registry.Free(nullptr, kEnvironmentHandle));
}

TEST(HandleRegistry, FreeingAParentFreesItsChildrenFirst) {
  HandleRegistry registry;
  int destroyed = 0;
  void* env = registry.Add(std::make_shared<Probe>(kEnvironmentHandle, &destroyed), nullptr);
  void* first = registry.Add(std::make_shared<Probe>(kConnectionHandle, &destroyed), env);
  void* second = registry.Add(std::make_shared<Probe>(kConnectionHandle, &destroyed), env);
  void* grandchild = registry.Add(std::make_shared<Probe>(0x53535447, &destroyed), first);
  ASSERT_NE(grandchild, nullptr);
  ASSERT_EQ(registry.size(), 4u);

  EXPECT_TRUE(registry.Free(env, kEnvironmentHandle));
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(registry.Find(first, kConnectionHandle), nullptr);
  EXPECT_EQ(registry.Find(second, kConnectionHandle), nullptr);
  EXPECT_FALSE(registry.Free(grandchild, 0x53535447));
  // A child of a parent that is gone is not registered.
  EXPECT_EQ(registry.Add(std::make_shared<Probe>(kConnectionHandle, &destroyed), env), nullptr);
}

TEST(HandleRegistry, AChildFreedFirstLeavesItsParentWhole) {
  HandleRegistry registry;
  int destroyed = 0;
  void* env = registry.Add(std::make_shared<Probe>(kEnvironmentHandle, &destroyed), nullptr);
  void* child = registry.Add(std::make_shared<Probe>(kConnectionHandle, &destroyed), env);
  EXPECT_TRUE(registry.Free(child, kConnectionHandle));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(registry.Free(env, kEnvironmentHandle));
  EXPECT_EQ(destroyed, 2);
}

TEST(HandleRegistry, AHandleInUseLivesUntilItsCallEnds) {
  HandleRegistry registry;
  int destroyed = 0;
  void* env = registry.Add(std::make_shared<Probe>(kEnvironmentHandle, &destroyed), nullptr);
  std::shared_ptr<Handle> held = registry.Find(env, kEnvironmentHandle);
  EXPECT_TRUE(registry.Free(env, kEnvironmentHandle));
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(registry.Find(env, kEnvironmentHandle), nullptr);
  held.reset();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace nds::standin

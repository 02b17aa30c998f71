/*
 * Tests container entries and the shared cache-list operations. Entry builds an entry owned by a
 * unique_ptr with a fixed time, options and location. The tests check the stored fields and size,
 * refusal without heap, linking and unlinking at every position with both directions checked, and
 * search by the whole digest.
 */
#include "mds/directory/ctn_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spi/crt_alloc.h"

namespace mds::directory {
namespace {

// Frees test entries through FreeContainerEntry when their unique_ptr goes out of scope.
struct EntryDeleter {
  void operator()(DIR_CTNDEF* e) const { FreeContainerEntry(e); }
};
using EntryPtr = std::unique_ptr<DIR_CTNDEF, EntryDeleter>;

// Only the digest's first byte varies, so FindByDigest tests can tell entries apart.
EntryPtr Entry(std::string_view name, uint16_t number = 1, uint8_t digestByte = 0) {
  uint8_t digest[kDigestLength] = {};
  digest[0] = digestByte;
  return EntryPtr(NewContainerEntry({number, 77, 0x100, digest, name, "/loc/"}));
}

TEST(ContainerEntry, HoldsTheRecordAndKeysTheNumberMostSignificantFirst) {
  auto e = Entry("Sales", 258, 0xAB);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number[0], 0x01);
  EXPECT_EQ(e->number[1], 0x02);
  EXPECT_EQ(ContainerNumber(*e), 258);
  EXPECT_EQ(e->recordType, 20);
  EXPECT_EQ(e->Name(), "Sales");
  EXPECT_EQ(e->Location(), "/loc/");
  EXPECT_EQ(e->Name().data()[5], '\0');
  EXPECT_EQ(e->Location().data()[5], '\0');
  // The head plus "Sales" and NUL (6) and "/loc/" and NUL (6), rounded up to a multiple of 4.
  EXPECT_EQ(e->size, (sizeof(DIR_CTNDEF) + 6 + 6 + 3) / 4 * 4);
  EXPECT_EQ(e->size % 4, 0u);
  EXPECT_EQ(e->digest[0], 0xAB);
  EXPECT_EQ(e->tableSets.count, 0u);
  EXPECT_EQ(e->tableSets.head, nullptr);

  const ContainerRecord r = ContainerRecordOf(*e);
  EXPECT_EQ(r.number, 258);
  EXPECT_EQ(r.createTime, 77);
  EXPECT_EQ(r.options, 0x100u);
  EXPECT_EQ(r.digest, e->digest);
  EXPECT_EQ(r.name, "Sales");
  EXPECT_EQ(r.location, "/loc/");
}

TEST(ContainerEntry, NoHeapNoEntry) {
  // Every allocation fails while the guard lives.
  spi::CrtAllocHookGuard noHeap([](std::size_t) -> void* { return nullptr; });
  EXPECT_EQ(NewContainerEntry({1, 0, 0, nullptr, "n", "/l/"}), nullptr);
}

// The list operations are one template for both caches; the container
// cache exercises them.
std::vector<std::string_view> Names(const CTN_CACHE& cache) {
  // Walks the list forward and backward; both orders and the count must agree, which catches a
  // broken prev link or tail.
  std::vector<std::string_view> names;
  for (auto* e = cache.head; e != nullptr; e = e->next) names.push_back(e->Name());
  std::vector<std::string_view> backwards;
  for (auto* e = cache.tail; e != nullptr; e = e->prev) backwards.insert(backwards.begin(), e->Name());
  EXPECT_EQ(names, backwards);
  EXPECT_EQ(names.size(), cache.count);
  return names;
}

TEST(CacheList, LinksAtTheTailAndUnlinksAnywhere) {
  auto a = Entry("a", 1, 1), b = Entry("b", 2, 2), c = Entry("c", 3, 3), d = Entry("d", 4, 4);
  // A value-initialised cache is an empty list: no head, no tail, count 0.
  CTN_CACHE cache{};
  for (auto* e : {a.get(), b.get(), c.get(), d.get()}) LinkTail(cache, e);
  EXPECT_EQ(Names(cache), (std::vector<std::string_view>{"a", "b", "c", "d"}));

  Unlink(cache, b.get());  // middle
  EXPECT_EQ(Names(cache), (std::vector<std::string_view>{"a", "c", "d"}));
  Unlink(cache, d.get());  // tail: the tail moves back
  EXPECT_EQ(cache.tail, c.get());
  EXPECT_EQ(Names(cache), (std::vector<std::string_view>{"a", "c"}));
  Unlink(cache, a.get());  // head
  EXPECT_EQ(Names(cache), (std::vector<std::string_view>{"c"}));
  // An entry unlinked earlier can be linked again at the tail.
  LinkTail(cache, d.get());
  EXPECT_EQ(Names(cache), (std::vector<std::string_view>{"c", "d"}));
  Unlink(cache, c.get());
  Unlink(cache, d.get());
  EXPECT_EQ(cache.head, nullptr);
  EXPECT_EQ(cache.tail, nullptr);
  EXPECT_EQ(cache.count, 0u);
}

TEST(CacheList, FindsByTheWholeDigest) {
  auto a = Entry("a", 1, 1), b = Entry("b", 2, 2);
  b->digest[31] = 9;
  CTN_CACHE cache{};
  LinkTail(cache, a.get());
  LinkTail(cache, b.get());
  // The key matches b's digest in all but the last byte, so a match must compare all 32 bytes.
  uint8_t key[kDigestLength] = {2};
  EXPECT_EQ(FindByDigest(cache, key), nullptr);  // differs in the last byte
  key[31] = 9;
  EXPECT_EQ(FindByDigest(cache, key), b.get());
  key[0] = 1;
  key[31] = 0;
  EXPECT_EQ(FindByDigest(cache, key), a.get());
  // The entries are unlinked before their unique_ptrs free them, so the cache never holds freed
  // entries.
  Unlink(cache, a.get());
  Unlink(cache, b.get());
}

}  // namespace
}  // namespace mds::directory

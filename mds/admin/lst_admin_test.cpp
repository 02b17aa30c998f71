/*
 * Tests the administration lists of containers, of table versions and of the table sets of a
 * version or of a container, together with the table description. They cover the header every list
 * carries, entry contents and order for none, one and many, lists that stay readable after what
 * they name is dropped, refusals of bad input, locks held by another locker, a heap with no room,
 * and calls made through a handle's function slots in each kind of instance. Each list comes back
 * as one C-heap block, which OwnedList releases with free().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_lists.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/admin_test_fixture.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/instance/admission.h"
#include "mds/instance/instance_testing.h"
#include "mds/storage/storage.h"
#include "mds/testing/table_input.h"
#include "spi/crt_alloc_testing.h"
#include "spi/feedback_testing.h"
#include "spi/sha256.h"

namespace mds::admin {
namespace {

using mds::testing::MakeCreateInput;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

// Releases a list block with std::free, the way the list header says a caller gives it back.
struct FreeList {
  void operator()(MDS_LST_HDR* p) const { std::free(p); }
};
using OwnedList = std::unique_ptr<MDS_LST_HDR, FreeList>;

// Every table set here is created with this ds version; ExpectEntry finds it again in the low byte
// of dsWord.
constexpr uint16_t kDsVersion = 3;

// The length is written even for empty text; the copy is skipped when there is nothing to copy,
// and the field must already be large enough for `text`.
void PutText(uint16_t* length, uint8_t* field, std::string_view text) {
  *length = static_cast<uint16_t>(text.size());
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
}

MDS_EXT_CTNREF ContainerRef(std::string_view name) {
  MDS_EXT_CTNREF ref{};
  PutText(&ref.nameLength, ref.name, name);
  return ref;
}

// The schema cycles through S0 to S6 by n mod 7, so Numbered(1) and Numbered(8) share schema S1
// but differ in their table; Numbered(12) is S5.T12 with one INTEGER column ID.
TableSketch Numbered(int n, uint8_t version = 1) {
  TableSketch sketch = Table("S" + std::to_string(n % 7), "T" + std::to_string(n), {{"ID", "INTEGER"}});
  sketch.version = version;
  return sketch;
}

// A list's header as every list has it, and its entries as a span.
template <typename Entry>
std::span<const Entry> EntriesOf(const MDS_LST_HDR& list, FMTID fmtid, std::size_t count) {
  EXPECT_EQ(list.FMTID, fmtid);
  EXPECT_EQ(list.count, count);
  EXPECT_EQ(list.reserved, 0u);
  // The list time must lie within 5 seconds of the test's own clock in either direction, which
  // leaves room for a slow run.
  EXPECT_LE(std::llabs(list.listTime - static_cast<int64_t>(std::time(nullptr))), 5);
  if (count == 0) {
    EXPECT_EQ(list.entries, nullptr);
    return {};
  }
  EXPECT_EQ(list.entries, &list + 1);
  return {static_cast<const Entry*>(list.entries), count};
}

class Lists : public testing::AdminTest {
 protected:

  uint16_t CreateContainer(std::string_view name) {
    MDS_INP_CTN in{};
    PutText(&in.name.nameLength, in.name.name, name);
    fb_ = NewFeedback();
    EXPECT_EQ(AdmCreCtn(hdl(), &in, &fb_, 0), 0) << fb_.MdsTxt;
    return in.number;
  }
  void CreateTableSet(std::string_view container, const TableSketch& table, std::string_view charset) {
    MDS_INP_CTS in{};
    PutText(&in.container.nameLength, in.container.name, container);
    mds::testing::FillTableRef(&in.table, table.ds, table.schema, table.table, table.version);
    in.dsVersion = kDsVersion;
    PutText(&in.charsetLength, in.charset, charset);
    fb_ = NewFeedback();
    ASSERT_EQ(AdmAddCTS(hdl(), &in, &fb_, 0), 0) << fb_.MdsTxt;
  }

  OwnedList Containers() {
    // Seeded with a non-null value so the check on the result shows the request itself wrote the
    // pointer.
    MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
    fb_ = NewFeedback();
    EXPECT_EQ(AdmLstCtn(hdl(), &list, &fb_, 0), 0) << fb_.MdsTxt;
    return OwnedList(list);
  }
  OwnedList Tables() {
    MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
    fb_ = NewFeedback();
    EXPECT_EQ(AdmLstTbl(hdl(), &list, &fb_, 0), 0) << fb_.MdsTxt;
    return OwnedList(list);
  }
  int32_t TableSetsOf(const TableSketch& sketch, OwnedList* out) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
    fb_ = NewFeedback();
    const int32_t rc = AdmLstCtsTbl(hdl(), &ref, &list, &fb_, 0);
    // The holder takes whatever the request left, a list on success and null on failure, so no
    // block outlives the test.
    out->reset(list);
    return rc;
  }
  int32_t TableSetsIn(std::string_view container, OwnedList* out) {
    MDS_EXT_CTNREF ref = ContainerRef(container);
    MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
    fb_ = NewFeedback();
    const int32_t rc = AdmLstCtsCtn(hdl(), &ref, &list, &fb_, 0);
    out->reset(list);
    return rc;
  }
};

// Empty, one and many containers, each entry as it was created; the list
// stays readable once they are dropped.
TEST_F(Lists, ContainersNoneOneAndMany) {
  int made = 0;
  std::vector<std::pair<std::string, uint16_t>> created;
  // `made` carries over from round to round, so each round adds only the containers that are still
  // missing: none, then 1, then 999 more to reach 1000.
  for (int count : {0, 1, 1000}) {
    SCOPED_TRACE(count);
    for (; made < count; ++made) {
      std::string name = "Container-" + std::to_string(made);
      created.emplace_back(name, CreateContainer(name));
    }
    OwnedList list = Containers();
    ASSERT_NE(list, nullptr);
    auto entries = EntriesOf<MDS_LST_CTN>(*list, MDS_LST_CTN_FMTID, created.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Entries are expected in the order the containers were created, so the i-th entry is
      // matched against the i-th container made.
      ASSERT_EQ(std::string(entries[i].name), created[i].first) << i;
      EXPECT_EQ(entries[i].nameLength, created[i].first.size());
      EXPECT_EQ(entries[i].number, created[i].second);
      EXPECT_EQ(entries[i].tableSets, -1) << "no table set loaded";
    }
  }
  // Taken before the drop; the block keeps its own texts, so the first entry's name is still
  // readable after its container is gone.
  OwnedList list = Containers();
  MDS_EXT_CTNREF ref = ContainerRef(created[0].first);
  fb_ = NewFeedback();
  ASSERT_EQ(AdmDrpCtn(hdl(), &ref, &fb_, 0), 0) << fb_.MdsTxt;
  EXPECT_EQ(std::string(static_cast<const MDS_LST_CTN*>(list->entries)[0].name), created[0].first);
}

// Empty, one and many tables; versions of one table in version order.
TEST_F(Lists, TableVersionsNoneOneAndMany) {
  struct Made {
    TableSketch sketch;
    uint16_t tId;
  };
  std::vector<Made> created;
  int made = 0;
  for (int count : {0, 1, 500}) {
    SCOPED_TRACE(count);
    for (; made < count; ++made) {
      TableSketch sketch = Numbered(made);
      created.push_back({sketch, CreateTable(sketch)});
    }
    OwnedList list = Tables();
    ASSERT_NE(list, nullptr);
    auto entries = EntriesOf<MDS_LST_TBL>(*list, MDS_LST_TBL_FMTID, created.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const MDS_LST_TBL& e = entries[i];
      ASSERT_EQ(std::string(e.table), created[i].sketch.table) << i;
      EXPECT_EQ(std::string(e.schema), created[i].sketch.schema);
      EXPECT_EQ(e.schemaLength, created[i].sketch.schema.size());
      EXPECT_EQ(e.tableLength, created[i].sketch.table.size());
      EXPECT_EQ(e.dsCode, created[i].sketch.ds);
      EXPECT_EQ(e.version, 1);
      EXPECT_EQ(e.tId, created[i].tId);
    }
  }
}

TEST_F(Lists, VersionsOfATableInVersionOrder) {
  // Version 3 is created before version 1, so the expected order of the list follows the versions,
  // not the order of creation.
  const uint16_t v3 = CreateTable(Numbered(1, 3));
  const uint16_t v1 = CreateTable(Numbered(1, 1));
  OwnedList list = Tables();
  auto entries = EntriesOf<MDS_LST_TBL>(*list, MDS_LST_TBL_FMTID, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].version, 1);
  EXPECT_EQ(entries[0].tId, v1);
  EXPECT_EQ(entries[1].version, 3);
  EXPECT_EQ(entries[1].tId, v3);
  // Readable after the version it lists is gone.
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Numbered(1, 3));
  fb_ = NewFeedback();
  ASSERT_EQ(AdmDrpTbl(hdl(), &ref, &fb_, 0), 0) << fb_.MdsTxt;
  ref = mds::testing::TableRef(Numbered(1, 1));
  ASSERT_EQ(AdmDrpTbl(hdl(), &ref, &fb_, 0), 0) << fb_.MdsTxt;
  // `entries` still points into `list`, which the two drops leave as it was.
  EXPECT_EQ(std::string(entries[1].table), "T1");
  // The temporary list is freed at the end of this statement, once its count has been read.
  EXPECT_EQ(Tables()->count, 0u);
}

// The last version slot is a version like any other.
TEST_F(Lists, TheHighestVersionIsListed) {
  // The version is kept in one byte, so 255 is the largest value and is listed like any smaller
  // one.
  const uint16_t v255 = CreateTable(Numbered(1, 255));
  const uint16_t v2 = CreateTable(Numbered(1, 2));
  OwnedList list = Tables();
  auto entries = EntriesOf<MDS_LST_TBL>(*list, MDS_LST_TBL_FMTID, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].version, 2);
  EXPECT_EQ(entries[0].tId, v2);
  EXPECT_EQ(entries[1].version, 255);
  EXPECT_EQ(entries[1].tId, v255);
  EXPECT_EQ(std::string(entries[1].table), "T1");
}

class TableSetLists : public Lists {
 protected:
  // Three containers, of which Empty holds nothing, and three tables, of which table 3 has no
  // table set. One holds T1 and Two holds T1 and T2, each with its own character set, so every
  // entry can be told apart by its charset.
  void SetUp() override {
    Lists::SetUp();
    one_ = CreateContainer("One");
    two_ = CreateContainer("Two");
    CreateContainer("Empty");
    t1_ = CreateTable(Numbered(1));
    t2_ = CreateTable(Numbered(2));
    CreateTable(Numbered(3));
    CreateTableSet("One", Numbered(1), "UTF-8");
    CreateTableSet("Two", Numbered(1), "ISO-8859-1");
    CreateTableSet("Two", Numbered(2), "C");
  }
  void ExpectEntry(const MDS_LST_CTS& e, std::string_view container, uint16_t number,
                   const TableSketch& table, uint16_t tId, std::string_view charset) {
    EXPECT_EQ(std::string(e.container), container);
    EXPECT_EQ(e.containerLength, container.size());
    EXPECT_EQ(std::string(e.schema), table.schema);
    EXPECT_EQ(e.schemaLength, table.schema.size());
    EXPECT_EQ(std::string(e.table), table.table);
    EXPECT_EQ(e.tableLength, table.table.size());
    EXPECT_EQ(std::string(e.charset), charset);
    EXPECT_EQ(e.charsetLength, charset.size());
    EXPECT_EQ(e.containerNumber, number);
    // The ds code sits in the high byte and the ds version in the low byte; ds 2 with version 3
    // gives 0x0203, which is 515.
    EXPECT_EQ(e.dsWord, table.ds << 8 | kDsVersion);
    EXPECT_EQ(e.tId, tId);
    EXPECT_EQ(e.version, table.version);
  }
  uint16_t one_ = 0, two_ = 0, t1_ = 0, t2_ = 0;
};

TEST_F(TableSetLists, OfATableVersion) {
  struct Case {
    int table;
    std::size_t count;
  };
  // Table 1 is held by One and Two, table 2 by Two alone, and table 3 by no container, which
  // yields an empty list with null entries.
  for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{3, 0}}) {
    SCOPED_TRACE(c.table);
    OwnedList list;
    ASSERT_EQ(TableSetsOf(Numbered(c.table), &list), 0) << fb_.MdsTxt;
    auto entries = EntriesOf<MDS_LST_CTS>(*list, MDS_LST_CTS_FMTID, c.count);
    if (c.table == 1) {
      ExpectEntry(entries[0], "One", one_, Numbered(1), t1_, "UTF-8");
      ExpectEntry(entries[1], "Two", two_, Numbered(1), t1_, "ISO-8859-1");
    } else if (c.table == 2) {
      ExpectEntry(entries[0], "Two", two_, Numbered(2), t2_, "C");
    }
  }
}

TEST_F(TableSetLists, OfAContainerAndItsCountInTheContainerList) {
  // After the reopen no container has its table sets loaded, which the container list shows as -1.
  ReopenDirectory();  // nothing loaded
  auto countOf = [&](std::string_view name) {
    OwnedList list = Containers();
    for (auto& e : EntriesOf<MDS_LST_CTN>(*list, MDS_LST_CTN_FMTID, 3)) {
      if (e.name == name) return e.tableSets;
    }
    // Typed int16_t so that both returns of the lambda share the type of tableSets; 0 is returned
    // when the container is not listed at all.
    return int16_t{0};
  };
  EXPECT_EQ(countOf("Two"), -1);
  struct Case {
    const char* container;
    std::size_t count;
    int16_t listed;  // in the container list afterwards
  };
  // Once a container's table sets have been listed, the container list reports their count; Empty,
  // with no table set, is expected to stay at -1.
  for (const Case& c : {Case{"Two", 2, 2}, Case{"One", 1, 1}, Case{"Empty", 0, -1}}) {
    SCOPED_TRACE(c.container);
    OwnedList list;
    ASSERT_EQ(TableSetsIn(c.container, &list), 0) << fb_.MdsTxt;
    auto entries = EntriesOf<MDS_LST_CTS>(*list, MDS_LST_CTS_FMTID, c.count);
    for (const MDS_LST_CTS& e : entries) {
      EXPECT_EQ(std::string(e.container), c.container);
      const TableSketch table = Numbered(e.tId == t1_ ? 1 : 2);
      // Container One holds only T1, in UTF-8. In Two, T1 is in ISO-8859-1 and T2 is in C; the
      // first letter of the container's name picks between One and Two.
      ExpectEntry(e, c.container, std::string_view(c.container) == "One" ? one_ : two_, table,
                  e.tId, e.tId == t1_ ? (c.container[0] == 'O' ? "UTF-8" : "ISO-8859-1") : "C");
    }
    EXPECT_EQ(countOf(c.container), c.listed);
  }
}

// Mend: the table-set list is sized by the slots it lists, not by the
// definition's table-set count; either way round, every set slot is listed
// and nothing is written past the block (AddressSanitizer).
TEST_F(TableSetLists, ACountThatDisagreesWithTheSlots) {
  // Definition gives the live directory copy, so the count written below is the one the list
  // request reads; it is set back to 2 at the end.
  DIR_TBLDEF* def = Definition(Numbered(1));
  ASSERT_EQ(def->fields.tableSetCount, 2);
  // Counts below, equal to and far above the two occupied slots; the list must still hold exactly
  // the two set slots each time.
  for (uint16_t count : {0, 1, 64}) {
    SCOPED_TRACE(count);
    def->fields.tableSetCount = count;
    OwnedList list;
    ASSERT_EQ(TableSetsOf(Numbered(1), &list), 0) << fb_.MdsTxt;
    auto entries = EntriesOf<MDS_LST_CTS>(*list, MDS_LST_CTS_FMTID, 2);
    ExpectEntry(entries[1], "Two", two_, Numbered(1), t1_, "ISO-8859-1");
  }
  def->fields.tableSetCount = 2;
}

// A slot whose table set cannot be found fails the list; it never answers
// a warning, which callers count as success, with no list or a short one.
TEST_F(TableSetLists, ASlotWithoutItsTableSetFails) {
  DIR_TBLDEF* def = Definition(Numbered(2));
  // Slot 5 is unused, as both of its container bytes are zero. The test writes container One's
  // number into it, high byte first, and copies bytes 2 and 3 from slot 0; the saved fields put
  // everything back afterwards.
  auto& slot = def->fields.tableSets[5];
  ASSERT_EQ(slot[0] | slot[1], 0);
  const auto saved = def->fields;
  slot[0] = static_cast<uint8_t>(one_ >> 8);  // container One holds no table set of table 2
  slot[1] = static_cast<uint8_t>(one_);
  slot[2] = def->fields.tableSets[0][2];
  slot[3] = def->fields.tableSets[0][3];
  OwnedList list;
  EXPECT_EQ(TableSetsOf(Numbered(2), &list), MDS_RET_ADMCTSINFND);
  // On failure the request hands out no list at all, not a partial one.
  EXPECT_EQ(list, nullptr);
  def->fields = saved;
}

TEST_F(TableSetLists, ReadableAfterTheTableSetsAreDropped) {
  OwnedList ofTable, ofContainer;
  ASSERT_EQ(TableSetsOf(Numbered(1), &ofTable), 0);
  ASSERT_EQ(TableSetsIn("Two", &ofContainer), 0);
  MDS_EXT_CTNREF ref = ContainerRef("Two");
  fb_ = NewFeedback();
  ASSERT_EQ(AdmDrpCtn(hdl(), &ref, &fb_, 0), 0) << fb_.MdsTxt;
  MDS_EXT_TBLREF table = mds::testing::TableRef(Numbered(1));
  ASSERT_EQ(AdmDrpTbl(hdl(), &table, &fb_, 0), 0) << fb_.MdsTxt;
  // Both lists are read after container Two and table T1 have been dropped; their blocks still
  // hold what they listed.
  const auto* e = static_cast<const MDS_LST_CTS*>(ofTable->entries);
  ExpectEntry(e[1], "Two", two_, Numbered(1), t1_, "ISO-8859-1");
  e = static_cast<const MDS_LST_CTS*>(ofContainer->entries);
  // Compared as a set, because the test does not fix the order of a container's table sets.
  const std::set<std::string> tables = {e[0].table, e[1].table};
  EXPECT_EQ(tables, (std::set<std::string>{"T1", "T2"}));
  EXPECT_EQ(std::string(e[0].container), "Two");
  EXPECT_EQ(std::string(e[1].container), "Two");
}

// Table sets read for the list alone (their container's list not loaded)
// are released by it, those of a loaded list stay in the cache: listed
// before, between and after loading one of the two containers, and the
// loaded list still read afterwards (LeakSanitizer, AddressSanitizer).
TEST_F(TableSetLists, OfATableVersionWhetherOrNotItsContainersAreLoaded) {
  ReopenDirectory();  // nothing loaded
  for (const char* step : {"none loaded", "Two loaded", "again"}) {
    SCOPED_TRACE(step);
    OwnedList list;
    ASSERT_EQ(TableSetsOf(Numbered(1), &list), 0) << fb_.MdsTxt;
    auto entries = EntriesOf<MDS_LST_CTS>(*list, MDS_LST_CTS_FMTID, 2);
    ExpectEntry(entries[0], "One", one_, Numbered(1), t1_, "UTF-8");
    ExpectEntry(entries[1], "Two", two_, Numbered(1), t1_, "ISO-8859-1");
    if (std::string_view(step) == "none loaded") {
      // Reusing `list` frees the table-version list, which `entries` is no longer read from.
      // Listing Two's table sets here is what puts Two in the loaded state for the next steps.
      ASSERT_EQ(TableSetsIn("Two", &list), 0) << fb_.MdsTxt;
    }
  }
  OwnedList two;
  ASSERT_EQ(TableSetsIn("Two", &two), 0) << fb_.MdsTxt;
  auto entries = EntriesOf<MDS_LST_CTS>(*two, MDS_LST_CTS_FMTID, 2);
  const std::set<std::string> charsets = {entries[0].charset, entries[1].charset};
  EXPECT_EQ(charsets, (std::set<std::string>{"ISO-8859-1", "C"}));
}

TEST_F(TableSetLists, Refusals) {
  struct Case {
    const char* what;
    std::function<int32_t(MDS_LST_HDR**)> call;
    int32_t code;
    const char* detail;
  };
  MDS_EXT_TBLREF otherVersion = mds::testing::TableRef(Numbered(1, 2));
  MDS_EXT_CTNREF container = ContainerRef("One");
  MDS_EXT_CTNREF unknown = ContainerRef("Nowhere");
  // A copy of the handle whose FMTID is zeroed, so it no longer passes as a handle.
  MDS_CTL_HDL bad = *hdl();
  bad.FMTID = 0;
  const Case cases[] = {
      {"no list pointer", [&](MDS_LST_HDR**) { return AdmLstCtn(hdl(), nullptr, &fb_, 0); },
       MDS_RET_IVL_REF, "MDS_LST_HDR"},
      {"no list pointer (tables)", [&](MDS_LST_HDR**) { return AdmLstTbl(hdl(), nullptr, &fb_, 0); },
       MDS_RET_IVL_REF, "MDS_LST_HDR"},
      {"no table reference",
       [&](MDS_LST_HDR** l) { return AdmLstCtsTbl(hdl(), nullptr, l, &fb_, 0); }, MDS_RET_IVL_REF,
       "MDS_EXT_TBLREF"},
      {"no container reference",
       [&](MDS_LST_HDR** l) { return AdmLstCtsCtn(hdl(), nullptr, l, &fb_, 0); }, MDS_RET_IVL_REF,
       "MDS_EXT_CTNREF"},
      {"no list pointer (table sets)",
       [&](MDS_LST_HDR**) { return AdmLstCtsCtn(hdl(), &container, nullptr, &fb_, 0); },
       MDS_RET_IVL_REF, "MDS_LST_HDR"},
      {"bad handle", [&](MDS_LST_HDR** l) { return AdmLstCtn(&bad, l, &fb_, 0); }, MDS_RET_IVL_HDL,
       "MDS_CTL_HDL"},
      {"unknown version",
       [&](MDS_LST_HDR** l) { return AdmLstCtsTbl(hdl(), &otherVersion, l, &fb_, 0); },
       MDS_RET_ADMTBLINFND, ""},
      {"unknown container",
       [&](MDS_LST_HDR** l) { return AdmLstCtsCtn(hdl(), &unknown, l, &fb_, 0); },
       MDS_RET_ADMCTNINFND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
    fb_ = NewFeedback();
    EXPECT_EQ(c.call(&list), c.code);
    // Not-found cases carry an empty detail, and for them only the return code is checked.
    if (*c.detail != 0) {
      EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(c.code, c.detail));
    }
    // A call given a pointer clears it.
    if (std::string_view(c.detail) != "MDS_LST_HDR") {
      EXPECT_EQ(list, nullptr);
    }
  }
}

// A lock another request holds ends the table-set lists and the table
// description at once with the code of the lock's owner: 233 for the
// table's, 212 for the container's.
TEST_F(TableSetLists, ALockHeldElsewhereAnswersItsOwnersCode) {
  MDS_TBL_KEY key{};
  SPC_LOCKNAME tableLock{};
  ASSERT_EQ(EncodeTableKey(mds::testing::TableRef(Numbered(1)), &key, &tableLock, nullptr, &fb_), 0);
  // A 32-byte lock name built from the SHA-256 of the 3-byte container name "Two"; it is paired
  // with table 1's lock name from EncodeTableKey.
  SPC_LOCKNAME containerLock{32, {}};
  Spi_Sha256Calc(3, containerLock.bytes, "Two");
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb_), 0);
  SPC_LOCKREQ held[2] = {};
  held[0].name = &tableLock;
  held[1].name = &containerLock;
  // Both locks are taken in write mode under a locker of the test's own, without waiting, so the
  // requests below find them held by another locker.
  for (SPC_LOCKREQ& lock : held) {
    lock.locker = locker;
    lock.mode = SPC_LOCK_WRITE;
    ASSERT_EQ(Ssm_LockGet(ctl(), &lock, &fb_, SSM_LOCK_NOWAIT), 0) << fb_.MdsTxt;
  }
  OwnedList list;
  EXPECT_EQ(TableSetsOf(Numbered(1), &list), MDS_RET_ADMTBLINCRE);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(TableSetsIn("Two", &list), MDS_RET_ADMCTNINCRE);
  EXPECT_EQ(list, nullptr);
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Numbered(1));
  MDS_MTBL* described = nullptr;
  fb_ = NewFeedback();
  EXPECT_EQ(AdmDscTbl(hdl(), &ref, &described, &fb_, 0), MDS_RET_ADMTBLINCRE);
  EXPECT_EQ(described, nullptr);
  // Once both locks and the locker are released, the container's table-set list succeeds again
  // with its two entries.
  for (SPC_LOCKREQ& lock : held) ASSERT_EQ(Ssm_LockPut(ctl(), &lock, &fb_, 0), 0);
  ASSERT_EQ(Ssm_LockerIdFree(ctl(), locker, &fb_), 0);
  EXPECT_EQ(TableSetsIn("Two", &list), 0) << fb_.MdsTxt;
  EXPECT_EQ(list->count, 2u);
}

// Each list answers 800 with its own item when the heap has no room, and
// leaves no list behind.
TEST_F(TableSetLists, NoHeapForTheList) {
  MDS_EXT_TBLREF table = mds::testing::TableRef(Numbered(1));
  MDS_EXT_CTNREF container = ContainerRef("Two");
  struct Case {
    const char* item;
    std::function<int32_t(MDS_LST_HDR**)> call;
  };
  const Case cases[] = {
      {"MDS_LST_HDR-CTN", [&](MDS_LST_HDR** l) { return AdmLstCtn(hdl(), l, &fb_, 0); }},
      {"MDS_LST_HDR-TBL", [&](MDS_LST_HDR** l) { return AdmLstTbl(hdl(), l, &fb_, 0); }},
      {"MDS_LST_HDR-CTS", [&](MDS_LST_HDR** l) { return AdmLstCtsTbl(hdl(), &table, l, &fb_, 0); }},
      {"MDS_LST_HDR-CTS", [&](MDS_LST_HDR** l) { return AdmLstCtsCtn(hdl(), &container, l, &fb_, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The list's own allocation is the one that fails, whichever call of
    // the request makes it.
    bool answered = false;
    // The nth C-heap allocation is made to fail, for n from 1 to 50. An earlier failing allocation
    // may belong to another step of the request, so the loop goes on until the feedback names the
    // list's own item. A success means n lay past every allocation the request makes, which ends
    // the loop with `answered` still false.
    for (int nth = 1; nth <= 50 && !answered; ++nth) {
      spi::testing::FailingCHeap noRoom(nth);
      MDS_LST_HDR* list = reinterpret_cast<MDS_LST_HDR*>(0x1);
      fb_ = NewFeedback();
      const int32_t rc = c.call(&list);
      if (rc == 0) {
        std::free(list);
        break;
      }
      EXPECT_EQ(list, nullptr);
      // Only the out-of-heap failure line carrying this list's own item counts as answered.
      answered = std::string(fb_.MdsTxt) == FailureLine(MDS_RET_SYS_MALLOC, c.item);
    }
    EXPECT_TRUE(answered);
  }
}

TEST_F(TableSetLists, AnsweredWhileASessionIsOpen) {
  uint32_t number = 0;
  // A session is admitted and marked open, so the lists below run while it is open; it is closed
  // at the end.
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::EndSessionOpen(ctl(), /*opened=*/true);
  EXPECT_EQ(Containers()->count, 3u);
  EXPECT_EQ(Tables()->count, 3u);
  OwnedList list;
  EXPECT_EQ(TableSetsOf(Numbered(1), &list), 0);
  EXPECT_EQ(TableSetsIn("One", &list), 0);
  mds::instance::SessionClosed(ctl());
}


// The lists and the table description through the slots of a handle
// MDS_Initialize gave, in each kind of instance, before and after the
// store reopens.
using mds::instance::testing::InstanceKind;

class ListSlots : public ::testing::TestWithParam<InstanceKind> {
 protected:
  template <typename Fn>
  static Fn Slot(MDS_CTL_HDL* hdl, int slot) {
    // The handle's slot entry is cast to the function type the test names for that slot.
    return reinterpret_cast<Fn>(hdl->slots[slot]);
  }
  // Every list holds the one container, table and table set, and the
  // description names the table.
  static void ExpectListed(MDS_CTL_HDL* hdl, int16_t containerTableSets) {
    MDS_FEEDBACK fb = NewFeedback();
    MDS_LST_HDR* raw = nullptr;
    // Return codes 0 and 1 both pass; any higher code fails the test and prints the feedback text.
    ASSERT_LT(Slot<PFN_AdmLstCtn>(hdl, MDS_CTL_SLOT_ADMLSTCTN)(hdl, &raw, &fb, 0), 2) << fb.MdsTxt;
    OwnedList containers(raw);
    ASSERT_EQ(containers->count, 1u);
    EXPECT_EQ(std::string(static_cast<MDS_LST_CTN*>(containers->entries)->name), "C");
    // The expected table-set count for the container, which the caller passes in.
    EXPECT_EQ(static_cast<MDS_LST_CTN*>(containers->entries)->tableSets, containerTableSets);

    MDS_EXT_CTNREF ctn = ContainerRef("C");
    ASSERT_LT(Slot<PFN_AdmLstCtsCtn>(hdl, MDS_CTL_SLOT_ADMLSTCTSCTN)(hdl, &ctn, &raw, &fb, 0), 2)
        << fb.MdsTxt;
    OwnedList ofContainer(raw);
    ASSERT_EQ(ofContainer->count, 1u);
    EXPECT_EQ(std::string(static_cast<MDS_LST_CTS*>(ofContainer->entries)->table), "T1");

    MDS_EXT_TBLREF table = mds::testing::TableRef(Numbered(1));
    ASSERT_LT(Slot<PFN_AdmLstCtsTbl>(hdl, MDS_CTL_SLOT_ADMLSTCTSTBL)(hdl, &table, &raw, &fb, 0), 2)
        << fb.MdsTxt;
    OwnedList ofTable(raw);
    ASSERT_EQ(ofTable->count, 1u);
    EXPECT_EQ(std::string(static_cast<MDS_LST_CTS*>(ofTable->entries)->container), "C");

    MDS_MTBL* described = nullptr;
    ASSERT_LT(Slot<PFN_AdmDscTbl>(hdl, MDS_CTL_SLOT_ADMDSCTBL)(hdl, &table, &described, &fb, 0), 2)
        << fb.MdsTxt;
    EXPECT_EQ(std::string(described->tableName), "T1");
    // The table is described with a count of one table set, the one added in C.
    EXPECT_EQ(described->ctsCnt, 1);
    std::free(described);
  }
};

TEST_P(ListSlots, BeforeAndAfterReopening) {
  using namespace mds::instance::testing;
  const InstanceKind& c = GetParam();
  mds::testing::ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  // Starts an instance of the given kind at a scratch location through its create URI, then adds
  // one container, one table and one table set to it.
  ASSERT_EQ(Start(CreateUri(c.mode, location.path(), c.createExtra), &hdl, &fb), 0) << fb.MdsTxt;
  MDS_INP_CTN ctn{};
  PutText(&ctn.name.nameLength, ctn.name.name, "C");
  ASSERT_EQ(AdmCreCtn(hdl, &ctn, &fb, 0), 0) << fb.MdsTxt;
  auto input = MakeCreateInput(Numbered(1));
  ASSERT_EQ(AdmCreTbl(hdl, input.get(), &fb, 0), 0) << fb.MdsTxt;
  MDS_INP_CTS cts{};
  PutText(&cts.container.nameLength, cts.container.name, "C");
  cts.table = mds::testing::TableRef(Numbered(1));
  cts.dsVersion = kDsVersion;
  PutText(&cts.charsetLength, cts.charset, "UTF-8");
  ASSERT_EQ(AdmAddCTS(hdl, &cts, &fb, 0), 0) << fb.MdsTxt;

  MDS_LST_HDR* raw = nullptr;
  ASSERT_LT(Slot<PFN_AdmLstTbl>(hdl, MDS_CTL_SLOT_ADMLSTTBL)(hdl, &raw, &fb, 0), 2) << fb.MdsTxt;
  OwnedList tables(raw);
  ASSERT_EQ(tables->count, 1u);
  EXPECT_EQ(std::string(static_cast<MDS_LST_TBL*>(tables->entries)->table), "T1");
  ExpectListed(hdl, 1);
  // Only the kinds that reopen stop here and start again through their open URI over the same
  // location.
  if (c.reopens) {
    ASSERT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
    ASSERT_EQ(Start(OpenUri(c.mode, location.path(), c.openExtra), &hdl, &fb), 0) << fb.MdsTxt;
    // An open alone on its store walks every table set for orphan LOB
    // segments, which loads them: the container's list is known again.
    ExpectListed(hdl, 1);
  }
  ASSERT_EQ(Terminate(hdl, &fb, MDS_MODE_DISCARD), 0) << fb.MdsTxt;
}

// The test is run once for each kind of instance in kEveryKindOfInstance, with every run named by
// KindName.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfInstance, ListSlots,
    ::testing::ValuesIn(mds::instance::testing::kEveryKindOfInstance),
    mds::instance::testing::KindName<::testing::TestParamInfo<InstanceKind>>);

}  // namespace
}  // namespace mds::admin

/*
 * Writes definitions built by MakeDefinition into dv00.mds of a freshly opened directory, then
 * checks the stored records, reads them back, damages them in the file, or deletes them whole or
 * part by part. The fixture's helpers wrap Dir_TblWrite and Dir_TblRead with a fresh feedback each
 * time, so every check of fb_ sees only the call just made. KeysOf, Stored, Patch and Remove reach
 * the file directly, beneath the Dir_ functions, so a test can set up states the functions
 * themselves would never write. Blocks are held in OwnedDefinition and released only where a call
 * such as Dir_TblDelete takes them over.
 */
#include "mds/directory/def_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mds/directory/definition_testing.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/key_record.h"
#include "mds/directory/mst_cache.h"
#include "spi/byte_order.h"
#include "spi/crt_alloc.h"

namespace mds::directory {
namespace {

using ::testing::HasSubstr;
using testing::DefinitionShape;
using testing::DirectoryTest;
using testing::MakeDefinition;
using testing::NewFeedback;
using testing::OwnedDefinition;

// The flags the loading path reads with: a new block, filled under the directory mutex.
constexpr uint32_t kRead = DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE;

// A definition with three columns, a key and indexes 2 and 5.
DefinitionShape Small(uint16_t table) {
  // Only the table, the key and the index numbers are set; every other field keeps
  // DefinitionShape's default, which the record counts below take to be three columns.
  DefinitionShape s;
  s.table = table;
  s.key = true;
  s.indexes = {2, 5};
  return s;
}

// The using declarations make the helpers public: the case lambdas reach them through a
// DefinitionRecords pointer, and C++ refuses protected access through a base-class pointer even
// inside a derived class's test body.
class DefinitionRecords : public DirectoryTest {
 public:
  // The damage cases reach the file through these.
  using DirectoryTest::PutDeflated;
  using DirectoryTest::PutRaw;
  using DirectoryTest::Stored;

  void SetUp() override {
    DirectoryTest::SetUp();
    // An ASSERT in SetUp ends the test before its body runs; MdsTxt tells why the open failed.
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  // CREATE is the default, so writing the same table twice answers the put failure (see the
  // create/update test). The empty key means the block's own key is used.
  int32_t Write(DIR_TBLDEF* def, uint32_t flags = DIR_FLAG_LOCK | DIR_FLAG_CREATE) {
    fb_ = NewFeedback();
    return Dir_TblWrite(ctl(), nullptr, def, {}, &fb_, flags);
  }
  // Reads table `table`'s definition; the block (null unless the read
  // worked) goes to `out`.
  int32_t Read(uint16_t table, OwnedDefinition* out, uint32_t flags = kRead) {
    fb_ = NewFeedback();
    DIR_TBLDEF* def = nullptr;
    const int32_t rc =
        Dir_TblRead(ctl(), nullptr, MakeDefinitionKey(table), nullptr, &def, &fb_, flags);
    // reset also frees whatever `out` held before. The block is null on any failure, because
    // Dir_TblRead frees a new block it could not fill and sets *newDef only when the read
    // succeeds.
    out->reset(def);
    return rc;
  }
  // Every key of dv00.mds that belongs to `table`, in file order.
  std::vector<DefinitionKey> KeysOf(uint16_t table) {
    // kSetRange lands on the first key at or after the definition key. The walk ends at the file's
    // end or at the first key of another table number, so it relies on every part sorting under
    // its table's number.
    std::vector<DefinitionKey> keys;
    storage::Cursor cursor;
    EXPECT_TRUE(cursor.Open(&dir()->files[kFileDefinitions], nullptr).ok());
    DefinitionKey key = MakeDefinitionKey(table);
    for (auto move = storage::CursorMove::kSetRange;; move = storage::CursorMove::kNext) {
      uint32_t length = 0;
      // Get overwrites `key` with the key it found, so each pass pushes the current record's key.
      if (!cursor.Get(move, key, &length, {}, nullptr).ok() || TableNumberOf(key.data()) != table) {
        break;
      }
      keys.push_back(key);
    }
    return keys;
  }
  // Rewrites the stored record of `key` after `change` edited its image.
  void Patch(const DefinitionKey& key, const std::function<void(std::vector<uint8_t>&)>& change) {
    // Stored gives the image as it is stored; it is put back deflated. An ASSERT here ends only
    // Patch, not the calling test.
    std::vector<uint8_t> image = Stored(kFileDefinitions, key);
    ASSERT_FALSE(image.empty());
    change(image);
    PutDeflated(kFileDefinitions, key, image);
  }
  void Remove(const DefinitionKey& key) {
    // Deletes the record directly, so the definition record still announces the part that is gone.
    ASSERT_TRUE(storage::RecordDelete(&dir()->files[kFileDefinitions], nullptr, key).ok());
  }
};

TEST_F(DefinitionRecords, TheLargestDefinitionRoundTripsThroughTheFile) {
  const OwnedDefinition def = MakeDefinition(testing::LargestShape(32600));
  // 1,024 columns of 376 bytes each: a column area of 385,024 bytes, which the read must still
  // accept.
  ASSERT_EQ(def->fields.columnAreaSize, 1024u * 376);
  ASSERT_EQ(Write(def.get()), 0) << fb_.MdsTxt;

  // One record per part, in key order: the definition, the columns by
  // position (256 right after 255), the key, the indexes by number.
  std::vector<DefinitionKey> expected{MakeDefinitionKey(32600)};
  for (uint16_t p = 1; p <= 1024; ++p) expected.push_back(MakeColumnKey(32600, p));
  expected.push_back(MakeKeyKey(32600));
  for (uint8_t n = 1; n <= 16; ++n) expected.push_back(MakeIndexKey(32600, n));
  EXPECT_EQ(KeysOf(32600), expected);
  EXPECT_EQ(Stored(kFileDefinitions, MakeColumnKey(32600, 1024)).size(), 375u);
  EXPECT_EQ(Stored(kFileDefinitions, MakeKeyKey(32600)).size(), 2696u);
  EXPECT_EQ(Stored(kFileDefinitions, MakeIndexKey(32600, 16)).size(), 872u);

  // Reopening drops all in-memory state, so the read below can only take what the file holds.
  ReopenDirectory();
  OwnedDefinition back;
  ASSERT_EQ(Read(32600, &back), 0) << fb_.MdsTxt;
  testing::ExpectSameDefinition(*def, *back);
  // One block: the parts lie after the columns and after one another.
  const uint8_t* columnsEnd = back->columnArea + back->fields.columnAreaSize;
  // Column 1 starts the block's column area. The key part and the index area lie beyond it, and
  // index 16 ends exactly at the end of the index area, so no part overlaps another.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(back->columns[0]), back->columnArea);
  EXPECT_GE(reinterpret_cast<uint8_t*>(back->keyPart), columnsEnd);
  EXPECT_GE(back->indexArea, reinterpret_cast<uint8_t*>(back->keyPart) + back->fields.keyPartSize);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(back->indexes[0]), back->indexArea);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(back->indexes[15]) + back->indexes[15]->size,
            back->indexArea + back->fields.indexAreaSize);
}

TEST_F(DefinitionRecords, EachRecordLiesUnderItsKeyAsItsEncoderWritesIt) {
  const OwnedDefinition def = MakeDefinition(Small(258));
  ASSERT_EQ(Write(def.get()), 0) << fb_.MdsTxt;

  std::array<uint8_t, kDefinitionValueLength> definition;
  EncodeDefinitionValue(def->key, def->fields, definition);
  EXPECT_EQ(Stored(kFileDefinitions, MakeDefinitionKey(258)),
            std::vector<uint8_t>(definition.begin(), definition.end()));
  for (uint16_t p = 1; p <= 3; ++p) {
    const DefinitionKey key = MakeColumnKey(258, p);
    std::array<uint8_t, kColumnValueMax> column;
    // The encoders are run on the same block and key, so any difference lies in how Dir_TblWrite
    // stores the records, not in the encoding.
    const std::size_t n = EncodeColumnValue(key.data(), *def->columns[p - 1], column);
    const std::vector<uint8_t> stored = Stored(kFileDefinitions, key);
    EXPECT_EQ(stored, std::vector<uint8_t>(column.begin(), column.begin() + n)) << p;
    // A column image starts with its own 6-byte key. Dir_ColRead compares that key at offset 0;
    // key and index images carry theirs at offset 4.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 6),
              std::vector<uint8_t>(key.begin(), key.end()));
  }
  std::array<uint8_t, kKeyValueMax> keyValue;
  const std::size_t k = EncodeKeyValue(MakeKeyKey(258).data(), *def->keyPart, keyValue);
  EXPECT_EQ(Stored(kFileDefinitions, MakeKeyKey(258)),
            std::vector<uint8_t>(keyValue.begin(), keyValue.begin() + k));
  for (uint8_t number : {2, 5}) {
    std::array<uint8_t, kIndexValueMax> index;
    const std::size_t i =
        EncodeIndexValue(MakeIndexKey(258, number).data(), *def->indexes[number - 1], index);
    EXPECT_EQ(Stored(kFileDefinitions, MakeIndexKey(258, number)),
              std::vector<uint8_t>(index.begin(), index.begin() + i));
  }
  // 7 records: the definition, three columns, the key and indexes 2 and 5. Empty index slots leave
  // no record.
  EXPECT_EQ(KeysOf(258).size(), 1u + 3 + 1 + 2);
}

TEST_F(DefinitionRecords, IndexesWithGapsInTheirNumbersComeBackInTheirSlots) {
  const OwnedDefinition def = MakeDefinition(Small(9));
  ASSERT_EQ(Write(def.get()), 0);
  OwnedDefinition back;
  // Index 1 has no record, so Dir_IdxRead's kSetRange walk first finds index 2. The fifth key byte
  // places each part in its slot.
  ASSERT_EQ(Read(9, &back), 0) << fb_.MdsTxt;
  for (uint8_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(back->indexes[n - 1] != nullptr, n == 2 || n == 5) << int{n};
  }
  EXPECT_EQ(back->indexes[1]->key[4], 2);
  EXPECT_EQ(back->indexes[4]->key[4], 5);
  testing::ExpectSameDefinition(*def, *back);
}

TEST_F(DefinitionRecords, CreateRefusesAnExistingDefinitionAndUpdateRewritesIt) {
  const OwnedDefinition def = MakeDefinition(Small(3));
  ASSERT_EQ(Write(def.get()), 0);
  // Offset 40 of the definition image shows the value written to extRowLen: 1001 from the shape,
  // then 4242 once an update stores it.
  def->fields.extRowLen = 4242;
  // A create does not overwrite, so the stored record keeps the old value.
  EXPECT_EQ(Write(def.get()), MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(spi::GetLE16(&Stored(kFileDefinitions, MakeDefinitionKey(3))[40]), 1001);
  // Without CREATE or UPDATE, the write stores nothing yet still answers 0.
  EXPECT_EQ(Write(def.get(), DIR_FLAG_LOCK), 0);  // neither create nor update
  EXPECT_EQ(spi::GetLE16(&Stored(kFileDefinitions, MakeDefinitionKey(3))[40]), 1001);
  EXPECT_EQ(Write(def.get(), DIR_FLAG_UPDATE), 0);
  EXPECT_EQ(spi::GetLE16(&Stored(kFileDefinitions, MakeDefinitionKey(3))[40]), 4242);
}

TEST_F(DefinitionRecords, APartThatDoesNotFitItsRecordStopsTheWrite) {
  const OwnedDefinition def = MakeDefinition(Small(4));
  // A column whose name length is 0 cannot be encoded. The write stops there, so column 2's record
  // is never put, and the item in the text names the column.
  def->columns[1]->nameLength = 0;
  EXPECT_EQ(Write(def.get()), MDS_RET_FAIL);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(DIR_TBLCOL)"));
  EXPECT_TRUE(Stored(kFileDefinitions, MakeColumnKey(4, 2)).empty());
}

// A damaged definition in the file: the read answers a failure code with
// the record's item, returns no block, leaves nothing allocated and writes
// nothing past the block.
TEST_F(DefinitionRecords, EachDamagedRecordIsAnsweredWithItsCode) {
  using Image = std::vector<uint8_t>&;
  struct Case {
    const char* what;
    std::function<void(DefinitionRecords*, uint16_t)> damage;
    int32_t code;
    const char* item;
  };
  // Builds a damage that adds `delta` to a little-endian count or size at offset `at` of the
  // definition image: 32-bit when `wide`, else 16-bit, where a negative delta wraps through the
  // cast.
  const auto patchDefinition = [](std::size_t at, int delta, bool wide) {
    return [=](DefinitionRecords* t, uint16_t table) {
      t->Patch(MakeDefinitionKey(table), [&](Image v) {
        if (wide) {
          spi::PutLE32(&v[at], spi::GetLE32(&v[at]) + delta);
        } else {
          spi::PutLE16(&v[at], static_cast<uint16_t>(spi::GetLE16(&v[at]) + delta));
        }
      });
    };
  };
  const Case cases[] = {
      {"the first column missing",
       [](DefinitionRecords* t, uint16_t table) { t->Remove(MakeColumnKey(table, 1)); },
       MDS_RET_DIRGDEF, "DIR_TBLCOL"},
      {"a column in the middle missing",
       [](DefinitionRecords* t, uint16_t table) { t->Remove(MakeColumnKey(table, 2)); },
       MDS_RET_DIRGDEF, "DIR_TBLCOL"},
      {"the last column missing",
       [](DefinitionRecords* t, uint16_t table) { t->Remove(MakeColumnKey(table, 3)); },
       MDS_RET_DIRGDEF, "DIR_TBLCOL"},
      {"more columns announced than stored", patchDefinition(46, 1, false), MDS_RET_DIRGDEF,
       "DIR_TBLCOL"},
      {"a column larger than any record",
       [](DefinitionRecords* t, uint16_t table) {
         // 5,000 bytes are larger than any record of the file, so WalkParts ends the walk with 0.
         // Only column 1 has been read, and 1 < 3 answers DIRGDEF.
         t->PutRaw(kFileDefinitions, MakeColumnKey(table, 2), std::vector<uint8_t>(5000, 7));
       },
       MDS_RET_DIRGDEF, "DIR_TBLCOL"},
      {"a column record that does not decode",
       [](DefinitionRecords* t, uint16_t table) {
         t->Patch(MakeColumnKey(table, 2), [](Image v) { v[45] = 0; });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLCOL"},
      {"a column record holding another column's key",
       [](DefinitionRecords* t, uint16_t table) {
         // The image's key no longer matches the key it lies under, so SameKey refuses it.
         t->Patch(MakeColumnKey(table, 2), [](Image v) { v[4] = 3; });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLCOL"},
      {"a column area too small for the columns", patchDefinition(32, -8, true),
       MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"no columns", patchDefinition(46, -3, false), MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"more than 1,024 columns", patchDefinition(46, 1022, false), MDS_RET_DIRZLIBIE,
       "DIR_TBLDEF"},
      {"a column area larger than 1,024 columns need", patchDefinition(32, 1 << 20, true),
       MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"the key record missing",
       [](DefinitionRecords* t, uint16_t table) { t->Remove(MakeKeyKey(table)); },
       MDS_RET_DIRGDEF, "DIR_TBLKEY"},
      {"a key record that does not decode",
       [](DefinitionRecords* t, uint16_t table) {
         t->Patch(MakeKeyKey(table), [](Image v) { v[34] = 0; });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLKEY"},
      {"a key part too small for the key", patchDefinition(36, -8, false), MDS_RET_DIRZLIBIE,
       "DIR_TBLDEF"},
      {"an index record missing",
       [](DefinitionRecords* t, uint16_t table) { t->Remove(MakeIndexKey(table, 5)); },
       MDS_RET_DIRGDEF, "DIR_TBLIDX"},
      {"more indexes announced than stored", patchDefinition(72, 1, false), MDS_RET_DIRGDEF,
       "DIR_TBLIDX"},
      {"more than 16 indexes", patchDefinition(72, 15, false), MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"an index area too small for the indexes", patchDefinition(38, -8, false),
       MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"an index record that does not decode",
       [](DefinitionRecords* t, uint16_t table) {
         t->Patch(MakeIndexKey(table, 2), [](Image v) { v[166] = 0; });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLIDX"},
      {"an index record of number 17",
       [](DefinitionRecords* t, uint16_t table) {
         // The image's fifth key byte (offset 4 + 4) is set to 17, so the key inside the value
         // still matches the key it is put under. The refusal therefore comes from the number
         // check in Dir_IdxRead.
         std::vector<uint8_t> v = t->Stored(kFileDefinitions, MakeIndexKey(table, 5));
         v[8] = 17;
         t->PutDeflated(kFileDefinitions, MakeIndexKey(table, 17), v);
         t->Remove(MakeIndexKey(table, 5));
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLIDX"},
      {"a key part larger than any key", patchDefinition(36, 2696, false), MDS_RET_DIRZLIBIE,
       "DIR_TBLDEF"},
      {"a definition record holding another table's key",
       [](DefinitionRecords* t, uint16_t table) {
         t->Patch(MakeDefinitionKey(table), [](Image v) { v[5] ^= 1; });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
      {"a definition record of 399 bytes",
       [](DefinitionRecords* t, uint16_t table) {
         // Dropping one byte leaves an image that does not decode as a definition.
         t->Patch(MakeDefinitionKey(table), [](Image v) { v.pop_back(); });
       },
       MDS_RET_DIRZLIBIE, "DIR_TBLDEF"},
  };
  // Each case takes the next table number from 101 on, so no damage reaches another case's
  // records.
  uint16_t table = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnedDefinition def = MakeDefinition(Small(++table));
    ASSERT_EQ(Write(def.get()), 0);
    c.damage(this, table);
    OwnedDefinition back;
    EXPECT_EQ(Read(table, &back), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    // WCode 0: damage is a failure, not the not-found warning checked at the end.
    EXPECT_EQ(fb_.WCode, 0);
    EXPECT_THAT(fb_.MdsTxt, HasSubstr(std::string("(") + c.item + ")"));
    // No block is returned, because Dir_TblRead frees the block it made when the read fails.
    EXPECT_EQ(back, nullptr);
  }
  // No definition at all is no failure of the file: 1 with WCode 1.
  OwnedDefinition none;
  // Table 999 was never written.
  EXPECT_EQ(Read(999, &none), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
}

TEST_F(DefinitionRecords, ADamagedDefinitionIsDroppedFromItsRecordAlone) {
  // Table 20 is a neighbour of the damaged table. It shows that the delete stays within table 21's
  // keys.
  const OwnedDefinition neighbour = MakeDefinition(Small(20));
  ASSERT_EQ(Write(neighbour.get()), 0);
  const OwnedDefinition def = MakeDefinition(Small(21));
  ASSERT_EQ(Write(def.get()), 0);
  Remove(MakeColumnKey(21, 2));
  Remove(MakeIndexKey(21, 5));

  OwnedDefinition whole;
  ASSERT_EQ(Read(21, &whole), MDS_RET_DIRGDEF);
  OwnedDefinition head;
  // DEFINITION_ONLY skips ReadParts, so the missing column and index records no longer matter.
  ASSERT_EQ(Read(21, &head, DIR_FLAG_ALLOCATE | DIR_FLAG_DEFINITION_ONLY), 0) << fb_.MdsTxt;
  EXPECT_EQ(head->columns, nullptr);
  EXPECT_EQ(head->keyPart, nullptr);
  EXPECT_EQ(head->indexArea, nullptr);
  EXPECT_EQ(head->fields.columnCount, 3);
  EXPECT_EQ(head->fields.tableSetCount, 1);  // what the drop needs

  fb_ = NewFeedback();
  // release hands the block to Dir_TblDelete, which frees it.
  EXPECT_EQ(Dir_TblDelete(ctl(), nullptr, head.release(), {}, &fb_), 0) << fb_.MdsTxt;
  EXPECT_TRUE(KeysOf(21).empty());
  // Table 20 keeps its 7 records.
  EXPECT_EQ(KeysOf(20).size(), 7u);
}

// A drop reads the definition record alone; the parts it deletes follow
// from what that record still says, however little that is.
TEST_F(DefinitionRecords, ADropTakesThePartsOfDamagedCounts) {
  struct Case {
    const char* what;
    std::size_t at;  // a 16-bit or 8-bit count of the definition record
    bool wide;
  };
  const Case cases[] = {
      {"index count 0, the indexes flag still set", 72, false},
      {"key part size 0, the key flag still set", 36, true},
  };
  uint16_t table = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnedDefinition def = MakeDefinition(Small(++table));
    ASSERT_EQ(Write(def.get()), 0);
    Patch(MakeDefinitionKey(table), [&](std::vector<uint8_t>& v) {
      // Zeroing both bytes of a 16-bit field, or one byte of an 8-bit one, makes the count 0 while
      // the flag stays set.
      v[c.at] = 0;
      if (c.wide) v[c.at + 1] = 0;
    });
    OwnedDefinition head;
    ASSERT_EQ(Read(table, &head, DIR_FLAG_ALLOCATE | DIR_FLAG_DEFINITION_ONLY), 0) << fb_.MdsTxt;
    fb_ = NewFeedback();
    // The delete still removes the key record and the index records, because it deletes the key
    // record and every index number without consulting these counts.
    EXPECT_EQ(Dir_TblDelete(ctl(), nullptr, head.release(), {}, &fb_), 0) << fb_.MdsTxt;
    EXPECT_TRUE(KeysOf(table).empty());
  }
}

// Stored area sizes that are no multiple of 8 still give every part its
// 8-byte alignment.
TEST_F(DefinitionRecords, PartsLieAlignedWhateverTheStoredAreaSizes) {
  const OwnedDefinition def = MakeDefinition(Small(90));
  ASSERT_EQ(Write(def.get()), 0);
  Patch(MakeDefinitionKey(90), [](std::vector<uint8_t>& v) {
    // Larger stored areas only give each part more room, so every fit check passes; only where the
    // parts land is in question.
    spi::PutLE32(&v[32], spi::GetLE32(&v[32]) + 3);  // column area
    spi::PutLE16(&v[36], static_cast<uint16_t>(spi::GetLE16(&v[36]) + 5));  // key part
  });
  OwnedDefinition back;
  ASSERT_EQ(Read(90, &back), 0) << fb_.MdsTxt;
  const auto aligned = [](const void* p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; };
  EXPECT_TRUE(aligned(back->keyPart));
  EXPECT_TRUE(aligned(back->indexArea));
  for (uint8_t n : {2, 5}) {
    ASSERT_NE(back->indexes[n - 1], nullptr);
    EXPECT_TRUE(aligned(back->indexes[n - 1])) << int{n};
    EXPECT_EQ(back->indexes[n - 1]->key[4], n);
  }
}

// The indexes read again into an area of the caller's: the slots then
// point there. A slot holding an index built apart keeps it; the record of
// its number is refused, not read over it.
TEST_F(DefinitionRecords, IndexesReadAgainIntoAnotherArea) {
  const OwnedDefinition def = MakeDefinition(Small(91));
  ASSERT_EQ(Write(def.get()), 0);
  OwnedDefinition back;
  ASSERT_EQ(Read(91, &back), 0) << fb_.MdsTxt;
  const std::size_t room = back->fields.indexAreaSize;
  // A vector of uint64_t gives the caller's area 8-byte alignment.
  std::vector<uint64_t> area(room / 8);
  auto* first = reinterpret_cast<DIR_TBLIDX*>(area.data());
  fb_ = NewFeedback();
  // Slots 2 and 5 are cleared first because their parts are not blocks of their own, so both
  // records are taken again into this area.
  ASSERT_EQ(Dir_IdxRead(ctl(), nullptr, back.get(), first, &fb_), 0) << fb_.MdsTxt;
  const auto* from = reinterpret_cast<const uint8_t*>(area.data());
  for (uint8_t n : {2, 5}) {
    const auto* at = reinterpret_cast<const uint8_t*>(back->indexes[n - 1]);
    EXPECT_TRUE(at >= from && at < from + room) << int{n};
    EXPECT_EQ(back->indexes[n - 1]->key[4], n);
  }
  // Index 2 is the first the walk finds, so it lies at the start of the given area.
  EXPECT_EQ(back->indexes[1], first);

  auto* own = static_cast<DIR_TBLIDX*>(spi::CrtAllocZeroed(kIndexPartMax));
  testing::detail::FillPart(own, MakeIndexKey(91, 5), "IX", 1, 1, 5);
  own->options |= kPartOwnBlock;
  // Slot 5 now holds a part of its own, so Dir_IdxRead keeps it, and the record of number 5 finds
  // the slot taken.
  back->indexes[4] = own;
  fb_ = NewFeedback();
  EXPECT_EQ(Dir_IdxRead(ctl(), nullptr, back.get(), nullptr, &fb_), MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(DIR_TBLIDX)"));
  EXPECT_EQ(back->indexes[4], own);  // freed with the block
}

TEST_F(DefinitionRecords, DeleteTakesEveryPartTheBlockFromItsMasterAndFreesIt) {
  OwnedDefinition def = MakeDefinition(Small(30));
  ASSERT_EQ(Write(def.get()), 0);
  // The master is linked as Dir_TblLoad links a loaded block, so the delete must unlink it.
  MasterRecord m;
  m.schema = "S";
  m.table = "T";
  m.tableNumbers[1] = 30;
  DIR_TBLMST* master = NewMasterEntry(m);
  DIR_TBLDEF* block = def.get();
  block->master = master;
  LinkTail(master->definitions, block);
  EXPECT_EQ(Dir_TblDelete(ctl(), nullptr, def.release(), {}, &fb_), 0);
  EXPECT_EQ(master->definitions.count, 0u);
  EXPECT_EQ(master->definitions.head, nullptr);
  EXPECT_TRUE(KeysOf(30).empty());
  // Nothing left to delete is no failure either.
  OwnedDefinition again = MakeDefinition(Small(30));
  // Every record of table 30 is already gone, and that is still 0.
  EXPECT_EQ(Dir_TblDelete(ctl(), nullptr, again.release(), {}, &fb_), 0);
  // No block: nothing is done.
  EXPECT_EQ(Dir_TblDelete(ctl(), nullptr, nullptr, {}, &fb_), 0);
  // The master is freed only here, once the delete has taken the block out of its list.
  FreeMasterEntry(master);
}

TEST_F(DefinitionRecords, ReadIntoAGivenBlockOnlyWhenItHasRoom) {
  const OwnedDefinition def = MakeDefinition(Small(40));
  ASSERT_EQ(Write(def.get()), 0);
  // Table 41 has the same shape, so its block has room for table 40's definition. The read copies
  // table 40's key and fields into it.
  const OwnedDefinition room = MakeDefinition(Small(41));
  fb_ = NewFeedback();
  ASSERT_EQ(Dir_TblRead(ctl(), nullptr, MakeDefinitionKey(40), room.get(), nullptr, &fb_, 0), 0)
      << fb_.MdsTxt;
  testing::ExpectSameDefinition(*def, *room);

  DefinitionShape fewer = Small(42);
  fewer.columns = 2;
  const OwnedDefinition small = MakeDefinition(fewer);
  // Two columns of room against three announced: Holds fails before anything is copied, so the
  // block keeps its count.
  EXPECT_EQ(Dir_TblRead(ctl(), nullptr, MakeDefinitionKey(40), small.get(), nullptr, &fb_, 0),
            MDS_RET_FAIL);
  EXPECT_EQ(small->fields.columnCount, 2);  // left as it was
  // ALLOCATE with no place to hand out the block is refused before any record is read.
  EXPECT_EQ(Dir_TblRead(ctl(), nullptr, MakeDefinitionKey(40), nullptr, nullptr, &fb_, kRead),
            MDS_RET_FAIL);
}

TEST_F(DefinitionRecords, DroppingTheKeyWithdrawsItFromTheDefinitionAndItsColumns) {
  const OwnedDefinition def = MakeDefinition(Small(50));
  ASSERT_EQ(Write(def.get()), 0);
  ASSERT_NE(def->columns[0]->options & MDS_COLOPT_KEY, 0u);
  // The extra key flags show that the key delete clears them as well.
  def->fields.flags |= MDS_TBLFLG_KEY_IDENTITY | MDS_TBLFLG_KEY_OPTION2 | MDS_TBLFLG_KEY_ADDED;
  fb_ = NewFeedback();
  ASSERT_EQ(Dir_KeyDelete(ctl(), nullptr, def.get(), def->keyPart, &fb_), 0) << fb_.MdsTxt;
  EXPECT_EQ(def->keyPart, nullptr);
  EXPECT_EQ(def->fields.keyPartSize, 0);
  // Only these flags remain, so a later read skips the key record altogether.
  EXPECT_EQ(def->fields.flags, MDS_TBLFLG_ALWAYS | MDS_TBLFLG_INDEXES);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(def->columns[i]->options & MDS_COLOPT_KEY, 0u) << i;
    EXPECT_EQ(def->columns[i]->keyPosition, 0) << i;
  }
  EXPECT_TRUE(Stored(kFileDefinitions, MakeKeyKey(50)).empty());
  // Without this update the stored definition would still announce a key whose record is gone, and
  // the read would answer DIRGDEF.
  ASSERT_EQ(Write(def.get(), DIR_FLAG_UPDATE), 0);
  OwnedDefinition back;
  ASSERT_EQ(Read(50, &back), 0) << fb_.MdsTxt;
  EXPECT_EQ(back->keyPart, nullptr);
  testing::ExpectSameDefinition(*def, *back);
}

TEST_F(DefinitionRecords, AKeyBuiltApartIsReadBackIntoItsDefinitionsBlock) {
  DefinitionShape s = Small(51);
  s.key = false;
  const OwnedDefinition def = MakeDefinition(s);
  ASSERT_EQ(Write(def.get()), 0);
  // The key administration builds a key apart from the definition block,
  // attaches it and rewrites the definition.
  auto* part = static_cast<DIR_TBLKEY*>(spi::CrtAllocZeroed(kKeyPartMax));
  testing::detail::FillPart(part, MakeKeyKey(51), "PK", 1, 1, 3);
  part->options |= kPartOwnBlock;
  def->keyPart = part;
  def->fields.keyPartSize = part->size;
  def->fields.flags |= MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_ADDED;
  ASSERT_EQ(Write(def.get(), DIR_FLAG_UPDATE), 0) << fb_.MdsTxt;
  const std::vector<uint8_t> stored = Stored(kFileDefinitions, MakeKeyKey(51));
  ASSERT_FALSE(stored.empty());
  EXPECT_NE(spi::GetLE32(&stored[24]) & kPartOwnBlock, 0u);  // stored as the part holds it

  // Read back, the key lies inside the block: freeing the block frees it,
  // and nothing frees it twice.
  OwnedDefinition back;
  ASSERT_EQ(Read(51, &back), 0) << fb_.MdsTxt;
  // The copy in the read block has the own-block flag cleared, so freeing the block does not try
  // to free that copy on its own.
  EXPECT_EQ(back->keyPart->options & kPartOwnBlock, 0u);
  EXPECT_EQ(back->keyPart->Name(), "PK");
  back.reset();

  fb_ = NewFeedback();
  // Naming the part built apart makes Dir_KeyDelete free it, since its own-block flag is set.
  ASSERT_EQ(Dir_KeyDelete(ctl(), nullptr, def.get(), part, &fb_), 0);  // frees the part
  EXPECT_EQ(def->keyPart, nullptr);
  EXPECT_EQ(def->fields.flags & (MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_ADDED), 0u);
}

TEST_F(DefinitionRecords, DroppingOneIndexLeavesTheOthersAndTheColumnsStillInThem) {
  const OwnedDefinition def = MakeDefinition(Small(60));
  // Column 3 is in index 2 alone; columns 1 and 2 are in indexes 2 and 5.
  def->columns[2]->indexBitmap[0] = 0x40;
  def->columns[2]->options |= MDS_COLOPT_INDEXED;
  ASSERT_EQ(Write(def.get()), 0);
  const uint16_t areaBefore = def->fields.indexAreaSize;
  const uint16_t partSize = def->indexes[1]->size;

  fb_ = NewFeedback();
  // Deleting index 2 clears its bit from every column that had it. Columns 1 and 2 keep index 5,
  // and column 3, left in no index, loses MDS_COLOPT_INDEXED.
  ASSERT_EQ(Dir_IdxDelete(ctl(), nullptr, def.get(), def->indexes[1], &fb_), 0) << fb_.MdsTxt;
  EXPECT_EQ(def->indexes[1], nullptr);
  EXPECT_NE(def->indexes[4], nullptr);
  EXPECT_EQ(def->fields.indexCount, 1);
  // The area shrinks by exactly the size of the deleted part.
  EXPECT_EQ(def->fields.indexAreaSize, areaBefore - partSize);
  EXPECT_NE(def->fields.flags & MDS_TBLFLG_INDEXES, 0u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(def->columns[i]->indexBitmap[0], 0x08) << i;  // index 5 only
    EXPECT_NE(def->columns[i]->options & MDS_COLOPT_INDEXED, 0u) << i;
  }
  EXPECT_EQ(def->columns[2]->indexBitmap[0], 0);
  EXPECT_EQ(def->columns[2]->options & MDS_COLOPT_INDEXED, 0u);
  EXPECT_TRUE(Stored(kFileDefinitions, MakeIndexKey(60, 2)).empty());
  EXPECT_FALSE(Stored(kFileDefinitions, MakeIndexKey(60, 5)).empty());

  ASSERT_EQ(Write(def.get(), DIR_FLAG_UPDATE), 0);
  OwnedDefinition back;
  ASSERT_EQ(Read(60, &back), 0) << fb_.MdsTxt;
  testing::ExpectSameDefinition(*def, *back);

  // Deleting the last index empties the area and clears the flag, so the update writes no index
  // records and the read makes no index area.
  ASSERT_EQ(Dir_IdxDelete(ctl(), nullptr, def.get(), def->indexes[4], &fb_), 0);
  EXPECT_EQ(def->fields.indexCount, 0);
  EXPECT_EQ(def->fields.indexAreaSize, 0);
  EXPECT_EQ(def->indexArea, nullptr);
  EXPECT_EQ(def->fields.flags & MDS_TBLFLG_INDEXES, 0u);
  ASSERT_EQ(Write(def.get(), DIR_FLAG_UPDATE), 0);
  ASSERT_EQ(Read(60, &back), 0) << fb_.MdsTxt;
  EXPECT_EQ(back->indexArea, nullptr);
  // 5 records remain: the definition, three columns and the key.
  EXPECT_EQ(KeysOf(60).size(), 1u + 3 + 1);
}

TEST_F(DefinitionRecords, IndexPartsOfTheirOwnAreFreedWithTheirDropOrTheirDefinition) {
  DefinitionShape s = Small(61);
  s.indexes = {};
  OwnedDefinition def = MakeDefinition(s);
  // The index administration builds new indexes apart from the block.
  const auto ownIndex = [&](uint8_t number) {
    auto* part = static_cast<DIR_TBLIDX*>(spi::CrtAllocZeroed(kIndexPartMax));
    testing::detail::FillPart(part, MakeIndexKey(61, number), "IX", 1, 1, number);
    part->options |= kPartOwnBlock;
    def->indexes[number - 1] = part;
    def->fields.indexCount++;
    def->fields.indexAreaSize = static_cast<uint16_t>(def->fields.indexAreaSize + part->size);
    def->fields.flags |= MDS_TBLFLG_INDEXES;
    return part;
  };
  DIR_TBLIDX* first = ownIndex(1);
  ownIndex(2);
  ASSERT_EQ(Write(def.get()), 0) << fb_.MdsTxt;
  fb_ = NewFeedback();
  ASSERT_EQ(Dir_IdxDelete(ctl(), nullptr, def.get(), first, &fb_), 0);  // frees it
  EXPECT_EQ(def->indexes[0], nullptr);
  EXPECT_EQ(def->fields.indexCount, 1);
  // The block still holds index 2, built apart; freeing the block frees it.
  def.reset();  // frees the other with the block
}

TEST_F(DefinitionRecords, ColumnDeleteEmptiesTheColumnArea) {
  const OwnedDefinition def = MakeDefinition(Small(70));
  ASSERT_EQ(Write(def.get()), 0);
  Remove(MakeColumnKey(70, 2));  // already gone: no failure
  fb_ = NewFeedback();
  // The delete goes on past the record of column 2 that is already gone and still answers 0.
  ASSERT_EQ(Dir_ColDelete(ctl(), nullptr, def.get(), &fb_), 0);
  EXPECT_EQ(def->fields.columnCount, 0);
  EXPECT_EQ(def->fields.columnAreaSize, 0u);
  EXPECT_EQ(def->columnArea, nullptr);
  EXPECT_EQ(def->columns[0], nullptr);
  // Only the column records are taken; the definition, key and index records stay.
  EXPECT_EQ(KeysOf(70), (std::vector<DefinitionKey>{MakeDefinitionKey(70), MakeKeyKey(70),
                                                    MakeIndexKey(70, 2), MakeIndexKey(70, 5)}));
}

}  // namespace
}  // namespace mds::directory

// A record number a unit put unsynced stays the unit's only in the
// generation it was put into, until the unit commits.
#include "mds/storage/unit_writes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace mds::storage {
namespace {

struct Case {
  const char* name;
  uint32_t putIn;   // generation the unit's put went into
  uint32_t committedIn;  // generation of a commit of the unit after the put, 0 for none
  uint32_t askIn;   // generation of the delete by number
  bool ours;
};

// A session purges what a failed unit left half written, by number, after
// its next unit began, and even after that unit committed (the purge of a
// LOB list that failed while the store was broken); a number put into a
// generation given up may name another unit's segment in the generation
// opened again. A commit holds only the puts of its own generation.
TEST(UnitWrites, RecordNumbersStayTheUnitsOnlyInTheirGeneration) {
  const Case cases[] = {
      {"same generation", 3, 0, 3, true},
      {"generation given up", 3, 0, 4, false},
      {"committed before the break", 3, 3, 4, true},
      {"a later unit committed after the break", 3, 4, 4, false},
  };
  const uint32_t number = 2883;
  const auto key = std::as_bytes(std::span(&number, 1));
  const std::span<const uint8_t> k(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int unit = 0;
    int other = 0;
    NoteRecordPut(&unit, &file, k, c.putIn);
    // Another unit's put of the same number in the new generation does
    // not make it the first unit's again.
    NoteRecordPut(&other, &file, k, c.askIn);
    if (c.committedIn != 0) UnitRecordsKept(&unit, c.committedIn);
    // Asked twice: the answer holds until the note is forgotten.
    EXPECT_EQ(RecordStillOurs(&unit, &file, k, c.askIn, false), c.ours);
    EXPECT_EQ(RecordStillOurs(&unit, &file, k, c.askIn, false), c.ours);
    EXPECT_TRUE(RecordStillOurs(&other, &file, k, c.askIn, false));
    ForgetUnitWrites(&unit);
    ForgetUnitWrites(&other);
  }
}

}  // namespace
}  // namespace mds::storage

// Test helper: the consistency checker of a whole store. It opens the
// instance at a location (recovery runs as the open runs it), and for every
// table set of every container reads, through the store's own statement
// machinery and the storage layer:
//   - every stored row, which must decode;
//   - every key and index entry, which must name an existing row and carry
//     the key image built from that row, and every row's entry in each key
//     and index file (so the entry counts equal the row count);
//   - every LOB reference of a row, which must resolve to its directory and
//     data segments (lengths adding up to the LOB's), no segment being
//     referenced twice.
// Segments that no row references are counted, not reported: LOB segments
// are written outside transactions, so a crash may leave some behind,
// which an open that is alone on the location purges (lob_purge.h).
//
//   mds::testing::StoreCheck check = mds::testing::CheckStore(location);
//   EXPECT_TRUE(check.ok()) << check.Summary();
//
// A fault line names the table set ("<container> <schema>.<table>") and
// what is wrong with which row, entry or segment. The checker writes
// nothing but what opening and closing a table set writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mds/storage/mds_ctl_hdl.h"

namespace mds::testing {

struct StoreCheck {
  uint64_t tables = 0;        // table sets checked
  uint64_t rows = 0;
  uint64_t keyEntries = 0;    // primary-key entries
  uint64_t indexEntries = 0;
  uint64_t lobRefs = 0;       // non-null LOB values
  uint64_t lobSegments = 0;   // records of the LOB files
  uint64_t orphanSegments = 0;  // of those, referenced by no row: counted, not a fault
  std::vector<std::string> faults;  // empty when the store is consistent

  bool ok() const { return faults.empty(); }
  // One line with the counts and the first faults.
  std::string Summary() const;
};

// How the instance at a location is opened: the URI's mode (prv, shr) and
// the entries after loc= that an open takes (each ended by ';'), e.g.
// "jspec=true;txn=true;" for an instance without transactions.
struct CheckOpen {
  std::string_view mode = "prv";
  std::string_view extra = "";
};

// Checks the instance at `location`, which must not be open in this
// process; it is opened, checked and ended again. A failure to open it,
// list it or tie one of its tables is a fault of its own.
StoreCheck CheckStore(const std::string& location, const CheckOpen& how = {});

// The same over an instance this process has open; it must have no
// session that writes while the check runs.
StoreCheck CheckInstance(MDS_CTL_HDL* hdl);

}  // namespace mds::testing

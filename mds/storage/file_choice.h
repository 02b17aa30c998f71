// What a database file is opened as, chosen from the instance flags and
// the caller's open flags alone: its access method, the database flags
// given to the library (duplicates, encryption, page checksums) and the
// file flags kept in its descriptor.
//
// Called by Ssm_DbOpen; a pure function, so that the benchmarks' bare
// Berkeley DB side makes its files with the very flags the store's have.
#pragma once

#include <db.h>

#include <cstdint>

namespace mds::storage {

struct FileChoice {
  DBTYPE type;
  uint32_t dbFlags;    // given to DB->set_flags
  uint32_t fileFlags;  // SPC_DBF_* of the access method and duplicates
};

FileChoice ChooseFile(uint32_t instanceFlags, uint32_t callerFlags);

}  // namespace mds::storage

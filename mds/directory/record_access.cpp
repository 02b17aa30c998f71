#include "mds/directory/record_access.h"

namespace mds::directory {

int32_t DeleteRecord(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key, MDS_FEEDBACK* fb) {
  return AnswerOf(storage::RecordDelete(file, txn, key), DirAccess::kDelete, fb);
}

}  // namespace mds::directory

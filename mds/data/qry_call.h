// What the query units share: the query's kinds of data node (data_node.h),
// the end of an implicit unit of work, and the writes of the current row.
#pragma once

#include <cstdint>

#include "mds/data/data_node.h"
#include "mds/data/mds_stbl_query.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// A read-only and an updatable query differ in their row record (the
// first LOB lists read only, or not); both kinds find any query's node.
extern const DataNodeKind kReadOnlyQueryKind;
extern const DataNodeKind kUpdatableQueryKind;

inline SES_SQRY_DSC* QueryNode(SES_DATA_NODE* node) {
  return reinterpret_cast<SES_SQRY_DSC*>(node);
}

// EndImplicitUnit's answer when it had nothing to end.
constexpr int32_t MDS_RET_NOT_ENDED = -100;

// Close and release of an updatable query whose cursor ran in an implicit
// unit of work (the cursor closed): ends that unit by commit, or by abort
// when the query `failed`, unless another query's cursor still runs in
// it. The end's answer (its lines in `fb`), or MDS_RET_NOT_ENDED; an abort
// that succeeded answers 1018 all the same ("query failed, its unit of work
// rolled back"): the writes in the unit that had answered 0 are undone.
int32_t EndImplicitUnit(SES_DSC* ses, const SES_SQRY_DSC* self, bool failed, MDS_FEEDBACK* fb);

// Whether the query keeps the digest of its current row's stored record
// (a held query of a transactional table set), and that digest taken of
// the record as the row record holds it now.
bool KeepsRowDigest(const SES_SQRY_DSC* q);
void DigestStoredRow(const SES_ROWREC* row, uint8_t digest[32]);

// The writes of the current row by update and delete (qry_write.cpp),
// after the entry and a reopen.
int32_t UpdateCurrentRow(NodeCall& call, MDS_FEEDBACK* fb);
int32_t DeleteCurrentRow(NodeCall& call, MDS_FEEDBACK* fb);

}  // namespace mds::data

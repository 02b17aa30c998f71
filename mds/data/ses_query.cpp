// Query acquire and release, the query node and the session's hooks for
// queries.
#include <cstddef>
#include <new>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/qry_call.h"
#include "mds/session/ses_dsc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

struct QuerySlots {
  PFN_MdsQryOp open, fetch, update, del, close;
};
constexpr QuerySlots kReadOnlySlots = {
    &Mds_QryOpenRO, &Mds_QryFetchRO, &Mds_QryUpdateRO, &Mds_QryDeleteRO, &Mds_QryCloseRO};
constexpr QuerySlots kUpdatableSlots = {
    &Mds_QryOpen, &Mds_QryFetch, &Mds_QryUpdate, &Mds_QryDelete, &Mds_QryClose};

void FinishQuery(SES_DATA_NODE* node, uint32_t options) {
  SES_SQRY_DSC* q = QueryNode(node);
  new (&q->cursor) mds::storage::Cursor();
  q->head.row->cursor = &q->cursor;
  const bool updatable = (options & MDS_QRY_OPT_UPDATABLE) != 0;
  q->acquireWord = static_cast<uint16_t>((updatable ? SES_QRY_ACQ_UPDATABLE : 0) |
                                         ((options & MDS_QRY_OPT_HOLD) ? SES_QRY_ACQ_HOLD : 0));
  const QuerySlots& slots = updatable ? kUpdatableSlots : kReadOnlySlots;
  MDS_STBL_QUERY& h = q->hdl;
  h.release = &Mds_QryRelease;
  h.open = slots.open;
  h.fetch = slots.fetch;
  h.update = slots.update;
  h.del = slots.del;
  h.close = slots.close;
}

// The cursor goes before the common teardown. An updatable query still
// open in an implicit unit of work ends it as its close would, with the
// close's answer: released, nothing else would end it. (Session close has
// closed the cursors and aborted the units already.)
int32_t BeforeRelease(SES_DATA_NODE* node, MDS_FEEDBACK* fb) {
  SES_SQRY_DSC* q = QueryNode(node);
  const uint16_t f = q->queryFlags;
  q->cursor.Close();
  q->cursorState = 0;
  q->queryFlags = 0;
  int32_t rc = MDS_RET_OK;
  // A read-only query only reads in a unit of work; it never ends one.
  if ((f & SES_QRY_IN_UNIT) != 0 && (q->acquireWord & SES_QRY_ACQ_UPDATABLE) != 0) {
    const bool failed = (f & (SES_QRY_FAILED | SES_QRY_STORAGE_FAILED)) != 0;
    const int32_t ended = EndImplicitUnit(node->session, q, failed, fb);
    if (ended != MDS_RET_NOT_ENDED) rc = ended;
  }
  q->cursor.~Cursor();
  return rc;
}

static_assert(offsetof(SES_SQRY_DSC, head) == 0);
static_assert(offsetof(MDS_STBL_QUERY, head) == 0);

constexpr DataNodeKind QueryKind(uint32_t rowFor) {
  return DataNodeKind{
      /* nodeId        */ SES_SQRY_DSC_FMTID,
      /* handleId      */ MDS_STBL_QUERY_FMTID,
      /* nodeBytes     */ sizeof(SES_SQRY_DSC),
      /* tableSlot     */ offsetof(SES_SQRY_DSC, table),
      /* handleSlot    */ offsetof(SES_SQRY_DSC, hdl),
      /* handleItem    */ "MDS_STBL_QUERY",
      /* nodeItem      */ "SES_SQRY_DSC",
      /* fullCode      */ MDS_RET_SESMAXQUERY,
      /* list          */ &SES_DSC::queries,
      /* rowFor        */ rowFor,
      /* finish        */ &FinishQuery,
      /* beforeRelease */ &BeforeRelease,
      /* rowCopySlot   */ offsetof(SES_SQRY_DSC, fetched),
  };
}

}  // namespace

const DataNodeKind kReadOnlyQueryKind = QueryKind(SES_ROW_FOR_READ_ONLY_QUERY);
const DataNodeKind kUpdatableQueryKind = QueryKind(SES_ROW_FOR_QUERY);

void ReleaseQueries(SES_DSC* ses, MDS_FEEDBACK* fb) {
  ReleaseAllDataNodes(kUpdatableQueryKind, ses, fb);
}

void CloseQueryCursors(SES_DSC* ses) {
  for (SES_DATA_NODE* node = ses->queries.first; node != nullptr; node = node->next) {
    SES_SQRY_DSC* q = QueryNode(node);
    const uint16_t f = q->queryFlags;
    if ((f & SES_QRY_OPEN) == 0 || (f & SES_QRY_IN_UNIT) == 0) continue;
    q->cursor.Close();
    q->cursorState = 0;
    // A read-only query reads on after the unit, as it would have read
    // outside it; the hold option is the updatable queries'.
    if ((q->acquireWord & (SES_QRY_ACQ_HOLD | SES_QRY_ACQ_UPDATABLE)) != SES_QRY_ACQ_UPDATABLE) {
      q->queryFlags = static_cast<uint16_t>((f & ~(SES_QRY_OPEN | SES_QRY_IN_UNIT)) |
                                            SES_QRY_REPOSITION);
    } else {
      q->queryFlags = 0;
    }
  }
}

}  // namespace mds::data

extern "C" int32_t Mds_QryAcquire(MDS_SES_HDL* hdl, const MDS_EXT_TBLREF* ref, int32_t dsVersion,
                                  MDS_STBL_QUERY** out, MDS_FEEDBACK* fb, uint32_t options) {
  using namespace mds::data;
  const DataNodeKind& kind =
      (options & MDS_QRY_OPT_UPDATABLE) != 0 ? kUpdatableQueryKind : kReadOnlyQueryKind;
  return AcquireDataNode(kind, hdl, ref, dsVersion, reinterpret_cast<void**>(out), fb, 0, options);
}

extern "C" int32_t Mds_QryRelease(MDS_STBL_QUERY* hdl, MDS_FEEDBACK* fb, uint32_t mode) {
  return mds::data::ReleaseDataNode(mds::data::kUpdatableQueryKind, hdl, fb, mode);
}

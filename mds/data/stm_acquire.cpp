// Statement acquire and release: the statement's kind of data node.
#include <cstddef>

#include "mds/data/statement.h"
#include "mds/data/stm_kind.h"
#include "mds/data/ses_row.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

// Fills the handle's function slots, so callers reach release, insert, update and delete through
// the handle, as the test fixture's helpers do.
void FinishStatement(SES_DATA_NODE* node, uint32_t /*options*/) {
  auto* stmt = reinterpret_cast<SES_STMT_DSC*>(node);
  stmt->hdl.release = &Mds_StmRelease;
  stmt->hdl.insert = &Mds_StmExecIns;
  stmt->hdl.update = &Mds_StmExecUpd;
  stmt->hdl.remove = &Mds_StmExecDel;
}

// The casts between node, handle and their heads rely on head sitting at offset zero in both
// structures.
static_assert(offsetof(SES_STMT_DSC, head) == 0);
static_assert(offsetof(MDS_STBL_STMT, head) == 0);
static_assert(SES_MAX_STATEMENTS == SES_MAX_QUERIES);

}  // namespace

// Tells the shared data node code how statements differ: the id words to stamp, the node size,
// where the table and handle sit in the node, the session list they join and the code answered
// when that list is full. No hook runs before release.
const DataNodeKind kStatementKind = {
    /* nodeId        */ SES_STMT_DSC_FMTID,
    /* handleId      */ MDS_STBL_STMT_FMTID,
    /* nodeBytes     */ sizeof(SES_STMT_DSC),
    /* tableSlot     */ offsetof(SES_STMT_DSC, table),
    /* handleSlot    */ offsetof(SES_STMT_DSC, hdl),
    /* handleItem    */ "MDS_STBL_STMT",
    /* nodeItem      */ "SES_STMT_DSC",
    /* fullCode      */ MDS_RET_SESMAXSTMT,
    /* list          */ &SES_DSC::statements,
    /* rowFor        */ SES_ROW_FOR_STATEMENT,
    /* finish        */ &FinishStatement,
    /* beforeRelease */ nullptr,
    /* rowCopySlot   */ 0,
};

// Releases every statement on the session through the shared data node path.
void ReleaseAllStatements(SES_DSC* ses, MDS_FEEDBACK* fb) {
  ReleaseAllDataNodes(kStatementKind, ses, fb);
}

}  // namespace mds::data

extern "C" int32_t Mds_StmAcquire(MDS_SES_HDL* hdl, const MDS_EXT_TBLREF* ref, int32_t dsVersion,
                                  MDS_STBL_STMT** out, MDS_FEEDBACK* fb, uint32_t options) {
  // If bit 0 is set, the tie flags become just 0x1; otherwise every option bit passes through. For
  // example, 0x5 gives 0x1 and 0x4 gives 0x4, while the full options still reach AcquireDataNode.
  const uint32_t tieFlags = (options & 0x1) != 0 ? 0x1 : options;
  return mds::data::AcquireDataNode(mds::data::kStatementKind, hdl, ref, dsVersion,
                                    reinterpret_cast<void**>(out), fb, tieFlags, options);
}

extern "C" int32_t Mds_StmRelease(MDS_STBL_STMT* hdl, MDS_FEEDBACK* fb, uint32_t mode) {
  return mds::data::ReleaseDataNode(mds::data::kStatementKind, hdl, fb, mode);
}

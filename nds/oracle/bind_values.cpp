// EdsOra_BindValues: the bound values made ready for the next execution.
// A null goes with indicator -1 whatever the row buffer holds, a varying
// value with its length prefix, and a LOB list is positioned for reading.
// Any refusal means the statement must not run: it would send the
// previous row's indicators with this row's values.
#include <cstring>
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/data_exchange.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

// Columns with none of these options need no indicator or LOB work, so both loops skip them.
constexpr uint32_t kNeedsValue =
    MDS_COLOPT_NULLABLE | MDS_COLOPT_SPECIAL | MDS_COLOPT_VARYING | MDS_COLOPT_LOB;

// The table, bind areas, exclusion mask and group bits that Choose picks for one call.
struct Chosen {
  MDS_RRS_TBL* table = nullptr;
  BindArea* areas = nullptr;
  uint32_t mask = 0;
  uint32_t groups = 0;
};

// A descriptor with the PSM format id uses kSelectAlternate to pick alternate or primary areas,
// mask and groups. Any other descriptor is read as a query descriptor: it always uses the primary
// areas and picks the update or key mask and groups by kSelectUpdate. The areas stay null when the
// block has none.
Chosen Choose(void* dsc, uint32_t selector) {
  Chosen c;
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_PSM_DSC_FMTID) {
    auto* psm = static_cast<SES_PSM_DSC*>(dsc);
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
    const bool alternate = (selector & kSelectAlternate) != 0;
    c.table = psm->pRTbl;
    if (block->areas != nullptr) {
      c.areas = alternate ? block->areas->alternate : block->areas->primary;
    }
    c.mask = alternate ? block->alternateMask : block->bindMask;
    c.groups = alternate ? block->alternateGroups : block->bindGroups;
    return c;
  }
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  c.table = qry->pRTbl;
  if (block->areas != nullptr) c.areas = block->areas->primary;
  const bool update = (selector & kSelectUpdate) != 0;
  c.mask = update ? block->updateMask : block->keyMask;
  c.groups = update ? block->updateGroups : block->keyGroups;
  return c;
}

// Null and length; true when the value is null (nothing more to do).
bool SetIndicator(const MDS_RRS_COL& col, BindArea& area) {
  // For a nullable column, a set null bit gives -1 and returns early, which also skips the varying
  // prefix. A non-null nullable value first gets valLen.
  if ((col.options & MDS_COLOPT_NULLABLE) != 0) {
    if (col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0) {
      area.indicator = -1;
      return true;
    }
    area.indicator = static_cast<sb2>(col.valLen);
  }
  // The 16-bit length prefix overrides the indicator, so prefix 12 gives 12 even when valLen is
  // 40. memcpy reads the prefix whatever the alignment of value.
  if ((col.options & MDS_COLOPT_VARYING) != 0) {
    uint16_t prefix;
    std::memcpy(&prefix, col.value, sizeof prefix);
    area.indicator = static_cast<sb2>(prefix);
  }
  return false;
}

int32_t PrepareLob(const MDS_RRS_COL& col, int position, BindArea& area, NDS_FEEDBACK* fb) {
  constexpr const char* kItem = "COL=%hd ADT=%hd %s";
  MDS_STBL_LOBL* list = ParamLobList(col);
  auto refuse = [&](const char* reason) {
    SetItemF(fb, kItem, static_cast<short>(position), static_cast<short>(col.mdsAdt), reason);
    return cli::Answer(fb, NDS_RET_EDS_DTYPE);
  };
  // A missing list, or one in put state, is refused with NDS_RET_EDS_DTYPE and an item naming the
  // column's position.
  if (list == nullptr) return refuse("NO_MDS_LOBL");
  if (list->state == MDS_LOB_PUT) return refuse("LOB.STATE_PUT");
  // A list already in acquire state is used as it is; any other state is rewound first. A failed
  // rewind answers NDS_RET_PSMRESETLOB with the store's feedback.
  if (list->state != MDS_LOB_ACQ) {
    MDS_FEEDBACK mfb;
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) != 0) {
      return cli::AnswerStoreFailure(fb, NDS_RET_PSMRESETLOB, mfb);
    }
  }
  // Streamed columns start a piecewise transfer: the size is the list's length, the indicator is
  // 0, the state is the first piece, and the feedback is kept in the area.
  if ((col.options & kColStreamed) != 0) {
    area.size = list->length;
    area.indicator = 0;
    area.pieceState = OCI_FIRST_PIECE;
    area.feedback = fb;
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t EdsOra_BindValues(NDS_SES_DSC* /*ses*/, void* dsc, NDS_FEEDBACK* fb,
                                     uint32_t selector) {
  using namespace nds::oracle;
  const Chosen c = Choose(dsc, selector);
  // With no table or no areas there is nothing to bind, and the call answers OK.
  if (c.table == nullptr || c.areas == nullptr) return nds::cli::Answer(fb, NDS_RET_OK);
  MDS_RRS_TBL* table = c.table;
  // Value columns are walked in table order. The position counts every column from 1, skipped ones
  // included, so a LOB item names the column's place in vcolSet.
  if ((c.groups & (kGroupValue | kGroupUpdate)) != 0) {
    int position = 0;
    for (MDS_RRS_COL& col : std::span(table->vcolSet, table->vcolCnt)) {
      ++position;
      // Columns that are in the chosen mask, or that need no value, leave their area untouched.
      if ((col.options & c.mask) != 0 || (col.options & kNeedsValue) == 0) continue;
      BindArea& area = c.areas[IndexOf(table, &col)];
      if (SetIndicator(col, area)) continue;
      if ((col.options & MDS_COLOPT_LOB) == 0) continue;
      // The first LOB refusal returns at once, and the areas of later columns stay as they were.
      if (int32_t rc = PrepareLob(col, position, area, fb)) return rc;
    }
  }
  // Key columns get indicators only: the null result is ignored and no LOB is prepared.
  if ((c.groups & kGroupKey) != 0 && table->ppKeyCols != nullptr) {
    for (MDS_RRS_COL* col : std::span(table->ppKeyCols, table->cntPkdCol)) {
      if ((col->options & kNeedsValue) == 0) continue;
      SetIndicator(*col, c.areas[IndexOf(table, col)]);
    }
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

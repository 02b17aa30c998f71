// EdsOra_LobWrite: the LOBs of a row written through the locators the
// statement's RETURNING list handed back. One piece goes as a whole with
// its amount; longer LOBs go as first, next and last pieces.
#include <span>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_areas.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/lob_transfer.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

// Passed as the character-set id, together with the SQLCS_NCHAR form, on every piece of a column
// flagged kColUtf16, in place of what the locator reports.
constexpr ub2 kUtf16CharacterSet = 1000;
// Function codes for the diagnostics collector; each is the position of that call's name in
// EdsOraFunc, such as 48 for OCILobWrite and 81 for OCILobOpen.
constexpr int16_t kFuncLobWrite = 48;
constexpr int16_t kFuncLobOpen = 81;
constexpr int16_t kFuncLobClose = 82;
constexpr int16_t kFuncLobCharSetId = 72;
constexpr int16_t kFuncLobCharSetForm = 73;

// What one write pass works on, taken once per call. lastCode points into the block so that Fail
// leaves the OCI code where the diagnostics collector reads it.
struct Target {
  NDS_SES_DSC* ses;
  void* dsc;
  MDS_RRS_TBL* table;
  BindArea* areas;
  OCIError* error;
  sword* lastCode;
  uint32_t diagFlags;
};

// A descriptor whose head is not the PSM format is treated as a query. Only a PSM descriptor
// honours kSelectAlternate: it picks the alternate bind areas and adds kDiagAlternateRows to the
// flags. A query always uses its primary areas. Areas are null when the block has none, which
// EdsOra_LobWrite treats as nothing to write.
Target TargetOf(NDS_SES_DSC* ses, void* dsc, uint32_t selector) {
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  const bool alternate = (selector & kSelectAlternate) != 0;
  if (head->FMTID == SES_PSM_DSC_FMTID) {
    auto* psm = static_cast<SES_PSM_DSC*>(dsc);
    auto* block = reinterpret_cast<EDL_PSM_DSC*>(psm->EdlPsm);
    BindArea* areas = block->areas == nullptr ? nullptr
                      : alternate             ? block->areas->alternate
                                              : block->areas->primary;
    return {ses,          dsc,          psm->pRTbl, areas, block->error, &block->lastCode,
            kDiagDescriptor | (alternate ? kDiagAlternateRows : 0u)};
  }
  auto* qry = static_cast<SES_QRY_DSC*>(dsc);
  auto* block = reinterpret_cast<EDL_QRY_DSC*>(qry->EdlQry);
  return {ses,        dsc,          qry->pRTbl,       block->areas ? block->areas->primary : nullptr,
          block->error, &block->lastCode, kDiagDescriptor};
}

// An OCI failure: code to the block, diagnostics, the locator closed when
// it was opened.
int32_t Fail(const Target& t, sword rc, int16_t function, OCILobLocator* opened,
             NDS_FEEDBACK* fb) {
  *t.lastCode = rc;
  EdsOra_DiagCollect(t.ses, t.dsc, function, fb, t.diagFlags);
  // Only an opened locator is passed here. Failures before OCILobOpen, and of OCILobClose itself,
  // pass null, so no close is attempted twice.
  if (opened != nullptr) {
    Imports().OCILobClose(ConnectionOf(t.ses)->service, t.error, opened);
  }
  return cli::Answer(fb, NDS_RET_EDS_STMEXEC);
}

// An empty list (length 0) makes no OCI call and is only rewound. Form and id are read before the
// open, so their failures need no close; every failure after the open closes the locator.
int32_t WriteOne(const Target& t, MDS_RRS_COL& col, BindArea& area, NDS_FEEDBACK* fb) {
  const OciImports& call = Imports();
  EDL_CON_DSC* con = ConnectionOf(t.ses);
  MDS_STBL_LOBL* list = ParamLobList(col);
  OCILobLocator* locator = area.locator;
  MDS_FEEDBACK mfb;
  const bool utf16 = (col.options & kColUtf16) != 0;
  if (list->length != 0) {
    ub1 form = 0;
    ub2 charset = 0;
    OCIEnv* env = con->environment->environment;
    sword rc = call.OCILobCharSetForm(env, t.error, locator, &form);
    if (!OciSucceeded(rc)) return Fail(t, rc, kFuncLobCharSetForm, nullptr, fb);
    rc = call.OCILobCharSetId(env, t.error, locator, &charset);
    if (!OciSucceeded(rc)) return Fail(t, rc, kFuncLobCharSetId, nullptr, fb);
    if (utf16) {
      charset = kUtf16CharacterSet;
      form = SQLCS_NCHAR;
    }
    rc = call.OCILobOpen(con->service, t.error, locator, OCI_LOB_READWRITE);
    if (!OciSucceeded(rc)) return Fail(t, rc, kFuncLobOpen, nullptr, fb);
    // remaining counts down from the list's length, and each piece must fit in it. For example, a
    // length of 70,000 read as 32,704, 32,704 and 4,592 bytes goes as first, next and last piece.
    // The following read must then report end of data with remaining 0 for the loop to break.
    ub4 remaining = list->length;
    ub1 piece = OCI_FIRST_PIECE;
    for (;;) {
      ResetMdsFeedback(&mfb);
      const int32_t got = list->read(list, &mfb, 0);
      const bool ended = got == NDS_RET_WARN && mfb.WCode == NDS_RET_WARN_EOD;
      if (ended && remaining == 0) break;
      const bool pieceFits =
          got == NDS_RET_OK && list->exchangeLength > 0 && list->exchangeLength <= remaining;
      if (!pieceFits) {
        // A list that fails, ends before the LOB's length or runs past it
        // must not leave a cut LOB that passes for the whole one.
        call.OCILobClose(con->service, t.error, locator);
        return cli::AnswerStoreFailure(fb, NDS_RET_PSMGETLOB, mfb);
      }
      const ub4 length = list->exchangeLength;
      remaining -= length;
      ub4 amount = 0;
      ub1 sent = piece;
      // A LOB that fits in its first piece goes as OCI_ONE_PIECE with the amount set: bytes, or
      // half of them for UTF-16 (32,704 bytes give 16,352). Piecewise writes keep amount 0.
      if (remaining == 0) {
        if (piece == OCI_FIRST_PIECE) {
          sent = OCI_ONE_PIECE;
          amount = utf16 ? length / 2 : length;
        } else {
          sent = OCI_LAST_PIECE;
        }
      }
      rc = call.OCILobWrite(con->service, t.error, locator, &amount, 1, list->exchange, length,
                            sent, nullptr, nullptr, charset, form);
      // OCI_NEED_DATA is the expected answer to first and next pieces. Any other code fails and
      // closes the open locator.
      if (rc != OCI_NEED_DATA && rc != OCI_SUCCESS) return Fail(t, rc, kFuncLobWrite, locator, fb);
      piece = OCI_NEXT_PIECE;
    }
    rc = call.OCILobClose(con->service, t.error, locator);
    if (!OciSucceeded(rc)) return Fail(t, rc, kFuncLobClose, nullptr, fb);
  }
  ResetMdsFeedback(&mfb);
  if (list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) != NDS_RET_OK) {
    return cli::AnswerStoreFailure(fb, NDS_RET_PSMRESETLOB, mfb);
  }
  return NDS_RET_OK;
}

}  // namespace
}  // namespace nds::oracle

extern "C" int32_t EdsOra_LobWrite(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb,
                                   uint32_t selector) {
  using namespace nds::oracle;
  const Target t = TargetOf(ses, dsc, selector);
  MDS_RRS_TBL* table = t.table;
  if (table == nullptr || t.areas == nullptr || table->ppLobCols == nullptr) {
    return nds::cli::Answer(fb, NDS_RET_OK);
  }
  // Streamed columns, columns with their null bit set, and columns without a locator or list are
  // skipped. The first failing column ends the pass, and earlier columns' LOBs stay written.
  for (MDS_RRS_COL* col : std::span(table->ppLobCols, table->cntLobCol)) {
    if ((col->options & kColStreamed) != 0) continue;
    if (col->nullByte != nullptr && (*col->nullByte & col->mapBit) != 0) continue;
    BindArea& area = t.areas[IndexOf(table, col)];
    if (area.locator == nullptr || ParamLobList(*col) == nullptr) continue;
    if (int32_t rc = WriteOne(t, *col, area, fb)) return rc;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

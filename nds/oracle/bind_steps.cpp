/*
 * Helpers that the bind and define steps share. TextMask turns a table's prepare-state bits into a
 * column-option mask. SetCharacterAttributes sets the character-set and size attributes of one
 * bind or define handle through OCIAttrSet, and sends any failure through FailColumn. FailColumn
 * stores the OCI code in the step's last-code slot, collects the diagnostics for the step's
 * descriptor, writes the column's item and answers the given code. A ColumnStep carries the
 * session, descriptor, error handle and last-code slot that these calls need.
 */
#include "nds/oracle/bind_steps.h"

#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/diag_collect.h"
#include "nds/oracle/exchange_types.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/ora_func_names.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

constexpr ub2 kUtf16CharacterSet = 1000;  // AL16UTF16
// A scale that marks a precision counted in characters.
constexpr int16_t kCharacterScale = 1369;

// True only for the adtCat values listed here; only these columns get the size attributes in
// SetCharacterAttributes.
bool IsCharacterCategory(uint8_t category) {
  return category == 8 || category == 9 || category == 10 || category == 12 ||
         category == 13 || category == 14;
}

}  // namespace

uint32_t TextMask(const MDS_RRS_TBL* table) {
  // Every mask includes NO_TEXT, and each state bit adds its own option, so a table with both bits
  // set gives NO_TEXT|VIRTUAL|IDENTITY.
  uint32_t mask = MDS_COLOPT_NO_TEXT;
  if ((table->prepState & MDS_RRS_STATE_VIRTUAL_OUT) != 0) mask |= MDS_COLOPT_VIRTUAL;
  if ((table->prepState & MDS_RRS_STATE_IDENTITY) != 0) mask |= MDS_COLOPT_IDENTITY;
  return mask;
}

int32_t FailColumn(const ColumnStep& step, const MDS_RRS_COL& col, sword rc, int16_t function,
                   int32_t answer, const char* text, const char* format, NDS_FEEDBACK* fb) {
  *step.lastCode = rc;
  // The code is stored first, then diagnostics are collected with the step's diagFlags, then the
  // item is written with SeqNo and ADT narrowed to short.
  EdsOra_DiagCollect(step.ses, step.dsc, function, fb, step.diagFlags);
  SetItemF(fb, format, static_cast<short>(col.seqNo), static_cast<short>(col.mdsAdt), text);
  return cli::Answer(fb, answer);
}

int32_t SetCharacterAttributes(const ColumnStep& step, const MDS_RRS_COL& col, void* handle,
                               ub4 handleType, bool define, const char* format,
                               NDS_FEEDBACK* fb) {
  const OciImports& call = Imports();
  // Each set returns 0 on success, or FailColumn's NDS_RET_EDS_STMSET answer; callers chain the
  // sets with if-init so that the first failure stops the rest.
  auto set = [&](ub4 attribute, void* value, ub4 size, const char* text) -> int32_t {
    const sword rc = call.OCIAttrSet(handle, handleType, value, size, attribute, step.error);
    if (OciSucceeded(rc)) return NDS_RET_OK;
    return FailColumn(step, col, rc, kFuncAttrSet, NDS_RET_EDS_STMSET, text, format, fb);
  };
  const bool utf16 = (col.options & kColUtf16) != 0;
  if (utf16) {
    const int16_t native = col.ntvAdt;
    // Native types 96, 1 and 112 take the implicit form, and every other type takes the national
    // form.
    ub1 form = native == 96 || native == 1 || native == 112 ? SQLCS_IMPLICIT : SQLCS_NCHAR;
    if (int32_t rc = set(OCI_ATTR_CHARSET_FORM, &form, sizeof form, "CFORM")) return rc;
    ub2 id = kUtf16CharacterSet;
    if (int32_t rc = set(OCI_ATTR_CHARSET_ID, &id, sizeof id, "CHRID")) return rc;
  }
  // Non-character columns stop here, after any UTF-16 attributes.
  if (!IsCharacterCategory(col.adtCat)) return NDS_RET_OK;
  sb4 length = col.valLen;
  // Only binds get a maximum data size; defines skip it.
  if (!define) {
    if (int32_t rc = set(OCI_ATTR_MAXDATA_SIZE, &length, sizeof length, "MAXSZ")) return rc;
  }
  // A UTF-16 define halves the byte length (40 bytes gives 20 characters). Otherwise, a
  // character-marking scale with a positive decP divides by decP (60 / 3 gives 20). Any other
  // column keeps the byte length.
  sb4 characters = length;
  if (define && utf16) {
    characters = length / 2;
  } else if (col.decS == kCharacterScale && col.decP > 0) {
    characters = length / col.decP;
  }
  return set(OCI_ATTR_MAXCHAR_SIZE, &characters, sizeof characters, "MAXSZ");
}

}  // namespace nds::oracle

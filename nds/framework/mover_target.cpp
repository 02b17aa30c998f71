#include "nds/framework/mover_target.h"

namespace nds {

bool TargetChangesEveryRow(const MDS_RRS_TBL& table) {
  if ((table.prepState & MDS_RRS_STATE_EXT_TARGET) == 0) return false;
  const uint32_t operation = table.tarOper & 0xFF;
  if (operation != MDS_RRS_OPER_UPDATE && operation != MDS_RRS_OPER_DELETE &&
      operation != MDS_RRS_OPER_UPDATE_INSERT) {
    return false;
  }
  if ((table.prepState & MDS_RRS_STATE_KEY_WHERE) != 0) return false;
  // The generator writes the caller's selection only when it has text.
  const bool selected = (table.tarMods & MDS_RRS_MOD_SEL) != 0 && table.TarSel.len > 0 &&
                        table.TarSel.text != nullptr;
  return !selected;
}

}  // namespace nds

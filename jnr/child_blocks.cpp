/*
 * Ends every child block of a connection whose driver session is over. Commands are handled
 * inline: each is taken off the list, its Java refHdl is set to 0, and it is released. Procedures
 * go through EndProcedureBlock, while queries and statements go through EndDataBlock. Without a
 * bound services vector it does nothing.
 */
#include "jnr/child_blocks.h"

#include <array>

#include "jnr/bridge_state.h"
#include "jnr/child_ends.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"

namespace jnr {

void EndChildBlocks(JNR_CON_HDL* con) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  for (void* block : ChildrenOf(con, SPI_TOKCLS_NCMD)) {
    auto* cmd = static_cast<JNR_CMD_HDL*>(block);
    UnlistChild(cmd);
    // refHdl is cleared before the release, so the Java object no longer holds the token of a
    // freed block.
    dsc->Slots.Spi_Jni_SetIntField(dsc, 0, cmd->object, jcls::NDSCommand, jfld::NDSCommand::refHdl);
    std::array<jobject, 1> refs = {cmd->object};
    ReleaseBlock(cmd, SPI_TOKCLS_NCMD, refs, false);
  }
  for (void* block : ChildrenOf(con, SPI_TOKCLS_NPRC)) {
    EndProcedureBlock(static_cast<JNR_PRC_HDL*>(block));
  }
  for (int32_t tokClass : {SPI_TOKCLS_NQRY, SPI_TOKCLS_NSTM}) {
    // Queries and statements share the JNR_QRY_HDL layout, so one cast and one end serve both
    // token classes.
    for (void* block : ChildrenOf(con, tokClass)) EndDataBlock(static_cast<JNR_QRY_HDL*>(block));
  }
}

}  // namespace jnr

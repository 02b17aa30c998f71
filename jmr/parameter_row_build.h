// Jmr_RprmAcquire: the bridge's parameter-row block over a store parameter
// definition (MDS_RRS_PARM) of a row table, behind a token of class 7,
// with the Java MDSRParm that Java fills the parameters through: one
// MDSRParm$MDSPEle per element (Jmr_PEleBuild) and pBuf, a direct buffer
// over the definition's parameter buffer in host byte order.
//
// The block belongs to its row table (srcParm or tarParm) and is released
// by the one release routine, ReleaseParameterRowBlock (jmr/block_release.h):
// by MDSRParm.remove, by the row table's release, and by a build that
// failed. Types 1 and 2 leave the definition to the store, which frees it
// with the row table; type 3 frees its own with one free().
//
// One thread per call; the caller holds the row table (its busy word).
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/object_access.h"
#include "jmr/shared/bridge_blocks.h"

extern "C" {
struct MDS_RRS_PARM;
struct MDS_RRS_COL;
}

namespace jmr {

// Builds the block and the MDSRParm of `type` over `definition` for
// `rowTable`. Below 2 with *block and the MDSRParm as a local reference in
// *out; 81 when the native must end (thrown, and everything made released:
// no block, token or global reference stays behind). A definition that
// cannot be built is refused before anything is made (type 3: it stays the
// caller's); once a type-3 block was made, a failure frees it with the
// block. The row table's work areas grow to hold the longest element.
int32_t Jmr_RprmAcquire(ObjectAccess& a, JMR_INS_HDL* instance, jobject* out,
                        JMR_RTBL_DSC* rowTable, int16_t type, MDS_RRS_PARM* definition,
                        JMR_RPRM_DSC** block);

// One MDSRParm$MDSPEle of `parameterRow` for element `index` as a local
// reference into *out: 0, or 81 (thrown, nothing left).
int32_t Jmr_PEleBuild(ObjectAccess& a, jobject parameterRow, jobject* out,
                      const MDS_RRS_PARM* definition, const MDS_RRS_COL* element, int16_t index);

}  // namespace jmr

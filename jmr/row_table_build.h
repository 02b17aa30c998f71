// Jmr_RTblAcquire: the bridge's row-table block over a store row table,
// with the Java MDSRTbl that Java reads the row through: vBuf a direct
// buffer over the row buffer, one MDSRTbl$MDSVCol per column
// (Jmr_VColBuild) and one MDSBlob or MDSClob per LOB column, each with its
// LOB block behind the fixed part (Jmr_LobAcquire). Called by the natives
// that make a row table: generate (type 4), and the query and statement
// acquires (types 1 to 3).
//
// A build that fails has thrown, and has released what it made: the block
// with Jmr_RTblRelease (for type 4 that gives the store row table back),
// every token and reference with it. One thread per call.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/object_access.h"
#include "jmr/shared/bridge_blocks.h"

extern "C" {
struct MDS_RRS_TBL;
struct MDS_RRS_COL;
}

namespace jmr {

constexpr char kRtblFatal[] = "JMR - Fatal Error cannot acquire NtvHdl";

// Builds the block and the MDSRTbl of `type` over `table` for `instance`,
// whose MDSInstance is `instanceObject`; `tableRef` becomes tblRef. Below
// 2 with *block and the MDSRTbl as a local reference in *object, which the
// caller deletes once Java holds the object (the block's `object` is a
// weak reference of it); 81 when the native must end (thrown, and
// everything released; a type-4 store table too, once a block was made:
// the caller releases it only when *block stayed null).
int32_t Jmr_RTblAcquire(ObjectAccess& a, JMR_INS_HDL* instance, jobject instanceObject,
                        jobject tableRef, int16_t type, MDS_RRS_TBL* table, JMR_RTBL_DSC** block,
                        jobject* object);

// One MDSRTbl$MDSVCol of `rowTable` for column `colIndex` as a local
// reference into *out: 0, or 81 (thrown, nothing left).
int32_t Jmr_VColBuild(ObjectAccess& a, jobject rowTable, jobject* out, const MDS_RRS_TBL* table,
                      const MDS_RRS_COL* column, int16_t colIndex, int16_t lobIndex);

// One LOB object and its block `lob` of row table `rt`: 0 with the
// object's local reference in *out (its weak reference in lob->object),
// or 81 (thrown; the block's token and reference released).
int32_t Jmr_LobAcquire(ObjectAccess& a, jobject rowTable, jobject* out, JMR_LOB_DSC* lob,
                       JMR_RTBL_DSC* rt, MDS_RRS_COL* column, int16_t colIndex, int16_t lobIndex,
                       int16_t type);

}  // namespace jmr

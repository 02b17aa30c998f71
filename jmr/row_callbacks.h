// The row callbacks a row-table block carries for the driver bridges,
// which call them while they move rows: a query fetch calls row-absent
// before it fetches, then row-present and the LOB refresh when a row
// arrived; a statement execute calls row-absent and the LOB reset after it
// ran. They run on the driver bridge native's thread, reach its JNI
// environment through the bound JavaVM and keep no lock. A row table or
// LOB object that Java dropped (the blocks hold them weakly) has nobody to
// read its fields: its writes are skipped and the callback answers 0.
//
// The presence time and the Java-time total are ticks of the monotonic
// millisecond clock (spi/tick.h).
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

extern "C" {

// Notes the tick in the presence time and sets hasRow true: the field
// service's answer (80 without a JVM environment on the thread).
int32_t Jmr_RowPresentCb(JMR_RTBL_DSC* block) noexcept;
// Adds the ticks since the presence time to the Java-time total when one
// is noted, clears it and sets hasRow false: the field service's answer.
int32_t Jmr_RowAbsentCb(JMR_RTBL_DSC* block) noexcept;
// Each LOB column: MDS_COLOPT_LOB_SECOND cleared; length (and for a CLOB
// charLength) from the read list, -1 for a null value; the update lengths
// -1. Answers 0.
int32_t Jmr_LobRefreshAfterFetch(JMR_RTBL_DSC* block, int32_t unused) noexcept;
// Each LOB column: MDS_COLOPT_LOB_SECOND cleared, every length -1. Answers 0.
int32_t Jmr_LobResetAfterExec(JMR_RTBL_DSC* block, int32_t unused) noexcept;

}  // extern "C"

namespace jmr {

// The callbacks for the bridge's own natives, which have the thread's
// environment at hand and call them once a fetched or executed row.
int32_t RowPresent(JNIEnv* env, JMR_RTBL_DSC* block) noexcept;
int32_t RowAbsent(JNIEnv* env, JMR_RTBL_DSC* block) noexcept;

}  // namespace jmr

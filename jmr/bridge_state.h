// The bridge's process-wide state: the services vector it bound at load
// and its diagnostics descriptor.
//
// The vector is set by JNI_OnLoad before any native can run and cleared by
// JNI_OnUnload after the natives are unregistered; natives on any thread
// read it. The open store instances are kept apart (jmr/instance_table.h).
#pragma once

#include <cstdint>

#include "spi/diag_switches.h"
#include "spi/spi_vector.h"

namespace jmr {

// The bridge's requester: category 0, type 1 (the managed store), kind 2.
constexpr SPI_REQUESTER_ID kBridgeRequester = 0x00010200;
static_assert(kBridgeRequester == spi::kStoreBridgeRequester);

// The vector bound at load; null before the load and after the unload.
MDS_SPI_DSC* BoundVector();
void SetBoundVector(MDS_SPI_DSC* dsc);

// How long a native that ends a block waits for the natives inside it
// (kEndWaitMs of jmr/shared/block_gate.h); a test shortens it.
int64_t EndWaitMs();
void SetEndWaitMs(int64_t ms);

// The "KJMR" descriptor with its 14 options; each option's bit, set in an
// instance's debug bits, breaks into the debugger on entry to the natives
// of its area.
SPI_DIAG_DSC& DiagDescriptor();

// The area bits of the options.
enum KjmrArea : uint32_t {
  kAreaInstance = 0x1,        // "MINS"
  kAreaContainer = 0x2,       // "MCTN"
  kAreaTable = 0x4,           // "MTBL"
  kAreaIndex = 0x8,           // "MIDX"
  kAreaKey = 0x10,            // "MKEY"
  kAreaTableSet = 0x20,       // "MCTS"
  kAreaSession = 0x40,        // "MSES"
  kAreaQuery = 0x80,          // "MQRY"
  kAreaStatement = 0x100,     // "MSTM"
  kAreaRowTable = 0x200,      // "RTBL"
  kAreaParameterRow = 0x400,  // "RPRM"
  kAreaContainerList = 0x800, // "LCTN"
  kAreaTableList = 0x1000,    // "LTBL"
  kAreaTableSetList = 0x2000, // "LCTS"
};

}  // namespace jmr

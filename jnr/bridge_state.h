// The build's process-wide state: the services vector bound at load, the
// "KJNR" debug descriptor and JNR_ADP_LIMITS, the 15 numbers the attachment
// publishes to Java.
//
// The vector and the limits are written only by JNI_OnLoad and
// JNI_OnUnload, which the JVM runs with no native of the library running;
// natives on any thread read them.
#pragma once

#include <array>
#include <cstdint>

#include "spi/diag_switches.h"
#include "spi/spi_vector.h"

namespace jnr {

MDS_SPI_DSC* BoundVector();
void SetBoundVector(MDS_SPI_DSC* dsc);

// "KJNR" with its 10 options.
SPI_DIAG_DSC& DiagDescriptor();

// The option bits of KJNR: a native whose bit is set in its attachment's
// debug bits breaks into the debugger before it calls the driver.
enum KjnrOption : uint32_t {
  kDebugAttach = 0x1,       // "NATT" abind
  kDebugConnect = 0x2,      // "NCON" cconnect
  kDebugCommand = 0x4,      // "NCMD" icexecute
  kDebugProcedure = 0x8,    // "NPRC" spprepare
  kDebugQuery = 0x10,       // "NQRY" qrprepare
  kDebugStatement = 0x20,   // "NSTM" stprepare
  kDebugDriverRt = 0x40,    // "NDRT" accepted, used by no native here
  kDebugCopy = 0x80,        // "NMOC" ancopy
  kDebugReturn = 0x100,     // "NMOR" anreturn
  kDebugTransfer = 0x200,   // "NMOT" antransfer
};

// JNR_ADP_LIMITS, in the order of the adaptor's fields jnrVerId to
// ndsH64ConPwd.
inline constexpr int32_t kLimitCount = 15;
using AdaptorLimits = std::array<int16_t, kLimitCount>;
enum LimitIndex : int32_t {
  kJnrVerId, kJnrRelId, kNdsVerId, kNdsRelId, kNdsMaxCon, kNdsMaxCmdCon, kNdsMaxPrcCon,
  kNdsMaxQryCon, kNdsMaxStmCon, kNdsLenConStr, kNdsH64ConStr, kNdsLenConUsr, kNdsH64ConUsr,
  kNdsLenConPwd, kNdsH64ConPwd,
};

// The limits of this build; the driver's version halves as the load wrote them.
const AdaptorLimits& Limits();
// The load: the two halves of the driver's version word.
void PublishDriverVersion(uint32_t word);

}  // namespace jnr

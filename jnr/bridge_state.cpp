/*
 * Holds the bridge's process-wide state: an atomic pointer to the bound services vector, the
 * "KJNR" debug descriptor that maps ten option names to their bits, and the 15 limits published to
 * Java. The limits are a function-local static, so they are built on the first call, after
 * kThisBuild from its own unit exists. PublishDriverVersion later overwrites the two
 * driver-version entries of that same array in place.
 */
#include "jnr/bridge_state.h"

#include <atomic>

#include "jnr/build_row.h"

namespace jnr {
namespace {

// The release store in SetBoundVector pairs with the acquire load in BoundVector, so a native that
// sees the pointer also sees the vector as it was written before the store.
std::atomic<MDS_SPI_DSC*> g_vector{nullptr};

SPI_DIAG_DSC g_diag = {
    SPI_DIAG_DSC_FMTID,
    {0, 0},
    "KJNR",
    10,
    0,
    {
        {"NATT", kDebugAttach},
        {"NCON", kDebugConnect},
        {"NCMD", kDebugCommand},
        {"NPRC", kDebugProcedure},
        {"NQRY", kDebugQuery},
        {"NSTM", kDebugStatement},
        {"NDRT", kDebugDriverRt},
        {"NMOC", kDebugCopy},
        {"NMOR", kDebugReturn},
        {"NMOT", kDebugTransfer},
    },
};

AdaptorLimits MakeLimits() {
  // In LimitIndex order: jnr version 2.2, driver version 0.0 until PublishDriverVersion, 16
  // connections, 128 of each child kind, then the build row's lengths and their H64 forms.
  return {2, 2, 0, 0, 16, 128, 128, 128, 128,
          kThisBuild.lenConStr, kThisBuild.h64ConStr,
          kThisBuild.lenConUsr, kThisBuild.h64ConUsr,
          kThisBuild.lenConPwd, kThisBuild.h64ConPwd};
}

AdaptorLimits& MutableLimits() {
  // Made on first use: kThisBuild lives in another unit of the library.
  static AdaptorLimits limits = MakeLimits();
  return limits;
}

}  // namespace

MDS_SPI_DSC* BoundVector() { return g_vector.load(std::memory_order_acquire); }
void SetBoundVector(MDS_SPI_DSC* dsc) { g_vector.store(dsc, std::memory_order_release); }

SPI_DIAG_DSC& DiagDescriptor() { return g_diag; }

const AdaptorLimits& Limits() { return MutableLimits(); }

void PublishDriverVersion(uint32_t word) {
  AdaptorLimits& limits = MutableLimits();
  // An arithmetic shift: the high half as the signed short Java reads.
  limits[kNdsVerId] = static_cast<int16_t>(static_cast<int32_t>(word) >> 16);
  // The low half becomes a signed short too, so a release half of 0xFFFF reads as -1 in Java.
  limits[kNdsRelId] = static_cast<int16_t>(word & 0xFFFF);
}

}  // namespace jnr

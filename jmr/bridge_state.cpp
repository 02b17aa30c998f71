#include "jmr/bridge_state.h"

#include <atomic>

#include "jmr/shared/block_gate.h"

namespace jmr {
namespace {

std::atomic<MDS_SPI_DSC*> g_vector{nullptr};
std::atomic<int64_t> g_endWaitMs{kEndWaitMs};

SPI_DIAG_DSC g_diag = {
    SPI_DIAG_DSC_FMTID,
    {0, 0},
    "KJMR",
    14,
    0,
    {
        {"MINS", kAreaInstance},
        {"MCTN", kAreaContainer},
        {"MTBL", kAreaTable},
        {"MIDX", kAreaIndex},
        {"MKEY", kAreaKey},
        {"MCTS", kAreaTableSet},
        {"MSES", kAreaSession},
        {"MQRY", kAreaQuery},
        {"MSTM", kAreaStatement},
        {"RTBL", kAreaRowTable},
        {"RPRM", kAreaParameterRow},
        {"LCTN", kAreaContainerList},
        {"LTBL", kAreaTableList},
        {"LCTS", kAreaTableSetList},
    },
};

}  // namespace

MDS_SPI_DSC* BoundVector() { return g_vector.load(std::memory_order_acquire); }
void SetBoundVector(MDS_SPI_DSC* dsc) { g_vector.store(dsc, std::memory_order_release); }

int64_t EndWaitMs() { return g_endWaitMs.load(std::memory_order_relaxed); }
void SetEndWaitMs(int64_t ms) { g_endWaitMs.store(ms, std::memory_order_relaxed); }

SPI_DIAG_DSC& DiagDescriptor() { return g_diag; }

}  // namespace jmr

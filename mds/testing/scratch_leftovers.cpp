// In the store's test binaries, a scratch location that goes while a store
// in it still has regions in system memory fails the test that runs: the
// test left a store that its last process never ended, whose segments
// would stay behind on the machine (scratch_instance.h).
#include <gtest/gtest.h>

#include "mds/testing/scratch_instance.h"

namespace mds::testing {
namespace {

void FailTheTest(const std::string& store, std::size_t segments) {
  ADD_FAILURE() << "the store in " << store << " left " << segments
                << " segment(s) of its regions in system memory";
}

const bool installed = (ScratchLocation::ReportLeftoversTo(&FailTheTest), true);

}  // namespace
}  // namespace mds::testing

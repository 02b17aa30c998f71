// The framework's allocation count in the benchmark's own build of the
// driver (bench/jnr/framework_alloc_count.cpp), which exports it beside the
// driver's two entries: a bridge linked with that build reads how many
// blocks the framework took from its heap, to charge them to a move.
#pragma once

#include <cstdint>

extern "C" int64_t KyoBench_FrameworkAllocs();

namespace jnr::testing {

inline int64_t FrameworkAllocs() { return KyoBench_FrameworkAllocs(); }

}  // namespace jnr::testing

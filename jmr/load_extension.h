// What a build of the bridge adds to its load and unload. The shipped
// library adds nothing (load_extension_none.cpp); the test build registers
// its test natives here (testing/test_natives.cpp), so they are never in
// the shipped library.
#pragma once

#include <jni.h>

#include "spi/spi_vector.h"

namespace jmr {

// Last step of a load that succeeded. Leaves no exception pending.
void OnBridgeLoaded(JNIEnv* env, MDS_SPI_DSC* dsc) noexcept;
// First step of the unload, while the vector is still bound.
void OnBridgeUnloading(JNIEnv* env, MDS_SPI_DSC* dsc) noexcept;

}  // namespace jmr

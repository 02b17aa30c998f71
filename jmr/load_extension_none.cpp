// The shipped bridge: nothing beyond the class table.
#include "jmr/load_extension.h"

namespace jmr {

void OnBridgeLoaded(JNIEnv*, MDS_SPI_DSC*) noexcept {}
void OnBridgeUnloading(JNIEnv*, MDS_SPI_DSC*) noexcept {}

}  // namespace jmr

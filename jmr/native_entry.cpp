#include "jmr/native_entry.h"

#include "jmr/bridge_state.h"

namespace jmr {

void ThrowNotBuilt(int32_t n) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  // The service leaves an exception already pending in place.
  dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalStateException, "JMR - native not built: ",
                           NativeQualifiedName(n));
}

}  // namespace jmr

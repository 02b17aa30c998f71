#include "jnr/native_entry.h"

#include "jnr/bridge_state.h"
#include "jnr/class_table.h"

namespace jnr {

void ThrowNotBuilt(int32_t n) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return;
  // The service leaves an exception already pending in place.
  dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalStateException, "JNR - native not built: ",
                           NativeName(n));
}

}  // namespace jnr

// Global references the bridge keeps (its Java objects held across calls),
// made and deleted through the vector's reference services and counted, so
// that a test can show that none stays behind once the objects are
// released. The class references of the bound section are the service
// layer's and are not counted here.
#pragma once

#include <jni.h>

#include <cstdint>

#include "spi/spi_vector.h"

namespace jmr {

// A global reference to `obj`, or null (also for a null object).
jobject NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj) noexcept;
// Deletes a reference of NewGlobalRef; null is accepted.
void DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref) noexcept;

// References made and not yet deleted.
int64_t LiveGlobalRefs() noexcept;

}  // namespace jmr

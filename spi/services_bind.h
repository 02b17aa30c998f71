// Making and ending a services vector.
//
// MDS_Spi_Bind is the one name every library imports from kyoc0103: each
// binder (a store instance, the store's Java bridge, a driver, a driver's
// bridge) calls it once and receives a vector of its own, which it gives back
// through the vector's first slot, Spi_Unbind. Each bind makes a new,
// independent vector; binders share only the process-wide state (the clock
// block, the Java VM word, the token pool and the character-set table).
#pragma once

#include <cstdint>
#include <type_traits>

#include "spi/spi_vector.h"

extern "C" {

// A debug word with every bit of this mask set breaks into the debugger
// before anything else happens.
constexpr uint32_t SPI_BIND_DEBUG_BREAK = 0xDBDBDBDB;

// Binds a new vector for `requester` into *ppDsc. `javaSection` (or null) is
// the binder's JNI class table, bound against the JVM it names. On failure
// *ppDsc holds null and nothing of the vector remains.
__attribute__((visibility("default"))) int32_t MDS_Spi_Bind(MDS_SPI_DSC** ppDsc,
                                                            SPI_REQUESTER_ID requester,
                                                            SPI_JAVA_SECTION* javaSection,
                                                            MDS_FEEDBACK* fb, uint32_t debugWord);

// Slot 1: destroys the vector's heap-object heads, unbinds its Java section
// and frees it.
int32_t Spi_Unbind(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb);

}  // extern "C"

static_assert(std::is_same_v<decltype(&Spi_Unbind), PFN_Spi_Unbind>);

namespace spi {

// The table every bind copies into its vector's slots.
extern const SPI_SLOTS kServiceSlots;

// For tests: the opening of the four standard character sets. (The vector
// itself comes from the service layer's C heap, spi/crt_alloc.h.)
extern PFN_Spi_Icu_OpenCharset g_openStandardCharset;

}  // namespace spi

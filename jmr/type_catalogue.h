// The type catalogue published to Java at load: 16 KYOCategory objects in
// the static array KYOCategory.catSet, each with 16 KYOTypeInCategory
// objects in its ticSet, each of those with one KYOAdt per native type of
// its data source in its ntvTypeSet, all read from the data-source registry
// that the bound vector's registry entry leads to.
//
// Called once by JNI_OnLoad on the loading thread, after the bind and
// before any native can run.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mds/registry/ds_registry.h"
#include "spi/spi_vector.h"

namespace jmr {

// The first step that failed: its text, and the code for the load's
// failure line (0 when an object could not be constructed).
struct CatalogueFailure {
  const char* step;
  int32_t code;
};

// The sixteen category records behind the vector's registry entry, or an
// empty span when the vector leads to none.
std::span<const MDS_DSCAT* const> RegistryOf(const MDS_SPI_DSC* dsc);

// Builds the tree from `registry` into the classes of the bound Java
// section. A registry with a missing category record, type entry or
// catalogue record builds nothing and fails at "JMR - KCAT registry
// invalid". Otherwise the first failing step ends the build, a Java
// exception it raised left pending; objects already stored stay.
std::optional<CatalogueFailure> BuildTypeCatalogue(JNIEnv* env, MDS_SPI_DSC* dsc,
                                                   std::span<const MDS_DSCAT* const> registry);

// A native type's name as Java sees it: the 33 blank-padded characters (or
// fewer, up to a NUL) without their trailing blanks, the first character
// kept even when it is a blank.
std::string_view TrimmedTypeName(const char* padded);

}  // namespace jmr

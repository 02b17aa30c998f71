// The seven native type catalogues: the column types of each kind of
// database as it names them, with the store's category and ADT, the
// database's type code, the value length bounds and the length rule.
//
// Constant data, reached from the registry entries; the catalogue of the
// managed store also serves every implemented entry without one of its own.
#pragma once

#include "mds/registry/ds_registry.h"

namespace mds {

extern const MDS_NDTCAT kNdtMds;  // the managed store and sources without a catalogue
extern const MDS_NDTCAT kNdtHvm;  // KZ4 HVM edition
extern const MDS_NDTCAT kNdtKz4;  // KZ4 mainframe edition
extern const MDS_NDTCAT kNdtOra;  // Oracle
extern const MDS_NDTCAT kNdtSyb;  // Sybase
extern const MDS_NDTCAT kNdtMss;  // SQL Server
extern const MDS_NDTCAT kNdtZqf;  // Morvane

}  // namespace mds

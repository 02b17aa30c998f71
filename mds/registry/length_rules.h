// The twelve length rules that native type records point to: each turns a
// column's declared precision (decP) and scale (decS) into its value length.
// Integer arithmetic truncates toward zero; a bound "at most n" clamps.
//
// Called by the native type lookup through MDS_NDTDEF::lengthRule; named
// here so that the catalogues can list them by name.
#pragma once

#include <cstdint>

#include "mds/registry/inp_tcol.h"

namespace mds::len_rule {

int16_t L0(MDS_INP_TCOL* col);  // long varying types of the KZ4 catalogues: as declared
int16_t LZ(MDS_INP_TCOL* col);  // zoned decimal: p + 2
int16_t LP(MDS_INP_TCOL* col);  // packed and binary-coded decimal: p / 2 + 1
int16_t LN(MDS_INP_TCOL* col);  // Oracle NUMBER family
int16_t LF(MDS_INP_TCOL* col);  // Oracle FLOAT: binary digits to decimal
int16_t LR(MDS_INP_TCOL* col);  // Oracle REAL
int16_t LD(MDS_INP_TCOL* col);  // Oracle DOUBLE PRECISION
int16_t LS(MDS_INP_TCOL* col);  // Sybase NUMERIC family
int16_t LM(MDS_INP_TCOL* col);  // SQL Server DECIMAL family
int16_t LI(MDS_INP_TCOL* col);  // Morvane DECIMAL and MONEY
int16_t LT(MDS_INP_TCOL* col);  // Morvane DATETIME qualifiers
int16_t LV(MDS_INP_TCOL* col);  // Morvane INTERVAL qualifiers

}  // namespace mds::len_rule

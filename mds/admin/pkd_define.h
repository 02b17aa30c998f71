// Mds_PkdInpCheck and Mds_PkdDefBuild: the primary key of a table version,
// checked from its input and built into the key part of the definition.
//
// Table creation runs both over the create input's key (flag
// MDS_KEYINP_CREATE_INPUT: the input's own id words are checked, its
// columns are the create input's); the primary-key request runs them over
// a key added to a stored definition. The check sizes the part before
// anything is allocated, so that the definition block holds it; the
// builder writes it in place. Nothing is allocated here.
#pragma once

#include <cstdint>

#include "mds/admin/inp_keys.h"
#include "mds/admin/key_columns.h"
#include "mds/directory/definition_block.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// The key and index inputs belong to a table-create input.
constexpr uint32_t MDS_KEYINP_CREATE_INPUT = 0x40000000;

// Key options the check sets: the part of a primary key (0x80001); the
// caller's 0x2 is kept and every other bit of the input cleared.
constexpr uint32_t MDS_PKDOPT_CALLER = 0x2;
constexpr uint32_t MDS_PKDOPT_PRIMARY = 0x80001;

typedef struct MDS_PKD_REQUEST {
  DIR_TBLDEF* def;           // the definition: its column records (stored columns), its
                             // table number (the builder)
  MDS_INPUT_COLUMNS input;   // the create input's columns (MDS_KEYINP_CREATE_INPUT)
  MDS_INP_TKEY* key;         // in: the key input; out: its settled options, tId, rowLen
  DIR_TBLKEY* part;          // builder: where the part goes, partLen zeroed bytes
  int32_t segments;          // out of the check: key layout elements
  int32_t keyLen;            // out of the check: key image length
  int32_t partLen;           // out of the check: bytes of the key part
} MDS_PKD_REQUEST;

// 0, or: 10 "MDS_INP_TKEY" (create input: another id word, or no owner);
// 251 name length not 1..128; 250 name beginning with a zero byte; 255 no
// columns; 256 more than 64; the column check's 257..260 with its detail.
// The column marks made before a failure stay. Sets the key's options.
int32_t Mds_PkdInpCheck(MDS_CTL_HDL* ctl, MDS_PKD_REQUEST* request, MDS_FEEDBACK* fb,
                        uint32_t flags);

// Writes the part checked by Mds_PkdInpCheck (same request, same flags)
// and the table number and key length into the key input. 0, or the key
// layout's failure.
int32_t Mds_PkdDefBuild(MDS_CTL_HDL* ctl, MDS_PKD_REQUEST* request, MDS_FEEDBACK* fb,
                        uint32_t flags);

}  // extern "C"

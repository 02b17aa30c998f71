// Mds_IdxInpCheck and Mds_IdxDefBuild: the indexes of a table version,
// checked from their inputs and built into index parts of the definition.
//
// Table creation runs both over the create input's indexes (flag
// MDS_KEYINP_CREATE_INPUT: each input's id words are checked and it is
// numbered by its place, its columns are the create input's), and checks
// that no two of them share a name or a column list; the index request runs
// them over one index added to a stored definition. The check sizes every
// part before anything is allocated; the builder writes them one after the
// other in place. Nothing is allocated here.
#pragma once

#include <cstdint>

#include "mds/admin/inp_keys.h"
#include "mds/admin/key_columns.h"
#include "mds/admin/pkd_define.h"
#include "mds/directory/definition_block.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Index options a caller may set: 0x1 unique, 0x2 kept as given.
constexpr uint32_t MDS_IDXOPT_CALLER = 0x3;
constexpr uint32_t MDS_IDXOPT_UNIQUE = 0x1;

// What the check found for one input.
typedef struct MDS_IDX_SIZES {
  int32_t partLen;       // bytes of the index part
  int32_t segments;      // key layout elements
  int32_t keyLen;        // key image length
  uint8_t digest[32];    // SHA-256 of the name
} MDS_IDX_SIZES;

typedef struct MDS_IDX_REQUEST {
  DIR_TBLDEF* def;             // the definition: its column records (stored columns), its
                               // table number and index slots (the builder)
  MDS_INPUT_COLUMNS input;     // the create input's columns (MDS_KEYINP_CREATE_INPUT)
  MDS_INP_TIDX* first;         // in: the first index input, `count` consecutive ones
  int32_t count;               // in: 1..16
  uint8_t* place;              // builder: where the first part goes, totalLen zeroed bytes
  MDS_IDX_SIZES sizes[mds::directory::kMaxIndexes];  // out of the check, by input
  int32_t totalLen;            // out of the check: bytes of all parts
} MDS_IDX_REQUEST;

// 0, or the first failing input's code with "tidx[i]" (its place from 1):
// 10 "MDS_INP_TIDX" (create input: another id word or no owner; no item
// place); 271 name length not 1..128; 270 a name beginning with a zero
// byte; 275 no columns; 276 more than 16; the column check's 277..279 with
// "tidx[i] <its detail>". With MDS_KEYINP_CREATE_INPUT each input's aId
// becomes its place. Sets each input's options.
int32_t Mds_IdxInpCheck(MDS_CTL_HDL* ctl, MDS_IDX_REQUEST* request, MDS_FEEDBACK* fb,
                        uint32_t flags);

// Writes the parts checked by Mds_IdxInpCheck (same request, same flags)
// from `place` on, puts each into the definition's slot of its number, and
// writes the table number and key length into each input. 0, or the key
// layout's failure.
int32_t Mds_IdxDefBuild(MDS_CTL_HDL* ctl, MDS_IDX_REQUEST* request, MDS_FEEDBACK* fb,
                        uint32_t flags);

}  // extern "C"

namespace mds::admin {

// The indexes of one create input, checked by Mds_IdxInpCheck, against
// each other: 273 for two with one name, else 281 for two with one column
// list, with "Idx<i> and Idx<j>" (their places from 1, i < j).
int32_t CheckIndexesApart(const MDS_IDX_REQUEST& request, MDS_FEEDBACK* fb);

// Whether two indexes have the same column list.
bool SameColumns(const int16_t* a, int32_t countA, const int16_t* b, int32_t countB);

}  // namespace mds::admin

// The primary-key and index requests of an instance's control handle:
// create (AdmCrePkd, AdmCreIdx), drop (AdmDrpPkd, AdmDrpIdx), describe
// (AdmDscPkd, AdmDscIdx) and the key and index references they take, each run through the administration
// frame (adm_frame.h).
//
// Every one takes the handle first and the caller's flag word last
// (MDS_ADM_TIMING: report the instance's request totals); none lets an
// exception out. Create and drop are refused with 200 while a session is
// open, every one while another request runs. A create commits the definition and a new part file
// in every table set of the table, then fills those files from the rows
// the table sets hold while the request is still admitted, so no session
// can open and write meanwhile. A fill that fails withdraws the key or
// index again in a compensating transaction, with its files, and answers
// the fill's failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/admin/dsc_blocks.h"
#include "mds/admin/inp_keys.h"
#include "mds/admin/tbl_ref.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// A key or index reference: the name's length 1..128, then the name,
// without a terminator. Byte-exact (the store's Java bridge fills it).
typedef struct MDS_EXT_PKDREF {
  uint8_t nameLen;
  char name[128];
} MDS_EXT_PKDREF;

typedef struct MDS_EXT_IDXREF {
  uint8_t nameLen;
  char name[128];
} MDS_EXT_IDXREF;

// Adds the primary key `key` describes to the version `ref` names and fills
// its file in every table set; writes the table id and key length into the
// input. 0; 10 ("MDS_EXT_TBLREF", "MDS_INP_TKEY"); 12; 200; 201, 202, 206,
// 207; 220..224; 235; 250..260 (the input's checks); 252 (the table lock
// held elsewhere); 253 (the table has a key); 451 (rows with one key value:
// the key is withdrawn again); 800 ("DIR_TBLKEY"); the directory's, the
// part files' and the fill's codes.
int32_t AdmCrePkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key, MDS_FEEDBACK* fb,
                  uint32_t flags);

// Drops the primary key of the version `ref` names with its file in every
// table set (removed once the drop has committed). 0; 10
// ("MDS_EXT_TBLREF", "MDS_EXT_PKDREF"); 12; 200; 201, 202, 206, 207;
// 220..224; 235; 252; 254 (no key); the directory's codes.
int32_t AdmDrpPkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key, MDS_FEEDBACK* fb,
                  uint32_t flags);

// Adds the index `index` describes to the version `ref` names and fills its
// file in every table set; writes the index number, table id and key length
// into the input. 0; 10 ("MDS_EXT_TBLREF", "MDS_INP_TIDX"); 12; 200; 201,
// 202, 206, 207; 220..224; 235; 270, 271, 275..279 ("tidx[1]"); 272; 273
// and 281 ("Idx<n>": the index that has the name or the columns); 280;
// 452 (rows with one value in a unique index: the index is withdrawn
// again); 800 ("DIR_TBLIDX"); the directory's, the part files' and the
// fill's codes.
int32_t AdmCreIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TIDX* index, MDS_FEEDBACK* fb,
                  uint32_t flags);

// Drops the index named `index` from the version `ref` names with its file
// in every table set. 0; 10 ("MDS_EXT_TBLREF", "MDS_EXT_IDXREF"); 12; 200;
// 201, 202, 206, 207; 220..224; 235; 270; 271; 272; 274 (no such index);
// the directory's codes.
int32_t AdmDrpIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index,
                  MDS_FEEDBACK* fb, uint32_t flags);

// A new description of the version's primary key through `*out` (null
// first, and unless the answer is 0), one block the caller frees with
// free(). Open sessions do not refuse it. 0; 10 ("MDS_EXT_TBLREF",
// "MDS_EXT_PKDREF", "ppMTKey"); 12; 200; 201, 202, 206, 207; 220..224;
// 235; 252; 254 (no key); 800 ("MDS_MTKEY").
int32_t AdmDscPkd(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key, MDS_MTKEY** out,
                  MDS_FEEDBACK* fb, uint32_t flags);

// A new description of the index named `index`, as AdmDscPkd. 0; 10
// ("MDS_EXT_TBLREF", "MDS_EXT_IDXREF", "ppMTIdx"); 12; 200; 201, 202, 206,
// 207; 220..224; 235; 270; 271; 272; 274 (no such index); 800
// ("MDS_MTIDX").
int32_t AdmDscIdx(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index, MDS_MTIDX** out,
                  MDS_FEEDBACK* fb, uint32_t flags);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlKeySlot : int {
  MDS_CTL_SLOT_ADMCREPKD = 23,
  MDS_CTL_SLOT_ADMDRPPKD = 24,
  MDS_CTL_SLOT_ADMDSCPKD = 25,
  MDS_CTL_SLOT_ADMCREIDX = 26,
  MDS_CTL_SLOT_ADMDRPIDX = 27,
  MDS_CTL_SLOT_ADMDSCIDX = 28,
};
typedef int32_t (*PFN_AdmCrePkd)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TKEY* key,
                                 MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmDrpPkd)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key,
                                 MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmDscPkd)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_PKDREF* key,
                                 MDS_MTKEY** out, MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmDscIdx)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index,
                                 MDS_MTIDX** out, MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmCreIdx)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_INP_TIDX* index,
                                 MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmDrpIdx)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_EXT_IDXREF* index,
                                 MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

static_assert(sizeof(MDS_EXT_PKDREF) == 129 && sizeof(MDS_EXT_IDXREF) == 129);
static_assert(offsetof(MDS_EXT_PKDREF, name) == 1 && offsetof(MDS_EXT_IDXREF, name) == 1);

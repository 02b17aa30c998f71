// The table requests of an instance's control handle: the create input
// (AdmNewTatt), create (AdmCreTbl, also layout-only), drop (AdmDrpTbl) and
// describe (AdmDscTbl), each run through the administration frame
// (adm_frame.h).
//
// Every one takes the handle first and the caller's flag word last
// (MDS_ADM_TIMING: report the instance's request totals); none lets an
// exception out. Create and drop are refused with 200 while a session is
// open or another request runs; a table lock another request holds, or
// lock conflicts that outlast the retry, answer 233.
#pragma once

#include <cstdint>

#include "mds/admin/dsc_blocks.h"
#include "mds/admin/inp_tatt.h"
#include "mds/admin/tbl_ref.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// A new zeroed create input for `cntCol` columns and `cntIdx` indexes, with
// MDS_NEWTATT_WITH_KEY a primary-key input too, through `*input` (null
// first); the caller fills it, passes it to AdmCreTbl and frees it with
// free(). 0; 10 ("MDS_INP_TATT": no result pointer); 12; 200; 236, 237
// (columns below 1, above 1024); 280 (indexes below 0, above 16); 800
// ("MDS_INP_TATT").
int32_t AdmNewTatt(MDS_CTL_HDL* hdl, int16_t cntCol, int16_t cntIdx, MDS_INP_TATT** input,
                   MDS_FEEDBACK* fb, uint32_t flags);

// Creates the table version `input` describes and writes the settled
// layout back into it (the header's outputs, every column, the key and
// index inputs); with MDS_CRETBL_LAYOUT_ONLY the layout alone, as table id
// 32613, touching no directory record. 0; 10 (a missing, malformed or
// overrunning part: "MDS_INP_TATT", "MDS_INP_TCOL", "MDS_INP_TKEY",
// "MDS_INP_TIDX"; a page size no file can have); 12; 200; 201, 202, 206,
// 207; 220..224; the column checks 225..232, 238..240 ("tcol[n]"); 233;
// 234 (the version exists); 236; 237; 243; 250..260; 270..281; 121 (no
// table id left); 800 ("DIR_TBLMST", "DIR_TBLDEF"); the directory's codes.
int32_t AdmCreTbl(MDS_CTL_HDL* hdl, MDS_INP_TATT* input, MDS_FEEDBACK* fb, uint32_t flags);

// Drops the version `ref` names with every table set of it; the master goes
// with its last version. Records go in the request's transaction, cache
// entries and table-set files once it has committed. 0; 10
// ("MDS_EXT_TBLREF"); 12; 200; 201, 202, 206, 207; 220..224; 233; 235 (no
// such table or version); the directory's codes.
int32_t AdmDrpTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_FEEDBACK* fb, uint32_t flags);

// Describes the version `ref` names: `*description` receives a new MDS_MTBL
// (one C-heap block with its column, key and index descriptions and their
// texts, released by the caller with free()), or null on failure. Open
// sessions do not refuse it. 0; 10 ("MDS_EXT_TBLREF", "ppMTbl"); 12; 200;
// 201, 202, 206, 207; 220..224; 233; 235; 800 ("MDS_MTBL"); the
// directory's codes.
int32_t AdmDscTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_MTBL** description,
                  MDS_FEEDBACK* fb, uint32_t flags);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlTableSlot : int {
  MDS_CTL_SLOT_ADMCRETBL = 18,
  MDS_CTL_SLOT_ADMDRPTBL = 19,
  MDS_CTL_SLOT_ADMDSCTBL = 20,
  MDS_CTL_SLOT_ADMNEWTATT = 22,
};
typedef int32_t (*PFN_AdmNewTatt)(MDS_CTL_HDL* hdl, int16_t cntCol, int16_t cntIdx,
                                  MDS_INP_TATT** input, MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmCreTbl)(MDS_CTL_HDL* hdl, MDS_INP_TATT* input, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDrpTbl)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDscTbl)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_MTBL** description,
                                 MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

// The administration lists of an instance's control handle: every
// container (AdmLstCtn), every version of every table (AdmLstTbl), the
// table sets of one table version (AdmLstCtsTbl) and of one container
// (AdmLstCtsCtn), each run through the administration frame (adm_frame.h);
// open sessions do not refuse them.
//
// Each hands out one list block (dsc_blocks.h: MDS_LST_HDR and its
// entries, with the texts they point at) through `*list`, which is set to
// null first and holds the block once the request has succeeded; the
// caller releases it with free(). Every one takes the handle first and the
// caller's flag word last (MDS_ADM_TIMING: report the instance's request
// totals); none lets an exception out.
#pragma once

#include <cstdint>

#include "mds/admin/ctn_blocks.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/admin/tbl_ref.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// The containers in the order of the container cache. 0; 10
// ("MDS_LST_HDR"); 11; 12 ("MDS_CTL_HDL"); 200; 800 ("MDS_LST_HDR-CTN").
int32_t AdmLstCtn(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb, uint32_t flags);

// The table versions: masters in the order of the master cache, versions
// of a master in increasing order. 0; 10 ("MDS_LST_HDR"); 11; 12; 200; 800
// ("MDS_LST_HDR-TBL").
int32_t AdmLstTbl(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb, uint32_t flags);

// The table sets of the version `ref` names, in the order of its
// assignment slots. 0; 10 ("MDS_EXT_TBLREF", "MDS_LST_HDR"); 11; 12; 200;
// 201, 202, 206, 207; 220..224; 233; 235; 800 ("MDS_LST_HDR-CTS"); the
// directory's codes.
int32_t AdmLstCtsTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_LST_HDR** list,
                     MDS_FEEDBACK* fb, uint32_t flags);

// The table sets of the container `ref` names, in the order of its loaded
// table-set list. 0; 10 ("MDS_EXT_CTNREF", "MDS_LST_HDR"); 11; 12; 200;
// 210; 211; 212; 214; 800 ("MDS_LST_HDR-CTS"); the directory's codes.
int32_t AdmLstCtsCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_LST_HDR** list,
                     MDS_FEEDBACK* fb, uint32_t flags);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlListSlot : int {
  MDS_CTL_SLOT_ADMLSTCTN = 12,
  MDS_CTL_SLOT_ADMLSTCTSTBL = 16,
  MDS_CTL_SLOT_ADMLSTCTSCTN = 17,
  MDS_CTL_SLOT_ADMLSTTBL = 21,
};
typedef int32_t (*PFN_AdmLstCtn)(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmLstTbl)(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmLstCtsTbl)(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_LST_HDR** list,
                                    MDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_AdmLstCtsCtn)(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_LST_HDR** list,
                                    MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

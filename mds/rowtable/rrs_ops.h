// The row-table operations of an instance's control handle: generate a row
// table for a table and a character set, acquire its prepare definition,
// prepare it as one or both halves of a channel, and release it.
//
// Vector slots 38 (AdmGenRtb), 39 (Mds_RrsPrepare), 40 (Mds_RrsRelease)
// and 41 (Mds_RrsPdefAcquire) of MDS_CTL_HDL. The store's Java bridge calls
// them for MDSInstance.generate, MDSRTbl.adapt and MDSRTbl.remove. Every
// one takes the handle first and its caller's flag word last; none lets an
// exception out. Generation, prepare and release run in the administration
// frame (mds/admin/adm_frame.h); the prepare-definition acquire does not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/admin/tbl_ref.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

extern "C" {

// The character-set reference: the name's length (1..64) and the name,
// not terminated. Filled by the store's Java bridge; no pointers, so its
// layout is pinned.
constexpr int MDS_CHRREF_NAME_MAX = 64;
typedef struct MDS_EXT_CHRREF {
  uint16_t length;
  char name[MDS_CHRREF_NAME_MAX];
} MDS_EXT_CHRREF;

// Caller options.
constexpr uint32_t MDS_RRS_OPT_TIMING = 0x10000;     // timing fields; AdmGenRtb: no LOB list area
constexpr uint32_t MDS_RRS_OPT_SOURCE = 0x10000000;  // the source half (its dynamic buffer)
constexpr uint32_t MDS_RRS_OPT_TARGET = 0x20000000;  // the target half (its dynamic buffer)

// Slot 38: a new generated row table for the version of `ref` in the
// character set of `charset` into *table (null on every failure); the
// caller releases it with Mds_RrsRelease. 0; 10 ("MDS_RRS_TBL ",
// "MDS_EXT_CHRREF", "MDS_EXT_TBLREF"); 12; 200; 220..224 and the
// registry's codes for the reference; 230 for a name length outside 1..64
// (or a NUL within it); 233 when another request holds the table's lock or
// lock conflicts outlast the retry; 235 for no such table or version; 800;
// the character-set service's and the directory's codes.
int32_t AdmGenRtb(MDS_CTL_HDL* hdl, const MDS_EXT_TBLREF* ref, const MDS_EXT_CHRREF* charset,
                  MDS_RRS_TBL** table, MDS_FEEDBACK* fb, uint32_t options);

// Slot 39: prepares the halves that `options` names (MDS_RRS_OPT_SOURCE,
// MDS_RRS_OPT_TARGET) as the table's prepare definition describes them,
// and for an external half has the verb generator build its texts. 0; 10
// ("MDS_RRS_TBL ", "MDS_RRS_PDEF"); 12 ("MDS_RRS_TBL FMTID",
// "MDS_RRS_PDEF FMTID"); 200; 501..504 and 506..512 with the operator
// words in the detail; 513..515 for a half prepared before; the verb
// generator's codes.
int32_t Mds_RrsPrepare(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb, uint32_t options);

// Slot 40: closes the table's LOB lists, frees its prepare definition, its
// texts and, for a generated table, the table itself; a tied table stays
// with its statement or query, unprepared. 0; 10 ("MDS_RRS_TBL "); 12
// ("MDS_RRS_TBL  FMTID"); 200.
int32_t Mds_RrsRelease(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb, uint32_t options);

// Slot 41: the table's prepare definition (made on first use) into *pdef,
// with a new zeroed dynamic buffer of the rounded-up length for each half
// that `options` names with a positive length. A half already prepared
// keeps its buffer (its texts point into it); an unprepared half's former
// buffer is freed and whatever pointed into it is cleared. 0; 10 ("pRTbl",
// "ppPrep"); 12 ("MDS_RRS_TBL  FMTID", "LenSrcDyn < 0", "LenTarDyn < 0");
// 800 ("MDS_RRS_PDEF ", "MDS_RRS_PDEF_SrcDynVo", "MDS_RRS_PDEF_TarDynVo"),
// with nothing changed.
int32_t Mds_RrsPdefAcquire(MDS_CTL_HDL* hdl, MDS_RRS_TBL* table, int32_t srcDynLen,
                           int32_t tarDynLen, MDS_RRS_PDEF** pdef, MDS_FEEDBACK* fb,
                           uint32_t options);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlRowTableSlot : int {
  MDS_CTL_SLOT_ADMGENRTB = 38,
  MDS_CTL_SLOT_RRSPREPARE = 39,
  MDS_CTL_SLOT_RRSRELEASE = 40,
  MDS_CTL_SLOT_RRSPDEFACQUIRE = 41,
};
typedef int32_t (*PFN_AdmGenRtb)(MDS_CTL_HDL*, const MDS_EXT_TBLREF*, const MDS_EXT_CHRREF*,
                                 MDS_RRS_TBL**, MDS_FEEDBACK*, uint32_t);
typedef int32_t (*PFN_Mds_RrsPrepare)(MDS_CTL_HDL*, MDS_RRS_TBL*, MDS_FEEDBACK*, uint32_t);
typedef int32_t (*PFN_Mds_RrsRelease)(MDS_CTL_HDL*, MDS_RRS_TBL*, MDS_FEEDBACK*, uint32_t);
typedef int32_t (*PFN_Mds_RrsPdefAcquire)(MDS_CTL_HDL*, MDS_RRS_TBL*, int32_t, int32_t,
                                          MDS_RRS_PDEF**, MDS_FEEDBACK*, uint32_t);

}  // extern "C"

static_assert(sizeof(MDS_EXT_CHRREF) == 66 && offsetof(MDS_EXT_CHRREF, name) == 2);

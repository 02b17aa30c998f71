/*
 * Builds the operation table that instance handles receive, and the operations behind the three
 * handle-check slots. Each operation is stored as the common slot pointer type at its fixed
 * position, and a caller casts the entry taken from the handle back to that operation's own type
 * before calling it. FillHandle points the handle's name and path fields into the same instance
 * block and copies the whole table into the handle's slots.
 */
#include "mds/instance/ctl_vector.h"

#include <type_traits>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/adm_lists.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/convert/img_cvt.h"
#include "mds/instance/ctl_handle.h"
#include "mds/instance/ctl_unsupported.h"
#include "mds/instance/mds_terminate.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/session/session_open.h"
#include "spi/feedback.h"

// Each assert stops the build when an operation's signature no longer matches the slot type its
// callers cast the entry back to; calling through a pointer of another type is undefined, so the
// mismatch would otherwise go unnoticed until a call misbehaved.
static_assert(std::is_same_v<decltype(&Mds_ErrText), PFN_Mds_ErrText>);
static_assert(std::is_same_v<decltype(&Mds_Terminate), PFN_Mds_Terminate>);
static_assert(std::is_same_v<decltype(&Mds_HdlCheck1), PFN_Mds_HdlCheck>);
static_assert(std::is_same_v<decltype(&AdmCreCtn), PFN_AdmCreCtn>);
static_assert(std::is_same_v<decltype(&AdmDrpCtn), PFN_AdmDrpCtn>);
static_assert(std::is_same_v<decltype(&AdmDscCtn), PFN_AdmDscCtn>);
static_assert(std::is_same_v<decltype(&AdmNewTatt), PFN_AdmNewTatt>);
static_assert(std::is_same_v<decltype(&AdmCreTbl), PFN_AdmCreTbl>);
static_assert(std::is_same_v<decltype(&AdmDrpTbl), PFN_AdmDrpTbl>);
static_assert(std::is_same_v<decltype(&AdmDscTbl), PFN_AdmDscTbl>);
static_assert(std::is_same_v<decltype(&AdmLstCtn), PFN_AdmLstCtn>);
static_assert(std::is_same_v<decltype(&AdmLstTbl), PFN_AdmLstTbl>);
static_assert(std::is_same_v<decltype(&AdmLstCtsTbl), PFN_AdmLstCtsTbl>);
static_assert(std::is_same_v<decltype(&AdmLstCtsCtn), PFN_AdmLstCtsCtn>);
static_assert(std::is_same_v<decltype(&AdmGenRtb), PFN_AdmGenRtb>);
static_assert(std::is_same_v<decltype(&Mds_RrsPrepare), PFN_Mds_RrsPrepare>);
static_assert(std::is_same_v<decltype(&Mds_RrsRelease), PFN_Mds_RrsRelease>);
static_assert(std::is_same_v<decltype(&Mds_RrsPdefAcquire), PFN_Mds_RrsPdefAcquire>);
static_assert(std::is_same_v<decltype(&AdmAddCTS), PFN_AdmAddCTS>);
static_assert(std::is_same_v<decltype(&AdmDrpCTS), PFN_AdmDrpCTS>);
static_assert(std::is_same_v<decltype(&AdmDscCTS), PFN_AdmDscCTS>);
static_assert(std::is_same_v<decltype(&Mds_ImgCvt), PFN_Mds_ImgCvt>);

extern "C" {

// All three checks run only EnterHandle and nothing else; being three functions, they give slots
// 54 to 56 three distinct addresses, which the table test compares one by one.
int32_t Mds_HdlCheck1(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  return mds::instance::EnterHandle(hdl, fb);
}

// Same body as Mds_HdlCheck1; the check test runs the same cases through all three, so a change to
// one belongs in each.
int32_t Mds_HdlCheck2(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  return mds::instance::EnterHandle(hdl, fb);
}

int32_t Mds_HdlCheck3(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  return mds::instance::EnterHandle(hdl, fb);
}

}  // extern "C"

namespace mds::instance {

// Entries marked "not built" hold a refusal of the operation's argument
// shape until its area replaces the line with the operation itself.
const std::array<PFN_MdsCtlSlot, MDS_CTL_SLOTS> kCtlSlots = {{
    /*  0 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_ErrText),  // message builder
    /*  1 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_Terminate),  // terminate, discard
    /*  2 */ nullptr,
    /*  3 */ nullptr,
    /*  4 */ nullptr,
    /*  5 */ nullptr,
    /*  6 */ nullptr,
    /*  7 */ nullptr,
    /*  8 */ nullptr,
    /*  9 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmCreCtn),  // container create
    /* 10 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDrpCtn),  // container drop
    /* 11 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDscCtn),  // container describe
    /* 12 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmLstCtn),  // container list
    /* 13 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmAddCTS),  // table-set create
    /* 14 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDrpCTS),  // table-set drop
    /* 15 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDscCTS),  // table-set describe
    /* 16 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmLstCtsTbl),  // table sets of a table version
    /* 17 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmLstCtsCtn),  // table sets of a container
    /* 18 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmCreTbl),  // table create
    /* 19 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDrpTbl),  // table drop
    /* 20 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDscTbl),  // table describe
    /* 21 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmLstTbl),  // table version list
    /* 22 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmNewTatt),  // table-create input
    /* 23 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmCrePkd),  // primary key create
    /* 24 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDrpPkd),  // primary key drop
    /* 25 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDscPkd),  // primary key describe
    /* 26 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmCreIdx),  // index create
    /* 27 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDrpIdx),  // index drop
    /* 28 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmDscIdx),  // index describe
    /* 29 */ nullptr,
    /* 30 */ nullptr,
    /* 31 */ nullptr,
    /* 32 */ nullptr,
    /* 33 */ nullptr,
    /* 34 */ nullptr,
    /* 35 */ nullptr,
    /* 36 */ nullptr,
    /* 37 */ nullptr,
    /* 38 */ reinterpret_cast<PFN_MdsCtlSlot>(&AdmGenRtb),  // row-table generate
    /* 39 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_RrsPrepare),  // row-table prepare
    /* 40 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_RrsRelease),  // row-table release
    /* 41 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_RrsPdefAcquire),  // prepare definition
    /* 42 */ nullptr,
    /* 43 */ nullptr,
    /* 44 */ nullptr,
    /* 45 */ nullptr,
    /* 46 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_SesOpen),  // session open
    /* 47 */ nullptr,
    /* 48 */ nullptr,
    /* 49 */ nullptr,
    /* 50 */ nullptr,
    /* 51 */ nullptr,
    /* 52 */ nullptr,
    /* 53 */ nullptr,
    /* 54 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_HdlCheck1),  // handle check
    /* 55 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_HdlCheck2),  // handle check
    /* 56 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_HdlCheck3),  // handle check
    /* 57 */ nullptr,
    /* 58 */ nullptr,
    /* 59 */ nullptr,
    /* 60 */ nullptr,
    /* 61 */ nullptr,
    /* 62 */ reinterpret_cast<PFN_MdsCtlSlot>(&Mds_ImgCvt),  // value conversion
    /* 63 */ nullptr,
    /* 64 */ nullptr,
    /* 65 */ nullptr,
    /* 66 */ nullptr,
    /* 67 */ nullptr,
    /* 68 */ nullptr,
    /* 69 */ nullptr,
}};

namespace {

// Gives the handle null for an empty field and otherwise the field's own buffer, which callers
// read as a C string and which therefore relies on the NUL left after the value when the field is
// assigned.
template <std::size_t N>
const char* TextOrNull(const CtlText<N>& field) {
  return field.length != 0 ? field.text : nullptr;
}

}  // namespace

// The handle lives inside the instance block and its four text pointers point into that block, so
// they stay valid only while the block does; a field that changes from empty to filled, or back,
// after this call is not reflected until FillHandle runs again.
void FillHandle(CTL_DSC* ctl) {
  MDS_CTL_HDL& hdl = ctl->hdl;
  hdl.logicalName = TextOrNull(ctl->lnm);
  hdl.ownerName = TextOrNull(ctl->onm);
  hdl.location = TextOrNull(ctl->loc);
  hdl.directory = TextOrNull(ctl->ddr);
  // The slots are copied by value, so each handle holds its own copy of the table, and a later
  // change to one handle's slots leaves the table and other handles untouched.
  for (int i = 0; i < MDS_CTL_SLOTS; ++i) hdl.slots[i] = kCtlSlots[i];
}

}  // namespace mds::instance

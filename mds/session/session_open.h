// Session open: the instance handle's session-open operation (vector slot
// 46), and the store's own opens of short internal sessions.
//
// An ordinary open is admitted only while no administration request runs
// and no other open is under way; internal opens skip that test. Either
// fails when 16 sessions are open. The session then parses its option
// string, takes its session mutex, locker and the two stream mutexes,
// names its transactions, begins its session transaction on a
// transactional instance, finds its container under a shared lock held
// for its life, and readies its zlib streams. A failure at any step leaves
// nothing behind.
#pragma once

#include <cstdint>

#include "mds/session/mds_ses_hdl.h"
#include "spi/mds_feedback.h"

// Any of these caller flags makes the session internal; the store's own
// population sessions pass exactly this word.
constexpr uint32_t MDS_SES_OPEN_INTERNAL = 0x01020408;

extern "C" {

// The instance handle's slot of session open.
constexpr int MDS_CTL_SLOT_SESOPEN = 46;

// 0 with the handle in *out; 10 "ppSes"; 11; 12 "MDS_CTL_HDL"; 13 to 17
// (the option string); 214 no such container; 300 admission refused, or
// the container locked, busy or deadlocked; 303 16 sessions open; 321,
// 324; 800 "SES_DSC"; the storage layer's codes. *out is null on failure.
int32_t Mds_SesOpen(MDS_CTL_HDL* hdl, uint16_t length, const char* options, MDS_SES_HDL** out,
                    MDS_FEEDBACK* fb, uint32_t callerFlags);
typedef int32_t (*PFN_Mds_SesOpen)(MDS_CTL_HDL* hdl, uint16_t length, const char* options,
                                   MDS_SES_HDL** out, MDS_FEEDBACK* fb, uint32_t callerFlags);

}  // extern "C"

// MDS_FEEDBACK: the caller-owned record through which every managed-store
// operation and the services vector's reporting services return their code
// and message lines.
//
// Shared layout: the store, its Java bridge, the drivers and the driver
// bridges all build, pass and read it, so it is byte-exact (352 bytes,
// little-endian, 32-bit fields) and every offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

constexpr FMTID MDS_FEEDBACK_FMTID = 0x01020160;
constexpr std::size_t MDS_FEEDBACK_TEXT = 96;  // each of the three texts, NUL included

extern "C" {

typedef struct MDS_FEEDBACK {
  uint32_t FMTID;    // 0x01020160
  int32_t RCode;     // return code of the last operation
  int32_t WCode;     // warning reason (MdsWarn) when RCode is 1
  int32_t ICode;     // internal code of the failing outside service
  int32_t SmtField1; // report fields: set and read by the callers only
  int32_t SmtField2;
  uint32_t Reserved1[2];
  int32_t QryField1;
  int32_t QryField2;
  uint32_t Reserved2[2];
  uint32_t DscDur;   // clock ticks of the descriptor the operation used
  int32_t OprCnt;    // operations counted by that descriptor
  uint32_t OprDur;   // clock ticks spent in those operations
  int32_t DscRet;
  char MdsTxt[MDS_FEEDBACK_TEXT];  // message line
  char MdsWrn[MDS_FEEDBACK_TEXT];  // in: failure detail; out: warning line
  char IntTxt[MDS_FEEDBACK_TEXT];  // text of the failing outside service
} MDS_FEEDBACK;

}  // extern "C"

static_assert(sizeof(MDS_FEEDBACK) == 352);
static_assert(offsetof(MDS_FEEDBACK, FMTID) == 0);
static_assert(offsetof(MDS_FEEDBACK, RCode) == 4);
static_assert(offsetof(MDS_FEEDBACK, WCode) == 8);
static_assert(offsetof(MDS_FEEDBACK, ICode) == 12);
static_assert(offsetof(MDS_FEEDBACK, SmtField1) == 16);
static_assert(offsetof(MDS_FEEDBACK, SmtField2) == 20);
static_assert(offsetof(MDS_FEEDBACK, Reserved1) == 24);
static_assert(offsetof(MDS_FEEDBACK, QryField1) == 32);
static_assert(offsetof(MDS_FEEDBACK, QryField2) == 36);
static_assert(offsetof(MDS_FEEDBACK, Reserved2) == 40);
static_assert(offsetof(MDS_FEEDBACK, DscDur) == 48);
static_assert(offsetof(MDS_FEEDBACK, OprCnt) == 52);
static_assert(offsetof(MDS_FEEDBACK, OprDur) == 56);
static_assert(offsetof(MDS_FEEDBACK, DscRet) == 60);
static_assert(offsetof(MDS_FEEDBACK, MdsTxt) == 64);
static_assert(offsetof(MDS_FEEDBACK, MdsWrn) == 160);
static_assert(offsetof(MDS_FEEDBACK, IntTxt) == 256);
static_assert(MDS_FEEDBACK_FMTID == spi::MakeFmtid(1, 2, sizeof(MDS_FEEDBACK)));

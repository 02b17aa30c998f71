// The feedback conventions every operation follows, in one place.
//
// Entry: a record that is null or carries another id word is refused with
// MDS_RET_IVL_EHR before anything is written; otherwise the codes and the
// first byte of each text are cleared. Failure: a short detail (the name of
// the failing item or a formatted detail) goes into MdsWrn, the code into
// RCode, and Mds_ErrText turns both into the message lines. Warning: RCode 1,
// the reason in WCode, and the lines built the same way.
//
// No operation writes the record's fields by hand; it calls these helpers.
// They write only into the record they are given, so any number of threads
// may use them at once, each with its own record.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

extern "C" {

// Builds MdsTxt from RCode and the detail in MdsWrn, then MdsWrn from WCode
// when RCode is 1 (empty otherwise). Changes nothing else.
void Mds_ErrText(MDS_FEEDBACK* fb);

}  // extern "C"

namespace spi {

// True when `fb` is a feedback record (non-null, id word 0x01020160).
inline bool IsFeedback(const MDS_FEEDBACK* fb) {
  return fb != nullptr && fb->FMTID == MDS_FEEDBACK_FMTID;
}

// An empty record of the operation's own, for work whose messages the
// caller must not see (clean-up after a failure, a step run on the side).
inline MDS_FEEDBACK PrivateFeedback() {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  return fb;
}

// Clears RCode, WCode, ICode and the first byte of the three texts.
// Inline, as every operation runs it on entry (the heap's hot path too).
inline void ClearFeedback(MDS_FEEDBACK* fb) {
  fb->RCode = 0;
  fb->WCode = 0;
  fb->ICode = 0;
  fb->MdsTxt[0] = '\0';
  fb->MdsWrn[0] = '\0';
  fb->IntTxt[0] = '\0';
}

// The entry check of an operation: MDS_RET_IVL_EHR for a missing or foreign
// record (nothing written), else MDS_RET_OK with the record cleared.
inline int32_t EnterFeedback(MDS_FEEDBACK* fb) {
  if (!IsFeedback(fb)) return MDS_RET_IVL_EHR;
  ClearFeedback(fb);
  return MDS_RET_OK;
}

// Writes `detail` into MdsWrn, cut to the 95 characters the text holds.
void SetDetail(MDS_FEEDBACK* fb, std::string_view detail);
void SetDetailF(MDS_FEEDBACK* fb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the outside service's text into IntTxt, cut to 95 characters.
void SetIntText(MDS_FEEDBACK* fb, std::string_view text);
void SetIntTextF(MDS_FEEDBACK* fb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stores `code` in RCode and, when it is not 0, builds the message lines
// from whatever detail MdsWrn holds. Returns `code`.
int32_t Report(MDS_FEEDBACK* fb, int32_t code);

// Stores `code` in RCode and builds no lines: for the services that leave
// the lines to their caller (the token services). Returns `code`.
inline int32_t StoreCode(MDS_FEEDBACK* fb, int32_t code) {
  fb->RCode = code;
  return code;
}

// A failure with its detail: MdsWrn, RCode, message lines. Returns `code`.
int32_t Fail(MDS_FEEDBACK* fb, int32_t code, std::string_view detail = {});
int32_t FailF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The failure already in `fb` again, its detail now `prefix`, a blank and
// the detail it had (or `prefix` alone): for a step that names where a
// check it ran failed ("tidx[2] seqno[3]"). Returns RCode.
int32_t PrefixDetail(MDS_FEEDBACK* fb, std::string_view prefix);

// A warning: RCode 1, WCode `reason`, message lines. Returns 1.
int32_t Warn(MDS_FEEDBACK* fb, int32_t reason);

// A failure that keeps the warning that caused it: WCode `reason`, the
// detail, RCode `code` (2 or more), message lines. For a step whose
// warning (a lock conflict) leaves its work undone, so that callers that
// count codes below 2 as success see a failure and can still read why.
// Returns `code`.
int32_t FailKeepingWarning(MDS_FEEDBACK* fb, int32_t code, int32_t reason,
                           std::string_view detail = {});

// The services that take the record without checking or clearing it (the
// clock, the OS services, the tokens) accept a null record, which then
// receives nothing; the code is returned either way.
//
// As Report for code 0, else as Fail with `detail`.
int32_t ReportIfAny(MDS_FEEDBACK* fb, int32_t code, std::string_view detail = {});
// As FailF.
int32_t FailIfAnyF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// As StoreCode.
inline int32_t StoreCodeIfAny(MDS_FEEDBACK* fb, int32_t code) {
  return fb != nullptr ? StoreCode(fb, code) : code;
}
// A failure without the lines: the detail into MdsWrn and the code into
// RCode, for the services that leave the lines to their caller.
int32_t StoreFailureIfAnyF(MDS_FEEDBACK* fb, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A warning without the lines: RCode 1 and WCode `reason`, whatever detail
// MdsWrn holds staying for the caller's lines. Returns 1.
inline int32_t StoreWarning(MDS_FEEDBACK* fb, int32_t reason) {
  fb->WCode = reason;
  return StoreCode(fb, MDS_RET_WARN);
}

}  // namespace spi

// The feedback conventions of every driver operation, in one place.
//
// Entry: a record that is null or carries another id word is refused with
// 11 before anything is written; otherwise the codes, CntEDiag and the first
// byte of each text are cleared (row counts and durations stay). Failure:
// the short name of the failing item into NdsWrn, the code into RCode, and
// Nds_ErrText words the message. A services failure (30) also carries the
// services code into ICode and its message into IntTxt.
#pragma once

#include <cstdint>
#include <string_view>

#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"

namespace nds {

inline bool IsFeedback(const NDS_FEEDBACK* fb) {
  return fb != nullptr && fb->FMTID == NDS_FEEDBACK_FMTID;
}

inline void ClearFeedback(NDS_FEEDBACK* fb) {
  fb->RCode = 0;
  fb->WCode = 0;
  fb->ICode = 0;
  fb->CntEDiag = 0;
  fb->NdsTxt[0] = '\0';
  fb->NdsWrn[0] = '\0';
  fb->IntTxt[0] = '\0';
}

// A cleared record of the operation's own, for work whose messages the
// caller asked not to see.
inline NDS_FEEDBACK PrivateFeedback() {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  return fb;
}

// The services vector's record, cleared with its id word set.
inline void ResetMdsFeedback(MDS_FEEDBACK* fb) {
  *fb = MDS_FEEDBACK{};
  fb->FMTID = MDS_FEEDBACK_FMTID;
}

// Writes `item` into NdsWrn, cut to 95 characters.
void SetItem(NDS_FEEDBACK* fb, std::string_view item);
void SetItemF(NDS_FEEDBACK* fb, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stores `code` and words the message when it is not 0. Returns `code`.
int32_t Report(NDS_FEEDBACK* fb, int32_t code);

// The item, then Report. Returns `code`.
int32_t Fail(NDS_FEEDBACK* fb, int32_t code, std::string_view item = {});

// A failed services call: ICode and IntTxt from the services record, and
// the item; returns NDS_RET_SPI without wording the message (the operation
// reports at its end).
int32_t StoreServicesFailure(NDS_FEEDBACK* fb, const MDS_FEEDBACK& services,
                             std::string_view item = {});

// Copies `text` (at most 95 characters) into IntTxt.
void SetIntText(NDS_FEEDBACK* fb, std::string_view text);

}  // namespace nds

// EdsZqf_LobGet completes a fetched row (null bits, length words, LOB
// slots, smart LOBs copied into their lists, INT8 values); the locator
// callbacks stream TEXT and BYTE values between the client and the lists.
#include <cstdio>
#include <cstring>

#include "mds/rowtable/lob_slot.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"

namespace nds::morvane {
namespace {

// Operation numbers handed to EdsZqf_DiagCollect when opening or reading a smart LOB fails.
constexpr int16_t kOpLoOpen = 23;
constexpr int16_t kOpLoRead = 24;

// Copies the store's reason code and text into the driver feedback, then answers with the given
// code.
int32_t StoreFailure(NDS_FEEDBACK* fb, int32_t code, const MDS_FEEDBACK& mfb) {
  fb->ICode = mfb.RCode;
  SetIntText(fb, mfb.MdsTxt);
  return Answer(fb, code);
}

// Completes one fetched column at a time from its descriptor entry, keeping the session, query and
// feedback so a failure can collect diagnostics into the query descriptor.
class Completer {
 public:
  Completer(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) : ses_(ses), qry_(qry), fb_(fb) {}

  int32_t Column(MDS_RRS_COL* col, mrvc_sqlvar& e, int number) {
    const uint32_t work =
        MDS_COLOPT_NULLABLE | MDS_COLOPT_SPECIAL | MDS_COLOPT_VARYING | MDS_COLOPT_LOB;
    // A column with none of these options needs nothing after the fetch.
    if ((col->options & work) == 0) return NDS_RET_OK;
    const int16_t indicator = *e.indicator;
    // An indicator of -1 on a nullable column only sets the column's bit in its null byte; the
    // value area is not touched.
    if ((col->options & MDS_COLOPT_NULLABLE) != 0 && indicator == -1) {
      if (col->nullByte != nullptr) *col->nullByte |= col->mapBit;
      return NDS_RET_OK;
    }
    if ((col->options & MDS_COLOPT_VARYING) != 0) {
      uint16_t length = 0;
      bool set = true;
      // An indicator larger than the column's length caps the length word at valLen.
      if (indicator > col->valLen) {
        length = col->valLen;
      } else if (col->mdsAdt == 117 || col->mdsAdt == 132 || col->mdsAdt == 137 ||
                 col->mdsAdt == 142) {
        // Every character type the client writes terminated, VARCHAR (137)
        // among them: a length word left at zero would read as empty.
        length = static_cast<uint16_t>(strnlen(static_cast<const char*>(e.data), col->valLen));
      } else if (col->mdsAdt == 126) {
        // For type 126 the client's length is clamped into 0..valLen: -1 gives 0, and 300 with
        // valLen 255 gives 255.
        const int32_t n = Imports().VarLength(&e.data);
        length = static_cast<uint16_t>(n < 0 ? 0 : n > col->valLen ? col->valLen : n);
      } else {
        // Other varying types leave the first two bytes of the value as the fetch wrote them.
        set = false;
      }
      // The length word is the first two bytes of the value area, in host byte order.
      if (set) std::memcpy(col->value, &length, 2);
      return NDS_RET_OK;
    }
    if ((col->options & MDS_COLOPT_LOB) != 0) return Lob(col, e, number);
    // Type 4 is rebuilt from the client's sign and two 32-bit halves: high 1, low 5 and sign -1
    // give -4294967301.
    if (col->mdsAdt == 4) {
      const mrvc_int8* image = static_cast<const mrvc_int8*>(e.data);
      const uint64_t magnitude = (uint64_t{image->high} << 32) | image->low;
      const int64_t v = image->sign == -1 ? static_cast<int64_t>(0 - magnitude)
                                          : static_cast<int64_t>(magnitude);
      std::memcpy(col->value, &v, sizeof v);
    }
    return NDS_RET_OK;
  }

 private:
  // Collects the client's diagnostics into the query descriptor first, then answers a type error
  // whose item names the column number, its type and the client's reason.
  int32_t FailColumn(int number, const MDS_RRS_COL* col, const char* text, int16_t operation) {
    char item[96];
    std::snprintf(item, sizeof item, "COL=%hd ADT=%hd %s", static_cast<short>(number),
                  static_cast<short>(col->mdsAdt), text);
    EdsZqf_DiagCollect(ses_, &qry_->Head, operation, fb_, kCollectToDescriptor);
    return Answer(fb_, NDS_RET_EDS_DTYPE, item);
  }

  int32_t Lob(MDS_RRS_COL* col, mrvc_sqlvar& e, int number) {
    // Only a locator or smart LOB host type can carry a LOB; anything else fails as a type error.
    if (e.type != MRVC_HOST_LOCATOR && e.type != MRVC_HOST_SMART_LOB) {
      return Answer(fb_, NDS_RET_EDS_DTYPE, "NO_MDS_LOBL");
    }
    ZqfLobRecord* r = RecordOfLocator(e.data);
    MDS_STBL_LOBL* h = r->handle;
    // Every LOB column gets its handle's token in its slot; only native type 41 also has its data
    // copied here.
    mds::rowtable::PutLobSlot(col->value, h->token);
    if (col->ntvAdt != 41) return NDS_RET_OK;
    const MrvcImports& call = Imports();
    int32_t error = 0;
    char text[32];
    // The open descriptor is kept on the record until Close sets it back to -1.
    const int32_t lob = call.LoOpen(&r->locator.smart, MRVC_LO_READ, &error);
    if (lob == -1) {
      std::snprintf(text, sizeof text, "lo_open rc=%d", error);
      return FailColumn(number, col, text, kOpLoOpen);
    }
    r->smartLob = lob;
    MDS_FEEDBACK mfb;
    for (;;) {
      // Each read fills at most the exchange buffer: a positive count is written on to the store,
      // a negative one is an error, zero is the end of the value.
      const int32_t n = call.LoRead(lob, reinterpret_cast<char*>(h->exchange),
                                    h->exchangeCapacity, &error);
      if (n > 0) {
        h->exchangeLength = static_cast<uint16_t>(n);
        ResetMdsFeedback(&mfb);
        // A write answer of 2 or more is a failure, reported with the store's reason after the LOB
        // is closed.
        if (h->write(h, &mfb, 0) >= 2) return Close(lob, r, StoreFailure(fb_, NDS_RET_QRYPUTLOB, mfb));
        continue;
      }
      if (n < 0) {
        ResetMdsFeedback(&mfb);
        // On a read error the partly written value is purged before the failure is reported.
        h->control(h, MDS_LOB_PURGE, &mfb, 0);
        std::snprintf(text, sizeof text, "lo_read rc=%d", error);
        const int32_t code = FailColumn(number, col, text, kOpLoRead);
        return Close(lob, r, code);
      }
      ResetMdsFeedback(&mfb);
      // At the end the store finishes the value; a failure there is reported as a reset failure.
      if (h->control(h, MDS_LOB_FINISH, &mfb, 0) >= 2) {
        return Close(lob, r, StoreFailure(fb_, NDS_RET_QRYRESETLOB, mfb));
      }
      return Close(lob, r, NDS_RET_OK);
    }
  }

  // A smart LOB opened here is closed on every way out.
  int32_t Close(int32_t lob, ZqfLobRecord* r, int32_t code) {
    Imports().LoClose(lob);
    r->smartLob = -1;
    return code;
  }

  NDS_SES_DSC* ses_;
  SES_QRY_DSC* qry_;
  NDS_FEEDBACK* fb_;
};

// The record and feedback of a locator the client called back with; null
// when the locator is not one of ours or no operation stored its record.
ZqfLobRecord* RecordOf(mrvc_user_locator* locator) {
  // A record counts only with both feedback and handle; otherwise the callbacks answer -1 without
  // touching any feedback.
  if (locator == nullptr || locator->user == nullptr) return nullptr;
  auto* r = static_cast<ZqfLobRecord*>(locator->user);
  return r->feedback != nullptr && r->handle != nullptr ? r : nullptr;
}

// Puts the driver code, internal code and store text on the operation's feedback and gives the
// client -1.
int32_t CallbackFailure(ZqfLobRecord* r, int32_t code, int32_t icode, const MDS_FEEDBACK& mfb) {
  r->feedback->RCode = code;
  r->feedback->ICode = icode;
  SetItem(r->feedback, mfb.MdsTxt);
  return -1;
}

}  // namespace
}  // namespace nds::morvane

using namespace nds;
using namespace nds::morvane;

extern "C" int32_t EdsZqf_LobGet(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  mrvc_sqlda* da = qry != nullptr ? DescriptorsOf(qry)->output : nullptr;
  // Without an output descriptor or a row table there is nothing to complete.
  if (da == nullptr || qry->pRTbl == nullptr) return Answer(fb, NDS_RET_FAIL, "No Mode");
  MDS_RRS_TBL* tbl = qry->pRTbl;
  Completer completer(ses, qry, fb);
  int entry = 0;
  for (uint16_t i = 0; i < tbl->vcolCnt; ++i) {
    MDS_RRS_COL* col = &tbl->vcolSet[i];
    // A NO_TEXT column has no descriptor entry, so entry advances only for the others: with column
    // 2 skipped, column 3 pairs with entry 1.
    if ((col->options & MDS_COLOPT_NO_TEXT) != 0) continue;
    // Stops when the entries run out; the first column that fails ends the loop with its code.
    if (entry >= da->count) break;
    const int32_t code = completer.Column(col, da->entries[entry], i + 1);
    ++entry;
    if (code != NDS_RET_OK) return code;
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsZqf_LocOpenCb(mrvc_user_locator* locator, int16_t flags, ...) {
  ZqfLobRecord* r = RecordOf(locator);
  if (r == nullptr) return -1;
  // Each open restarts the transfer with status and count at zero; flags of zero are refused as an
  // open error.
  locator->status = 0;
  locator->transferred = 0;
  if (flags == 0) {
    Answer(r->feedback, NDS_RET_EDS_DTYPE, "LOBOPEN");
    return -1;
  }
  r->feedback->RCode = NDS_RET_OK;
  return 0;
}

extern "C" int32_t EdsZqf_LocCloseCb(mrvc_user_locator* locator) {
  ZqfLobRecord* r = RecordOf(locator);
  if (r == nullptr) return -1;
  MDS_STBL_LOBL* h = r->handle;
  locator->status = 0;
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  // A written locator's size becomes the bytes transferred before the store finishes the value; a
  // read one is rewound with the modify option instead.
  if ((locator->open_flags & MRVC_LOC_WRITE) != 0) {
    locator->indicator = 0;
    locator->size = locator->transferred;
    if (h->control(h, MDS_LOB_FINISH, &mfb, 0) >= 2) {
      return CallbackFailure(r, NDS_RET_QRYRESETLOB, mfb.RCode, mfb);
    }
  } else if (h->control(h, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) >= 2) {
    return CallbackFailure(r, NDS_RET_PSMRESETLOB, mfb.RCode, mfb);
  }
  r->feedback->RCode = NDS_RET_OK;
  return 0;
}

extern "C" int32_t EdsZqf_LocReadCb(mrvc_user_locator* locator, char* buffer, int32_t size) {
  ZqfLobRecord* r = RecordOf(locator);
  if (r == nullptr || buffer == nullptr || size < 0) return -1;
  MDS_STBL_LOBL* h = r->handle;
  // The client's buffer serves as the handle's caller buffer for this one read, and the byte count
  // the store put there is returned.
  h->callerBuffer = reinterpret_cast<uint8_t*>(buffer);
  h->callerCapacity = static_cast<uint32_t>(size);
  h->callerLength = 0;
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  const int32_t rc = h->read(h, &mfb, MDS_LOBOPT_CALLER_BUFFER);
  // Only a whole piece, or the end of the value, is good: any other answer
  // would send a cut value as if it were whole.
  if (rc != 0 && !(rc == 1 && mfb.WCode == 2)) {
    return CallbackFailure(r, NDS_RET_PSMGETLOB, mfb.RCode, mfb);
  }
  r->feedback->RCode = NDS_RET_OK;
  return static_cast<int32_t>(h->callerLength);
}

extern "C" int32_t EdsZqf_LocWriteCb(mrvc_user_locator* locator, char* buffer, int32_t size) {
  ZqfLobRecord* r = RecordOf(locator);
  if (r == nullptr || buffer == nullptr || size < 0) return -1;
  MDS_STBL_LOBL* h = r->handle;
  // A handle already failed refuses more pieces with -1 while the feedback reads OK.
  if (h->state == MDS_LOB_FAIL) {
    r->feedback->RCode = NDS_RET_OK;
    return -1;
  }
  h->callerBuffer = reinterpret_cast<uint8_t*>(buffer);
  h->callerLength = static_cast<uint32_t>(size);
  h->callerCapacity = static_cast<uint32_t>(size);
  MDS_FEEDBACK mfb;
  ResetMdsFeedback(&mfb);
  // The whole piece goes to the store from the client's buffer; here the write answer becomes the
  // internal code, and on success transferred grows by size, which close reports as the locator's
  // size.
  const int32_t rc = h->write(h, &mfb, MDS_LOBOPT_CALLER_BUFFER);
  if (rc != 0) return CallbackFailure(r, NDS_RET_QRYPUTLOB, rc, mfb);
  locator->transferred += size;
  r->feedback->RCode = NDS_RET_OK;
  return size;
}

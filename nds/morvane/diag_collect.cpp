// EdsZqf_DiagCollect: the client's answer to its last call as diagnostic
// records. Every text of the client is read within its length: the
// communication area's 72-byte message parameter may fill its field with
// no terminator, and an exception's message within the length it reports.
#include <algorithm>
#include <cstring>

#include "nds/framework/nds_layouts.h"
#include "nds/morvane/message_template.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane {
namespace {

// Room for 400 template characters and a terminator.
constexpr std::size_t kTemplateSize = 401;
constexpr std::size_t kSupplementSize = 8193;
// The message buffer holds at most 8190 characters and a terminator; a longer reported length is
// cut there.
constexpr std::size_t kMessageSize = 8191;
constexpr std::size_t kOriginSize = 28;

// One exception's items, read into the collector's buffers.
struct Exception {
  char sqlstate[6];
  int32_t native;
  char message[kMessageSize];
  int32_t length;
};

void ReadException(int32_t number, Exception& out) {
  std::memset(&out, 0, sizeof out);
  // The zeroed fifth item ends the list, as the zeroed second does in ExceptionCount.
  mrvc_diag_item items[5] = {};
  items[0] = {out.sqlstate, MRVC_DIAG_RETURNED_SQLSTATE, MRVC_HOST_CHAR, sizeof out.sqlstate, {}};
  items[1] = {&out.native, MRVC_DIAG_NATIVE_CODE, MRVC_HOST_INT, sizeof out.native, {}};
  items[2] = {out.message, MRVC_DIAG_MESSAGE_TEXT, MRVC_HOST_CHAR, sizeof out.message, {}};
  items[3] = {&out.length, MRVC_DIAG_MESSAGE_LENGTH, MRVC_HOST_INT, sizeof out.length, {}};
  Imports().GetDiagnostics(MRVC_VERSION, items, number);
  // The text ends at its reported length, inside the buffer whatever the
  // client wrote.
  const std::size_t end = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<int32_t>(out.length, 0)), sizeof out.message - 1);
  out.message[end] = '\0';
  out.sqlstate[5] = '\0';
}

int32_t ExceptionCount() {
  int32_t count = 0;
  mrvc_diag_item items[2] = {};
  items[0] = {&count, MRVC_DIAG_NUMBER, MRVC_HOST_INT, sizeof count, {}};
  // MRVC_DIAG_STATEMENT asks about the statement as a whole, here only for its number of
  // exceptions; the 0 stays if nothing is answered.
  Imports().GetDiagnostics(MRVC_VERSION, items, MRVC_DIAG_STATEMENT);
  return count;
}

void SetNative(EDS_DIAG_REC& rec, int32_t native, const char* sqlstate) {
  rec.NtvErr = native;
  rec.Validity |= EDS_DIAG_NTVERR;
  // A negative native code sets option bit 0x1, and a positive one such as 7 leaves it clear; an
  // empty SQLSTATE leaves the record's state unset.
  if (native < 0) rec.Options |= 0x1;
  if (sqlstate[0] != '\0') {
    std::memcpy(rec.SqlState, sqlstate, std::min<std::size_t>(std::strlen(sqlstate), 5));
    rec.Validity |= EDS_DIAG_SQLSTATE;
  }
}

// "errp=" and the origin field, " warn=" and the warning characters, each
// character below 32 shown as a blank: 27 characters.
void OriginText(const mrvc_sqlca& ca, char (&out)[kOriginSize]) {
  char* at = out;
  // With clean set, each character below 32, NUL included, becomes a blank, so a field's bytes
  // never end the text early.
  auto put = [&](const char* text, std::size_t n, bool clean) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text[i];
      *at++ = clean && static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
  };
  put("errp=", 5, false);
  put(ca.sqlerrp, sizeof ca.sqlerrp, true);
  put(" warn=", 6, false);
  put(ca.sqlwarn, sizeof ca.sqlwarn, true);
  *at = '\0';
}

// The local statement text a descriptor carries for the collector.
void AttachText(const NDS_DSC_HEAD* dsc, EDS_DIAG_REC& rec) {
  const char* text = nullptr;
  int32_t size = 0;
  // Only the three descriptor kinds below carry a local text; any other kind leaves the record as
  // it is.
  switch (dsc->FMTID) {
    case SES_STM_DSC_FMTID: {
      const auto* stm = reinterpret_cast<const SES_STM_DSC*>(dsc);
      text = stm->pDiagText;
      size = stm->DiagTextLen;
      break;
    }
    case SES_PSM_DSC_FMTID: {
      const auto* psm = reinterpret_cast<const SES_PSM_DSC*>(dsc);
      text = psm->pDiagText;
      size = psm->DiagTextLen;
      break;
    }
    case SES_QRY_DSC_FMTID: {
      const auto* qry = reinterpret_cast<const SES_QRY_DSC*>(dsc);
      text = qry->pDiagText;
      size = qry->DiagTextLen;
      break;
    }
    default:
      return;
  }
  // A null text or a length of zero or less attaches nothing; otherwise the record points at the
  // descriptor's text and is marked with option 0x20.
  if (text == nullptr || size <= 0) return;
  rec.pRawText = text;
  rec.RawLen = size;
  rec.Options |= 0x20;
  rec.Validity |= EDS_DIAG_RAW;
}

}  // namespace

extern const std::array<std::string_view, 27> EdsZqfOper = {
    "Unknown",        "Connect",          "Disconnect",         "Set Connection",
    "Commit",         "Rollback",         "Prepare",            "Execute",
    "Execute Immediate", "Declare Cursor", "Open Cursor",       "Close Cursor",
    "Free Cursor",    "Free Statement",   "Describe",           "Select Into",
    "Fetch",          "Set Isolation",    "Begin Work",         "Set Lock Mode",
    "lo_def_create_spec", "lo_spec_free", "lo_create",          "lo_open",
    "lo_read",        "lo_write",         "lo_close",
};

// Numbers 1 to 26 index the table, and 0, 27, -1 or any other number gives "Unknown".
std::string_view OperationName(int32_t operation) {
  return operation >= 1 && operation <= 26 ? EdsZqfOper[static_cast<std::size_t>(operation)]
                                           : EdsZqfOper[0];
}

}  // namespace nds::morvane

using namespace nds::morvane;

extern "C" int32_t EdsZqf_DiagCollect(NDS_SES_DSC* ses, NDS_DSC_HEAD* dsc, int16_t operation,
                                      NDS_FEEDBACK* fb, uint32_t flags) {
  const LibraryGuard guard(LibraryLock());
  const MrvcImports& call = Imports();
  const int32_t sqlcode = Sqlcode();
  char sqlstate[6] = {};
  // The five SQLSTATE characters go into a zeroed array, so the state is terminated.
  std::memcpy(sqlstate, call.SqlstateAddr(), 5);
  // The communication area is copied once, before the client is asked anything else for this
  // record.
  const mrvc_sqlca ca = *call.SqlcaAddr();

  // Without the flag, or with no descriptor, element stays null and the records go to the
  // session's list.
  const bool toDescriptor = (flags & kCollectToDescriptor) != 0 && dsc != nullptr;
  SES_TOK_ELE* element = toDescriptor ? dsc->pEle : nullptr;

  // Static: 16 KB of buffers, used under the library lock only.
  static char templ[kTemplateSize];
  static char supplement[kSupplementSize];
  static Exception exception;
  char origin[kOriginSize];
  const std::string_view name = OperationName(operation);
  char apiName[24] = {};
  // The name is cut to 23 characters and is always terminated; every name in the table fits.
  std::memcpy(apiName, name.data(), std::min(name.size(), sizeof apiName - 1));

  EDS_DIAG_REC rec{};
  rec.Ordinal = 1;
  rec.pApiName = apiName;
  rec.Validity |= EDS_DIAG_API;
  if (toDescriptor && (flags & kCollectWithText) != 0) AttachText(dsc, rec);
  std::memcpy(rec.AncErr, ca.sqlerrd, sizeof rec.AncErr);
  rec.Validity |= EDS_DIAG_ANCERR;
  OriginText(ca, origin);
  rec.pPrcName = origin;
  rec.Validity |= EDS_DIAG_PRC;

  // A call that answers SQLCODE 0 gets no supplement, because no template is asked for a warning
  // alone.
  if (sqlcode != 0) {
    std::memset(templ, 0, sizeof templ);
    int32_t templLength = 0;
    // A template is filled only when the client answers 0. Its length is clamped to 400 and ends
    // earlier at a NUL, so "Duplicate in %s." with "idx_t" gives "Duplicate in idx_t.".
    if (call.ErrText(sqlcode, templ, sizeof templ, &templLength) == 0) {
      const std::size_t length = std::min<std::size_t>(
          static_cast<std::size_t>(std::max<int32_t>(templLength, 0)), sizeof templ - 1);
      const std::string_view parameter(ca.sqlerrm, strnlen(ca.sqlerrm, sizeof ca.sqlerrm));
      FillTemplate({templ, strnlen(templ, length)}, parameter, supplement);
      rec.pSupText = supplement;
    }
  }

  const int32_t count = ExceptionCount();
  std::memset(&exception, 0, sizeof exception);
  if (count > 0) ReadException(1, exception);
  // With no exception, or a first exception whose native code is 0, the call's SQLCODE and
  // SQLSTATE are used instead; the message stays empty when no exception was read.
  if (exception.native == 0) {
    exception.native = sqlcode;
    std::memcpy(exception.sqlstate, sqlstate, sizeof exception.sqlstate);
  }
  SetNative(rec, exception.native, exception.sqlstate);
  rec.pMsgText = exception.message;
  // Entries 1, 2 and 4 of sqlerrd fill OpsErr, RowNum and PrsLine, each only when nonzero.
  if (ca.sqlerrd[1] != 0) {
    rec.OpsErr = ca.sqlerrd[1];
    rec.Validity |= EDS_DIAG_OPSERR;
  }
  if (ca.sqlerrd[2] != 0) {
    rec.RowNum = ca.sqlerrd[2];
    rec.Validity |= EDS_DIAG_ROWNUM;
  }
  if (ca.sqlerrd[4] != 0) {
    rec.PrsLine = ca.sqlerrd[4];
    rec.Validity |= EDS_DIAG_PRSLINE;
  }
  Nds_DiagAdd(ses, element, &rec, fb);

  // Each further exception gets a record of its own with only its ordinal, native code, SQLSTATE
  // and message; it has no API name, origin, supplement or ancillary codes.
  for (int32_t number = 2; number <= count; ++number) {
    ReadException(number, exception);
    EDS_DIAG_REC next{};
    next.Ordinal = number;
    SetNative(next, exception.native, exception.sqlstate);
    next.pMsgText = exception.message;
    Nds_DiagAdd(ses, element, &next, fb);
  }
  return 0;
}

/*
 * Builds and frees the diagnostics entries. Nds_DiagAdd measures each text the back end hands
 * over, allocates one zeroed block big enough for the header and all five texts, copies the texts
 * and the marked fields into it, and appends it to the element's list or, without an element, the
 * session's. Each list is singly linked and keeps ppTail, the address of the last pNext (or of
 * pFirst when empty), so an append is one store. Nds_DiagFree detaches whole chains, resets their
 * lists through InitDiagList, and then frees the entries one by one.
 */
#include "nds/framework/diag_list.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string_view>

#include "nds/framework/driver_kind.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"

namespace nds {
namespace {

// A name given by the back end: absent (null), replaced when empty, cut at
// its limit.
std::string_view MeasureName(const char* text, std::size_t limit, std::string_view replacement) {
  // A null text is absent: the view stays empty, no validity bit is set, and Place later writes
  // only its NUL.
  if (text == nullptr) return {};
  // strnlen reads no more than `limit` bytes, so a buffer with no NUL is cut at the limit: 10000
  // 'm' gives 8192.
  const std::size_t n = strnlen(text, limit);
  // A text that is present but empty is stored as the replacement, so "" becomes "bad_msg" (7
  // bytes) and still earns its validity bit.
  if (n == 0) return replacement;
  return {text, n};
}

// Copies `text` at `cursor`, NUL behind it; returns where the copy starts
// and moves the cursor past the NUL.
const char* Place(char*& cursor, std::string_view text) {
  // The caller must leave text.size() + 1 bytes at the cursor; Nds_DiagAdd reserves the extra byte
  // for each of its five texts.
  char* start = cursor;
  // The copy is skipped for an empty view, whose data() may be null; the NUL below is written in
  // every case.
  if (!text.empty()) std::memcpy(cursor, text.data(), text.size());
  cursor[text.size()] = '\0';
  cursor += text.size() + 1;
  return start;
}

// Detaches the list's entries into a chain and resets the list.
SES_DIAG_DSC* Detach(SES_DIAG_LIST& list) {
  // The head is read before InitDiagList resets pFirst and points ppTail back at it, so the next
  // append starts a new chain.
  SES_DIAG_DSC* chain = list.pFirst;
  InitDiagList(list);
  return chain;
}

void FreeChain(SES_DIAG_DSC* entry) {
  while (entry != nullptr) {
    // pNext is read before Free, because the entry's memory is gone once it is freed.
    SES_DIAG_DSC* next = entry->pNext;
    spi::ClearIdWord(&entry->FMTID);
    Free(entry);
    entry = next;
  }
}

}  // namespace
}  // namespace nds

extern "C" int32_t Nds_DiagAdd(NDS_SES_DSC* ses, SES_TOK_ELE* element, const EDS_DIAG_REC* in,
                               NDS_FEEDBACK* fb) {
  // Entries go to the element's list when an element is given, otherwise to the session's. The
  // owner token is the descriptor's Token, 0 for an element without a descriptor, or
  // NDS_CONN_OWNER_TOKEN for the session.
  SES_DIAG_LIST& list = element != nullptr ? element->Diag : ses->Diag;
  void* owner = element != nullptr ? static_cast<void*>(element) : static_cast<void*>(ses);
  uint32_t ownerToken = NDS_CONN_OWNER_TOKEN;
  if (element != nullptr) {
    ownerToken = element->pDsc != nullptr ? static_cast<const NDS_DSC_HEAD*>(element->pDsc)->Token
                                          : 0;
  }

  const std::string_view msg = nds::MeasureName(in->pMsgText, NDS_DIAG_MSG_MAX, "bad_msg");
  const std::string_view sup = nds::MeasureName(in->pSupText, NDS_DIAG_SUP_MAX, "bad_sup");
  const std::string_view api = nds::MeasureName(in->pApiName, NDS_DIAG_API_MAX, "bad_api");
  const std::string_view prc = nds::MeasureName(in->pPrcName, NDS_DIAG_PRC_MAX, "bad_prc");
  std::string_view raw;
  // The raw text is taken by its given length and may hold NUL bytes. A null pointer or a RawLen
  // below 1 leaves it absent.
  if (in->pRawText != nullptr && in->RawLen >= 1) {
    raw = {in->pRawText, static_cast<std::size_t>(in->RawLen)};
  }

  // The 5 is one NUL for each text. Example: a 10000-byte message cut to 8192 and a 60-byte name
  // cut to 48 give sizeof(SES_DIAG_DSC) + 8192 + 48 + 5.
  const std::size_t size =
      sizeof(SES_DIAG_DSC) + msg.size() + sup.size() + api.size() + prc.size() + raw.size() + 5;
  // A zeroed block leaves every field that is not copied below, such as an unmarked OpsErr, at 0.
  auto* entry = static_cast<SES_DIAG_DSC*>(nds::AllocZeroed(size));
  // Nothing has touched the list yet, so a failed allocation leaves it as it was. Only the item is
  // set; the result code is left for the caller to report.
  if (entry == nullptr) {
    nds::SetItem(fb, "SES_DIAG_DSC");
    return NDS_RET_OS_MALLOC;
  }
  entry->FMTID = SES_DIAG_DSC_FMTID;
  entry->pOwner = owner;
  entry->Size = static_cast<int32_t>(size);
  EDS_DIAG_REC& rec = entry->Rec;
  rec.FMTID = EDS_DIAG_REC_FMTID;
  rec.pEntry = entry;
  rec.Version = 1;
  rec.Kind = NdsDriverKind;
  rec.CreateTime = static_cast<uint32_t>(std::time(nullptr));
  rec.Options = in->Options;
  rec.OwnerToken = ownerToken;

  // The texts are packed right behind the header, inside the same block.
  char* cursor = reinterpret_cast<char*>(entry + 1);
  rec.pMsgText = nds::Place(cursor, msg);
  rec.pSupText = nds::Place(cursor, sup);
  rec.pApiName = nds::Place(cursor, api);
  rec.pPrcName = nds::Place(cursor, prc);
  rec.pRawText = nds::Place(cursor, raw);
  // The limits of 8192, 48 and 128 fit in int16; only the raw length, which has no limit, needs
  // int32.
  rec.MsgLen = static_cast<int16_t>(msg.size());
  rec.SupLen = static_cast<int16_t>(sup.size());
  rec.ApiLen = static_cast<int16_t>(api.size());
  rec.PrcLen = static_cast<int16_t>(prc.size());
  rec.RawLen = static_cast<int32_t>(raw.size());
  // The text bits are worked out from what was stored, not from the back end's bits, so an empty
  // supplement stored as "bad_sup" still gets EDS_DIAG_SUP.
  uint32_t validity = 0;
  if (!msg.empty()) validity |= EDS_DIAG_MSG;
  if (!sup.empty()) validity |= EDS_DIAG_SUP;
  if (!api.empty()) validity |= EDS_DIAG_API;
  if (!prc.empty()) validity |= EDS_DIAG_PRC;
  if (!raw.empty()) validity |= EDS_DIAG_RAW;

  // A field is copied only when its bit is given. Only bits inside EDS_DIAG_INPUT_FIELDS pass
  // through, so a marked ReqSize stays 0 and loses its bit.
  const uint32_t given = in->Validity;
  if (given & EDS_DIAG_NTVERR) rec.NtvErr = in->NtvErr;
  if (given & EDS_DIAG_OPSERR) rec.OpsErr = in->OpsErr;
  if (given & EDS_DIAG_ANCERR) std::memcpy(rec.AncErr, in->AncErr, sizeof rec.AncErr);
  if (given & EDS_DIAG_PRSLINE) rec.PrsLine = in->PrsLine;
  if (given & EDS_DIAG_ROWNUM) rec.RowNum = in->RowNum;
  if (given & EDS_DIAG_COLNUM) rec.ColNum = in->ColNum;
  if (given & EDS_DIAG_SQLSTATE) std::memcpy(rec.SqlState, in->SqlState, sizeof rec.SqlState);
  rec.Validity = validity | (given & EDS_DIAG_INPUT_FIELDS);

  *list.ppTail = entry;
  list.ppTail = &entry->pNext;
  ++list.Count;
  // This mark lasts until Nds_DiagFree sets the element's State back to 0.
  if (element != nullptr) element->State |= NDS_ELE_HAS_DIAG;
  // Ordinal is the entry's 1-based place in its own list.
  rec.Ordinal = list.Count;
  // CntEDiag is the count of the list just appended to, so after an element's entry it is the
  // element's count, not the session's.
  fb->CntEDiag = list.Count;

  // Only a list's first entry fills IntTxt and ICode, and only when its message is longer than one
  // byte; a null or one-byte message leaves both as they were.
  if (list.Count == 1 && msg.size() > 1) {
    nds::SetIntText(fb, msg);
    fb->ICode = in->NtvErr;
  }
  return NDS_RET_OK;
}

extern "C" void Nds_DiagFree(NDS_SES_DSC* ses, SES_TOK_ELE* element) {
  SES_DIAG_DSC* sessionChain = nullptr;
  SES_DIAG_DSC* elementChain = nullptr;
  // The session list is always emptied. An element's list is emptied only when an element is
  // passed and its list has entries.
  if (ses->Diag.Count > 0) sessionChain = nds::Detach(ses->Diag);
  if (element != nullptr) {
    if (element->Diag.Count > 0) {
      elementChain = nds::Detach(element->Diag);
      // State drops to 0 only when the element had entries, which clears the has-diagnostics mark
      // and the retained mark together.
      element->State = 0;
    }
  }
  // The lists are already reset before any block is freed, so neither one ever points at freed
  // memory.
  nds::FreeChain(sessionChain);
  nds::FreeChain(elementChain);
}

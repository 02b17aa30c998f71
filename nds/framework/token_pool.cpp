/*
 * Keeps a session's tokens, one pool per descriptor class numbered from 1: a pool holds regions, a
 * region holds segments, and a segment holds NDS_TOK_ELEMENTS elements. Nds_Tok_PoolInit wires a
 * caller-supplied first region and segment. Nds_Tok_Acquire takes a free element, growing the pool
 * through FindRoom when needed, and builds a token from element id, sequence number, region,
 * segment and class. Nds_Tok_Resolve checks each of those parts against the pool. Nds_Tok_Release
 * advances the element's sequence number so that earlier tokens no longer resolve.
 * Nds_Tok_PoolFree ends a class by calling its free operation on each live descriptor, then
 * freeing whatever remains.
 */
#include "nds/framework/token_pool.h"

#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/diag_list.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"

namespace nds {
namespace {

// Indexed by class minus 1; Nds_Tok_PoolFree takes each class's free operation from here.
PFN_Nds_ClassFree g_classFree[NDS_TOK_CLASSES] = {Nds_CmdFree, Nds_StmFree, Nds_PrcFree,
                                                   Nds_QryFree};

// Long-typed arguments as the detail texts print them.
long L(int32_t v) { return v; }

// An empty list has ppTail pointing at pFirst, so the first append writes the head.
void ResetDiagList(SES_DIAG_LIST& list) {
  list.Count = 0;
  list.pFirst = nullptr;
  list.ppTail = &list.pFirst;
}

// Each element id equals its index, which Resolve uses to index Ele. SeqNo and InUse are not
// touched, so a segment from AllocZeroed starts them at 0.
void InitSegment(SES_TOK_STDSEG* seg, uint16_t index) {
  seg->SegIdx = index;
  seg->EleCount = NDS_TOK_ELEMENTS;
  seg->EleMax = NDS_TOK_ELEMENTS;
  seg->EleInUse = 0;
  for (int16_t i = 0; i < NDS_TOK_ELEMENTS; ++i) {
    seg->Ele[i].EleId = static_cast<uint8_t>(i);
    ResetDiagList(seg->Ele[i].Diag);
  }
}

// Writes the code into RCode and returns it; used for NDS_RET_OK as well.
int32_t StoreFailure(NDS_FEEDBACK* fb, int32_t code) {
  fb->RCode = code;
  return code;
}

// Classes run from 1 to NDS_TOK_CLASSES, so every array access uses cls - 1.
bool ClassInRange(int32_t cls) { return cls >= 1 && cls <= NDS_TOK_CLASSES; }

// A segment with a free element, growing the pool by one segment (and a
// region when the last one is full); null with the code stored otherwise.
SES_TOK_STDSEG* FindRoom(SES_TOK_POOL* pool, int32_t cls, NDS_FEEDBACK* fb) {
  // First fit: regions in order, then segments in order, skipping empty slots.
  for (int16_t r = 0; r < pool->RgnCount; ++r) {
    SES_TOK_STDRGN* rgn = pool->pRgn[r];
    if (rgn == nullptr) continue;
    for (int16_t s = 0; s < rgn->SegCount; ++s) {
      SES_TOK_STDSEG* seg = rgn->pSeg[s];
      if (seg != nullptr && seg->EleInUse < seg->EleMax) return seg;
    }
  }
  // Relies on PoolInit having set RgnCount to at least 1. When the last region already has
  // NDS_TOK_SEGMENTS segments, a new region is needed, unless NDS_TOK_REGIONS regions exist, which
  // gives IVL_TOKMAX.
  SES_TOK_STDRGN* last = pool->pRgn[pool->RgnCount - 1];
  SES_TOK_STDRGN* newRgn = nullptr;
  if (last->SegCount >= NDS_TOK_SEGMENTS) {
    if (pool->RgnCount >= NDS_TOK_REGIONS) {
      SetItemF(fb, "cls=%ld full max=%ld", L(cls), L(NDS_TOK_CLASS_MAX_LIVE));
      StoreFailure(fb, NDS_RET_IVL_TOKMAX);
      return nullptr;
    }
    newRgn = static_cast<SES_TOK_STDRGN*>(AllocZeroed(sizeof(SES_TOK_STDRGN)));
    if (newRgn == nullptr) {
      SetItem(fb, "SES_TOK_STDRGN");
      StoreFailure(fb, NDS_RET_OS_MALLOC);
      return nullptr;
    }
    newRgn->RgnIdx = static_cast<uint16_t>(pool->RgnCount);
    newRgn->SegMax = NDS_TOK_SEGMENTS;
    last = newRgn;
  }
  auto* seg = static_cast<SES_TOK_STDSEG*>(AllocZeroed(sizeof(SES_TOK_STDSEG)));
  if (seg == nullptr) {
    Free(newRgn);  // the pool stays as it was
    SetItem(fb, "SES_TOK_STDSEG");
    StoreFailure(fb, NDS_RET_OS_MALLOC);
    return nullptr;
  }
  // The segment's index is its slot in its region. The new region is linked only after its segment
  // was allocated, so a failure leaves no half-built region.
  InitSegment(seg, static_cast<uint16_t>(last->SegCount));
  last->pSeg[last->SegCount++] = seg;
  if (newRgn != nullptr) pool->pRgn[pool->RgnCount++] = newRgn;
  return seg;
}

}  // namespace

PFN_Nds_ClassFree* ClassFreeTable() { return g_classFree; }

void ClearResolvedDiagnostics(NDS_SES_DSC* ses, SES_TOK_ELE* element, bool descriptorBusy) {
  // The element's list is cleared only when the descriptor is not busy, the element is not
  // retained, and the list has entries. Otherwise null is passed, and only the session's list is
  // concerned.
  const bool clearElement = !descriptorBusy && (element->State & NDS_ELE_RETAINED) == 0 &&
                            element->Diag.Count > 0;
  if (ses->Diag.Count > 0 || clearElement) Nds_DiagFree(ses, clearElement ? element : nullptr);
}

}  // namespace nds

using nds::L;

extern "C" void Nds_Tok_PoolInit(NDS_SES_DSC* ses, int32_t cls, SES_TOK_POOL* pool,
                                 SES_TOK_STDRGN* rgn, SES_TOK_STDSEG* seg) {
  // cls is not checked here; callers must pass a class from 1 to NDS_TOK_CLASSES.
  ses->pTokCls[cls - 1] = pool;
  pool->ClassNo = static_cast<uint16_t>(cls);
  pool->RgnCount = 1;
  pool->RgnMax = NDS_TOK_REGIONS;
  pool->pRgn[0] = rgn;
  rgn->RgnIdx = 0;
  rgn->SegCount = 1;
  rgn->SegMax = NDS_TOK_SEGMENTS;
  rgn->pSeg[0] = seg;
  nds::InitSegment(seg, 0);
}

extern "C" int32_t Nds_Tok_Acquire(NDS_SES_DSC* ses, NDS_TOKEN* token, int32_t cls,
                                   SES_TOK_ELE** element, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  *token = 0;
  *element = nullptr;
  if (!nds::ClassInRange(cls)) {
    nds::SetItemF(fb, "cls=%ld min=%ld max=%ld", L(cls), 1L, L(NDS_TOK_CLASSES));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKCLS);
  }
  SES_TOK_POOL* pool = ses->pTokCls[cls - 1];
  if (pool == nullptr) {
    nds::SetItemF(fb, "cls=%ld slot empty", L(cls));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKCLS);
  }
  SES_TOK_STDSEG* seg = nds::FindRoom(pool, cls, fb);
  // FindRoom has already stored the failure code in RCode.
  if (seg == nullptr) return fb->RCode;

  // The segment's region is the one whose segment table holds it.
  uint16_t rgnIdx = 0;
  // A segment records only its own index, so its region is found by looking for the region whose
  // table holds this pointer at that index. The region index stays 0 if none matches.
  for (int16_t r = 0; r < pool->RgnCount; ++r) {
    SES_TOK_STDRGN* rgn = pool->pRgn[r];
    if (rgn != nullptr && seg->SegIdx < rgn->SegCount && rgn->pSeg[seg->SegIdx] == seg) {
      rgnIdx = rgn->RgnIdx;
      break;
    }
  }
  // Takes the first free element. Its SeqNo is the one left by the last release, so the new token
  // differs from the element's earlier ones.
  for (SES_TOK_ELE& ele : seg->Ele) {
    if (ele.InUse != 0) continue;
    ++seg->EleInUse;
    ele.InUse = NDS_TOK_INUSE;
    ele.State = 0;
    ele.pDsc = nullptr;
    ele.Diag.ppTail = &ele.Diag.pFirst;
    *token = nds::MakeToken(ele.EleId, ele.SeqNo, static_cast<uint8_t>(rgnIdx),
                            static_cast<uint8_t>(seg->SegIdx), static_cast<uint8_t>(cls));
    *element = &ele;
    return nds::StoreFailure(fb, NDS_RET_OK);
  }
  return nds::StoreFailure(fb, NDS_RET_FAIL);  // EleInUse said there was room
}

extern "C" int32_t Nds_Tok_Resolve(NDS_SES_DSC* ses, NDS_TOKEN token, int32_t cls,
                                   SES_TOK_ELE** element, NDS_FEEDBACK* fb, uint32_t flags) {
  // With this flag the class comes from the token itself, so the class-match check below passes by
  // construction.
  if ((flags & NDS_TOK_CLASS_FROM_TOKEN) != 0) cls = nds::TokenClass(token);
  if (!nds::ClassInRange(cls)) {
    nds::SetItemF(fb, "Cls=%ld min=%ld max=%ld", L(cls), 1L, L(NDS_TOK_CLASSES));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKCLS);
  }
  // A token of one class cannot be used with another class's operation.
  if (nds::TokenClass(token) != cls) {
    nds::SetItemF(fb, "Tok=%08X Cls=%ld", token, L(cls));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKCLS);
  }
  SES_TOK_POOL* pool = ses->pTokCls[cls - 1];
  if (pool == nullptr) {
    nds::SetItemF(fb, "cls=%ld slot empty", L(cls));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKCLS);
  }
  const int16_t rgnIdx = nds::TokenRegion(token);
  // Each token field is checked against the pool's current counts before it is used as an index.
  if (rgnIdx >= pool->RgnCount) {
    nds::SetItemF(fb, "Tok=%08X RCnt=%hd", token, pool->RgnCount);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  SES_TOK_STDRGN* rgn = pool->pRgn[rgnIdx];
  if (rgn == nullptr) {
    nds::SetItemF(fb, "rgn=%hd no block", rgnIdx);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  const int16_t segIdx = nds::TokenSegment(token);
  if (segIdx >= rgn->SegCount) {
    nds::SetItemF(fb, "Tok=%08X SCnt=%hd", token, rgn->SegCount);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  SES_TOK_STDSEG* seg = rgn->pSeg[segIdx];
  if (seg == nullptr) {
    nds::SetItemF(fb, "seg=%hd no block", segIdx);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  const int16_t eleId = nds::TokenElement(token);
  if (eleId >= seg->EleCount) {
    nds::SetItemF(fb, "Tok=%08X eleId=%hd Free", token, eleId);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  SES_TOK_ELE* ele = &seg->Ele[eleId];
  // The sequence number is checked before InUse. A token whose element was released, for example
  // issued at 5 with the element now at 6, is reported as IVL_TOKSEQ.
  if (ele->SeqNo != nds::TokenSequence(token)) {
    nds::SetItemF(fb, "Tok=%08X SeqNo=%hd", token, static_cast<int16_t>(ele->SeqNo));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOKSEQ);
  }
  if (ele->InUse == 0) {
    nds::SetItemF(fb, "Tok=%08X eleId=%hd Free", token, eleId);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  // An element that is acquired but has no descriptor yet is not resolvable.
  if (ele->pDsc == nullptr) {
    nds::SetItemF(fb, "seg=%hd no block", segIdx);
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }

  if ((flags & NDS_TOK_CLEAR_ELE_DIAG) != 0 && ele->State != 0) Nds_DiagFree(ses, ele);
  if ((flags & NDS_TOK_KEEP_DIAG) == 0) {
    nds::ClearResolvedDiagnostics(ses, ele, nds::IsBusy(*static_cast<NDS_DSC_HEAD*>(ele->pDsc)));
  }
  *element = ele;
  return nds::StoreFailure(fb, NDS_RET_OK);
}

// Resolves the token first, so all its indices are valid, then insists that the caller's element
// is the one the token names.
extern "C" int32_t Nds_Tok_Release(NDS_SES_DSC* ses, NDS_TOKEN token, SES_TOK_ELE* element,
                                   int32_t cls, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  SES_TOK_ELE* resolved = nullptr;
  const int32_t rc = Nds_Tok_Resolve(ses, token, cls, &resolved, fb, NDS_TOK_CLEAR_ELE_DIAG);
  if (rc != NDS_RET_OK) return rc;
  if (resolved != element) {
    // Addresses in full width: at least the eight digits the text had.
    nds::SetItemF(fb, "Tok=%08X pEle=%08lX pVele=%08lX", token,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(element)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(resolved)));
    return nds::StoreFailure(fb, NDS_RET_IVL_TOK);
  }
  const int16_t rgnIdx = nds::TokenRegion(token);
  const int16_t segIdx = nds::TokenSegment(token);
  SES_TOK_STDSEG* seg = ses->pTokCls[nds::TokenClass(token) - 1]->pRgn[rgnIdx]->pSeg[segIdx];
  if (resolved->Diag.Count > 0) Nds_DiagFree(ses, resolved);
  ++resolved->SeqNo;  // wraps modulo 256
  resolved->pDsc = nullptr;
  resolved->State = 0;
  nds::ResetDiagList(resolved->Diag);
  // The in-use count drops before InUse is cleared, with all other fields already reset.
  --seg->EleInUse;
  resolved->InUse = 0;
  return nds::StoreFailure(fb, NDS_RET_OK);
}

extern "C" void Nds_Tok_PoolFree(NDS_SES_DSC* ses, int32_t cls, NDS_FEEDBACK* fb,
                                 uint32_t /*flags*/) {
  // An invalid class or an empty slot makes this a no-op.
  if (!nds::ClassInRange(cls)) return;
  SES_TOK_POOL* pool = ses->pTokCls[cls - 1];
  if (pool == nullptr) return;
  PFN_Nds_ClassFree freeOp = nds::g_classFree[cls - 1];
  // The loops stop at the first empty slot, relying on regions and segments being filled in order.
  for (int16_t r = 0; r < pool->RgnMax && pool->pRgn[r] != nullptr; ++r) {
    SES_TOK_STDRGN* rgn = pool->pRgn[r];
    for (int16_t s = 0; s < rgn->SegMax && rgn->pSeg[s] != nullptr; ++s) {
      SES_TOK_STDSEG* seg = rgn->pSeg[s];
      for (SES_TOK_ELE& ele : seg->Ele) {
        if (ele.InUse != 0 && ele.pDsc != nullptr) {
          const NDS_TOKEN token = static_cast<const NDS_DSC_HEAD*>(ele.pDsc)->Token;
          // The class's free operation receives the session's connection handle and may release
          // the element itself, which clears pDsc.
          const int32_t rc = freeOp != nullptr ? freeOp(&ses->ConHdl, token, fb, 0) : NDS_RET_FAIL;
          // A descriptor its free operation kept (or that has none) goes
          // all the same: the session ends with its pools.
          if (!nds::IsSuccess(rc) || ele.pDsc != nullptr) {
            if (ele.Diag.Count > 0) Nds_DiagFree(ses, &ele);
            void* dsc = ele.pDsc;
            ele.pDsc = nullptr;
            if (dsc != nullptr) {
              spi::ClearIdWord(dsc);
              nds::Free(dsc);
            }
          }
        } else if (ele.Diag.Count > 0) {
          Nds_DiagFree(ses, &ele);
        }
        // Every element is reset, whether or not it was in use. InitSegment sets EleId again when
        // a segment is set up anew.
        ele.EleId = 0;
        ele.InUse = 0;
        ele.SeqNo = 254;
        ele.pDsc = nullptr;
      }
      // Region 0 and its segment 0 are not freed, because PoolInit received them from the caller;
      // only their slots are cleared.
      if (!(r == 0 && s == 0)) nds::Free(seg);
      rgn->pSeg[s] = nullptr;
    }
    if (r != 0) nds::Free(rgn);
    pool->pRgn[r] = nullptr;
  }
  // The slot is emptied, so later Acquire or Resolve calls on this class report it as empty.
  ses->pTokCls[cls - 1] = nullptr;
}

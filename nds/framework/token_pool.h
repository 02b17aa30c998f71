// The session's token pools: one per descriptor class (1 command, 2 prepared
// statement, 3 procedure, 4 query). A token names its class, the region,
// segment and element that hold the descriptor pointer, and a sequence
// number that moves on at every release, so a stale or forged token is
// refused with a code and never followed.
//
//   NDS_TOKEN: element id << 24 | sequence << 16 | region << 12 | segment << 8 | class
//
// A class grows by one zeroed segment of 42 elements at a time, up to 4
// segments in each of 4 regions (672 live descriptors); the first region
// and segment lie in the session. Resolution reads only blocks that the
// token's indexes reach within the counts, and is also where earlier
// operations' diagnostics are cleared.
//
// Acquire, release and resolve store their code in RCode and, on failure, a
// detail in NdsWrn; they word no message (their caller does). One session is
// used by one thread at a time; nothing here locks.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// The free operation of one descriptor class (Nds_CmdFree, Nds_StmFree,
// Nds_PrcFree, Nds_QryFree), as Nds_Tok_PoolFree calls it.
typedef int32_t (*PFN_Nds_ClassFree)(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                                     uint32_t flags);

void Nds_Tok_PoolInit(NDS_SES_DSC* ses, int32_t cls, SES_TOK_POOL* pool, SES_TOK_STDRGN* rgn,
                      SES_TOK_STDSEG* seg);
int32_t Nds_Tok_Acquire(NDS_SES_DSC* ses, NDS_TOKEN* token, int32_t cls, SES_TOK_ELE** element,
                        NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_Tok_Release(NDS_SES_DSC* ses, NDS_TOKEN token, SES_TOK_ELE* element, int32_t cls,
                        NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_Tok_Resolve(NDS_SES_DSC* ses, NDS_TOKEN token, int32_t cls, SES_TOK_ELE** element,
                        NDS_FEEDBACK* fb, uint32_t flags);
// Frees every live descriptor of the class through the class's free
// operation, then the pool's grown blocks, and clears the class slot. A
// descriptor whose free operation failed (or has none) is freed all the
// same and its element released.
void Nds_Tok_PoolFree(NDS_SES_DSC* ses, int32_t cls, NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace nds {

constexpr NDS_TOKEN MakeToken(uint8_t ele, uint8_t seq, uint8_t rgn, uint8_t seg, uint8_t cls) {
  return NDS_TOKEN{ele} << 24 | NDS_TOKEN{seq} << 16 | NDS_TOKEN(rgn & 15) << 12 |
         NDS_TOKEN(seg & 15) << 8 | cls;
}
constexpr uint8_t TokenElement(NDS_TOKEN t) { return static_cast<uint8_t>(t >> 24); }
constexpr uint8_t TokenSequence(NDS_TOKEN t) { return static_cast<uint8_t>(t >> 16); }
constexpr uint8_t TokenRegion(NDS_TOKEN t) { return static_cast<uint8_t>((t >> 12) & 15); }
constexpr uint8_t TokenSegment(NDS_TOKEN t) { return static_cast<uint8_t>((t >> 8) & 15); }
constexpr uint8_t TokenClass(NDS_TOKEN t) { return static_cast<uint8_t>(t); }

// The four class free operations, index 0 for class 1: Nds_CmdFree,
// Nds_StmFree, Nds_PrcFree, Nds_QryFree. Tests may swap them; an empty slot
// counts as a failed free.
PFN_Nds_ClassFree* ClassFreeTable();

// The clearing of a resolution: the session's entries always, and the
// element's unless its descriptor is busy or its entries are retained.
// Operations that take the busy mark first resolve without clearing and
// then clear through this, so that a refused operation never empties the
// list of the operation that holds the mark.
void ClearResolvedDiagnostics(NDS_SES_DSC* ses, SES_TOK_ELE* element, bool descriptorBusy);

}  // namespace nds

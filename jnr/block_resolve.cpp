#include "jnr/block_resolve.h"

#include "jnr/build_row.h"
#include "spi/feedback.h"

namespace jnr {
namespace {

// The kind the current resolve accepts; the gate's callback has no
// argument of its own, and the gate runs one resolve at a time.
thread_local uint8_t t_wantedKind = 0;
thread_local const JNR_CON_HDL* t_heldConnection = nullptr;

// Called under the gate with a block whose id word matched: the busy word
// to enter, or none for another build's block, which is then refused
// without a write to it.
jmr::BusyWords WordsOf(void* block) {
  // Every block has its kind at the same place (jnr/blocks.h).
  const auto* att = static_cast<JNR_ATT_HDL*>(block);
  if (att->kind != t_wantedKind) return {};
  const FMTID id = att->idWord;
  if (id == JNR_ATT_HDL_FMTID) return {&static_cast<JNR_ATT_HDL*>(block)->busy};
  if ((id >> 16) == 0x1002) return {&static_cast<JNR_CON_HDL*>(block)->busy};
  // A command, procedure, query or statement works through its
  // connection's handle: it holds the connection's word. Its connection
  // outlives it (the disconnect ends its blocks first).
  JNR_CON_HDL* con = static_cast<JNR_CMD_HDL*>(block)->connection;
  if (con != nullptr && con == t_heldConnection) return {};
  if (con != nullptr) return {&con->busy};
  return {};
}

}  // namespace

Resolved ResolvedOf(jmr::Entry e, MDS_FEEDBACK* fb) {
  switch (e) {
    case jmr::Entry::kEntered: return Resolved::kEntered;
    case jmr::Entry::kBadToken:
      Mds_ErrText(fb);
      return Resolved::kBadToken;
    case jmr::Entry::kNoBlock: return Resolved::kNoBlock;
    case jmr::Entry::kForeign: return Resolved::kForeign;
    case jmr::Entry::kBusy: return Resolved::kBusy;
  }
  return Resolved::kForeign;
}

FMTID IdWordOfClass(int32_t tokClass) {
  switch (tokClass) {
    case SPI_TOKCLS_NATT: return JNR_ATT_HDL_FMTID;
    case SPI_TOKCLS_NCON: return kThisBuild.conIdWord;
    case SPI_TOKCLS_NCMD: return JNR_CMD_HDL_FMTID;
    case SPI_TOKCLS_NPRC: return JNR_PRC_HDL_FMTID;
    case SPI_TOKCLS_NQRY: return JNR_QRY_HDL_FMTID;
    case SPI_TOKCLS_NSTM: return JNR_STM_HDL_FMTID;
    default: return 0;
  }
}

Resolved ResolveBlock(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, uint8_t kind,
                      void** block, MDS_FEEDBACK* fb, jmr::BusyWords* entered,
                      const JNR_CON_HDL* heldConnection) {
  *block = nullptr;
  *entered = {};
  const FMTID idWord = IdWordOfClass(tokClass);
  if (idWord == 0) return Resolved::kForeign;
  t_wantedKind = kind;
  t_heldConnection = heldConnection;
  void* found = nullptr;
  const Resolved r = ResolvedOf(
      jmr::EnterByToken(dsc, token, tokClass, idWord, &WordsOf, &found, fb, entered), fb);
  if (r != Resolved::kEntered) return r;
  if (static_cast<JNR_ATT_HDL*>(found)->kind != kind) {
    // WordsOf entered nothing for it.
    jmr::Leave(*entered);
    *entered = {};
    return Resolved::kForeign;
  }
  *block = found;
  return Resolved::kEntered;
}

}  // namespace jnr

// The Morvane back end's blocks inside the framework's rooms.
//
// The id words are the ones the driver's callers know; the blocks take
// their sizes from sizeof and must fit their rooms.
#pragma once

#include <cstdint>

#include "nds/framework/eds_contract.h"

namespace nds::morvane {

constexpr uint8_t kBackEndKind = 6;

// EDL_CON_DSC flag word.
constexpr uint32_t kConLogged = 0x1;  // the database keeps a transaction log
constexpr uint32_t kConAnsi = 0x2;    // the database runs in ANSI mode

// "ZqfC" and the session number, four digits or five: a number past 9999
// keeps all its digits, so that no two sessions' names are one.
constexpr std::size_t kConnectionNameSize = 10;

// The session's connection, in NDS_SES_DSC::EdlCon.
struct EDL_CON_DSC {
  uint32_t FMTID;  // kConId, written at the start of Eds_Connect
  uint32_t flags;  // kConLogged, kConAnsi
  uint16_t statementSequence;
  char connectionName[kConnectionNameSize];
  char serverName[19];
  char versionOwner[9];  // owner of the catalogue table ' VERSION'
};
constexpr uint32_t kConId = EdsBlockId(kEdlCon, kBackEndKind, 0x30);
static_assert(kConId == 0x21610030);
static_assert(sizeof(EDL_CON_DSC) <= EDL_CON_ROOM);

// An immediate command, in SES_STM_DSC::EdlStm: its id word only.
struct EDL_STM_DSC {
  uint32_t FMTID;
};
constexpr uint32_t kStmId = EdsBlockId(kEdlStm, kBackEndKind, 0x04);
static_assert(kStmId == 0x26610004);
static_assert(sizeof(EDL_STM_DSC) <= EDL_STM_ROOM);

inline EDL_CON_DSC* ConnectionOf(NDS_SES_DSC* ses) {
  return reinterpret_cast<EDL_CON_DSC*>(ses->EdlCon);
}
inline EDL_STM_DSC* CommandOf(SES_STM_DSC* stm) {
  return reinterpret_cast<EDL_STM_DSC*>(stm->EdlStm);
}

}  // namespace nds::morvane

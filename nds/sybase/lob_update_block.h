// The LOB update block of a prepared statement with LOB parameters: the
// statement sends each LOB as a 4-byte placeholder, then a read-only
// cursor finds the row by its key and describes its LOB columns, and each
// value replaces its placeholder through CS_SEND_DATA_CMD.
#pragma once

#include <array>
#include <cstdint>

#include "nds/standin/ct/cts.h"
#include "nds/sybase/sybase_blocks.h"
#include "spi/row_table.h"

namespace nds::sybase {

constexpr int kLobKeyRoom = 64;
constexpr int kLobColumnRoom = 16;
constexpr std::size_t kLobTextRoom = 4096;

struct LobUpdateBlock {
  MDS_RRS_TBL* table = nullptr;
  CS_COMMAND* command = nullptr;
  bool opened = false;  // the cursor was opened once: later opens restore it
  int keyCount = 0;
  int lobCount = 0;
  std::array<uint16_t, kLobKeyRoom> keys{};  // column indexes, in column order
  std::array<uint16_t, kLobColumnRoom> lobs{};
  int identity = -1;  // the identity column's index, -1 none
  char name[kNameRoom] = {};
  char cursorName[kCursorNameRoom] = {};
  char text[kLobTextRoom] = {};
  std::array<CS_IODESC, kLobColumnRoom> iodesc{};
};

// The block of a prepared statement, or of a query's positioned update.
inline LobUpdateBlock*& LobBlockOf(void* dsc) {
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_PSM_DSC_FMTID) return BlockOf(static_cast<SES_PSM_DSC*>(dsc))->lob;
  return BlockOf(static_cast<SES_QRY_DSC*>(dsc))->lob;
}
inline MDS_RRS_TBL* RowTableOf(void* dsc) {
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  if (head->FMTID == SES_PSM_DSC_FMTID) return static_cast<SES_PSM_DSC*>(dsc)->pRTbl;
  return static_cast<SES_QRY_DSC*>(dsc)->pRTbl;
}

}  // namespace nds::sybase

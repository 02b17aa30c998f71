// The LOB columns of a row record. Each has two session LOB lists: the
// first receives the value a stored row holds, the second takes a new one.
// The lists are the LOB area's; the row encoder and reader reach them
// through the table below, which that area fills (an empty slot: the
// lists are not there, and a LOB column has nothing to give or take).
//
// The encoder puts the 80-byte reference of the column's current list
// (the list the row image's token slot names) into the stored record; the
// reader hands a stored reference to the first list and makes it current,
// or resets the first list for a null column.
#pragma once

#include <cstdint>

#include "mds/data/lob_reference.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/row_record.h"
#include "spi/mds_feedback.h"

struct SES_DSC;
struct SES_STBL_DSC;

// Encoder option: read-only lists may give their reference.
constexpr uint32_t SES_ENC_READ_ONLY_LOBS = 0x40000000;

namespace mds::data {

// What the codec reads of one list.
struct RowLobView {
  uint8_t type;            // MDS_LOB_TYPE_*
  uint8_t state;           // MDS_LOB_* state
  bool hasBlock;           // false: the list cannot give a reference
  bool active;             // it holds segments that a purge would delete
  uint8_t reference[kLobReferenceBytes];  // its LOB reference, encoded
};

struct RowLobLists {
  // Opens `item`'s two lists for the session table `dsc` and the row table
  // `table` of the statement or query `node` (the first of `firstType`,
  // the second of type 3), linked to each other and to the column
  // descriptor; nothing is left open on a failure.
  int32_t (*open)(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, void* node,
                  SES_LOBITEM* item, uint8_t firstType, MDS_FEEDBACK* fb);
  // Closes whatever lists `item` holds.
  void (*close)(SES_LOBITEM* item);
  // The list the row image's token slot names, or null.
  MDS_STBL_LOBL* (*current)(const SES_LOBITEM* item);
  void (*view)(MDS_STBL_LOBL* list, RowLobView* out);
  int32_t (*control)(MDS_STBL_LOBL* list, uint32_t action, MDS_FEEDBACK* fb);
  // Loads a stored reference into the first list and makes it current.
  int32_t (*load)(SES_LOBITEM* item, const uint8_t* reference, MDS_FEEDBACK* fb);
  // Marks the list's reference as given to a row (previous state ACQ).
  void (*markStored)(MDS_STBL_LOBL* list);
};

// The session LOB lists (ses_lob_list.h) behind the codec: the table in
// force unless a test replaces it.
extern const RowLobLists kSessionRowLobLists;

// The table in force.
const RowLobLists& LobLists();

// Tests: replaces the table for a scope and puts the previous one back.
class RowLobListsGuard {
 public:
  explicit RowLobListsGuard(const RowLobLists& lists);
  ~RowLobListsGuard();
  RowLobListsGuard(const RowLobListsGuard&) = delete;
  RowLobListsGuard& operator=(const RowLobListsGuard&) = delete;

 private:
  const RowLobLists* previous_;
};

// The encoder's step for one LOB column with a value (entry `entry`):
// 310 "L=%08X Unresolved A=%d" when the current list is none of the
// column's two or has no block; 309 "T=%hd C=%hd %s P=%hd %s" unless it is
// read only or finished (state EOL) with a finished reference; 312
// "T=%hd Opts=%08X" for a read-only list without SES_ENC_READ_ONLY_LOBS.
// The reference goes into the slot marked as stored (previous state ACQ,
// state EOL). An insert with the second list current purges the first
// one's LOB, unless that reference is still the one the reader loaded
// from a stored row.
int32_t EncodeLobColumn(SES_ROWREC* rec, SES_LOBITEM& item, uint16_t entry, uint32_t options,
                        MDS_FEEDBACK* fb);

// The reader's step for one LOB column: `stored` its reference, or null
// for a null column (whose first list is reset).
int32_t DecodeLobColumn(SES_ROWREC* rec, SES_LOBITEM& item, const uint8_t* stored,
                        uint16_t entry, MDS_FEEDBACK* fb);

}  // namespace mds::data

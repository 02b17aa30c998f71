// A session's LOB control: the LOB journal of its units of work and the
// session's segment deflate and inflate states, made with the session's
// first LOB list and freed when the session closes.
//
// The journal notes every LOB that a unit of work created (insert,
// update) or made obsolete (the old value of an update, the LOB of a
// deleted row). Segments are written outside the unit of work's
// transaction, so its end settles them: a commit deletes the obsolete
// ones, an abort the created ones. Only a transactional instance keeps a
// journal. Entries are appended under the session mutex; the deflate
// state is used under the session's deflate mutex, the inflate state
// under its inflate mutex.
#pragma once

#include <cstdint>

#include "mds/data/lob_reference.h"
#include "mds/data/segment_codec.h"
#include "mds/directory/cts_entry.h"
#include "mds/session/ses_dsc.h"
#include "spi/mds_feedback.h"

struct SES_LOBL_DSC;

// Entry kinds.
constexpr uint16_t SES_LOBRES_INSERTED = 1;  // created by an insert
constexpr uint16_t SES_LOBRES_UPDATED = 2;   // created by an update
constexpr uint16_t SES_LOBRES_REPLACED = 3;  // the old LOB of an update
constexpr uint16_t SES_LOBRES_DELETED = 4;   // removed with its row

struct SES_TXN_LOBENTRY {
  DIR_CTSDEF* lobPart;  // the table set's LOB file
  uint16_t kind;        // SES_LOBRES_*
  uint16_t directoryCount;
  uint32_t directoryIds[mds::data::kLobReferenceDirectories];
};

// One node of the journal: a 65536-byte block, its header, then entries.
constexpr std::size_t SES_LOBRES_NODE_BYTES = 65536;
struct SES_TXN_LOBRES_HEAD {
  struct SES_TXN_LOBRES* next;
  uint16_t entryCount;
  uint16_t nextEntry;
  uint16_t kindCounts[4];  // kinds 1 to 4
  uint16_t abortDeletes;   // kinds 1 and 2
  uint16_t commitDeletes;  // kinds 3 and 4
};
constexpr std::size_t SES_LOBRES_ENTRIES =
    (SES_LOBRES_NODE_BYTES - sizeof(SES_TXN_LOBRES_HEAD)) / sizeof(SES_TXN_LOBENTRY);

struct SES_TXN_LOBRES {
  SES_TXN_LOBRES_HEAD head;
  SES_TXN_LOBENTRY entries[SES_LOBRES_ENTRIES];
};
static_assert(sizeof(SES_TXN_LOBRES) <= SES_LOBRES_NODE_BYTES);

struct SES_TXN_LOBCTL {
  SES_TXN_LOBRES* first;  // the journal, under the session mutex
  SES_TXN_LOBRES* last;
  mds::data::SegmentDeflater* deflater;  // under the deflate mutex, made at first use
  mds::data::SegmentInflater* inflater;  // under the inflate mutex, made at first use
  // A directory segment's room for the settlement, which runs inside the
  // session's call.
  uint8_t directory[32704];
};

namespace mds::data {

// The session's LOB control, made when it has none (under the session
// mutex): 0, or 800 ("SES_TXN_LOBCTL").
int32_t EnsureLobControl(SES_DSC* ses, MDS_FEEDBACK* fb);

// The hooks of session close and of the end of a unit of work.
void FreeLobControl(SES_DSC* ses);
void SettleLobJournal(SES_DSC* ses, bool commit);
// The hook of a statement's transaction that is undone: keeps the first
// `length` entries of the journal and drops the rest, unsettled.
void CutLobJournal(SES_DSC* ses, uint32_t length);

}  // namespace mds::data

// Kinds of Mds_SesLobResNote.
constexpr uint32_t MDS_LOBRES_INSERT = 1;
constexpr uint32_t MDS_LOBRES_UPDATE = 2;
constexpr uint32_t MDS_LOBRES_REPLACE = 4;
constexpr uint32_t MDS_LOBRES_DELETE = 8;

// Notes the LOB of `list` in its session's journal with the entry kind of
// `kind` (1 -> 1, 2 -> 2, 4 -> 3, 8 -> 4). 0 and nothing noted unless the
// instance is transactional; 800 ("SES_TXN_LOBRES") when a node cannot be
// made; -1 for another kind.
int32_t Mds_SesLobResNote(SES_LOBL_DSC* list, MDS_FEEDBACK* fb, uint32_t kind);

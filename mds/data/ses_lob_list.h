// Session LOB lists: two per LOB column of every statement and query,
// made by the session's LOB set-up when a table is tied. They write into
// and read from the table set's LOB file, deflate each segment unless the
// table set stores them plain (option 0x10), and take part in the
// session's units of work through the LOB journal (lob_journal.h):
// segments are written outside the transactions and settled when a unit
// of work ends.
//
// A list is one block (SES_LOBL_DSC) with its handle embedded; its token
// (the row image's LOB slot) is acquired when it is made and released
// when it is freed. A list's calls are guarded by its busy clock (302 on
// overlap); segment ids, the deflate and inflate states and the journal
// are guarded by the instance, deflate, inflate and session mutexes.
#pragma once

#include <cstdint>

#include "mds/data/lob_list.h"
#include "mds/directory/cts_entry.h"
#include "mds/session/ses_dsc.h"
#include "spi/fmtid.h"

struct SES_STBL_TIE;

constexpr FMTID SES_LOBL_DSC_FMTID = 0x02140000;

// List flags.
constexpr uint32_t SES_LOBL_TRANSACTIONAL = 0x1;  // the instance is, and the table set does not opt out
constexpr uint32_t SES_LOBL_DEFLATE = 0x8;        // segments are deflated

// What a session list needs of the table tie it belongs to.
struct SesLobTie {
  SES_STBL_TIE* tie;
  DIR_CTSDEF* tableSet;  // the row entry: its options
  DIR_CTSDEF* lobPart;   // its LOB part: the file, the counter or the sequence
  void* format;          // the tie's format record, for the handle
};

struct SES_LOBL_DSC {
  uint32_t FMTID;          // SES_LOBL_DSC_FMTID
  SES_DSC* session;
  uint32_t flags;          // SES_LOBL_*
  uint32_t busyClock;      // tick of the running call, 0 when idle
  int64_t createTime;      // seconds since 1970
  uint32_t busyTicks;
  uint32_t callCount;
  uint32_t createClock;    // tick of the creation
  uint32_t lifetime;       // ticks, set when freed
  SES_STBL_TIE* tie;
  void* node;              // the statement or query
  SES_LOBL_DSC* twin;
  MDS_RRS_COL* column;
  uint16_t columnNumber;
  DIR_CTSDEF* lobPart;
  mds::data::LobListCore core;
};

// Options of Mds_SesLobOpen.
constexpr uint32_t MDS_SESLOB_TYPE_READ = 0x40000000;
constexpr uint32_t MDS_SESLOB_TYPE_FIRST = 0x20000000;

// Makes a session list of `column` of `table` for the statement or query
// `node`, its handle into *handle: type 1 with MDS_SESLOB_TYPE_READ, 2
// with MDS_SESLOB_TYPE_FIRST, else 3. 0; 800 ("SES_LOBL_DSC", or
// "SES_TXN_LOBCTL" for the session's LOB control); the token service's
// code.
int32_t Mds_SesLobOpen(SES_DSC* ses, const SesLobTie& tie, void* node, MDS_RRS_TBL* table,
                       MDS_RRS_COL* column, MDS_STBL_LOBL** handle, MDS_FEEDBACK* fb,
                       uint32_t options);

// Links the two lists of one column.
void Mds_SesLobTwin(MDS_STBL_LOBL* first, MDS_STBL_LOBL* second);

// Mode of Mds_SesLobFree: add the list's figures to the record.
constexpr uint32_t MDS_SESLOB_FREE_TIMING = 0x10000;

// Frees the list of `handle`: 302 while it is busy; else its id word goes,
// its token is released and, with MDS_SESLOB_FREE_TIMING, its lifetime,
// call count and busy ticks are added to DscDur, OprCnt and OprDur. Its
// segments stay.
int32_t Mds_SesLobFree(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb, uint32_t mode);

// The session list a handle belongs to, or null.
SES_LOBL_DSC* SesLobListOf(MDS_STBL_LOBL* handle);

// The segment operations of a session list (id into and out of the
// list's current segment id): put the first `bytes` of `source`, get the
// current id into the data buffer, or with `directory` into the directory
// buffer, delete `id`.
int32_t Mds_SesLobSegPut(SES_LOBL_DSC* list, const uint8_t* source, uint32_t bytes,
                         MDS_FEEDBACK* fb);
int32_t Mds_SesLobSegGet(SES_LOBL_DSC* list, bool directory, uint32_t* length,
                         MDS_FEEDBACK* fb);
int32_t Mds_SesLobSegDel(SES_LOBL_DSC* list, uint32_t id, MDS_FEEDBACK* fb);

// What a statement or query holds of its table besides the tie: its row
// record (Mds_SesLobCtlInit), through which rows are encoded
// (Mds_SesLobResolve) and read (Mds_SesLobColumns), and its key work area
// (Mds_SesColLayout), whose entries Mds_SesKeyBind binds to the row image.
//
// Each is built once, when the statement or query is acquired, into the
// node's own block (the sizes first, then the builds in place), and ended
// when it is released; a row then allocates nothing. The C entries below
// build them in heap blocks of their own for callers without a node. One
// statement or query runs on one thread at a time, so nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/data/key_work.h"
#include "mds/data/row_record.h"
#include "mds/data/ses_tie.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

struct MDS_CTL_HDL;

// Mds_SesLobCtlInit: who builds the row record.
constexpr uint32_t SES_ROW_FOR_STATEMENT = 0x10000000;
constexpr uint32_t SES_ROW_FOR_READ_ONLY_QUERY = 0x20000000;  // first LOB lists read only
constexpr uint32_t SES_ROW_FOR_QUERY = 0x40000000;

// Mds_SesLobColumns: read the record first, by its row key or else as the
// cursor's next record.
constexpr uint32_t SES_READ_RECORD = 0x40000000;
constexpr uint32_t SES_READ_BY_KEY = 0x10000000;
// With a read-ahead cursor: the record is read where the cursor holds it,
// not copied into the row record's buffers first (ReadStoredRowInPlace).
constexpr uint32_t SES_READ_IN_PLACE = 0x08000000;

extern "C" {

// The row record of a statement or query on `dsc` whose row table is
// `table` (tied to `dsc`; its row buffer is the row image): buffers,
// transfer entries, the zlib streams unless the table set stores rows
// plain, and for each LOB column its two LOB lists. 0; 10; NewRowRecord's
// codes; the LOB lists' codes (the lists opened so far are closed).
int32_t Mds_SesLobCtlInit(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, SES_ROWREC** out,
                          MDS_FEEDBACK* fb, uint32_t flags);

// Closes the LOB lists and frees the row record: FreeRowRecord's code.
int32_t Mds_SesRowRelease(SES_ROWREC* rec, MDS_FEEDBACK* fb);

// The row encoder (EncodeRow).
int32_t Mds_SesLobResolve(SES_ROWREC* rec, MDS_FEEDBACK* fb, uint32_t options);

// The row reader: with SES_READ_RECORD the record is read first from the
// data file in the row record's transaction (by rowKey with
// SES_READ_BY_KEY, else the cursor's next record, whose key lands in
// rowKey): a lock conflict answers 1 with WCode 480, no record 1 with
// WCode 2 (end of data), another failure 1064 (by key) or 1068 (cursor).
// Then the record is inflated and decoded (DecodeRecord's codes); with
// SES_READ_IN_PLACE as well, a record the cursor read ahead is inflated or
// decoded where it lies, and the record buffer may not hold it.
int32_t Mds_SesLobColumns(SES_ROWREC* rec, MDS_FEEDBACK* fb, uint32_t flags);

// The key work area for the keys of `dsc` over the row image of `rec`:
// one entry per key file (the primary key with an old and a new image,
// each index with one), bound by Mds_SesKeyBind. `*out` stays null for a
// table without keys. 0; 800 "MDS_KEY_WORK"; Mds_SesKeyBind's codes.
int32_t Mds_SesColLayout(SES_DSC* ses, SES_STBL_DSC* dsc, SES_ROWREC* rec, MDS_KEY_WORK** out,
                         MDS_FEEDBACK* fb);

// Frees a key work area; nothing for null.
void Mds_SesKeyWorkFree(MDS_KEY_WORK* work);

// Copies the `count` layout elements `layout` into `entry`'s element list
// and points each at its input: its column's value in `image` (a row image
// of `dsc`'s table), or the work area's scratch for an element that takes
// the output of the one before it. 0, or 10 "KEY_ELEM[i]" for an element
// whose column the table does not have.
int32_t Mds_SesKeyBind(MDS_CTL_HDL* hdl, const SES_STBL_DSC* dsc, MDS_KEY_WORK* work,
                       MDS_KEY_ENTRY* entry, const MDS_KEY_ELEM* layout, uint16_t count,
                       const uint8_t* image, MDS_FEEDBACK* fb);

}  // extern "C"

namespace mds::data {

// The in-place forms of Mds_SesLobCtlInit and Mds_SesColLayout, for a
// caller that sizes one block for all its parts.
//
// SesRowBytes: the bytes of the row record of `dsc`. BuildSesRow builds it
// at `at` (that many bytes, aligned to 8, owned by the caller) with
// Mds_SesLobCtlInit's codes except 800; EndSesRow closes its LOB lists
// and ends its streams, leaving the memory (FreeRowRecord's codes).
std::size_t SesRowBytes(const SES_STBL_DSC& dsc);
int32_t BuildSesRow(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_RRS_TBL* table, void* at,
                    SES_ROWREC** out, MDS_FEEDBACK* fb, uint32_t flags);
int32_t EndSesRow(SES_ROWREC* rec, MDS_FEEDBACK* fb);

// KeyWorkBytes: the bytes of the key work area of `dsc`, 0 for a table
// without keys. BuildKeyWork builds it at `at` (that many bytes, aligned
// to 8; null when 0) with Mds_SesColLayout's codes except 800; it needs
// no ending.
std::size_t KeyWorkBytes(const SES_STBL_DSC& dsc);
int32_t BuildKeyWork(SES_DSC* ses, SES_STBL_DSC* dsc, SES_ROWREC* rec, void* at,
                     MDS_KEY_WORK** out, MDS_FEEDBACK* fb);

}  // namespace mds::data

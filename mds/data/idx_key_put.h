// Mds_IdxKeyPut: puts or deletes one key entry, a key image mapped to the
// 8-byte row key of its row, in the entry's primary-key or index file.
//
// Called by inserts, updates and deletes and by the positioned writes of
// queries after Mds_ImgEncKey has built the image, inside the caller's
// storage transaction (or none). The primary key and unique indexes take
// each image once (a put that meets it answers 451 or 452); the other
// indexes keep every row's entry as a sorted duplicate, so one of several
// equal images is deleted by its row key.
//
// Berkeley DB's answers are told apart by their symbols: a duplicate is
// the library's key-exists answer, a lock conflict its deadlock or
// lock-not-granted answer. Every answer other than success and "not
// there" also leaves the library's code in ICode and "SRet=%d %s" in
// IntTxt.
#pragma once

#include <cstdint>

#include "mds/data/key_work.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

extern "C" {

struct MDS_CTL_HDL;  // passed through, never read

// Modes: which image, and put or delete.
constexpr uint32_t MDS_IDXPUT_NEW = 0;                  // put the entry's image
constexpr uint32_t MDS_IDXPUT_OLD = 0x40000000;         // the old image (primary key)
constexpr uint32_t MDS_IDXPUT_DELETE = 0x80000000;      // delete instead of put

constexpr int MDS_ROW_KEY_LEN = 8;

// `rowKey` is the row's 8-byte row key, the record's value; `oldLength`
// the old image's length (MDS_IDXPUT_OLD only). The record is checked (11)
// and cleared on entry. Answers:
//   put:    0; 451 (primary-key file) or 452 (index file) when a unique file
//           holds the image, or a non-unique one the same image and row
//           key; 1 with WCode 480 on a lock conflict; 1065 otherwise
//   delete: 0; 1 with WCode 2 when the entry is not there; 1 with WCode 480
//           on a lock conflict; 1067 (cursor open), 1068 (positioning) or
//           1070 (delete) otherwise
//   10 "MDS_KEY_ENTRY" for a missing entry, part, image or row key
int32_t Mds_IdxKeyPut(MDS_CTL_HDL* hdl, SPC_TXN* txn, const uint8_t* rowKey,
                      MDS_KEY_ENTRY* entry, uint16_t oldLength, MDS_FEEDBACK* fb,
                      uint32_t mode);

}  // extern "C"

// The key work area of a statement or query: one key entry for the primary
// key and one per index slot, each with its image buffers and its layout
// elements bound to their inputs, and the scratch area where converting
// elements leave their output for the element after them.
//
// The session layer builds the area when it lays out a statement's or a
// query's keys and frees it with the node; the key image builder
// (Mds_ImgEncKey) fills an entry's image from the row image, and the key
// entry writer (Mds_IdxKeyPut) puts or deletes it in the entry's file. The
// area belongs to one statement or query, which runs on one thread at a
// time, so nothing here locks. Field order is fixed; pointer fields are
// natural 64-bit.
#pragma once

#include <cstdint>

#include "mds/directory/key_elem.h"

struct DIR_CTSDEF;

extern "C" {

// Entries: the primary key first, then the index slots 0 to 15.
constexpr int MDS_KEY_ENTRIES = 17;
// Unique flag of the primary key and of unique indexes: their files take
// each key image once.
constexpr uint8_t MDS_KEY_UNIQUE = 255;

typedef struct MDS_KEY_ENTRY {
  DIR_CTSDEF* part;             // the part file entry of the key or index
  uint8_t* oldImage;            // the image of the stored row (update, delete), keyLength bytes
  uint8_t* image;               // keyLength bytes
  MDS_KEY_BOUND_ELEM* elements; // cntElem layout elements bound to their inputs
  uint16_t keyLength;           // the image buffers' size
  uint16_t cntElem;
  uint8_t cntCol;
  uint8_t unique;               // MDS_KEY_UNIQUE, else 0
  uint16_t imageLength;         // bytes produced by Mds_ImgEncKey, 0 after a failure
  uint16_t oldLength;           // bytes of oldImage
} MDS_KEY_ENTRY;

typedef struct MDS_KEY_WORK {
  uint32_t keyCount;            // 1 for a primary key, plus the indexes
  MDS_KEY_ENTRY entries[MDS_KEY_ENTRIES];
  uint8_t* scratch;             // the converters' output, sized by KeyScratchBytes
  uint32_t scratchSize;
} MDS_KEY_WORK;

}  // extern "C"

// DIR_DSC: the directory block of a store instance, made by Dir_Open and
// freed by Dir_Close; the instance block points at it.
//
// It holds the handles of the ten directory files and three directory
// sequences, the header fields, the container and table master caches, and
// the two zlib streams with their buffers through which every directory
// record is deflated and inflated. Field order is fixed; pointer fields are
// natural 64-bit.
//
// Guards (process-only Berkeley DB mutexes, taken quietly):
//   mutex         the caches and the header fields;
//   deflateMutex  the deflate stream and deflateBuffer;
//   inflateMutex  the inflate stream and inflateBuffer.
// Lock order: the directory mutex before the deflate mutex; a reader gives
// up the inflate mutex before it takes the directory mutex.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/dir_admreq.h"
#include "mds/directory/dir_files.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/storage_blocks.h"
#include "spi/fmtid.h"

constexpr FMTID DIR_DSC_FMTID = 0x04102BA0;

// Room for the compressed image of one directory record. Dir_Open checks
// that it holds deflateBound() of the largest record any family writes.
constexpr std::size_t DIR_ZBUF_SIZE = 4096;
// The largest directory record before deflation (a primary-key record).
constexpr std::size_t DIR_LARGEST_RECORD = 2696;

// Header area length once the header has been read or written by this open.
constexpr uint16_t DIR_HDR_AREA_LENGTH = 752;

typedef struct DIR_DSC {
  uint32_t FMTID;               // 0x04102BA0
  uint8_t reserved1[16];
  SPC_MUTEX mutex;              // directory mutex
  SPC_MUTEX deflateMutex;
  SPC_MUTEX inflateMutex;
  uint8_t reserved2[4];
  MST_CACHE mstCache;           // guarded by mutex
  CTN_CACHE ctnCache;           // guarded by mutex

  // Header fields, guarded by mutex.
  uint8_t reserved3[4];
  uint8_t hdrKey[mds::directory::kDirWordKeyLength];
  uint16_t hdrAreaLength;       // DIR_HDR_AREA_LENGTH once read or written, else 0
  int64_t createTime;
  uint8_t mode;                 // effective mode at creation
  uint8_t frm;
  uint8_t opt;
  uint8_t enc;
  uint8_t reserved4[4];
  uint8_t byteOrder;            // of the creating instance, as stored
  uint8_t ptrBits;
  uint8_t reserved5[6];

  SPC_DBF files[mds::directory::kDirFileCount];          // in file order
  SPC_SEQ sequences[mds::directory::kDirSequenceCount];  // types 1, 2, 3

  // The administration frame's request area (its transaction, lock
  // requests and keys); one request at a time uses it, by the frame's
  // admission rule.
  DIR_ADMREQ admReq;

  z_stream deflater;            // default level; guarded by deflateMutex
  uint8_t deflateBuffer[DIR_ZBUF_SIZE];
  z_stream inflater;            // guarded by inflateMutex
  uint8_t inflateBuffer[DIR_ZBUF_SIZE];

  // The newest state record (change counter and parts being filled) this
  // process has read or committed; guarded by mutex. Cache entries carry
  // the counter they were last found current at.
  mds::directory::DirState state;
} DIR_DSC;

namespace mds::directory {

// The directory sequence of `type` (SPC_SEQ_TABLES, SPC_SEQ_CONTAINERS,
// SPC_SEQ_THIRD), or null for another type.
inline SPC_SEQ* DirSequence(DIR_DSC* dir, uint8_t type) {
  for (std::size_t i = 0; i < kDirSequenceCount; ++i) {
    if (kDirSequences[i].type == type) return &dir->sequences[i];
  }
  return nullptr;
}

}  // namespace mds::directory

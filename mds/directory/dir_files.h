// The directory of a store instance: ten Berkeley DB files in the directory
// path that hold its containers, table sets, table masters and table
// definitions, the header record and the three directory sequences.
//
// This unit is the one table of those files (names, key and value limits,
// open and close codes) and of the directory's fixed keys; the directory
// open and close, the header record and the record families read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/storage/storage_blocks.h"
#include "spi/return_codes.h"

namespace mds::directory {

// Positions in DIR_DSC::files; the stored number of a file is its
// position + 1.
enum DirFile : uint8_t {
  kFileControl = 0,      // dd00.mds: header record and directory sequences
  kFileMasters = 1,      // dm00.mds: table masters
  kFileDefinitions = 2,  // dv00.mds: table definitions and their parts
  kFileContainers = 3,   // dc00.mds: containers
  kFileTableSets = 4,    // ds00.mds: table sets
  kFileHts = 5,          // dh00.mds .. dg00.mds: opened and closed, no records
  kFileEdn = 6,
  kFileEdt = 7,
  kFileAsc = 8,
  kFileTsg = 9,
};
constexpr std::size_t kDirFileCount = 10;

struct DirFileInfo {
  std::string_view name;     // file name in the directory path
  uint16_t keyLength;        // largest key
  uint16_t maxDataLength;    // largest value before deflation
  int32_t openCode;          // answer when the open fails
  int32_t closeCode;         // answer when the close fails
};

constexpr std::array<DirFileInfo, kDirFileCount> kDirFiles{{
    {"dd00.mds", 6, 360, MDS_RET_DIRACTL, MDS_RET_DIRRCTL},
    {"dm00.mds", 324, 888, MDS_RET_DIRAMTA, MDS_RET_DIRRMTA},
    {"dv00.mds", 6, 400, MDS_RET_DIRAMTV, MDS_RET_DIRRMTV},
    {"dc00.mds", 386, 776, MDS_RET_DIRACTN, MDS_RET_DIRRCTN},
    {"ds00.mds", 8, 528, MDS_RET_DIRACTS, MDS_RET_DIRRCTS},
    {"dh00.mds", 10, 2040, MDS_RET_DIRAHTS, MDS_RET_DIRRHTS},
    {"de00.mds", 324, 2, MDS_RET_DIRAEDN, MDS_RET_DIRREDN},
    {"de01.mds", 6, 392, MDS_RET_DIRAEDT, MDS_RET_DIRREDT},
    {"da00.mds", 8, 544, MDS_RET_DIRAASC, MDS_RET_DIRRASC},
    {"dg00.mds", 8, 544, MDS_RET_DIRATSG, MDS_RET_DIRRTSG},
}};
static_assert(kDirFiles[kFileControl].openCode == 130 && kDirFiles[kFileTsg].closeCode == 149);

// Close (and discard) order: the reverse of the open order, with the
// definitions and the two 'e' files in the order the directory has always
// used.
constexpr std::array<DirFile, kDirFileCount> kDirCloseOrder{
    kFileTsg, kFileAsc, kFileHts, kFileTableSets, kFileContainers,
    kFileEdt, kFileEdn, kFileDefinitions, kFileMasters, kFileControl};

constexpr uint32_t kDirPageSize = 4096;

// A directory key word: the 32-bit word little-endian, then a 16-bit zero.
constexpr std::size_t kDirWordKeyLength = 6;
using DirWordKey = std::array<uint8_t, kDirWordKeyLength>;
constexpr DirWordKey MakeDirWordKey(uint32_t word) {
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24), 0, 0};
}

constexpr uint32_t kHeaderKeyWord = 0x00010000;
constexpr DirWordKey kHeaderKey = MakeDirWordKey(kHeaderKeyWord);

// The three directory sequences, in DIR_DSC::sequences order.
struct DirSequenceInfo {
  uint8_t type;
  uint32_t keyWord;
};
constexpr std::size_t kDirSequenceCount = 3;
constexpr std::array<DirSequenceInfo, kDirSequenceCount> kDirSequences{{
    {SPC_SEQ_TABLES, 0x00020000},
    {SPC_SEQ_CONTAINERS, 0x00030000},
    {SPC_SEQ_THIRD, 0x00040000},
}};

// Record types of the existence test.
constexpr uint8_t kRecordTypeMaster = 10;
constexpr uint8_t kRecordTypeDefinitionFirst = 11;
constexpr uint8_t kRecordTypeDefinitionLast = 19;
constexpr uint8_t kRecordTypeContainer = 20;

}  // namespace mds::directory

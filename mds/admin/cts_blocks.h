// The table-set blocks of the administration requests: the input
// MDS_INP_CTS that create, drop and describe share, and the description
// MDS_MCTS with its file descriptions MDS_MCTS_FILE.
//
// Shared layout: the store's Java bridge fills the input and reads the
// description, so the input (no pointers) is byte-exact with every offset
// pinned below, and the description keeps its field order with natural
// 64-bit alignment, its size from sizeof. A description is one C-heap block
// that the caller releases with free(); every pointer in it points at a
// copy inside that same block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/admin/ctn_blocks.h"
#include "mds/admin/tbl_ref.h"
#include "spi/fmtid.h"

struct CTL_DSC;

extern "C" {

constexpr std::size_t MDS_CTS_CHARSET_MAX = 64;
constexpr std::size_t MDS_CTS_DIRECTORY_MAX = 256;  // as given, before the '/' is added

// Table-set options (the row record's option word).
constexpr uint32_t MDS_CTSOPT_ENCRYPT = 0x2;      // files encrypted on an encrypted instance
constexpr uint32_t MDS_CTSOPT_NO_AUTOCOMMIT = 0x8;
constexpr uint32_t MDS_CTSOPT_LOB_CARRY = 0x10;   // carried over to the LOB part

typedef struct MDS_INP_CTS {
  uint32_t options;           // the table set's option word (create)
  uint16_t containerNumber;   // out (create)
  uint16_t tableNumber;       // out (create)
  uint16_t dsVersion;         // its low byte enters the table-set key
  MDS_EXT_CTNREF container;
  MDS_EXT_TBLREF table;
  uint16_t charsetLength;     // 1 to 64
  uint8_t charset[MDS_CTS_CHARSET_MAX + 2];
  // 0: the container's location; else 2 to 256 bytes. The store writes
  // back the path it keeps: resolved against the current directory when
  // relative, ending in '/', NUL-terminated.
  uint16_t dataDirLength;
  uint8_t dataDir[MDS_CTS_DIRECTORY_MAX + 2];
  uint16_t indexDirLength;
  uint8_t indexDir[MDS_CTS_DIRECTORY_MAX + 2];
} MDS_INP_CTS;

constexpr FMTID MDS_MCTS_FMTID = 0x0424002C;

// One file of a described table set.
typedef struct MDS_MCTS_FILE {
  int64_t createTime;         // seconds since 1970
  uint32_t fileFlags;         // the descriptor's file flags (0 while closed)
  uint32_t pageSize;
  uint16_t maxDataLength;
  uint16_t keyLength;
  const char* fileName;       // NUL-terminated copies inside the block
  const char* directory;      // ending in '/'
  const char* charset;
  uint16_t fileNameLength;
  uint16_t directoryLength;
  uint16_t charsetLength;
  uint8_t letter;             // 'l', 'k' or '0'..'f'; 0 for the row data file
  uint8_t reserved2Low;       // low byte of the record's reserved word 2; 0 for the row data file
} MDS_MCTS_FILE;

// The description AdmDscCTS hands out: the head, then `fileCount` file
// descriptions (the row data file first, the part files in the order of
// the table set's part list), then the texts.
typedef struct MDS_MCTS {
  uint32_t FMTID;             // 0x0424002C
  CTL_DSC* owner;             // the instance block
  uint32_t options;
  uint16_t containerNumber;   // host order
  uint16_t dsWord;            // data-source code << 8 | version
  uint16_t tableNumber;
  uint16_t fileCount;         // part count + 1
  MDS_MCTS_FILE* files;
  const char* containerName;
  const char* schemaName;
  const char* tableName;
  uint16_t containerNameLength;
  uint16_t schemaNameLength;
  uint16_t tableNameLength;
  uint16_t reserved;
} MDS_MCTS;

}  // extern "C"

static_assert(sizeof(MDS_INP_CTS) == 1248);
static_assert(offsetof(MDS_INP_CTS, containerNumber) == 4 && offsetof(MDS_INP_CTS, tableNumber) == 6);
static_assert(offsetof(MDS_INP_CTS, dsVersion) == 8 && offsetof(MDS_INP_CTS, container) == 10);
static_assert(offsetof(MDS_INP_CTS, table) == 398 && offsetof(MDS_INP_CTS, charsetLength) == 660);
static_assert(offsetof(MDS_INP_CTS, charset) == 662 && offsetof(MDS_INP_CTS, dataDirLength) == 728);
static_assert(offsetof(MDS_INP_CTS, dataDir) == 730 && offsetof(MDS_INP_CTS, indexDirLength) == 988);
static_assert(offsetof(MDS_INP_CTS, indexDir) == 990);

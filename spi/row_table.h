// Row tables: MDS_RRS_TBL, its column descriptors MDS_RRS_COL, its
// prepare definition MDS_RRS_PDEF and its parameter definitions
// MDS_RRS_PARM.
//
// Shared layout: a row table is the one block through which the store, its
// Java bridge and the drivers exchange rows, and all of them read these
// fields by name. Field order is fixed; pointer fields have their natural
// 64-bit width and alignment, so sizes always come from sizeof. Spare words
// keep their place so that the order of the fields around them stays as it
// is. The service layer's verb generator reads it too, so the layout stands
// here on the bottom floor, below the store that builds the tables.
//
// One allocation holds the header, the column-pointer arrays, the column
// descriptors, for a generated table its LOB list area, the row buffer, the
// character-set name and the names the table's texts use.
//
// Three flag words, each with its own bits, so that no reader takes one
// meaning for another:
//   flags      the table definition's flags, plus MDS_RRS_FLG_UTF8 and
//              MDS_RRS_FLG_INDEX_KEY; set by the store when the table is
//              built, read by everyone.
//   prepState  what the prepare made of the halves (MDS_PDEF_* usage bits,
//              MDS_RRS_STATE_*); the drivers' "prepared sides", "alternate
//              insert" and "selection" bits are these.
//   drvFlags   bits the bridges and the drivers keep for themselves
//              (MDS_RRS_DRV_*): national characters in the table's
//              character set, row limits set, texts the driver report shows.
//              The store never sets them and clears them only when it
//              builds the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"

extern "C" {

struct MdsVector;       // data-source registry entry
struct MDS_SPI_ICSR;    // character-set record
struct MDS_SPI_ICVT;    // converter record
struct MDS_STBL_LOBL;   // LOB list handle
struct MDS_RRS_PARM;    // parameter definition of one prepared side
struct MDS_RRS_PDEF;

constexpr FMTID MDS_RRS_TBL_GEN_FMTID = 0x07010170;   // generated: stands alone, owned by its caller
constexpr FMTID MDS_RRS_TBL_TIED_FMTID = 0x07020170;  // tied: lives inside a statement or query node
constexpr FMTID MDS_RRS_PDEF_FMTID = 0x0704015C;
constexpr FMTID MDS_RRS_PARM_FMTID = 0x0703003C;

// Column options.
constexpr uint32_t MDS_COLOPT_NULLABLE = 0x1;
constexpr uint32_t MDS_COLOPT_VIRTUAL = 0x4;
constexpr uint32_t MDS_COLOPT_IDENTITY = 0x8;        // with MDS_COLOPT_KEY
constexpr uint32_t MDS_COLOPT_LOB_OUTSIDE = 0x40;    // LOB kept outside the store
constexpr uint32_t MDS_COLOPT_DOUBLED = 0x80;        // value length doubled in the row (two-byte data)
constexpr uint32_t MDS_COLOPT_NO_TEXT = 0x100;       // left out of every statement text
constexpr uint32_t MDS_COLOPT_SPECIAL = 0x400;
constexpr uint32_t MDS_COLOPT_VARYING = 0x800;
constexpr uint32_t MDS_COLOPT_LOB = 0x1000;
constexpr uint32_t MDS_COLOPT_KEY = 0x2000;
constexpr uint32_t MDS_COLOPT_INDEXED = 0x4000;
constexpr uint32_t MDS_COLOPT_PADDED = 0x8000;       // alignment padding precedes the value
constexpr uint32_t MDS_COLOPT_CAT16 = 0x100000;
constexpr uint32_t MDS_COLOPT_LOB_SECOND = 0x200000;
constexpr uint32_t MDS_COLOPT_ALIAS = 0x400000;
// Exactly one class per column, set by the row layout; the stored row moves
// a run of plain columns as one piece.
constexpr uint32_t MDS_COLOPT_PLAIN = 0x800000;      // fixed, no null bit, no padding, no extra bytes
constexpr uint32_t MDS_COLOPT_FIXED = 0x1000000;     // fixed, breaks a run of plain columns
constexpr uint32_t MDS_COLOPT_VARY_SLOT = 0x2000000; // varying: a 4-byte slot in the stored row
constexpr uint32_t MDS_COLOPT_LOB_SLOT = 0x4000000;  // LOB: an 80-byte reference in the stored row

// Bytes of a LOB column's value in a row image: a token of the process-wide
// pool, written and read by mds/rowtable/lob_slot.h only.
constexpr uint32_t MDS_LOB_SLOT_LEN = 4;

// The column descriptor.
typedef struct MDS_RRS_COL {
  char* name;               // column name, NUL-terminated
  uint32_t Spare1;
  uint16_t seqNo;           // column sequence number, 1..1024
  uint16_t valOff;          // offset of the value in the row image
  uint8_t adtCat;           // data-type category
  uint8_t mdsAdt;           // ADT
  int16_t ntvAdt;           // native type code of the data source
  int16_t decP;             // precision
  int16_t decS;             // scale
  uint32_t options;         // MDS_COLOPT_*
  uint8_t mapBit;           // mask of the column's null bit
  uint8_t nameLen;
  uint8_t aliasLen;         // at first the name length
  uint8_t ntvRNum;          // record number (from 1) of the native type in the catalogue
  uint16_t colIndex;        // position of the column from 0
  uint16_t DefShort;        // the column's offset in the stored row; read by no caller
  char* aliasName;          // at first the column name
  // A LOB column's two lists (read, update); null when none. The row
  // image's 4-byte slot of the column holds a token of the current one
  // (mds/rowtable/lob_slot.h), never an address.
  MDS_STBL_LOBL* pLobRead;  // first (read) LOB list handle, or null
  MDS_STBL_LOBL* pLobUpd;   // second (update) LOB list handle, or null
  uint8_t* value;           // row buffer + valOff
  uint8_t* nullByte;        // byte of the null vector with the column's bit, the shared zero area, or null
  uint16_t valLen;          // value length in bytes
  uint16_t keyPos;          // position in the primary key from 1; 0 when not a key column
  uint8_t WorkArea1[32];    // left to a driver; the store never reads it
  uint8_t WorkArea2[32];
} MDS_RRS_COL;

// Operators and modifiers of a prepared half (the low byte and bits 16-30 of
// an operator word).
constexpr uint32_t MDS_RRS_OPER_INSERT = 1;          // external target operators
constexpr uint32_t MDS_RRS_OPER_UPDATE = 2;
constexpr uint32_t MDS_RRS_OPER_DELETE = 3;
constexpr uint32_t MDS_RRS_OPER_UPDATE_INSERT = 4;   // update, else insert
constexpr uint32_t MDS_RRS_MOD_SKIP_IDENTITY = 0x10000;  // leave identity columns out
constexpr uint32_t MDS_RRS_MOD_KEEP_VIRTUAL = 0x20000;   // keep virtual columns in
constexpr uint32_t MDS_RRS_MOD_PKD = 0x40000;        // rows addressed by primary key
constexpr uint32_t MDS_RRS_MOD_SEL = 0x80000;        // rows chosen by the selection text
constexpr uint32_t MDS_RRS_MOD_POSITIONED = 0x100000; // also update and delete the current row

// Row-table flags the store adds to the table definition's flags.
constexpr uint32_t MDS_RRS_FLG_UTF8 = 0x200000;        // the row's character set is UTF-8
constexpr uint32_t MDS_RRS_FLG_INDEX_KEY = 0x110000;   // an index serves as the key

// Prepare state bits of the halves.
constexpr uint32_t MDS_RRS_STATE_STORE_SOURCE = 0x1;
constexpr uint32_t MDS_RRS_STATE_STORE_TARGET = 0x2;
constexpr uint32_t MDS_RRS_STATE_EXT_SOURCE = 0x4;
constexpr uint32_t MDS_RRS_STATE_EXT_TARGET = 0x8;
constexpr uint32_t MDS_RRS_STATE_SRC_SELECTION = 0x10;
constexpr uint32_t MDS_RRS_STATE_TAR_SELECTION = 0x20;
constexpr uint32_t MDS_RRS_STATE_UPDATE_INSERT = 0x8000;  // external target updates, else inserts
constexpr uint32_t MDS_RRS_STATE_SOURCE_DONE = 0x10000000;
constexpr uint32_t MDS_RRS_STATE_TARGET_DONE = 0x20000000;

// Prepare state bits set by the verb generator.
constexpr uint32_t MDS_RRS_STATE_IDENTITY = 0x10000;   // identity columns left out or given texts
constexpr uint32_t MDS_RRS_STATE_KEY_OUT = 0x20000;    // key columns left out of an update
constexpr uint32_t MDS_RRS_STATE_VIRTUAL_OUT = 0x40000;
constexpr uint32_t MDS_RRS_STATE_KEY_WHERE = 0x80000;  // a key condition was written

// Bits of drvFlags. Their values are those the bridges and drivers have
// always used; they live in a word of their own because the same values
// mean other things in flags (MDS_RRS_FLG_UTF8, the null vector) and in
// prepState (MDS_PDEF_IDENTITY_TEXTS).
constexpr uint32_t MDS_RRS_DRV_NATIONAL_CS = 0x200;      // national values in the table's charset
constexpr uint32_t MDS_RRS_DRV_QRY_LIMIT = 0x200000;     // qryRowLimit is set
constexpr uint32_t MDS_RRS_DRV_STM_LIMIT = 0x400000;     // stmRowLimit is set
constexpr uint32_t MDS_RRS_DRV_REPORT_TEXT1 = 0x800000;  // texts the driver report shows
constexpr uint32_t MDS_RRS_DRV_REPORT_TEXT2 = 0x1000000;

// Room behind the positioned suffix of EdsSrcPUPD and EdsSrcPDEL for the
// cursor name a driver writes there: this many characters, and a NUL after
// them that is always present. The room is zero until a driver writes.
constexpr std::size_t MDS_RRS_CURSOR_NAME_ROOM = 128;

// A generated verb text: its length and the text the generator allocated.
typedef struct MDS_RRS_TEXT {
  int32_t len;
  char* text;
} MDS_RRS_TEXT;

typedef struct MDS_RRS_TBL {
  uint32_t FMTID;              // MDS_RRS_TBL_GEN_FMTID or MDS_RRS_TBL_TIED_FMTID
  void* pOwner;                // the instance control block
  uint32_t flags;              // table definition flags, plus MDS_RRS_FLG_*
  uint16_t tId;                // table id
  uint8_t dsCode;              // category << 4 | type
  uint8_t dsVersion;
  uint16_t rowLen;             // row image length, a multiple of 8
  uint16_t nullVecLen;         // null-indicator vector length, 0 or a multiple of 8
  uint16_t prefixLen;          // prefix length of the stored row record
  uint16_t vcolCnt;            // columns
  uint16_t cntNullCol;
  uint16_t cntVaryCol;
  uint16_t cntLobCol;          // LOB columns (category 15)
  uint16_t cntLobEds;          // LOB columns kept outside the store
  uint16_t cntVirtCol;
  uint16_t cntSpecCol;
  uint16_t cntEvdCol;          // category-16 columns
  uint16_t cntMueCol;
  uint16_t DefCount[3];        // further counts copied from the table definition
  uint16_t cntPkdCol;          // key columns
  void* pLobArea;              // generated table with LOB columns: its LOB list area
  MDS_RRS_COL* vcolSet;        // vcolCnt descriptors in column order
  uint8_t* pRowBuf;            // the row image, rowLen bytes
  uint8_t* pNullVec;           // the row buffer, or the instance's shared zero area
  char* pSchema;               // NUL-terminated
  char* pTable;
  char* charSet;               // character-set name
  char* pAliasSchema;          // at first the schema name
  char* pAliasTable;           // at first the table name
  MDS_SPI_ICSR* pCharSet;      // the record of charSet
  MDS_SPI_ICVT* pCvt;          // converter slot: the store bridge's, around one conversion
  uint8_t idxCount;            // indexes of the table
  uint8_t idxColCnt[16];       // columns per index slot, 0 for an empty slot
  uint8_t schemaLen;
  uint8_t tableLen;
  uint8_t charSetLen;
  uint8_t aliasSchemaLen;
  uint8_t aliasTableLen;
  uint8_t storedLobCnt;        // cntLobCol - cntLobEds
  const MdsVector* pMdsVector; // the data-source entry of dsCode
  MDS_RRS_COL* pIdentityCol;   // the last key column with the identity option, or null
  MDS_RRS_COL** ppKeyCols;     // cntPkdCol descriptors in key order
  MDS_RRS_COL** ppLobCols;     // cntLobCol descriptors in column order
  MDS_RRS_COL** ppSpecCols;    // cntEvdCol descriptors in column order
  MDS_RRS_COL** ppIdxCols[16]; // per index slot, its descriptors in index-column order
  MDS_RRS_PDEF* pPdef;         // prepare definition, null until acquired
  MDS_RRS_PARM* pSrcParm;      // parameter definitions, freed on release when set
  MDS_RRS_PARM* pTarParm;
  uint32_t prepState;          // prepare state: MDS_PDEF_* usage, MDS_RRS_STATE_*
  uint32_t srcOper;            // source operator and modifiers
  uint32_t srcMods;
  uint32_t tarOper;            // target operator and modifiers
  uint32_t tarMods;
  uint16_t Spare232;
  uint16_t leftOutSrc;         // columns left out of EdsSrc, EdsTar and EdsTarAINS
  uint16_t leftOutTar;
  uint16_t leftOutTarAINS;
  int64_t qryRowLimit;         // row limits the store bridge reads at the first prepare
  int64_t stmRowLimit;
  MDS_RRS_TEXT TextSpare[2];   // not filled by the store; freed on release when set
  MDS_RRS_TEXT SrcSel;         // source selection text (not owned)
  MDS_RRS_TEXT TarSel;         // target selection text (not owned)
  MDS_RRS_TEXT MdsSrc;
  MDS_RRS_TEXT MdsTar;
  MDS_RRS_TEXT EdsSrc;
  MDS_RRS_TEXT EdsSrcPUPD;     // positioned update
  char* EdsSrcPUPDCursor;      // where a driver writes its cursor name, or null
  MDS_RRS_TEXT EdsSrcPDEL;     // positioned delete
  char* EdsSrcPDELCursor;
  MDS_RRS_TEXT EdsTar;
  MDS_RRS_TEXT EdsTarLOB1;
  MDS_RRS_TEXT EdsTarLOB2;
  MDS_RRS_TEXT EdsTarAINS;
  uint32_t drvFlags;           // MDS_RRS_DRV_*: the bridges' and drivers' own bits
  uint32_t Spare2;
} MDS_RRS_TBL;

// Usage flags of a prepare definition.
constexpr uint32_t MDS_PDEF_STORE_SOURCE = 0x1;
constexpr uint32_t MDS_PDEF_STORE_TARGET = 0x2;
constexpr uint32_t MDS_PDEF_EXT_SOURCE = 0x4;
constexpr uint32_t MDS_PDEF_EXT_TARGET = 0x8;
constexpr uint32_t MDS_PDEF_SRC_SELECTION = 0x10;
constexpr uint32_t MDS_PDEF_TAR_SELECTION = 0x20;
constexpr uint32_t MDS_PDEF_ALIAS_SCHEMA = 0x40;
constexpr uint32_t MDS_PDEF_ALIAS_TABLE = 0x80;
constexpr uint32_t MDS_PDEF_COLUMN_ALIAS = 0x100;
constexpr uint32_t MDS_PDEF_IDENTITY_TEXTS = 0x200;

// One identity value text, read by the verb generator for identity columns.
typedef struct MDS_RRS_IDTEXT {
  uint16_t seqNo;   // column sequence number
  uint16_t len;     // text length
  char* text;       // inside the source dynamic buffer
} MDS_RRS_IDTEXT;

// The prepare definition: what a caller asks of each half of a channel.
typedef struct MDS_RRS_PDEF {
  uint32_t FMTID;              // MDS_RRS_PDEF_FMTID
  MDS_RRS_TBL* pOwner;         // the row table
  uint32_t flags;              // MDS_PDEF_* and the caller's prepare options
  uint32_t srcOperWord;        // operator in bits 0-7, modifiers in bits 16-30
  uint32_t tarOperWord;
  int32_t srcDynLen;           // a multiple of 8
  uint8_t* pSrcDyn;
  int32_t tarDynLen;
  uint8_t* pTarDyn;
  int32_t srcSelLen;
  char* pSrcSel;               // inside the source dynamic buffer
  int32_t tarSelLen;
  char* pTarSel;               // inside the target dynamic buffer
  MDS_RRS_IDTEXT idTexts[4];
  uint8_t aliasSchemaLen;
  char aliasSchema[130];       // NUL-terminated, at most 128 characters
  uint8_t aliasTableLen;
  char aliasTable[136];        // NUL-terminated, at most 128 characters
} MDS_RRS_PDEF;

// Bit of a parameter definition's flags: national-character elements are
// held in the definition's character set rather than in UTF-16.
constexpr uint32_t MDS_RRS_PARM_NATIONAL_CS = 0x200;

// A parameter definition: the values (elements) that one prepared side of
// a row table takes, laid out in a parameter buffer of their own. The row
// table's pSrcParm and pTarParm point at one each; no store operation
// fills them, and every reader treats a null pointer as none.
//
// A definition is ONE C-heap block (malloc): this header, the element
// array, the element names and the parameter buffer all lie inside it.
// The store frees pSrcParm and pTarParm with one free() each when it
// releases a row table or the node that holds a tied one, and the store
// bridge frees a definition it owns the same way, so nothing inside may
// be a block of its own. pCharSet and pCvt are the exception: they point
// at records that belong to the character-set services, never freed with
// the definition.
typedef struct MDS_RRS_PARM {
  uint32_t FMTID;              // MDS_RRS_PARM_FMTID
  uint32_t flags;              // MDS_RRS_PARM_NATIONAL_CS
  uint32_t bufLen;             // parameter-buffer length in bytes
  const MdsVector* pMdsVector; // the data-source entry of the elements' native types
  uint16_t nullVecLen;         // null-indicator vector length at the buffer's start
  uint16_t peleCnt;            // elements
  uint16_t cntNullEle;
  uint16_t cntVaryEle;
  uint16_t cntSpecEle;
  MDS_RRS_COL* peleSet;        // peleCnt element records, inside the block
  uint8_t* pBuf;               // the parameter buffer, bufLen bytes, inside the block
  MDS_SPI_ICSR* pCharSet;      // the record of the definition's character set
  MDS_SPI_ICVT* pCvt;          // converter slot: the store bridge's, around one conversion
} MDS_RRS_PARM;

}  // extern "C"

// Byte fields that sit between wider ones keep their relative order.
static_assert(offsetof(MDS_RRS_COL, seqNo) < offsetof(MDS_RRS_COL, aliasName));
static_assert(offsetof(MDS_RRS_TBL, storedLobCnt) < offsetof(MDS_RRS_TBL, pMdsVector));
static_assert(offsetof(MDS_RRS_PDEF, aliasSchema) == offsetof(MDS_RRS_PDEF, aliasSchemaLen) + 1);
static_assert(offsetof(MDS_RRS_PDEF, aliasTable) == offsetof(MDS_RRS_PDEF, aliasTableLen) + 1);

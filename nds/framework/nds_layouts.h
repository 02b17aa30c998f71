// The driver framework's blocks: the feedback record, the attachment's
// control block and handle, the session and its connection handle, the
// session's token pools and diagnostic lists, and the descriptors' common
// header.
//
// Shared layout: the driver bridges and every back end read these blocks,
// so they live in this one header. NDS_FEEDBACK is byte-exact (384 bytes,
// offsets pinned below); the blocks with pointers keep their field order
// with natural 64-bit alignment and take their sizes from sizeof. Id words
// stay as the drivers' callers know them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/fmtid.h"
#include "spi/icu_records.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

// --- Id words -------------------------------------------------------------
constexpr FMTID NDS_FEEDBACK_FMTID = 0x01020180;
constexpr FMTID NDS_CTL_DSC_FMTID = 0x110102B0;
constexpr FMTID NDS_ATT_HDL_FMTID = 0x0101009C;
constexpr FMTID NDS_SES_DSC_FMTID = 0x21011B10;
constexpr FMTID NDS_CONN_HDL_FMTID = 0x020100F4;
constexpr FMTID SES_DIAG_DSC_FMTID = 0x2401008C;
constexpr FMTID EDS_DIAG_REC_FMTID = 0x0202007C;
constexpr FMTID SES_STM_DSC_FMTID = 0x26010080;
constexpr FMTID SES_PSM_DSC_FMTID = 0x27010098;
constexpr FMTID SES_PRC_DSC_FMTID = 0x280100A8;
constexpr FMTID SES_QRY_DSC_FMTID = 0x29010118;

constexpr std::size_t NDS_FEEDBACK_TEXT = 96;  // each of the three texts, NUL included

// Rooms of the back ends' own blocks inside the framework's blocks: twice
// what 32-bit pointers needed, so that a back end's pointers fit.
constexpr std::size_t EDL_GBL_ROOM = 160;  // in NDS_CTL_DSC
constexpr std::size_t EDL_CON_ROOM = 128;  // in NDS_SES_DSC
constexpr std::size_t EDL_STM_ROOM = 96;   // in SES_STM_DSC
constexpr std::size_t EDL_PSM_ROOM = 144;  // in SES_PSM_DSC
constexpr std::size_t EDL_PRC_ROOM = 176;  // in SES_PRC_DSC
constexpr std::size_t EDL_QRY_ROOM = 400;  // in SES_QRY_DSC

// Session limits and token pool geometry.
constexpr int32_t NDS_MAX_SESSIONS = 16;
constexpr int32_t NDS_TOK_CLASSES = 4;       // 1 command, 2 statement, 3 procedure, 4 query
constexpr int16_t NDS_TOK_ELEMENTS = 42;     // per segment
constexpr int16_t NDS_TOK_SEGMENTS = 4;      // per region
constexpr int16_t NDS_TOK_REGIONS = 4;       // per class
constexpr int32_t NDS_TOK_CLASS_MAX_LIVE = NDS_TOK_REGIONS * NDS_TOK_SEGMENTS * NDS_TOK_ELEMENTS;
constexpr uint8_t NDS_TOK_INUSE = 127;
constexpr uint32_t NDS_CONN_OWNER_TOKEN = 0x0FFFFFFF;  // owner of connection-level diagnostics

// Session flags.
constexpr uint32_t NDS_SES_NOUSER = 0x1;       // connected without user and password
constexpr uint32_t NDS_SES_CONNECTED = 0x2;    // set by the back end's connect
constexpr uint32_t NDS_SES_DBA = 0x4;          // set by a back end
constexpr uint32_t NDS_SES_PLAINTEXT = 0x10000;  // texts are plain, not Base64

// Flags of the termination and disconnection that work with a private
// feedback record and leave the caller's untouched.
constexpr uint32_t NDS_FLAGS_PRIVATE_TERM = 0x80402010;
constexpr uint32_t NDS_FLAGS_PRIVATE_DISC = 0x08040201;

// Token element state bits (diagnostics marks).
constexpr uint8_t NDS_ELE_HAS_DIAG = 0x01;
constexpr uint8_t NDS_ELE_RETAINED = 0x70;

// Token resolution flags.
constexpr uint32_t NDS_TOK_KEEP_DIAG = 0x100;      // clear no diagnostics
constexpr uint32_t NDS_TOK_CLEAR_ELE_DIAG = 0x200; // clear the element's when marked
constexpr uint32_t NDS_TOK_CLASS_FROM_TOKEN = 0x800;

// EDS_DIAG_REC validity bits.
constexpr uint32_t EDS_DIAG_NTVERR = 0x1;
constexpr uint32_t EDS_DIAG_OPSERR = 0x2;
constexpr uint32_t EDS_DIAG_ANCERR = 0x4;
constexpr uint32_t EDS_DIAG_PRSLINE = 0x8;
constexpr uint32_t EDS_DIAG_ROWNUM = 0x10;
constexpr uint32_t EDS_DIAG_COLNUM = 0x20;
constexpr uint32_t EDS_DIAG_SQLSTATE = 0x40;
constexpr uint32_t EDS_DIAG_MSG = 0x80;
constexpr uint32_t EDS_DIAG_SUP = 0x100;
constexpr uint32_t EDS_DIAG_API = 0x200;
constexpr uint32_t EDS_DIAG_PRC = 0x400;
constexpr uint32_t EDS_DIAG_REQSIZE = 0x800;
constexpr uint32_t EDS_DIAG_ACTSIZE = 0x1000;
constexpr uint32_t EDS_DIAG_RAW = 0x2000;
constexpr uint32_t EDS_DIAG_INPUT_FIELDS = 0x7F;  // the fields a back end's bits may name

extern "C" {

typedef uint32_t NDS_TOKEN;

struct NDS_CTL_DSC;
struct NDS_ATT_HDL;
struct NDS_SES_DSC;
struct NDS_CONN_HDL;
struct SES_DIAG_DSC;
struct MDS_RRS_TBL;
struct MDS_RRS_PARM;
struct MDS_SES_HDL;
struct MDS_STBL_STMT;
struct MDS_STBL_QUERY;

// --- The feedback record ----------------------------------------------------
typedef struct NDS_FEEDBACK {
  uint32_t FMTID;        // 0x01020180
  int32_t RCode;         // NdsErr code of the last operation
  int32_t WCode;         // NdsWarn reason when RCode is 1
  int32_t ICode;         // services code, first native error, or a back end's code
  int32_t CntEDiag;      // diagnostics held for the operation's object
  int32_t SmtField1;     // rows of the last immediate command
  uint32_t Reserved1[7];
  int32_t QryField1;     // rows fetched by the query so far
  uint32_t Reserved2[3];
  int32_t PsmField1;     // rows of a statement's primary execution
  int32_t PsmField2;     // rows of its alternate execution
  int32_t PsmRowSum;     // rows summed over executions; the caller resets it
  uint32_t Reserved3;
  uint32_t ObjDur;       // ticks of a row move or of a descriptor's life
  int32_t OprCnt;        // calls of a row move or on a descriptor
  uint32_t OprDur;       // busy ticks of a descriptor
  char NdsTxt[NDS_FEEDBACK_TEXT];  // message line
  char NdsWrn[NDS_FEEDBACK_TEXT];  // in: failing item or detail; out: warning line
  char IntTxt[NDS_FEEDBACK_TEXT];  // services text or first DBMS message
} NDS_FEEDBACK;

// --- Diagnostics --------------------------------------------------------------
typedef struct SES_DIAG_LIST {
  int32_t Count;
  SES_DIAG_DSC* pFirst;
  SES_DIAG_DSC** ppTail;  // last entry's pNext, or &pFirst while empty
} SES_DIAG_LIST;

typedef struct EDS_DIAG_REC {
  uint32_t FMTID;          // 0x0202007C
  SES_DIAG_DSC* pEntry;    // the entry that holds the record
  uint8_t Version;         // 1
  uint8_t Kind;            // the library's driver kind
  uint8_t Reserved1[2];
  int32_t Options;
  uint32_t Validity;       // EDS_DIAG_* bits
  uint32_t OwnerToken;     // descriptor token, or NDS_CONN_OWNER_TOKEN
  int32_t Ordinal;         // from 1
  int32_t Count;           // list count when handed out
  uint32_t CreateTime;     // seconds since 1970, low 32 bits
  int32_t NtvErr;
  int32_t OpsErr;
  int32_t AncErr[6];
  int32_t PrsLine;
  int32_t RowNum;
  int16_t ColNum;
  char SqlState[5];        // not NUL-terminated
  uint8_t Reserved2;
  int16_t ReqSize;
  int16_t ActSize;
  int16_t MsgLen;
  int16_t SupLen;
  int16_t ApiLen;
  int16_t PrcLen;
  int32_t RawLen;
  uint32_t Reserved3;
  const char* pMsgText;
  const char* pSupText;
  const char* pApiName;
  const char* pPrcName;
  const char* pRawText;
} EDS_DIAG_REC;

typedef struct SES_DIAG_DSC {
  SES_DIAG_DSC* pNext;
  uint32_t FMTID;   // 0x2401008C
  void* pOwner;     // the session or the token element
  int32_t Size;     // whole block, texts included
  EDS_DIAG_REC Rec;
  // the five texts follow, each with its NUL
} SES_DIAG_DSC;

// The caller's cursor over a diagnostics list.
typedef struct NDS_DIAG_REF {
  SES_DIAG_LIST* pList;
  NDS_TOKEN Token;          // 0: the connection's entries
  EDS_DIAG_REC* pCurrent;
  uint16_t State;           // 0 fresh, 19 started
  uint16_t Handed;          // records handed out
} NDS_DIAG_REF;

// --- Token pools ----------------------------------------------------------------
typedef struct SES_TOK_ELE {
  uint8_t EleId;     // position 0 to 41 in its segment
  uint8_t SeqNo;     // moves on at every release
  uint8_t InUse;     // NDS_TOK_INUSE or 0
  uint8_t State;     // NDS_ELE_HAS_DIAG, NDS_ELE_RETAINED
  void* pDsc;        // the descriptor (starts with NDS_DSC_HEAD)
  SES_DIAG_LIST Diag;
} SES_TOK_ELE;

typedef struct SES_TOK_STDSEG {
  uint16_t SegIdx;
  int16_t EleCount;  // 42
  int16_t EleMax;    // 42
  int16_t EleInUse;
  SES_TOK_ELE Ele[NDS_TOK_ELEMENTS];
} SES_TOK_STDSEG;

typedef struct SES_TOK_STDRGN {
  uint16_t RgnIdx;
  int16_t SegCount;
  int16_t SegMax;    // 4
  SES_TOK_STDSEG* pSeg[NDS_TOK_SEGMENTS];
} SES_TOK_STDRGN;

typedef struct SES_TOK_POOL {
  uint16_t ClassNo;
  int16_t RgnCount;
  int16_t RgnMax;    // 4
  SES_TOK_STDRGN* pRgn[NDS_TOK_REGIONS];
} SES_TOK_POOL;

// One class's pool as the session embeds it.
typedef struct SES_TOK_CLASS {
  SES_TOK_POOL Pool;
  SES_TOK_STDRGN FirstRgn;
  SES_TOK_STDSEG FirstSeg;
} SES_TOK_CLASS;

// --- Descriptors: the header every class shares -----------------------------------
typedef struct NDS_DSC_HEAD {
  uint32_t FMTID;
  NDS_SES_DSC* pSes;
  uint32_t Flags;
  NDS_TOKEN Token;
  SES_TOK_ELE* pEle;
  uint32_t BusyMark;   // tick of the running operation, 0 when idle
  uint32_t BusyTicks;
  int32_t CallCount;
  uint32_t CreClock;
  uint32_t LifeTicks;
  int32_t BlockSize;
  int32_t RowCount;
} NDS_DSC_HEAD;

// Descriptor flag bits the framework keeps; all others belong to the back end.
constexpr uint32_t NDS_DSC_PREPARED = 0x100;
constexpr uint32_t NDS_PSM_HAS_LOBS = 0x800;
constexpr uint32_t NDS_PSM_ROWSUM = 0x1000;
constexpr uint32_t NDS_QRY_HAS_LOBS = 0x1000;
constexpr uint32_t NDS_PSM_HAS_ALT = 0x2000;
constexpr uint32_t NDS_QRY_OPEN = 0x2000;
constexpr uint32_t NDS_QRY_EOD = 0x4000;  // set by the back end's fetch
constexpr uint32_t NDS_QRY_UPDATE = 0x2;
constexpr uint32_t NDS_DSC_STATISTICS = 0x40000000;

// The four descriptors: the common header, then each class's fields and
// the back end's room.
typedef struct SES_STM_DSC {  // command
  NDS_DSC_HEAD Head;
  int32_t TextLen;
  int32_t DiagTextLen;     // back end
  uint32_t Reserved;
  char* pText;             // the copy behind the block
  char* pDiagText;         // back end: the text as sent
  alignas(8) uint8_t EdlStm[EDL_STM_ROOM];
  // the text copy follows, with its NUL
} SES_STM_DSC;

typedef struct SES_PSM_DSC {  // prepared statement
  NDS_DSC_HEAD Head;
  int32_t AltRowCount;     // back end
  int32_t DiagTextLen;     // back end
  int16_t RtblKind;        // from Spi_RrsTbl_Kind
  MDS_RRS_TBL* pRTbl;
  char* pDiagText;         // back end
  alignas(8) uint8_t EdlPsm[EDL_PSM_ROOM];
} SES_PSM_DSC;

typedef struct SES_PRC_DSC {  // procedure call
  NDS_DSC_HEAD Head;
  int32_t TextLen;
  uint32_t Reserved[2];
  MDS_RRS_PARM* pParm;     // may be null
  char* pText;             // the copy behind the block
  alignas(8) uint8_t EdlPrc[EDL_PRC_ROOM];
  // the text copy follows, with its NUL
} SES_PRC_DSC;

typedef struct SES_QRY_DSC {  // query
  NDS_DSC_HEAD Head;
  int16_t RtblKind;
  int32_t DiagTextLen;     // back end
  uint32_t Reserved;
  MDS_RRS_TBL* pRTbl;
  char* pDiagText;         // back end
  alignas(8) uint8_t EdlQry[EDL_QRY_ROOM];
} SES_QRY_DSC;

// --- Operation slots ------------------------------------------------------------------
typedef void (*PFN_Nds_ErrText)(NDS_FEEDBACK* fb, int32_t reserved);
typedef int32_t (*PFN_Nds_Terminate)(NDS_ATT_HDL* hdl, NDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_Nds_Connect)(NDS_ATT_HDL* hdl, int32_t cstrLen, const char* cstr,
                                   int32_t chrsLen, const char* chrs, int32_t uidLen,
                                   const char* uid, int32_t pwdLen, const char* pwd,
                                   NDS_CONN_HDL** ppCon, NDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_NDS_COPY)(NDS_CONN_HDL* con, NDS_TOKEN qry, NDS_FEEDBACK* fb, int32_t n,
                                MDS_SES_HDL* ses, MDS_STBL_STMT* stm, int32_t m,
                                MDS_FEEDBACK* mfb, uint32_t flags);
typedef int32_t (*PFN_NDS_RETURN)(NDS_CONN_HDL* con, NDS_TOKEN stm, NDS_FEEDBACK* fb, int32_t n,
                                  MDS_SES_HDL* ses, MDS_STBL_QUERY* qry, int32_t m,
                                  MDS_FEEDBACK* mfb, uint32_t flags);
typedef int32_t (*PFN_NDS_TRANSFER)(NDS_CONN_HDL* src, NDS_TOKEN qry, NDS_FEEDBACK* srcFb,
                                    int32_t n, NDS_CONN_HDL* tar, NDS_TOKEN stm,
                                    NDS_FEEDBACK* tarFb, int32_t m, MDS_RRS_TBL* rtbl,
                                    uint32_t flags);

typedef int32_t (*PFN_Nds_ConnFlags)(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_Nds_GetDiag)(NDS_CONN_HDL* con, NDS_DIAG_REF* ref, NDS_FEEDBACK* fb);
typedef int32_t (*PFN_Nds_TokFlags)(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                                    uint32_t flags);
typedef int32_t (*PFN_Nds_Tok)(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
typedef int32_t (*PFN_Nds_CmdExecute)(NDS_CONN_HDL* con, int32_t len, const char* text,
                                      NDS_TOKEN* tok, NDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_Nds_Prepare)(NDS_CONN_HDL* con, MDS_RRS_TBL* rtbl, NDS_TOKEN* tok,
                                   NDS_FEEDBACK* fb, uint32_t flags);
typedef int32_t (*PFN_Nds_PrcPrepare)(NDS_CONN_HDL* con, int32_t len, const char* text,
                                      MDS_RRS_PARM* parm, NDS_TOKEN* tok, NDS_FEEDBACK* fb,
                                      uint32_t flags);

// --- The attachment -------------------------------------------------------------------
typedef struct NDS_ATT_SLOTS {
  PFN_Nds_ErrText Nds_ErrText;      // 1 message builder
  PFN_Nds_Terminate Nds_Terminate;  // 2 ends the attachment
  PFN_Nds_Connect Nds_Connect;      // 3 opens a connection
  PFN_NDS_COPY NDS_COPY;            // 4 driver query into store statement
  PFN_NDS_RETURN NDS_RETURN;        // 5 store query into driver statement
  PFN_NDS_TRANSFER NDS_TRANSFER;    // 6 driver query into driver statement
} NDS_ATT_SLOTS;

typedef struct NDS_ATT_HDL {
  uint32_t FMTID;          // 0x0101009C
  NDS_CTL_DSC* pCtl;       // the control block that holds the handle
  uint32_t EdsProp;        // the registry entry's property word (a back end may change it)
  uint32_t Reserved[30];
  NDS_ATT_SLOTS Slots;
} NDS_ATT_HDL;

typedef struct NDS_CTL_DSC {
  uint32_t FMTID;          // 0x110102B0
  uint8_t BoMark;          // SPI_BOMARK_LITTLE
  uint8_t PtrBits;         // SPI_PTRBITS
  uint8_t FmtVer;          // SPI_FMTVER
  uint8_t Reserved1;
  MDS_SPI_DSC* pSpiDsc;    // the attachment's services vector
  uint32_t CreTime;        // seconds since 1970 at initialisation, low 32 bits
  uint32_t DiagOpts;       // Spi_Diag_Setup's option word
  MDS_FEEDBACK MdsFb;      // record of every services call for the attachment
  alignas(8) uint8_t EdlGbl[EDL_GBL_ROOM];  // the back end's global block
  uint32_t ConClock;       // tick of a connect in progress
  uint32_t LastConClock;   // tick of the latest connect
  uint32_t ConSeq;         // connects that passed the session limit
  int32_t SrchIdx;         // working fields of the disconnect's search
  NDS_SES_DSC* pSrchSes;
  int32_t SesCount;        // live sessions, at most 16
  NDS_SES_DSC* pSesFirst;
  NDS_SES_DSC** ppSesTail; // last session's pNext, or &pSesFirst while empty
  NDS_ATT_HDL AttHdl;
} NDS_CTL_DSC;

// --- The connection ---------------------------------------------------------------------
typedef struct NDS_CONN_SLOTS {
  PFN_Nds_ConnFlags Nds_Disconnect;    // 1
  PFN_Nds_GetDiag Nds_GetDiag;         // 2
  PFN_Nds_TokFlags Nds_DiagRetain;     // 3
  void* Empty4;                        // 4
  PFN_Nds_ConnFlags Nds_TxnCommit;     // 5
  PFN_Nds_ConnFlags Nds_TxnAbort;      // 6
  void* Empty7;                        // 7
  PFN_Nds_CmdExecute Nds_CmdExecute;   // 8
  PFN_Nds_TokFlags Nds_CmdFree;        // 9
  void* Empty10;                       // 10
  void* Empty11;                       // 11
  PFN_Nds_Prepare Nds_StmPrepare;      // 12
  PFN_Nds_Tok Nds_StmExecute;          // 13
  PFN_Nds_TokFlags Nds_StmFree;        // 14
  void* Empty15;                       // 15
  PFN_Nds_PrcPrepare Nds_PrcPrepare;   // 16
  PFN_Nds_Tok Nds_PrcCall;             // 17
  PFN_Nds_TokFlags Nds_PrcFree;        // 18
  void* Empty19;                       // 19
  PFN_Nds_Prepare Nds_QryPrepare;      // 20
  PFN_Nds_TokFlags Nds_QryOpen;        // 21
  PFN_Nds_Tok Nds_QryClose;            // 22
  PFN_Nds_Tok Nds_QryFetch;            // 23
  PFN_Nds_Tok Nds_QryUpdate;           // 24
  PFN_Nds_Tok Nds_QryDelete;           // 25
  PFN_Nds_TokFlags Nds_QryFree;        // 26
} NDS_CONN_SLOTS;

typedef struct NDS_CONN_HDL {
  uint32_t FMTID;              // 0x020100F4
  NDS_SES_DSC* pSes;           // the session that holds the handle
  MDS_SPI_ICSR* pCharset;      // the session's character set
  MDS_SPI_ICVT* pConverter;    // its converter
  MDS_SPI_ICSR* pStdCharset[4];  // the vector's: OS default, UTF-8, UTF-16BE, UTF-16LE
  uint32_t Reserved1[26];
  NDS_CONN_SLOTS Slots;
  uint32_t Reserved2;
} NDS_CONN_HDL;

typedef struct NDS_SES_DSC {
  NDS_SES_DSC* pNext;          // forward link of the attachment's list
  NDS_SES_DSC** ppBack;        // the field that points to this session
  uint32_t FMTID;              // 0x21011B10
  NDS_ATT_HDL* pAttHdl;
  uint16_t SeqNo;              // low 16 bits of the connection counter
  char* pCStr;                 // the four texts, copied behind the block
  char* pChrS;
  char* pCUid;                 // null under NDS_SES_NOUSER
  char* pCPwd;                 // null under NDS_SES_NOUSER
  int32_t LCStr;               // their lengths as the caller gave them
  int32_t LChrS;
  int32_t LCUid;
  int32_t LCPwd;
  uint32_t Flags;              // NDS_SES_*
  uint32_t ConClock;           // tick of the connect
  SES_DIAG_LIST Diag;          // connection-level diagnostics
  alignas(8) uint8_t EdlCon[EDL_CON_ROOM];  // the back end's connection block
  SES_TOK_POOL* pTokCls[NDS_TOK_CLASSES];   // class 1 to 4
  SES_TOK_CLASS TokPools[NDS_TOK_CLASSES];
  MDS_SPI_ICPC Icpc;           // UTF-8 to session character-set request
  NDS_CONN_HDL ConHdl;
  // the texts follow, each with its NUL, up to a multiple of 8
} NDS_SES_DSC;

}  // extern "C"

static_assert(sizeof(NDS_FEEDBACK) == 384);
static_assert(offsetof(NDS_FEEDBACK, RCode) == 4);
static_assert(offsetof(NDS_FEEDBACK, WCode) == 8);
static_assert(offsetof(NDS_FEEDBACK, ICode) == 12);
static_assert(offsetof(NDS_FEEDBACK, CntEDiag) == 16);
static_assert(offsetof(NDS_FEEDBACK, SmtField1) == 20);
static_assert(offsetof(NDS_FEEDBACK, QryField1) == 52);
static_assert(offsetof(NDS_FEEDBACK, PsmField1) == 68);
static_assert(offsetof(NDS_FEEDBACK, PsmField2) == 72);
static_assert(offsetof(NDS_FEEDBACK, PsmRowSum) == 76);
static_assert(offsetof(NDS_FEEDBACK, ObjDur) == 84);
static_assert(offsetof(NDS_FEEDBACK, OprCnt) == 88);
static_assert(offsetof(NDS_FEEDBACK, OprDur) == 92);
static_assert(offsetof(NDS_FEEDBACK, NdsTxt) == 96);
static_assert(offsetof(NDS_FEEDBACK, NdsWrn) == 192);
static_assert(offsetof(NDS_FEEDBACK, IntTxt) == 288);
static_assert(NDS_FEEDBACK_FMTID == spi::MakeFmtid(1, 2, sizeof(NDS_FEEDBACK)));
static_assert(sizeof(NDS_ATT_SLOTS) == 6 * sizeof(void*));
static_assert(sizeof(NDS_CONN_SLOTS) == 26 * sizeof(void*));
static_assert(offsetof(NDS_CONN_SLOTS, Nds_QryFree) == 25 * sizeof(void*));
static_assert(offsetof(NDS_CTL_DSC, EdlGbl) % alignof(void*) == 0);
static_assert(offsetof(NDS_SES_DSC, EdlCon) % alignof(void*) == 0);
static_assert(offsetof(NDS_SES_DSC, FMTID) == 2 * sizeof(void*),
              "the list links come before the session's id word");

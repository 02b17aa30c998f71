// The driver bridge's blocks: what stands behind the tokens of classes
// SPI_TOKCLS_NATT to SPI_TOKCLS_NSTM.
//
// Each is a zeroed C-heap block whose size is its sizeof (plus its texts)
// raised to a multiple of 8, and begins with the same header: the id word
// (type 0x10, subtype the resource kind 1 to 6, the stated length), the
// token Java holds, the owner (for the attachment: the global reference of
// the adaptor object) and the global reference of the Java object. The
// element of the block's token holds the block in its user word. The id
// word is cleared before the block is freed.
//
// The token pool is one for the whole process: every build of the bridge,
// and the store bridge, resolve tokens from it. So each block also carries
// the kind of the build that made it, right after the header, and a native
// serves a block only when both its id word and its kind are its own
// (jnr/block_resolve.h). The attachment and connection blocks carry a
// busy word, entered as the store bridge's are (jmr/shared/block_gate.h).
//
// Queries, statements and procedures keep the store bridge's row-table or
// parameter-row token, not its block: the store bridge may free its block
// between two calls, and a token resolved at each use refuses that.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"
#include "spi/token.h"

extern "C" {

constexpr FMTID JNR_ATT_HDL_FMTID = 0x10010478;
constexpr FMTID JNR_CMD_HDL_FMTID = 0x1003019C;
constexpr FMTID JNR_PRC_HDL_FMTID = 0x100401A0;
constexpr FMTID JNR_QRY_HDL_FMTID = 0x10050198;
constexpr FMTID JNR_STM_HDL_FMTID = 0x10060198;
// A connection block's id word is the build's (jnr/build_row.h): its
// length follows from the build's text buffers.

typedef struct JNR_ATT_HDL {
  FMTID idWord;                 // JNR_ATT_HDL_FMTID
  SPI_TOKEN token;              // SPI_TOKCLS_NATT
  jobject adaptorObject;        // global reference of the adaptor abind ran on
  jobject object;               // global reference of the NDSAttachment
  uint8_t kind;                 // the build that made it
  uint8_t reserved[3];
  uint32_t busy;                // JMR_BUSY_*
  uint32_t debugBits;           // KJNR option bits
  // Held by a row move for its whole run (the three records below are
  // shared by every move of the attachment) and by aunbind.
  uint32_t moveBusy;
  NDS_ATT_HDL* attHdl;          // the driver's attachment
  NDS_FEEDBACK sourceFb;        // NDS_Initialize, Nds_Terminate, every move (a transfer's source)
  NDS_FEEDBACK targetFb;        // a transfer's target side
  MDS_FEEDBACK mdsFb;           // abind's service calls; the store side of copy and return
} JNR_ATT_HDL;

typedef struct JNR_CON_HDL {
  FMTID idWord;                 // the build's connection id word
  SPI_TOKEN token;              // SPI_TOKCLS_NCON
  JNR_ATT_HDL* attachment;
  jobject object;               // global reference of the NDSConnection
  uint8_t kind;
  uint8_t reserved[3];
  uint32_t busy;
  jobject charsetString;        // global reference of the character-set name given
  NDS_CONN_HDL* connHdl;        // null until connected and after a disconnect
  NDS_FEEDBACK fb;
  uint16_t lenConStr;           // bytes of each text, without its NUL
  uint16_t lenCharset;
  uint16_t lenUser;
  uint16_t lenPassword;
  // Four NUL-terminated texts follow, sized by the build (jnr/block_texts.h):
  // connect string (H64 + 2), user (H64 + 2), password (H64 + 2),
  // character-set name (66).
  alignas(8) char texts[];
} JNR_CON_HDL;

typedef struct JNR_CMD_HDL {
  FMTID idWord;                 // JNR_CMD_HDL_FMTID
  SPI_TOKEN token;              // SPI_TOKCLS_NCMD
  JNR_CON_HDL* connection;
  jobject object;               // global reference of the NDSCommand
  uint8_t kind;
  uint8_t reserved[3];
  NDS_TOKEN driverToken;        // 0 until the driver returns one
  int32_t textLength;
  char* text;                   // the text behind the block
  NDS_FEEDBACK fb;
  alignas(8) char textArea[];   // the command text and a NUL
} JNR_CMD_HDL;

typedef struct JNR_PRC_HDL {
  FMTID idWord;                 // JNR_PRC_HDL_FMTID
  SPI_TOKEN token;              // SPI_TOKCLS_NPRC
  JNR_CON_HDL* connection;
  jobject object;               // global reference of the NDSProcedure
  uint8_t kind;
  uint8_t reserved[3];
  SPI_TOKEN parameterRow;       // the store bridge's parameter row (SPI_TOKCLS_RPRM)
  NDS_TOKEN driverToken;
  int32_t textLength;
  char* text;
  NDS_FEEDBACK fb;
  alignas(8) char textArea[];   // the procedure-call text and a NUL
} JNR_PRC_HDL;

// Queries and statements share one layout; the id word tells them apart.
typedef struct JNR_QRY_HDL {
  FMTID idWord;                 // JNR_QRY_HDL_FMTID or JNR_STM_HDL_FMTID
  SPI_TOKEN token;              // SPI_TOKCLS_NQRY or SPI_TOKCLS_NSTM
  JNR_CON_HDL* connection;
  jobject object;               // global reference of the NDSQuery or NDSStatement
  uint8_t kind;
  uint8_t reserved[3];
  SPI_TOKEN rowTable;           // the store bridge's row table (SPI_TOKCLS_RTBL)
  NDS_TOKEN driverToken;
  NDS_FEEDBACK fb;
} JNR_QRY_HDL;
typedef JNR_QRY_HDL JNR_STM_HDL;

}  // extern "C"

namespace jnr {

// The header every block opens with, and the kind word right behind it.
static_assert(offsetof(JNR_ATT_HDL, token) == 4 && offsetof(JNR_CON_HDL, token) == 4 &&
              offsetof(JNR_CMD_HDL, token) == 4 && offsetof(JNR_PRC_HDL, token) == 4 &&
              offsetof(JNR_QRY_HDL, token) == 4);
static_assert(offsetof(JNR_ATT_HDL, object) == 16 && offsetof(JNR_CON_HDL, object) == 16 &&
              offsetof(JNR_CMD_HDL, object) == 16 && offsetof(JNR_PRC_HDL, object) == 16 &&
              offsetof(JNR_QRY_HDL, object) == 16);
static_assert(offsetof(JNR_ATT_HDL, kind) == 24 && offsetof(JNR_CON_HDL, kind) == 24 &&
              offsetof(JNR_CMD_HDL, kind) == 24 && offsetof(JNR_PRC_HDL, kind) == 24 &&
              offsetof(JNR_QRY_HDL, kind) == 24);
static_assert(offsetof(JNR_ATT_HDL, attHdl) == 40, "the move word sits in what was padding");
static_assert(sizeof(JNR_ATT_HDL) % 8 == 0 && sizeof(JNR_CON_HDL) % 8 == 0 &&
              sizeof(JNR_CMD_HDL) % 8 == 0 && sizeof(JNR_PRC_HDL) % 8 == 0 &&
              sizeof(JNR_QRY_HDL) % 8 == 0);

// The size to allocate for a block of `fixed` bytes and `extra` bytes
// behind it: a multiple of 8.
constexpr std::size_t BlockSize(std::size_t fixed, std::size_t extra) {
  return (fixed + extra + 7) & ~std::size_t{7};
}

}  // namespace jnr

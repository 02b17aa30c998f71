// The SQL statement lexer: cuts a statement into SPS_TOKEN records, pairs
// its parentheses and finds its verb.
//
// Sps_Parse is the only caller: it allocates the parse block and the token
// array in its work heap, and the lexer itself allocates nothing. SPS_PARSE
// is handed to the vector's parser trace exit, so its field order is fixed;
// sizes and offsets are the natural 64-bit ones.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

extern "C" {

// Token classes.
enum SpsTokenClass : uint8_t {
  SPS_TOK_INVALID = 0,   // a byte that starts no token, "!" without "="
  SPS_TOK_KEYWORD = 1,   // keyword of category 0, 1 or 8
  SPS_TOK_PUNCT = 2,
  SPS_TOK_OPER = 3,
  SPS_TOK_FUNC = 4,      // keyword of category 4 (function name)
  SPS_TOK_CASE = 5,      // "case", "cast"
  SPS_TOK_STAR = 6,      // "*" as a column wildcard
  SPS_TOK_BOOLOP = 7,    // "and", "or", "not"
  SPS_TOK_IDENT = 8,     // plain or double-quoted identifier
  SPS_TOK_STARARG = 9,   // "*" of "(*)"
  SPS_TOK_LITERAL = 10,
  SPS_TOK_MARKER = 11,   // "?"
  SPS_TOK_LEAD = 15,     // the lead-in records before the first token
  SPS_TOK_END = 16,
  SPS_TOK_WORD = 127,    // a word before the keyword lookup; never left in the array
};

// Keyword categories: the sub byte of a keyword token.
enum SpsKeywordCategory : uint8_t {
  SPS_KWCAT_OTHER = 0,
  SPS_KWCAT_VERB = 1,
  SPS_KWCAT_BOOLOP = 2,
  SPS_KWCAT_OPER = 3,
  SPS_KWCAT_FUNC = 4,
  SPS_KWCAT_CASE = 5,
  SPS_KWCAT_JOIN = 8,
};

// Token codes. Keyword codes come from the keyword table; these are the
// ones the lexer and the parser test for, and every non-keyword code.
enum SpsTokenCode : uint8_t {
  SPS_KW_INSERT = 1,
  SPS_KW_UPDATE = 2,
  SPS_KW_DELETE = 3,
  SPS_KW_SELECT = 4,
  SPS_KW_FROM = 5,
  SPS_KW_WHERE = 8,
  SPS_KW_ORDER = 14,
  SPS_KW_BY = 15,
  SPS_KW_JOIN = 16,
  SPS_KW_CROSS = 17,
  SPS_KW_NATURAL = 18,
  SPS_KW_INNER = 19,
  SPS_KW_OUTER = 20,
  SPS_KW_LEFT = 21,
  SPS_KW_RIGHT = 22,
  SPS_KW_FULL = 23,
  SPS_KW_AS = 27,
  SPS_KW_ALL = 31,
  SPS_KW_DISTINCT = 32,
  SPS_KW_USING = 40,
  SPS_KW_ON = 45,
  SPS_KW_GROUP = 46,
  SPS_KW_HAVING = 47,

  SPS_PUN_COMMA = 81,
  SPS_PUN_LPAREN = 82,
  SPS_PUN_RPAREN = 83,
  SPS_PUN_LBRACE = 84,
  SPS_PUN_RBRACE = 85,
  SPS_PUN_LBRACKET = 86,
  SPS_PUN_RBRACKET = 87,
  SPS_PUN_DOT = 88,
  SPS_PUN_COLON = 89,
  SPS_PUN_AT = 90,

  SPS_LIT_STRING = 91,
  SPS_LIT_INTEGER = 92,
  SPS_LIT_DECIMAL = 93,
  SPS_LIT_FLOAT = 94,
  SPS_LIT_HEX = 95,
  SPS_LIT_GRAPHIC = 96,

  SPS_OP_EQ = 101,         // "="
  SPS_OP_EQEQ = 102,       // "=="
  SPS_OP_NE = 103,         // "!="
  SPS_OP_LT = 104,
  SPS_OP_GT = 105,
  SPS_OP_GE = 106,
  SPS_OP_LE = 107,
  SPS_OP_PLUS = 108,       // unary
  SPS_OP_MINUS = 109,      // unary
  SPS_OP_ADD = 110,        // binary
  SPS_OP_SUB = 111,        // binary
  SPS_OP_MUL = 112,
  SPS_OP_DIV = 113,
  SPS_OP_MOD = 114,
  SPS_OP_BITAND = 115,
  SPS_OP_BITOR = 116,      // "|"
  SPS_OP_XOR = 117,
  SPS_OP_TILDE = 118,
  SPS_OP_CONCAT = 119,     // "||"

  SPS_CODE_STARARG = 138,  // "*" of "(*)", the code of "count"
};

// Sub byte values besides the keyword category.
constexpr uint8_t SPS_SUB_EMPTY_LITERAL = 6;
constexpr uint8_t SPS_SUB_QUOTED_IDENT = 7;
constexpr uint8_t SPS_SUB_STARARG = 98;

typedef struct SPS_TOKEN {
  const char* text;         // first byte; inside the quotes for a quoted identifier
  struct SPS_TOKEN* partner;  // the matching parenthesis of "(" or ")", else null
  int32_t length;           // bytes of text (a quoted identifier without its quotes)
  uint8_t cls;              // SpsTokenClass
  uint8_t code;             // SpsTokenCode or keyword code
  uint8_t sub;              // keyword category, or SPS_SUB_*
  uint8_t Spare;
} SPS_TOKEN;

struct SPS_SELECT;
struct SPS_UPDATE;
struct SPS_DELETE;

constexpr int16_t SPS_TOKEN_CAPACITY = 8192;  // records in the token array
constexpr int16_t SPS_LEAD_RECORDS = 5;       // lead-in records before the first token
constexpr int16_t SPS_MAX_DEPTH = 32;         // nested parentheses

// Trace bits of the vector's TrcFlags read by the parser.
constexpr uint32_t SPS_TRACE_EXIT = 0x20000000;  // call pTrcExit
constexpr uint32_t SPS_TRACE_LEX_ONLY = 0x40000000;  // stop after a successful lex

// The parse control block: one per Sps_Parse call, in its work heap.
typedef struct SPS_PARSE {
  MDS_SPI_DSC* pDsc;              // the caller's vector
  const MdsVector* pMdsVector;    // data source of the caller's requester id
  MDS_CTL_HDL* pCtl;              // the caller's instance control handle
  SPI_HOB_HEAD* pWorkHead;        // the parser's work heap
  uint32_t flags;                 // the caller's flags word
  const char* pText;              // statement text
  int32_t textLen;                // length the caller gave
  SPS_TOKEN* pTokens;             // token array
  SPS_TOKEN* pVerb;               // first keyword of category 1, or null
  int16_t invalidCnt;             // invalid tokens found
  int16_t depth;                  // open parentheses
  int16_t capacity;               // records in pTokens
  int16_t count;                  // records used, from SPS_LEAD_RECORDS
  MDS_SPI_SDEF* pSdef;            // the statement definition being built
  MDS_RRS_TBL* pRrsTbl;           // row table for the column rewrite; not supplied
  SPS_SELECT* pSelect;
  uint32_t Spare;
  SPS_UPDATE* pUpdate;
  SPS_DELETE* pDelete;
  SPS_TOKEN* parenStack[SPS_MAX_DEPTH];  // open "(" tokens, innermost last
} SPS_PARSE;

// Lexes parse->pText. The parse block arrives with pDsc, pText, textLen,
// pTokens, capacity and count (SPS_LEAD_RECORDS) set. Returns 0 or 51 to 55
// with the detail in fb->MdsWrn; the caller sets RCode and builds the
// message. The scan ends at the first NUL or after textLen bytes.
int32_t Sps_Lex(SPS_PARSE* parse, MDS_FEEDBACK* fb);

}  // extern "C"

namespace spi {

// Calls the vector's parser trace exit with `phase` (1 and 2 from the
// lexer, 3 and 4 around the verb analysis) when its trace bit is set.
void CallSqlTraceExit(SPS_PARSE* parse, int32_t phase);

}  // namespace spi

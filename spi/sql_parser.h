// The SQL statement parser, Sps_Parse (slot 17): lexes one statement,
// analyses a SELECT clause by clause and hands back a statement definition
// whose text area holds the pieces of the SELECT it accepted. UPDATE and
// DELETE are accepted without analysis; INSERT is refused.
//
// Every call makes and destroys its own work heap (parse block, tokens,
// verb blocks, nodes). The definition lives in a heap of its own on the
// caller's vector; the caller releases it with Spi_Hob_Destroy(pHead), and
// the vector's unbind destroys any left. A failed call leaves no heap
// behind. Layouts are natural 64-bit; the blocks other than MDS_SPI_SDEF
// are seen only by the parser and its trace exit.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"
#include "spi/sql_lexer.h"

extern "C" {

// The statement definition: a header, then the text area.
typedef struct MDS_SPI_SDEF {
  uint32_t size;          // bytes allocated for the definition
  SPI_HOB_HEAD* pHead;    // the heap that holds it; destroy it to release the definition
  char* pText;            // the text area, directly behind this header
  uint32_t Spare1;
  int32_t textLen;        // bytes of the text area: the statement length + 257
  uint8_t Spare2[20];
} MDS_SPI_SDEF;

typedef struct SPS_NODE SPS_NODE;

// A list of nodes linked through pNext; ppTail points at the link field of
// the last member, or at pFirst while the list is empty.
typedef struct SPS_LIST {
  SPS_NODE* pFirst;
  SPS_NODE** ppTail;
} SPS_LIST;

// Join kinds of a join node.
constexpr uint32_t SPS_JOIN_INNER = 0x1;
constexpr uint32_t SPS_JOIN_CROSS = 0x2;
constexpr uint32_t SPS_JOIN_NATURAL = 0x4;
constexpr uint32_t SPS_JOIN_OUTER = 0x8;
constexpr uint32_t SPS_JOIN_LEFT = 0x10;
constexpr uint32_t SPS_JOIN_RIGHT = 0x20;
constexpr uint32_t SPS_JOIN_FULL = 0x40;

// Node types the parser makes or keeps in the select block.
enum SpsNodeType : uint16_t {
  SPS_NODE_FROM = 1,
  SPS_NODE_TABLE_REF = 2,
  SPS_NODE_JOIN = 4,
  SPS_NODE_COLUMNS = 7,
  SPS_NODE_ORDER_BY = 9,
  SPS_NODE_GROUP_BY = 11,
  SPS_NODE_HAVING = 13,
  SPS_NODE_WHERE = 20,
  SPS_NODE_TYPE_MAX = 27,
};

// A table reference: schema "." table [[as] correlation], or a derived
// table "(select ...)" [[as] correlation] with no schema or table.
typedef struct SPS_TABLE_REF {
  SPS_TOKEN* schema;
  SPS_TOKEN* table;
  SPS_TOKEN* correlation;
} SPS_TABLE_REF;

typedef struct SPS_JOIN {
  uint32_t kind;         // SPS_JOIN_*
  SPS_NODE* left;        // table reference before the join words, or null for a group
  SPS_NODE* right;       // table reference after them, or null for a group
  SPS_TOKEN* condition;  // "on" or "using", null for cross and natural joins
} SPS_JOIN;

// A parse node: four child lists, type-specific words, size and type.
struct SPS_NODE {
  SPS_LIST lists[4];
  SPS_NODE* pNext;     // link in the parent's list
  union {
    SPS_TABLE_REF ref;   // SPS_NODE_TABLE_REF
    SPS_JOIN join;       // SPS_NODE_JOIN
    void* words[4];
  } u;
  uint16_t size;       // sizeof(SPS_NODE), for every type
  uint16_t type;       // 1 to 27
  uint16_t mark;       // 1
};

constexpr uint32_t SPS_SELECT_DISTINCT = 0x1;

// Clause nodes of the select block, in their order there.
enum SpsSelectNode { SPS_SN_COLUMNS, SPS_SN_FROM, SPS_SN_GROUP_BY, SPS_SN_HAVING, SPS_SN_WHERE,
                     SPS_SN_ORDER_BY, SPS_SN_COUNT };

// The select block. A clause marker is its keyword token (the first token
// for the column list) and its last token; both null while it is absent.
typedef struct SPS_SELECT {
  SPS_PARSE* pParse;
  SPS_TOKEN* pColFirst;
  SPS_TOKEN* pColLast;
  SPS_TOKEN* pFrom;
  SPS_TOKEN* pFromLast;
  SPS_TOKEN* pWhere;
  SPS_TOKEN* pWhereLast;
  SPS_TOKEN* pOrder;
  SPS_TOKEN* pOrderLast;
  SPS_TOKEN* pGroup;
  SPS_TOKEN* pGroupLast;
  SPS_TOKEN* pHaving;
  SPS_TOKEN* pHavingLast;
  uint32_t Spare1[2];
  char* pCursor;              // write position in the definition's text area
  SPS_LIST lists[4];
  uint32_t flags;             // SPS_SELECT_*
  uint8_t Spare2[10];
  uint16_t kind;              // 51
  uint16_t mark;              // 1
  uint8_t Spare3[10];
  SPS_NODE nodes[SPS_SN_COUNT];  // FROM keeps its table references in lists[0], joins in lists[1]
} SPS_SELECT;

typedef struct SPS_UPDATE {
  SPS_PARSE* pParse;
  char* pText;                // the definition's text area
} SPS_UPDATE;

typedef struct SPS_DELETE {
  SPS_PARSE* pParse;
  char* pText;
} SPS_DELETE;

int32_t Sps_Parse(MDS_SPI_DSC* dsc, MDS_CTL_HDL* ctl, SPI_REQUESTER_ID requester,
                  const char* text, int32_t length, MDS_SPI_SDEF** definition,
                  MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

#include "spi/sql_parser.h"

#include <cstdint>

#include "spi/ds_records.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/heap.h"
#include "spi/return_codes.h"
#include "spi/sql_select.h"

namespace spi {
namespace {

// The id word of the instance control handle: the parser checks it and
// keeps the pointer, nothing more.
constexpr FMTID kCtlHdlFmtid = 0x0101019C;

constexpr int16_t kWorkHeapKb = 512;
constexpr int16_t kDefinitionHeapKb = 128;
// Room behind the statement's length in the definition's text area.
constexpr int64_t kTextAreaExtra = 257;

// Destroys a heap into a record of its own, so that the caller's record
// keeps the parse result.
void DestroyQuietly(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head) {
  if (head == nullptr) return;
  MDS_FEEDBACK local = PrivateFeedback();
  Spi_Hob_Destroy(dsc, head, &local, 0);
}

// Allocates `bytes` from `head` into `*out`; on failure the allocator's code
// with `detail` in place of its own.
template <typename T>
int32_t Allocate(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int64_t bytes, T** out,
                 MDS_FEEDBACK* fb, const char* detail) {
  void* element = nullptr;
  const int32_t length = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
  const int32_t rc = Spi_Hob_Alloc(dsc, head, length, &element, fb);
  if (rc != MDS_RET_OK) {
    SetDetail(fb, detail);
    return rc;
  }
  *out = static_cast<T*>(element);
  return MDS_RET_OK;
}

// Builds the definition in a heap of its own: the header, then a zeroed
// text area of the statement's length + 257 bytes. The allocation is the
// text area's length rounded up to 8, plus that length again, which keeps
// statements of up to 65,279 bytes inside one 128 KB area.
int32_t MakeDefinition(SPS_PARSE* parse, MDS_FEEDBACK* fb) {
  MDS_SPI_DSC* dsc = parse->pDsc;
  SPI_HOB_HEAD* head = nullptr;
  int32_t rc = Spi_Hob_Create(dsc, kDefinitionHeapKb, &head, fb);
  if (rc != MDS_RET_OK) {
    SetDetail(fb, "MDS_SPI_SDEF");
    return rc;
  }
  const int64_t textLen = int64_t{parse->textLen} + kTextAreaExtra;
  const int64_t size = ((textLen + 7) & ~int64_t{7}) + textLen;
  static_assert(sizeof(MDS_SPI_SDEF) <= kTextAreaExtra, "size >= header + text area");
  MDS_SPI_SDEF* sdef = nullptr;
  rc = Allocate(dsc, head, size, &sdef, fb, "MDS_SPI_SDEF");
  if (rc != MDS_RET_OK) {
    DestroyQuietly(dsc, head);
    return rc;
  }
  sdef->size = static_cast<uint32_t>(size);
  sdef->pHead = head;
  sdef->pText = reinterpret_cast<char*>(sdef + 1);
  sdef->textLen = static_cast<int32_t>(textLen);
  parse->pSdef = sdef;
  return MDS_RET_OK;
}

// UPDATE and DELETE are accepted as they stand: their block only records the
// parse block and the definition's text area.
template <typename Block>
int32_t AcceptWithoutAnalysis(SPS_PARSE* parse, Block** slot, MDS_FEEDBACK* fb,
                              const char* item, int32_t failure) {
  Block* block = nullptr;
  if (Allocate(parse->pDsc, parse->pWorkHead, sizeof(Block), &block, fb, item) != MDS_RET_OK)
    return failure;
  block->pParse = parse;
  block->pText = parse->pSdef->pText;
  *slot = block;
  CallSqlTraceExit(parse, 3);
  CallSqlTraceExit(parse, 4);
  return MDS_RET_OK;
}

// Runs the analysis of the statement's verb on a lexed parse block.
int32_t AnalyzeVerb(SPS_PARSE* parse, MDS_FEEDBACK* fb, uint32_t flags) {
  MDS_SPI_DSC* dsc = parse->pDsc;
  SPI_HOB_HEAD* work = parse->pWorkHead;
  char* text = parse->pSdef->pText;
  switch (parse->pVerb->code) {
    case SPS_KW_SELECT: {
      SPS_SELECT* sel = nullptr;
      if (int32_t rc = Allocate(dsc, work, sizeof(SPS_SELECT), &sel, fb, "SPS_SSYN")) return rc;
      sel->pParse = parse;
      parse->pSelect = sel;
      sel->pCursor = text;
      CallSqlTraceExit(parse, 3);
      const int32_t rc = SelectAnalyze(sel, fb, flags);
      CallSqlTraceExit(parse, 4);
      return rc == MDS_RET_OK ? MDS_RET_OK : MDS_RET_SPISPSSSYN;
    }
    case SPS_KW_UPDATE:
      return AcceptWithoutAnalysis(parse, &parse->pUpdate, fb, "SPS_USYN", MDS_RET_SPISPSUSYN);
    case SPS_KW_DELETE:
      return AcceptWithoutAnalysis(parse, &parse->pDelete, fb, "SPS_DSYN", MDS_RET_SPISPSDSYN);
    default:
      SetDetail(fb, "No Support");
      return MDS_RET_SPISPSNVRB;
  }
}

// Everything after the entry checks, on the work heap `work`.
int32_t ParseInWorkHeap(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* work, const MdsVector* source,
                        MDS_CTL_HDL* ctl, const char* text, int32_t length, uint32_t flags,
                        MDS_SPI_SDEF** definition, MDS_FEEDBACK* fb) {
  SPS_PARSE* parse = nullptr;
  if (int32_t rc = Allocate(dsc, work, sizeof(SPS_PARSE), &parse, fb, "SPS_LEX")) return rc;
  parse->pDsc = dsc;
  parse->pMdsVector = source;
  parse->pCtl = ctl;
  parse->pWorkHead = work;
  parse->flags = flags;
  parse->pText = text;
  parse->textLen = length;
  if (int32_t rc = Allocate(dsc, work, int64_t{SPS_TOKEN_CAPACITY} * sizeof(SPS_TOKEN),
                            &parse->pTokens, fb, "SPS_TKN"))
    return rc;
  parse->capacity = SPS_TOKEN_CAPACITY;
  parse->count = SPS_LEAD_RECORDS;

  if (int32_t rc = Sps_Lex(parse, fb)) return rc;
  if (dsc->TrcFlags & SPS_TRACE_LEX_ONLY) return MDS_RET_OK;

  if (int32_t rc = MakeDefinition(parse, fb)) return rc;
  const int32_t rc = AnalyzeVerb(parse, fb, flags);
  if (rc != MDS_RET_OK) {
    DestroyQuietly(dsc, parse->pSdef->pHead);
    return rc;
  }
  *definition = parse->pSdef;
  return MDS_RET_OK;
}

}  // namespace
}  // namespace spi

extern "C" int32_t Sps_Parse(MDS_SPI_DSC* dsc, MDS_CTL_HDL* ctl, SPI_REQUESTER_ID requester,
                             const char* text, int32_t length, MDS_SPI_SDEF** definition,
                             MDS_FEEDBACK* fb, uint32_t flags) {
  using namespace spi;
  if (EnterFeedback(fb) != MDS_RET_OK) return MDS_RET_IVL_EHR;
  if (!IdWordIs(ctl, kCtlHdlFmtid)) return Report(fb, MDS_RET_IVL_HDL);
  if (!IdWordIs(dsc, MDS_SPI_DSC_FMTID)) return Fail(fb, MDS_RET_IVL_HDL, "MDS_SPI_DSC");
  if (text == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null pITxt");
  if (length < 1 || text[0] == '\0') return Fail(fb, MDS_RET_IVL_REF, "ITLen < 1 or Empty pITxt");
  if (definition == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null ppSDef");
  *definition = nullptr;
  if (requester == 0) return FailF(fb, MDS_RET_IVL_REF, "%08X", requester);

  const MdsVector* source = nullptr;
  int32_t rc = Mds_DsVectorGet(RequesterCategory(requester), RequesterType(requester), &source,
                               fb);
  if (rc != MDS_RET_OK) return Report(fb, rc);

  SPI_HOB_HEAD* work = nullptr;
  rc = Spi_Hob_Create(dsc, kWorkHeapKb, &work, fb);
  if (rc != MDS_RET_OK) return rc;  // reported by the allocator, with its detail
  rc = ParseInWorkHeap(dsc, work, source, ctl, text, length, flags, definition, fb);
  DestroyQuietly(dsc, work);
  return Report(fb, rc);
}

// Queries, prepared and freed: the SELECT under its name with the output
// descriptor over the row table and, when the query takes them, its
// parameters' descriptor; in update mode the positioned update (with its
// descriptor) and delete, each naming the query's cursor.
//
// A prepare that fails releases what it made (the client's statements,
// the descriptors, its number): the framework frees such a descriptor
// without calling Eds_QryFree.
#include <cstring>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/prepare_names.h"
#include "nds/morvane/prepared_blocks.h"
#include "nds/morvane/prepared_steps.h"

using namespace nds::morvane;

namespace {

// The back end's own bits of the query descriptor's flag word; the free
// leaves the framework's.
constexpr uint32_t kBackEndQueryFlags = kDscRowWork | kDscFetchWork | kDscUpdateWork |
                                        kQryPrepared | kQrySourceParams | kQryKeyedParams |
                                        kQryUpdatePrepared | kQryUpdateDescriptor |
                                        kQryDeletePrepared;

DiagTextFields DiagOf(SES_QRY_DSC* qry) { return {&qry->Head, qry->pDiagText, qry->DiagTextLen}; }

void Unprepare(SES_QRY_DSC* qry) {
  EDL_QRY_DSC* block = BlockOf(qry);
  DropNamed(block->statementName);
  DropNamed(block->updateName);
  DropNamed(block->deleteName);
  FreeSqlda(block->descriptors.output);
  FreeSqlda(block->descriptors.params);
  FreeSqlda(block->descriptors.update);
  ReleasePrepareNumber(ConnectionOf(qry->Head.pSes)->connectionName,
                       static_cast<uint16_t>(block->number));
  *block = EDL_QRY_DSC{};
  qry->Head.Flags &= ~kBackEndQueryFlags;
}

// A positioned text with the cursor's name written, NUL-terminated, into
// the room the text keeps behind its where-current-of clause, prepared
// under `name`. Without a recorded room the text goes as it stands. A
// converted text is given its length with the name.
int32_t PreparePositioned(SES_QRY_DSC* qry, std::span<char> name, char letter,
                          const MDS_RRS_TEXT& text, char* room, const char* item,
                          NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  FormatPreparedName(name, ConnectionOf(ses)->connectionName, letter,
                     static_cast<uint16_t>(block->number));
  int32_t length = text.len;
  if (room != nullptr) {
    const std::size_t n = strnlen(block->cursorNameCopy, sizeof block->cursorNameCopy);
    static_assert(sizeof block->cursorNameCopy <= MDS_RRS_CURSOR_NAME_ROOM);
    std::memcpy(room, block->cursorNameCopy, n);
    room[n] = '\0';
    length += static_cast<int32_t>(n);
  }
  const int32_t rc = PrepareNamed(ses, DiagOf(qry), name.data(), text.text, length, item, fb);
  // The name stays only for a statement the client holds.
  if (rc != NDS_RET_OK) name[0] = '\0';
  return rc;
}

int32_t Prepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* tbl = qry->pRTbl;
  NDS_DSC_HEAD* head = &qry->Head;
  if (int32_t rc = PrepareNamed(ses, DiagOf(qry), block->statementName, tbl->EdsSrc.text,
                                tbl->EdsSrc.len, {}, fb)) {
    block->statementName[0] = '\0';
    return rc;
  }
  // The caller's word goes on to the output build, less the bits that
  // would choose another descriptor's plan.
  constexpr uint32_t kOtherPlans = kSqldaKeyedParams | kSqldaQueryParams | kSqldaQueryUpdate;
  if (int32_t rc = BuildDescriptor(ses, head, fb, (flags & ~kOtherPlans) | kSqldaQueryOutput)) {
    return rc;
  }
  head->Flags |= kQryPrepared;
  if ((tbl->prepState & kKeyedQueryState) != 0) {
    if (int32_t rc = BuildDescriptor(ses, head, fb, kSqldaKeyedParams)) return rc;
    head->Flags |= kQryKeyedParams;
  } else if (tbl->pSrcParm != nullptr) {
    if (int32_t rc = BuildDescriptor(ses, head, fb, kSqldaQueryParams)) return rc;
    head->Flags |= kQrySourceParams;
  }
  if ((head->Flags & NDS_QRY_UPDATE) == 0) return NDS_RET_OK;
  if (tbl->EdsSrcPUPD.text != nullptr) {
    if (int32_t rc = PreparePositioned(qry, block->updateName, 'U', tbl->EdsSrcPUPD,
                                       tbl->EdsSrcPUPDCursor, "UPDATE_CUR", fb)) {
      return rc;
    }
    head->Flags |= kQryUpdatePrepared;
    if (int32_t rc = BuildDescriptor(ses, head, fb, kSqldaQueryUpdate)) return rc;
    head->Flags |= kQryUpdateDescriptor;
  }
  if (tbl->EdsSrcPDEL.text != nullptr) {
    if (int32_t rc = PreparePositioned(qry, block->deleteName, 'D', tbl->EdsSrcPDEL,
                                       tbl->EdsSrcPDELCursor, "DELETE_CUR", fb)) {
      return rc;
    }
    head->Flags |= kQryDeletePrepared;
  }
  return NDS_RET_OK;
}

}  // namespace

extern "C" int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  const LibraryGuard guard(LibraryLock());
  uint16_t number = 0;
  if (!TakePrepareNumber(ses, true, number)) return Answer(fb, NDS_RET_EDS_STMACQ, "STMT-NAME");
  block->FMTID = kQryId;
  block->number = number;
  const char* connection = ConnectionOf(ses)->connectionName;
  FormatPreparedName(block->statementName, connection, 'P', number);
  FormatPreparedName(block->cursorName, connection, 'C', number);
  std::memcpy(block->cursorNameCopy, block->cursorName, sizeof block->cursorNameCopy);
  OperationFrame frame(ses, fb);
  int32_t rc = frame.code();
  if (frame.entered()) rc = Prepare(qry, fb, flags);
  if (rc != NDS_RET_OK) Unprepare(qry);
  return frame.Finish(rc);
}

extern "C" int32_t Eds_QryFree(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  OperationFrame frame(ses, fb);
  // The free goes on without the connection: what the back end holds goes
  // whatever the client can still be told.
  int32_t code = frame.code();
  NDS_DSC_HEAD* head = &qry->Head;
  struct Step {
    char* name;
    const char* item;
    int16_t operation;
  };
  const Step steps[] = {{block->cursorName, "FREE_CSR", kOpFreeCursor},
                        {block->statementName, "FREE_CPRM", kOpFreeStatement},
                        {block->updateName, "FREE_CUPD", kOpFreeStatement},
                        {block->deleteName, "FREE_CDEL", kOpFreeStatement}};
  // A cursor never opened is no name the client knows.
  if (block->declared == 0) block->cursorName[0] = '\0';
  for (const Step& step : steps) {
    if (const int32_t rc = FreeNamed(ses, head, {step.name, kPreparedNameSize}, step.item,
                                     step.operation, fb)) {
      code = rc;
    }
  }
  FreeSqlda(block->descriptors.output);
  FreeSqlda(block->descriptors.params);
  FreeSqlda(block->descriptors.update);
  ReleasePrepareNumber(ConnectionOf(ses)->connectionName, static_cast<uint16_t>(block->number));
  *block = EDL_QRY_DSC{};
  head->Flags &= ~(kBackEndQueryFlags | NDS_QRY_EOD);
  return frame.Finish(code);
}

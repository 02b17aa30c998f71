#include "nds/cli/lob_stream.h"

#include "mds/data/mds_stbl_lobl.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "spi/return_codes.h"

namespace nds::cli {
namespace {

constexpr int32_t kPutDataFunction = 49;
constexpr const char* kPositionedItem = "CSR-UPDATE";

// The list's piece answer: 0 a piece, 1 with end of data the LOB is sent.
bool EndOfData(int32_t rc, const MDS_FEEDBACK& mfb) {
  return rc == MDS_RET_WARN && mfb.WCode == MDS_RET_WARN_EOD;
}

}  // namespace

int32_t StreamLobParameters(NDS_SES_DSC* ses, void* dsc, const LobStream& stream,
                            NDS_FEEDBACK* fb, SQLRETURN* lastAnswer) {
  const CliImports& call = CallsOf(kEdsCliBackEnd, ses);
  MDS_FEEDBACK mfb;
  for (;;) {
    SQLPOINTER token = nullptr;
    const SQLRETURN asked = call.SQLParamData(stream.statement, &token);
    if (asked != SQL_NEED_DATA) {
      *lastAnswer = asked;
      return NDS_RET_OK;
    }
    auto* list = static_cast<MDS_STBL_LOBL*>(token);
    int32_t rc;
    uint64_t sent = 0;
    for (;;) {
      ResetMdsFeedback(&mfb);
      rc = list->read(list, &mfb, 0);
      if (rc != MDS_RET_OK) break;
      sent += list->exchangeLength;
      if (!CliSucceeded(call.SQLPutData(stream.statement, list->exchange,
                                        static_cast<SQLLEN>(list->exchangeLength)))) {
        DiagCollect(kEdsCliBackEnd, ses, dsc, kPutDataFunction, fb, stream.diagOptions);
        call.SQLCancel(stream.statement);
        return Answer(fb, NDS_RET_EDS_STMEXEC);
      }
    }
    // An end of data short of the LOB's length would store a cut value.
    if (!EndOfData(rc, mfb) || sent < list->length) {
      call.SQLCancel(stream.statement);
      return AnswerStoreFailure(fb, NDS_RET_PSMGETLOB, mfb,
                                stream.positionedUpdate ? kPositionedItem : "");
    }
    // An empty LOB asked for at execution is one empty piece: a driver
    // that is sent none fails the execution.
    if (sent == 0 && !CliSucceeded(call.SQLPutData(stream.statement, list->exchange, 0))) {
      DiagCollect(kEdsCliBackEnd, ses, dsc, kPutDataFunction, fb, stream.diagOptions);
      call.SQLCancel(stream.statement);
      return Answer(fb, NDS_RET_EDS_STMEXEC);
    }
    if (stream.positionedUpdate) continue;
    ResetMdsFeedback(&mfb);
    if (list->control(list, MDS_LOB_REWIND, &mfb, MDS_LOBOPT_MODIFY) != MDS_RET_OK) {
      call.SQLCancel(stream.statement);
      return AnswerStoreFailure(fb, NDS_RET_PSMRESETLOB, mfb);
    }
  }
}

}  // namespace nds::cli

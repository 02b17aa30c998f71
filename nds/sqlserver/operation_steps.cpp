#include "nds/sqlserver/operation_steps.h"

#include <cstring>

#include "nds/cli/eds_answer.h"
#include "nds/cli/lob_stream.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/odbc_imports.h"
#include "spi/row_table.h"

namespace nds::sqlserver {

int32_t FailWithDiagnostics(void* dsc, NDS_FEEDBACK* fb, int32_t functionId, uint32_t diagOptions,
                            int32_t code, std::string_view item) {
  auto* head = static_cast<NDS_DSC_HEAD*>(dsc);
  EdsCli_DiagCollect(head->pSes, dsc, functionId, fb, diagOptions);
  return cli::Answer(fb, code, item);
}

int32_t ExecuteStreaming(void* dsc, SQLHSTMT stm, uint32_t diagOptions, bool positionedUpdate,
                         NDS_FEEDBACK* fb, Execution* out) {
  out->answer = ImportsOf(static_cast<NDS_DSC_HEAD*>(dsc)->pSes).calls.SQLExecute(stm);
  out->functionId = SQL_API_SQLEXECUTE;
  if (out->answer != SQL_NEED_DATA) return NDS_RET_OK;
  const cli::LobStream stream{stm, diagOptions, positionedUpdate};
  out->functionId = cli::kParamDataFunction;
  return cli::StreamLobParameters(static_cast<NDS_DSC_HEAD*>(dsc)->pSes, dsc, stream, fb,
                                  &out->answer);
}

int QuoteCursorName(std::string_view name, char* slot) {
  std::size_t quoted = 2;
  for (char c : name) quoted += c == '"' ? 2 : 1;
  if (quoted > MDS_RRS_CURSOR_NAME_ROOM) return -1;
  char* out = slot;
  *out++ = '"';
  for (char c : name) {
    *out++ = c;
    if (c == '"') *out++ = '"';
  }
  *out++ = '"';
  *out = '\0';
  return static_cast<int>(quoted);
}

}  // namespace nds::sqlserver

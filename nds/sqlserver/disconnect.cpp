// Eds_Disconnect: commits, frees the utility statement, disconnects and
// frees the connection, and clears the connection block.
#include <cstring>

#include "nds/cli/disconnect_steps.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/sqlserver_blocks.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::sqlserver;
  EDL_CON_DSC* con = ConnectionOf(ses);
  const int32_t rc = nds::cli::EndConnection(ses, fb, flags, {con->utilityStatement});
  explicit_bzero(con, sizeof *con);
  return nds::cli::Answer(fb, rc);
}

// Eds_Disconnect: commits, frees the utility and LOB statements,
// disconnects and frees the connection, lowers its environment's use count
// and clears the connection block. The environment stays allocated until
// Eds_Term.
#include <string.h>

#include "nds/cli/disconnect_steps.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/environment_table.h"
#include "nds/kz4cli/kz4cli_blocks.h"

extern "C" int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::kz4cli;
  EDL_CON_DSC* con = ConnectionOf(ses);
  const int32_t rc =
      nds::cli::EndConnection(ses, fb, flags, {con->utilityStatement, con->lobStatement});
  ReleaseEnvironment(con);
  explicit_bzero(con, sizeof *con);
  return nds::cli::Answer(fb, rc);
}

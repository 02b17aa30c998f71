#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/connection_ops.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

struct OptionStep {
  CS_INT option;
  CS_INT value;
};

// Cursors outlive the end of a transaction, as the server keeps them by
// default: a move that commits its source every n rows reads on through
// the cursor it opened, and a commit on the target's connection leaves the
// source's cursor of the same connection open.
constexpr OptionStep kOptionSteps[] = {
    {CS_OPT_TEXTSIZE, 2147483647},      {CS_OPT_ANSINULL, CS_TRUE},
    {CS_OPT_ARITHABORT, CS_FALSE},      {CS_OPT_CHAINXACTS, CS_TRUE},
    {CS_OPT_CURCLOSEONXACT, CS_FALSE},  {CS_OPT_QUOTED_IDENT, CS_TRUE},
    {CS_OPT_STR_RTRUNC, CS_TRUE},       {CS_OPT_TRUNCIGNORE, CS_TRUE},
};

}  // namespace
}  // namespace nds::sybase

extern "C" int32_t EdsSyb_ConOptions(NDS_SES_DSC* ses, NDS_FEEDBACK* fb) {
  using namespace nds::sybase;
  const CtImports& call = Imports();
  CS_CONNECTION* connection = ConnectionOf(ses)->connection;
  for (const OptionStep& step : kOptionSteps) {
    CS_INT value = step.value;
    if (call.ct_options(connection, CS_SET, step.option, &value, sizeof value, nullptr) !=
        CS_SUCCEED) {
      return nds::cli::Answer(fb, NDS_RET_EDS_CONSET,
                              step.option == CS_OPT_TEXTSIZE ? "Text Size" : "Set Options");
    }
  }
  CS_BOOL ansiBinds = CS_TRUE;
  if (call.ct_con_props(connection, CS_SET, CS_ANSI_BINDS, &ansiBinds, sizeof ansiBinds,
                        nullptr) != CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_CONSET, "Set Options");
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

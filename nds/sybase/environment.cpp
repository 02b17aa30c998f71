// Eds_Init and Eds_Term: the attachment's client context, its callbacks
// and its locale.
//
// Eds_Term releases what Eds_Init took (the block records each step) and
// goes on past a failure, answering 1003 for the first: stopping would
// leave the context and its connections behind, also after a failed
// Eds_Init.
#include <string.h>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/message_callbacks.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

using cli::Answer;

constexpr std::size_t kVersionBuffer = 750;

}  // namespace
}  // namespace nds::sybase

extern "C" int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sybase;
  LoadImports();
  const CtImports& call = Imports();
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  *gbl = EDL_GBL_DSC{};
  gbl->FMTID = kGblId;
  strcpy(gbl->charset, "utf8");
  gbl->version = CS_VERSION_150;
  gbl->codePage = 1252;

  // No diagnostics here: the callbacks find no session before a connect.
  if (call.cs_ctx_alloc(gbl->version, &gbl->context) != CS_SUCCEED) {
    gbl->context = nullptr;
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  gbl->taken |= kContextTaken;
  NDS_CTL_DSC* self = ctl;
  if (call.cs_config(gbl->context, CS_SET, CS_USERDATA, &self, sizeof self, nullptr) !=
      CS_SUCCEED) {
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  if (call.ct_init(gbl->context, gbl->version) != CS_SUCCEED) {
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  gbl->taken |= kLibraryInitialised;
  if (call.ct_callback(gbl->context, nullptr, CS_SET, CS_CLIENTMSG_CB,
                       reinterpret_cast<CS_VOID*>(&EdsSyb_ClientMsgCb)) != CS_SUCCEED) {
    return Answer(fb, NDS_RET_IVL_EHR, "Client Call");
  }
  gbl->taken |= kClientCallbackSet;
  if (call.ct_callback(gbl->context, nullptr, CS_SET, CS_SERVERMSG_CB,
                       reinterpret_cast<CS_VOID*>(&EdsSyb_ServerMsgCb)) != CS_SUCCEED) {
    return Answer(fb, NDS_RET_IVL_EHR, "Server Call");
  }
  gbl->taken |= kServerCallbackSet;
  char version[kVersionBuffer] = {};
  CS_INT length = 0;
  if (call.ct_config(gbl->context, CS_GET, CS_VER_STRING, version, sizeof version, &length) !=
      CS_SUCCEED) {
    return Answer(fb, NDS_RET_EDS_ENVSET, "SYBASE_VERSION");
  }
  if (call.cs_loc_alloc(gbl->context, &gbl->locale) != CS_SUCCEED) {
    gbl->locale = nullptr;
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  gbl->taken |= kLocaleTaken;
  // The name stays terminated whatever the call writes: it gets one byte
  // less than the field.
  char charset[sizeof gbl->charset] = {};
  if (call.cs_locale(gbl->context, CS_GET, gbl->locale, CS_SYB_CHARSET, charset,
                     sizeof charset - 1, &length) != CS_SUCCEED) {
    return Answer(fb, NDS_RET_EDS_ENVSET, "NULL_TERM_STR");
  }
  memcpy(gbl->charset, charset, sizeof charset);
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::sybase;
  const CtImports& call = Imports();
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  gbl->FMTID = 0;
  int32_t rc = NDS_RET_OK;
  const auto step = [&](uint32_t taken, auto&& release) {
    if ((gbl->taken & taken) == 0) return;
    gbl->taken &= ~taken;
    if (release() != CS_SUCCEED && rc == NDS_RET_OK) rc = NDS_RET_EDS_ENVFREE;
  };
  step(kClientCallbackSet, [&] {
    return call.ct_callback(gbl->context, nullptr, CS_SET, CS_CLIENTMSG_CB, nullptr);
  });
  step(kServerCallbackSet, [&] {
    return call.ct_callback(gbl->context, nullptr, CS_SET, CS_SERVERMSG_CB, nullptr);
  });
  step(kLibraryInitialised, [&] { return call.ct_exit(gbl->context, CS_FORCE_EXIT); });
  step(kLocaleTaken, [&] { return call.cs_loc_drop(gbl->context, gbl->locale); });
  step(kContextTaken, [&] { return call.cs_ctx_drop(gbl->context); });
  gbl->context = nullptr;
  gbl->locale = nullptr;
  return nds::cli::Answer(fb, rc);
}

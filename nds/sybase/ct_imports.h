// The Sybase back end's import table: the Client-Library and CS-Library
// calls it makes, filled from the Open Client stand-in (libcts.so, linked
// with the driver) at Eds_Init.
//
// The table is process-wide, like the library's symbols it stands for; a
// test replaces entries to fail a call (SetImportPatch).
#pragma once

#include "nds/standin/ct/cts.h"

namespace nds::sybase {

struct CtImports {
  decltype(&cts_cs_ctx_alloc) cs_ctx_alloc;
  decltype(&cts_cs_config) cs_config;
  decltype(&cts_ct_init) ct_init;
  decltype(&cts_ct_exit) ct_exit;
  decltype(&cts_cs_ctx_drop) cs_ctx_drop;
  decltype(&cts_cs_loc_alloc) cs_loc_alloc;
  decltype(&cts_cs_loc_drop) cs_loc_drop;
  decltype(&cts_cs_locale) cs_locale;
  decltype(&cts_ct_config) ct_config;
  decltype(&cts_ct_callback) ct_callback;
  decltype(&cts_ct_con_alloc) ct_con_alloc;
  decltype(&cts_ct_con_props) ct_con_props;
  decltype(&cts_ct_capability) ct_capability;
  decltype(&cts_ct_connect) ct_connect;
  decltype(&cts_ct_close) ct_close;
  decltype(&cts_ct_con_drop) ct_con_drop;
  decltype(&cts_ct_options) ct_options;
  decltype(&cts_ct_cmd_alloc) ct_cmd_alloc;
  decltype(&cts_ct_cmd_props) ct_cmd_props;
  decltype(&cts_ct_cmd_drop) ct_cmd_drop;
  decltype(&cts_ct_command) ct_command;
  decltype(&cts_ct_send) ct_send;
  decltype(&cts_ct_results) ct_results;
  decltype(&cts_ct_res_info) ct_res_info;
  decltype(&cts_ct_cancel) ct_cancel;
  decltype(&cts_ct_dynamic) ct_dynamic;
  decltype(&cts_ct_cursor) ct_cursor;
  decltype(&cts_ct_setparam) ct_setparam;
  decltype(&cts_ct_bind) ct_bind;
  decltype(&cts_ct_fetch) ct_fetch;
  decltype(&cts_ct_get_data) ct_get_data;
  decltype(&cts_ct_data_info) ct_data_info;
  decltype(&cts_ct_send_data) ct_send_data;
};

const CtImports& Imports();

// Fills the table from the client, then applies the installed patch.
void LoadImports();

// Test seam: a patch applied after every load (null: none). Returns the
// one it replaced.
using ImportPatch = void (*)(CtImports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

}  // namespace nds::sybase

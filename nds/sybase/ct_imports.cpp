#include "nds/sybase/ct_imports.h"

#include <atomic>

namespace nds::sybase {
namespace {

constexpr CtImports kClient{
    .cs_ctx_alloc = &cts_cs_ctx_alloc,
    .cs_config = &cts_cs_config,
    .ct_init = &cts_ct_init,
    .ct_exit = &cts_ct_exit,
    .cs_ctx_drop = &cts_cs_ctx_drop,
    .cs_loc_alloc = &cts_cs_loc_alloc,
    .cs_loc_drop = &cts_cs_loc_drop,
    .cs_locale = &cts_cs_locale,
    .ct_config = &cts_ct_config,
    .ct_callback = &cts_ct_callback,
    .ct_con_alloc = &cts_ct_con_alloc,
    .ct_con_props = &cts_ct_con_props,
    .ct_capability = &cts_ct_capability,
    .ct_connect = &cts_ct_connect,
    .ct_close = &cts_ct_close,
    .ct_con_drop = &cts_ct_con_drop,
    .ct_options = &cts_ct_options,
    .ct_cmd_alloc = &cts_ct_cmd_alloc,
    .ct_cmd_props = &cts_ct_cmd_props,
    .ct_cmd_drop = &cts_ct_cmd_drop,
    .ct_command = &cts_ct_command,
    .ct_send = &cts_ct_send,
    .ct_results = &cts_ct_results,
    .ct_res_info = &cts_ct_res_info,
    .ct_cancel = &cts_ct_cancel,
    .ct_dynamic = &cts_ct_dynamic,
    .ct_cursor = &cts_ct_cursor,
    .ct_setparam = &cts_ct_setparam,
    .ct_bind = &cts_ct_bind,
    .ct_fetch = &cts_ct_fetch,
    .ct_get_data = &cts_ct_get_data,
    .ct_data_info = &cts_ct_data_info,
    .ct_send_data = &cts_ct_send_data,
};

CtImports table = kClient;
std::atomic<ImportPatch> installed{nullptr};

}  // namespace

const CtImports& Imports() { return table; }

void LoadImports() {
  table = kClient;
  if (const ImportPatch patch = installed.load()) patch(table);
}

ImportPatch SetImportPatch(ImportPatch patch) { return installed.exchange(patch); }

}  // namespace nds::sybase

#include "nds/sybase/testing/ct_seam.h"

#include "nds/sybase/ct_imports.h"

namespace nds::sybase::testing {
namespace {

struct SeamState {
  CtFault fault;
  std::vector<std::string> calls;
  int contexts = 0, locales = 0, connections = 0, commands = 0;
  CtImports real{};
};
SeamState* state = nullptr;

bool Fails(const char* name, CS_INT argument = 0) {
  state->calls.emplace_back(name);
  if (state->fault.call != name ||
      (state->fault.argument != 0 && state->fault.argument != argument)) {
    return false;
  }
  if (state->fault.after > 0) {
    --state->fault.after;
    return false;
  }
  return true;
}

// Counts a call's object when the real call answers CS_SUCCEED.
CS_RETCODE Counted(CS_RETCODE rc, int& count, int change) {
  if (rc == CS_SUCCEED) count += change;
  return rc;
}

void Patch(CtImports& t) {
  state->real = t;
  t.cs_ctx_alloc = [](CS_INT v, CS_CONTEXT** c) {
    return Fails("cs_ctx_alloc") ? CS_FAIL
                                 : Counted(state->real.cs_ctx_alloc(v, c), state->contexts, 1);
  };
  t.cs_config = [](CS_CONTEXT* c, CS_INT a, CS_INT p, CS_VOID* b, CS_INT l, CS_INT* o) {
    // The callbacks' lookups are not calls of the back end's steps.
    if (a == CS_GET) return state->real.cs_config(c, a, p, b, l, o);
    return Fails("cs_config", p) ? CS_FAIL : state->real.cs_config(c, a, p, b, l, o);
  };
  t.ct_init = [](CS_CONTEXT* c, CS_INT v) {
    return Fails("ct_init") ? CS_FAIL : state->real.ct_init(c, v);
  };
  t.ct_exit = [](CS_CONTEXT* c, CS_INT o) {
    if (Fails("ct_exit")) return CS_FAIL;
    const CS_RETCODE rc = state->real.ct_exit(c, o);
    // A forced exit takes the context's connections and their commands.
    if (rc == CS_SUCCEED) state->connections = state->commands = 0;
    return rc;
  };
  t.cs_ctx_drop = [](CS_CONTEXT* c) {
    return Fails("cs_ctx_drop") ? CS_FAIL
                                : Counted(state->real.cs_ctx_drop(c), state->contexts, -1);
  };
  t.cs_loc_alloc = [](CS_CONTEXT* c, CS_LOCALE** l) {
    return Fails("cs_loc_alloc") ? CS_FAIL
                                 : Counted(state->real.cs_loc_alloc(c, l), state->locales, 1);
  };
  t.cs_loc_drop = [](CS_CONTEXT* c, CS_LOCALE* l) {
    return Fails("cs_loc_drop") ? CS_FAIL
                                : Counted(state->real.cs_loc_drop(c, l), state->locales, -1);
  };
  t.cs_locale = [](CS_CONTEXT* c, CS_INT a, CS_LOCALE* l, CS_INT ty, CS_CHAR* b, CS_INT n,
                   CS_INT* o) {
    return Fails("cs_locale") ? CS_FAIL : state->real.cs_locale(c, a, l, ty, b, n, o);
  };
  t.ct_config = [](CS_CONTEXT* c, CS_INT a, CS_INT p, CS_VOID* b, CS_INT l, CS_INT* o) {
    return Fails("ct_config", p) ? CS_FAIL : state->real.ct_config(c, a, p, b, l, o);
  };
  t.ct_callback = [](CS_CONTEXT* c, CS_CONNECTION* n, CS_INT a, CS_INT ty, CS_VOID* f) {
    return Fails("ct_callback", ty) ? CS_FAIL : state->real.ct_callback(c, n, a, ty, f);
  };
  t.ct_con_alloc = [](CS_CONTEXT* c, CS_CONNECTION** n) {
    return Fails("ct_con_alloc") ? CS_FAIL
                                 : Counted(state->real.ct_con_alloc(c, n), state->connections, 1);
  };
  t.ct_con_props = [](CS_CONNECTION* n, CS_INT a, CS_INT p, CS_VOID* b, CS_INT l, CS_INT* o) {
    if (a == CS_GET) return state->real.ct_con_props(n, a, p, b, l, o);
    return Fails("ct_con_props", p) ? CS_FAIL : state->real.ct_con_props(n, a, p, b, l, o);
  };
  t.ct_capability = [](CS_CONNECTION* n, CS_INT a, CS_INT ty, CS_INT c, CS_VOID* v) {
    return Fails("ct_capability") ? CS_FAIL : state->real.ct_capability(n, a, ty, c, v);
  };
  t.ct_connect = [](CS_CONNECTION* n, CS_CHAR* s, CS_INT l) {
    return Fails("ct_connect") ? CS_FAIL : state->real.ct_connect(n, s, l);
  };
  t.ct_close = [](CS_CONNECTION* n, CS_INT o) {
    return Fails("ct_close") ? CS_FAIL : state->real.ct_close(n, o);
  };
  t.ct_con_drop = [](CS_CONNECTION* n) {
    return Fails("ct_con_drop") ? CS_FAIL
                                : Counted(state->real.ct_con_drop(n), state->connections, -1);
  };
  t.ct_options = [](CS_CONNECTION* n, CS_INT a, CS_INT o, CS_VOID* p, CS_INT l, CS_INT* ol) {
    return Fails("ct_options", o) ? CS_FAIL : state->real.ct_options(n, a, o, p, l, ol);
  };
  t.ct_cmd_alloc = [](CS_CONNECTION* n, CS_COMMAND** c) {
    return Fails("ct_cmd_alloc") ? CS_FAIL
                                 : Counted(state->real.ct_cmd_alloc(n, c), state->commands, 1);
  };
  t.ct_cmd_props = [](CS_COMMAND* c, CS_INT a, CS_INT p, CS_VOID* b, CS_INT l, CS_INT* o) {
    // The callbacks' lookups are not calls of the back end's steps.
    if (a == CS_GET && p == CS_USERDATA) return state->real.ct_cmd_props(c, a, p, b, l, o);
    return Fails("ct_cmd_props", p) ? CS_FAIL : state->real.ct_cmd_props(c, a, p, b, l, o);
  };
  t.ct_cmd_drop = [](CS_COMMAND* c) {
    return Fails("ct_cmd_drop") ? CS_FAIL
                                : Counted(state->real.ct_cmd_drop(c), state->commands, -1);
  };
  t.ct_command = [](CS_COMMAND* c, CS_INT ty, CS_CHAR* s, CS_INT l, CS_INT o) {
    return Fails("ct_command") ? CS_FAIL : state->real.ct_command(c, ty, s, l, o);
  };
  t.ct_send = [](CS_COMMAND* c) { return Fails("ct_send") ? CS_FAIL : state->real.ct_send(c); };
  t.ct_results = [](CS_COMMAND* c, CS_INT* ty) {
    return Fails("ct_results") ? CS_FAIL : state->real.ct_results(c, ty);
  };
  t.ct_res_info = [](CS_COMMAND* c, CS_INT ty, CS_VOID* b, CS_INT l, CS_INT* o) {
    return Fails("ct_res_info", ty) ? CS_FAIL : state->real.ct_res_info(c, ty, b, l, o);
  };
  t.ct_cancel = [](CS_CONNECTION* n, CS_COMMAND* c, CS_INT ty) {
    return Fails("ct_cancel", ty) ? CS_FAIL : state->real.ct_cancel(n, c, ty);
  };
  t.ct_dynamic = [](CS_COMMAND* c, CS_INT ty, CS_CHAR* i, CS_INT il, CS_CHAR* b, CS_INT bl) {
    return Fails("ct_dynamic", ty) ? CS_FAIL : state->real.ct_dynamic(c, ty, i, il, b, bl);
  };
  t.ct_cursor = [](CS_COMMAND* c, CS_INT ty, CS_CHAR* n, CS_INT nl, CS_CHAR* s, CS_INT sl,
                   CS_INT o) {
    return Fails("ct_cursor", ty) ? CS_FAIL : state->real.ct_cursor(c, ty, n, nl, s, sl, o);
  };
  t.ct_setparam = [](CS_COMMAND* c, CS_DATAFMT* f, CS_VOID* d, CS_INT* l, CS_SMALLINT* i) {
    return Fails("ct_setparam", f != nullptr ? f->datatype : 0)
               ? CS_FAIL
               : state->real.ct_setparam(c, f, d, l, i);
  };
  t.ct_bind = [](CS_COMMAND* c, CS_INT it, CS_DATAFMT* f, CS_VOID* b, CS_INT* l,
                 CS_SMALLINT* i) {
    return Fails("ct_bind", it) ? CS_FAIL : state->real.ct_bind(c, it, f, b, l, i);
  };
  t.ct_fetch = [](CS_COMMAND* c, CS_INT ty, CS_INT o, CS_INT op, CS_INT* r) {
    return Fails("ct_fetch") ? CS_FAIL : state->real.ct_fetch(c, ty, o, op, r);
  };
  t.ct_get_data = [](CS_COMMAND* c, CS_INT it, CS_VOID* b, CS_INT l, CS_INT* o) {
    // Only the reads that move bytes count: a 0-byte read only starts one.
    if (l > 0 && Fails("ct_get_data", it)) return CS_FAIL;
    return state->real.ct_get_data(c, it, b, l, o);
  };
  t.ct_data_info = [](CS_COMMAND* c, CS_INT a, CS_INT it, CS_IODESC* d) {
    return Fails("ct_data_info", a) ? CS_FAIL : state->real.ct_data_info(c, a, it, d);
  };
  t.ct_send_data = [](CS_COMMAND* c, CS_VOID* b, CS_INT l) {
    return Fails("ct_send_data") ? CS_FAIL : state->real.ct_send_data(c, b, l);
  };
}

}  // namespace

CtSeam::CtSeam() {
  state = new SeamState;
  SetImportPatch(&Patch);
}

CtSeam::~CtSeam() {
  SetImportPatch(nullptr);
  LoadImports();
  delete state;
  state = nullptr;
}

CtFault& CtSeam::fault() { return state->fault; }
const std::vector<std::string>& CtSeam::calls() const { return state->calls; }
void CtSeam::ClearCalls() { state->calls.clear(); }
int CtSeam::contexts() const { return state->contexts; }
int CtSeam::locales() const { return state->locales; }
int CtSeam::connections() const { return state->connections; }
int CtSeam::commands() const { return state->commands; }

}  // namespace nds::sybase::testing

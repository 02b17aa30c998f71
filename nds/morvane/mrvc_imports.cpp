/*
 * Keeps the process-wide table of client entry points. kClient holds the library's own functions,
 * and table is the live copy that Imports() hands out. LoadImports resets table from kClient
 * before it applies the patch, so patches never pile up across loads, and clearing the patch
 * restores the real calls at the next load. SetImportPatch only records the patch; it takes effect
 * at the next LoadImports.
 */
#include "nds/morvane/mrvc_imports.h"

namespace nds::morvane {
namespace {

// The initializer is positional, so its order must match the field order of MrvcImports exactly.
constexpr MrvcImports kClient = {
    &::Mrvc_ClientSettingAddr, &::Mrvc_PutEnv,         &::Mrvc_UserInfoAlloc,
    &::Mrvc_UserInfoFree,      &::Mrvc_Connect,        &::Mrvc_Disconnect,
    &::Mrvc_SetConnection,     &::Mrvc_CurrentConnName, &::Mrvc_SetOption,
    &::Mrvc_SelectInto,        &::Mrvc_ExecStatic,     &::Mrvc_ExecuteImmediate,
    &::Mrvc_CopyFixed,         &::Mrvc_BeginWork,      &::Mrvc_CommitWork,
    &::Mrvc_RollbackWork,      &::Mrvc_SqlcodeAddr,    &::Mrvc_SqlstateAddr,
    &::Mrvc_SqlcaAddr,         &::Mrvc_ErrText,        &::Mrvc_GetDiagnostics,
    &::Mrvc_Prepare,           &::Mrvc_LocateName,     &::Mrvc_Execute,
    &::Mrvc_DeclareCursor,     &::Mrvc_OpenCursor,     &::Mrvc_Fetch,
    &::Mrvc_CloseCursor,       &::Mrvc_Free,           &::Mrvc_VarLength,
    &::lo_def_create_spec,     &::lo_spec_free,        &::lo_create,
    &::lo_open,                &::lo_read,             &::lo_write,
    &::lo_close,
};

MrvcImports table = kClient;
ImportPatch patch = nullptr;

}  // namespace

const MrvcImports& Imports() { return table; }

void LoadImports() {
  table = kClient;
  if (patch != nullptr) patch(table);
}

ImportPatch SetImportPatch(ImportPatch replacement) {
  const ImportPatch previous = patch;
  patch = replacement;
  return previous;
}

}  // namespace nds::morvane

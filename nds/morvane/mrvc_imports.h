// The Morvane back end's import table: the client calls it makes, filled
// from the stand-in client library at Eds_Init.
//
// The table is process-wide, like the library's symbols it stands for; a
// test replaces entries to fail a call (SetImportPatch).
#pragma once

#include "nds/standin/mrv/mrvc.h"

namespace nds::morvane {

struct MrvcImports {
  decltype(&::Mrvc_ClientSettingAddr) ClientSettingAddr;
  decltype(&::Mrvc_PutEnv) PutEnv;
  decltype(&::Mrvc_UserInfoAlloc) UserInfoAlloc;
  decltype(&::Mrvc_UserInfoFree) UserInfoFree;
  decltype(&::Mrvc_Connect) Connect;
  decltype(&::Mrvc_Disconnect) Disconnect;
  decltype(&::Mrvc_SetConnection) SetConnection;
  decltype(&::Mrvc_CurrentConnName) CurrentConnName;
  decltype(&::Mrvc_SetOption) SetOption;
  decltype(&::Mrvc_SelectInto) SelectInto;
  decltype(&::Mrvc_ExecStatic) ExecStatic;
  decltype(&::Mrvc_ExecuteImmediate) ExecuteImmediate;
  decltype(&::Mrvc_CopyFixed) CopyFixed;
  decltype(&::Mrvc_BeginWork) BeginWork;
  decltype(&::Mrvc_CommitWork) CommitWork;
  decltype(&::Mrvc_RollbackWork) RollbackWork;
  decltype(&::Mrvc_SqlcodeAddr) SqlcodeAddr;
  decltype(&::Mrvc_SqlstateAddr) SqlstateAddr;
  decltype(&::Mrvc_SqlcaAddr) SqlcaAddr;
  decltype(&::Mrvc_ErrText) ErrText;
  decltype(&::Mrvc_GetDiagnostics) GetDiagnostics;
  decltype(&::Mrvc_Prepare) Prepare;
  decltype(&::Mrvc_LocateName) LocateName;
  decltype(&::Mrvc_Execute) Execute;
  decltype(&::Mrvc_DeclareCursor) DeclareCursor;
  decltype(&::Mrvc_OpenCursor) OpenCursor;
  decltype(&::Mrvc_Fetch) Fetch;
  decltype(&::Mrvc_CloseCursor) CloseCursor;
  decltype(&::Mrvc_Free) Free;
  decltype(&::Mrvc_VarLength) VarLength;
  decltype(&::lo_def_create_spec) LoDefCreateSpec;
  decltype(&::lo_spec_free) LoSpecFree;
  decltype(&::lo_create) LoCreate;
  decltype(&::lo_open) LoOpen;
  decltype(&::lo_read) LoRead;
  decltype(&::lo_write) LoWrite;
  decltype(&::lo_close) LoClose;
};

const MrvcImports& Imports();

// Fills the table from the client library, then applies the installed
// patch.
void LoadImports();

// Test seam: a patch applied after every load (null: none). Returns the
// one it replaced.
using ImportPatch = void (*)(MrvcImports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

// The SQLCODE of the client's last call on this thread.
inline int32_t Sqlcode() { return *Imports().SqlcodeAddr(); }

}  // namespace nds::morvane

/*
 * Maps the numeric OCI function codes used on failure paths, and OCI return codes, to printable
 * names. EdsOraFunc is indexed directly by code: entry 0 is the fallback for unknown codes, and
 * "Rsv" fills unused positions. Each name must therefore keep its position; kFuncLobWrite's 48 in
 * the LOB writer, for instance, is entry 48. OraFuncName sends any out-of-range code to entry 0,
 * and OciReturnName names the OCI return constants and falls back to a fixed text.
 */
#include "nds/oracle/ora_func_names.h"

namespace nds::oracle {

// The size is fixed by kOraFuncCount. More initialisers than that would not compile, and fewer
// would leave the trailing entries null, which OraFuncName would then return.
const std::array<const char*, kOraFuncCount> EdsOraFunc = {
    "Unknown Oracle Func",  // 0
    "OCIInitialize",  // 1
    "OCIHandleAlloc",  // 2
    "OCIHandleFree",  // 3
    "OCIDescriptorAlloc",  // 4
    "OCIDescriptorFree",  // 5
    "OCIEnvInit",  // 6
    "OCIServerAttach",  // 7
    "OCIServerDetach",  // 8
    "Rsv",  // 9
    "OCISessionBegin",  // 10
    "OCISessionEnd",  // 11
    "OCIPasswordChange",  // 12
    "OCIStmtPrepare",  // 13
    "Rsv",  // 14
    "Rsv",  // 15
    "Rsv",  // 16
    "OCIBindDynamic",  // 17
    "OCIBindObject",  // 18
    "Rsv",  // 19
    "OCIBindArrayOfStruct",  // 20
    "OCIStmtExecute",  // 21
    "Rsv",  // 22
    "Rsv",  // 23
    "Rsv",  // 24
    "OCIDefineObject",  // 25
    "OCIDefineDynamic",  // 26
    "OCIDefineArrayOfStruct",  // 27
    "OCIStmtFetch",  // 28
    "OCIStmtGetBindInfo",  // 29
    "Rsv",  // 30
    "Rsv",  // 31
    "OCIDescribeAny",  // 32
    "OCITransStart",  // 33
    "OCITransDetach",  // 34
    "OCITransCommit",  // 35
    "Rsv",  // 36
    "OCIErrorGet",  // 37
    "OCILobFileopen",  // 38
    "OCILobFileClose",  // 39
    "Rsv",  // 40
    "Rsv",  // 41
    "OCILobCopy",  // 42
    "OCILobAppend",  // 43
    "OCILobErase",  // 44
    "OCILobGetlength",  // 45
    "OCILobTrim",  // 46
    "OCILobRead",  // 47
    "OCILobWrite",  // 48
    "Rsv",  // 49
    "OCIBreak",  // 50
    "OCIServerVersion",  // 51
    "Rsv",  // 52
    "Rsv",  // 53
    "OCIAttrGet",  // 54
    "OCIAttrSet",  // 55
    "OCIParamSet",  // 56
    "OCIParamGet",  // 57
    "OCIStmtGetPieceInfo",  // 58
    "OCILdaToSvcCtx",  // 59
    "Rsv",  // 60
    "OCIStmtSetPieceInfo",  // 61
    "OCITransForGet",  // 62
    "OCITransPrepare",  // 63
    "OCITransRollback",  // 64
    "OCIDefineByPos",  // 65
    "OCIBindByPos",  // 66
    "OCIBindByName",  // 67
    "OCILobAssign",  // 68
    "OCILobIsEqual",  // 69
    "OCILobLocatorIsInit",  // 70
    "OCILobEnableBuffering",  // 71
    "OCILobCharSetID",  // 72
    "OCILobCharSetForm",  // 73
    "OCILobFileSetName",  // 74
    "OCILobFileGetName",  // 75
    "OCILogon",  // 76
    "OCILogoff",  // 77
    "OCILobDisableBuffering",  // 78
    "OCILobFlushBuffer",  // 79
    "OCILobLoadFromfile",  // 80
    "OCILobOpen",  // 81
    "OCILOBCLOSE",  // 82
    "OCILOBISOPEN",  // 83
    "OCILOBFILEISOPEN",  // 84
    "OCILOBFILEEXISTS",  // 85
    "OCILOBFILECLOSEALL",  // 86
    "OCILOBCREATETEMP",  // 87
    "OCILOBFREETEMP",  // 88
    "OCILOBISTEMP",  // 89
    "OCIAQENQ",  // 90
    "OCIAQDEQ",  // 91
    "OCIRESET",  // 92
    "OCISVCCTXTOLDA",  // 93
    "OCILOBLOCATORASSIGN",  // 94
    "OCIUBINDBYNAME",  // 95
    "OCIAQLISTEN",  // 96
    "Rsv",  // 97
    "Rsv",  // 98
    "OCITRANSMULTIPREPARE",  // 99
    "OCICPOOLCREATE",  // 100
    "OCICPOOLDESTROY",  // 101
    "OCILOGON2",  // 102
    "OCIROWIDTOCHAR",  // 103
    "OCISPOOLCREATE",  // 104
    "OCISPOOLDESTROY",  // 105
    "OCISESSIONGET",  // 106
    "OCISESSIONRELEASE",  // 107
    "OCISTMTPREPARE2",  // 108
    "OCISTMTRELEASE",  // 109
    "OCIAQENQARRAY",  // 110
    "OCIAQDEQARRAY",  // 111
    "OCILOBCOPY2",  // 112
    "OCILOBERASE2",  // 113
    "OCILOBLENGTH2",  // 114
    "OCILOBLOADFROMFILE2",  // 115
    "OCILOBREAD2",  // 116
    "OCILOBTRIM2",  // 117
    "OCILOBWRITE2",  // 118
    "OCILOBGETSTORAGELIMIT",  // 119
    "OCIDBSTARTUP",  // 120
    "OCIDBSHUTDOWN",  // 121
    "OCILOBARRAYREAD",  // 122
    "OCILOBARRAYWRITE",  // 123
    "OCIDTGFROMARRAY",  // 124
    "OCIDTGTOARRAY",  // 125
    "OCIITVDSFTZONE",  // 126
};

// Any code below 1 or at or above kOraFuncCount maps to entry 0. For example, 48 gives
// "OCILobWrite", while 0 and -1 both give "Unknown Oracle Func".
const char* OraFuncName(int32_t code) {
  return EdsOraFunc[code >= 1 && code < kOraFuncCount ? code : 0];
}

// A code that is none of the listed OCI constants gives "Unknown RC value". Every result is a
// string literal, so the caller frees nothing.
const char* OciReturnName(sword rc) {
  switch (rc) {
    case OCI_SUCCESS: return "OCI_SUCCESS";
    case OCI_SUCCESS_WITH_INFO: return "OCI_SUCCESS_WITH_INFO";
    case OCI_NEED_DATA: return "OCI_NEED_DATA";
    case OCI_NO_DATA: return "OCI_NO_DATA";
    case OCI_ERROR: return "OCI_ERROR";
    case OCI_INVALID_HANDLE: return "OCI_INVALID_HANDLE";
    case OCI_STILL_EXECUTING: return "OCI_STILL_EXECUTING";
    case OCI_CONTINUE: return "OCI_CONTINUE";
    default: return "Unknown RC value";
  }
}

}  // namespace nds::oracle

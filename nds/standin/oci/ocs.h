/* The C surface of the OCI stand-in client (libocs.so): the client's calls
 * under the prefix "ocs_", its handle and descriptor types, and the numbers
 * its callers pass and read (return codes, handle and descriptor types,
 * attributes, external data types, modes, piece codes, credentials).
 *
 * Every call answers OCI_SUCCESS, OCI_SUCCESS_WITH_INFO, OCI_NO_DATA,
 * OCI_NEED_DATA, OCI_ERROR (records on the error handle, or on the
 * environment for handle and descriptor calls) or OCI_INVALID_HANDLE; no
 * C++ exception leaves the library. Callback lengths are 32-bit. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t sword;
typedef uint8_t ub1;
typedef int8_t sb1;
typedef uint16_t ub2;
typedef int16_t sb2;
typedef uint32_t ub4;
typedef int32_t sb4;
typedef unsigned char OraText;

typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCILobLocator OCILobLocator;
typedef struct OCIInterval OCIInterval;
typedef struct OCIRowid OCIRowid;

/* Return codes. */
#define OCI_SUCCESS 0
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_NEED_DATA 99
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
#define OCI_INVALID_HANDLE (-2)
#define OCI_STILL_EXECUTING (-3123)
#define OCI_CONTINUE (-24200)

/* Handle types. */
#define OCI_HTYPE_ENV 1
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_SVCCTX 3
#define OCI_HTYPE_STMT 4
#define OCI_HTYPE_BIND 5
#define OCI_HTYPE_DEFINE 6
#define OCI_HTYPE_DESCRIBE 7
#define OCI_HTYPE_SERVER 8
#define OCI_HTYPE_SESSION 9

/* Descriptor types. */
#define OCI_DTYPE_LOB 50
#define OCI_DTYPE_ROWID 54
#define OCI_DTYPE_INTERVAL_DS 63

/* Attributes. */
#define OCI_ATTR_SERVER 6
#define OCI_ATTR_SESSION 7
#define OCI_ATTR_ROW_COUNT 9
#define OCI_ATTR_PREFETCH_MEMORY 11
#define OCI_ATTR_PREFETCH_ROWS 13
#define OCI_ATTR_ROWID 19
#define OCI_ATTR_USERNAME 22
#define OCI_ATTR_PASSWORD 23
#define OCI_ATTR_CHARSET_ID 31
#define OCI_ATTR_CHARSET_FORM 32
#define OCI_ATTR_MAXDATA_SIZE 33
#define OCI_ATTR_LOBEMPTY 45
#define OCI_ATTR_MAXCHAR_SIZE 163
#define OCI_ATTR_ROWS_FETCHED 197

/* External data types. */
#define SQLT_CHR 1
#define SQLT_NUM 2
#define SQLT_INT 3
#define SQLT_FLT 4
#define SQLT_STR 5
#define SQLT_VNU 6
#define SQLT_LNG 8
#define SQLT_VCS 9
#define SQLT_DAT 12
#define SQLT_VBI 15
#define SQLT_BFLOAT 21
#define SQLT_BDOUBLE 22
#define SQLT_BIN 23
#define SQLT_LBI 24
#define SQLT_AFC 96
#define SQLT_RDD 104
#define SQLT_CLOB 112
#define SQLT_BLOB 113
#define SQLT_TIMESTAMP 187
#define SQLT_TIMESTAMP_TZ 188
#define SQLT_INTERVAL_YM 189
#define SQLT_INTERVAL_DS 190
#define SQLT_TIMESTAMP_LTZ 232

/* Character-set forms. */
#define SQLCS_IMPLICIT 1
#define SQLCS_NCHAR 2

/* Modes. */
#define OCI_DEFAULT 0x0
#define OCI_THREADED 0x1
#define OCI_NTV_SYNTAX 1
#define OCI_EXACT_FETCH 0x2
#define OCI_DATA_AT_EXEC 0x2
#define OCI_DYNAMIC_FETCH 0x2
#define OCI_FETCH_NEXT 0x2
#define OCI_LOB_READONLY 1
#define OCI_LOB_READWRITE 2

/* Character-set names and numbers. */
#define OCI_NLS_CS_IANA_TO_ORA 0
#define OCI_NLS_CS_ORA_TO_IANA 1
#define OCI_UTF8ID 873
#define OCI_UTF16ID 1000

/* Pieces. */
#define OCI_ONE_PIECE 0
#define OCI_FIRST_PIECE 1
#define OCI_NEXT_PIECE 2
#define OCI_LAST_PIECE 3

/* Credentials. */
#define OCI_CRED_RDBMS 1
#define OCI_CRED_EXT 2

/* Callbacks. Lengths are 32-bit. */
typedef sb4 (*OCICallbackInBind)(void* ictxp, OCIBind* bindp, ub4 iter, ub4 index, void** bufpp,
                                 ub4* alenp, ub1* piecep, void** indp);
typedef sb4 (*OCICallbackOutBind)(void* octxp, OCIBind* bindp, ub4 iter, ub4 index,
                                  void** bufpp, ub4** alenp, ub1* piecep, void** indp,
                                  ub2** rcodep);
typedef sb4 (*OCICallbackDefine)(void* octxp, OCIDefine* defnp, ub4 iter, void** bufpp,
                                 ub4** alenpp, ub1* piecep, void** indpp, ub2** rcodep);
typedef sb4 (*OCICallbackLobRead)(void* ctxp, const void* bufp, ub4 len, ub1 piece);
typedef sb4 (*OCICallbackLobWrite)(void* ctxp, void* bufp, ub4* lenp, ub1* piece);

/* The environment variable that names the stand-in's directory file: one
 * alias a server line, so that a connect string is an alias. */
#define OCS_DIRECTORY_VARIABLE "KYO_OCS_DIRECTORY"

#define OCS_FUNCTIONS(X)                                                                      \
  X(OCIEnvNlsCreate,                                                                          \
    (OCIEnv * *envp, ub4 mode, void* ctxp, void* (*malocfp)(void*, size_t),                  \
     void* (*ralocfp)(void*, void*, size_t), void (*mfreefp)(void*, void*), size_t xtramem_sz, \
     void** usrmempp, ub2 charset, ub2 ncharset))                                             \
  X(OCIHandleAlloc,                                                                           \
    (const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz, void** usrmempp))       \
  X(OCIHandleFree, (void* hndlp, ub4 type))                                                   \
  X(OCIDescriptorAlloc,                                                                       \
    (const void* parenth, void** descpp, ub4 type, size_t xtramem_sz, void** usrmempp))       \
  X(OCIDescriptorFree, (void* descp, ub4 type))                                               \
  X(OCIAttrSet, (void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,   \
                 OCIError* errhp))                                                            \
  X(OCIAttrGet, (const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep,         \
                 ub4 attrtype, OCIError* errhp))                                              \
  X(OCINlsNameMap, (void* envhp, OraText* buf, size_t buflen, const OraText* srcbuf, ub4 flag)) \
  X(OCIServerAttach,                                                                          \
    (OCIServer * srvhp, OCIError * errhp, const OraText* dblink, sb4 dblink_len, ub4 mode))    \
  X(OCIServerDetach, (OCIServer * srvhp, OCIError * errhp, ub4 mode))                         \
  X(OCISessionBegin,                                                                          \
    (OCISvcCtx * svchp, OCIError * errhp, OCISession * usrhp, ub4 credt, ub4 mode))            \
  X(OCISessionEnd, (OCISvcCtx * svchp, OCIError * errhp, OCISession * usrhp, ub4 mode))       \
  X(OCITransCommit, (OCISvcCtx * svchp, OCIError * errhp, ub4 flags))                         \
  X(OCITransRollback, (OCISvcCtx * svchp, OCIError * errhp, ub4 flags))                       \
  X(OCIStmtPrepare, (OCIStmt * stmtp, OCIError * errhp, const OraText* stmt, ub4 stmt_len,    \
                     ub4 language, ub4 mode))                                                 \
  X(OCIStmtExecute, (OCISvcCtx * svchp, OCIStmt * stmtp, OCIError * errhp, ub4 iters,         \
                     ub4 rowoff, const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode)) \
  X(OCIStmtFetch2, (OCIStmt * stmtp, OCIError * errhp, ub4 nrows, ub2 orientation,            \
                    sb4 scrollOffset, ub4 mode))                                              \
  X(OCIDefineByPos, (OCIStmt * stmtp, OCIDefine * *defnpp, OCIError * errhp, ub4 position,    \
                     void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, \
                     ub4 mode))                                                               \
  X(OCIBindByPos, (OCIStmt * stmtp, OCIBind * *bindpp, OCIError * errhp, ub4 position,        \
                   void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep,   \
                   ub4 maxarr_len, ub4* curelep, ub4 mode))                                   \
  X(OCIBindByName, (OCIStmt * stmtp, OCIBind * *bindpp, OCIError * errhp,                     \
                    const OraText* placeholder, sb4 placeh_len, void* valuep, sb4 value_sz,   \
                    ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarr_len,             \
                    ub4* curelep, ub4 mode))                                                  \
  X(OCIDefineDynamic,                                                                         \
    (OCIDefine * defnp, OCIError * errhp, void* octxp, OCICallbackDefine ocbfp))               \
  X(OCIBindDynamic, (OCIBind * bindp, OCIError * errhp, void* ictxp, OCICallbackInBind icbfp,  \
                     void* octxp, OCICallbackOutBind ocbfp))                                  \
  X(OCILobCharSetForm,                                                                        \
    (OCIEnv * envhp, OCIError * errhp, const OCILobLocator* locp, ub1* csfrm))                \
  X(OCILobCharSetId, (OCIEnv * envhp, OCIError * errhp, const OCILobLocator* locp, ub2* csid)) \
  X(OCILobOpen, (OCISvcCtx * svchp, OCIError * errhp, OCILobLocator * locp, ub1 mode))        \
  X(OCILobClose, (OCISvcCtx * svchp, OCIError * errhp, OCILobLocator * locp))                 \
  X(OCILobRead, (OCISvcCtx * svchp, OCIError * errhp, OCILobLocator * locp, ub4 * amtp,       \
                 ub4 offset, void* bufp, ub4 bufl, void* ctxp, OCICallbackLobRead cbfp,       \
                 ub2 csid, ub1 csfrm))                                                        \
  X(OCILobWrite, (OCISvcCtx * svchp, OCIError * errhp, OCILobLocator * locp, ub4 * amtp,      \
                  ub4 offset, void* bufp, ub4 buflen, ub1 piece, void* ctxp,                  \
                  OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm))                             \
  X(OCILobGetLength, (OCISvcCtx * svchp, OCIError * errhp, OCILobLocator * locp, ub4 * lenp))  \
  X(OCIIntervalFromTZ, (void* hndl, OCIError* err, const OraText* inpstring, size_t str_len,  \
                        OCIInterval* result))                                                 \
  X(OCIErrorGet, (void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp,  \
                  ub4 bufsiz, ub4 type))

#define OCS_DECLARE(name, args) sword ocs_##name args;
OCS_FUNCTIONS(OCS_DECLARE)
#undef OCS_DECLARE

/* The number of a character set's name, 0 when it has none. */
ub2 ocs_OCINlsCharSetNameToId(void* envhp, const OraText* name);

#ifdef __cplusplus
}
#endif

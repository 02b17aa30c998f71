/* The Morvane embedded-SQL stand-in client, libmrvc.so: the calls the
 * Morvane back end makes, with their arguments, host type codes and
 * records, exported under the prefix "Mrvc_".
 *
 * The client keeps per process one set of named connections, one current
 * connection and one settings environment, each behind a mutex. Every
 * statement call runs on the current connection. Each call leaves its
 * answer in the calling thread's SQLCODE, SQLSTATE and communication area,
 * and its exceptions for Mrvc_GetDiagnostics, until the thread's next call.
 *
 * The client reads its directory (servers, databases, users) from the
 * file that MRVC_DIRECTORY names; every server has a database "sysmaster"
 * whose table morvane.sysdbslocale gives each database's collation. */
#ifndef KYO_NDS_STANDIN_MRVC_H
#define KYO_NDS_STANDIN_MRVC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MRVC_DIRECTORY_VARIABLE "MRVC_DIRECTORY"

/* The interface version every versioned call takes. */
#define MRVC_VERSION 1

/* SQLCODEs the caller tests for. */
#define MRVC_SQLCODE_OK 0
#define MRVC_SQLCODE_NOT_FOUND 100
#define MRVC_SQLCODE_CONNECTION_BUSY (-1802)

/* Host type codes of host variables and diagnostic items. */
#define MRVC_HOST_CHAR 100 /* a string of the given length, terminator included */
#define MRVC_HOST_INT 102  /* a 32-bit integer */

/* Cursor option: the cursor stays open across COMMIT WORK and ROLLBACK WORK. */
#define MRVC_CURSOR_HOLD 0x1000

/* Mrvc_Disconnect's scope and Mrvc_SetConnection's request. */
#define MRVC_DISCONNECT_ONE 0
#define MRVC_DISCONNECT_ALL 2
#define MRVC_MAKE_CURRENT 0
#define MRVC_MAKE_DORMANT 1

/* Mrvc_SetOption: take the environment's settings (DELIMIDENT) into the
 * current connection now. */
#define MRVC_OPTION_APPLY_SETTINGS 3

/* Diagnostic item codes: the statement's, then an exception's. */
#define MRVC_DIAG_NUMBER 1
#define MRVC_DIAG_RETURNED_SQLSTATE 3
#define MRVC_DIAG_MESSAGE_TEXT 6
#define MRVC_DIAG_MESSAGE_LENGTH 7
#define MRVC_DIAG_NATIVE_CODE 11
#define MRVC_DIAG_STATEMENT (-1) /* Mrvc_GetDiagnostics' selector of the statement items */

/* The communication area: 116 bytes. */
#define MRVC_SQLERRM_SIZE 72
typedef struct mrvc_sqlca {
  int32_t sqlcode;
  char sqlerrm[MRVC_SQLERRM_SIZE]; /* the message parameter; no terminator when full */
  char sqlerrp[8];                 /* the call that answered */
  int32_t sqlerrd[6];              /* [1] the inner code, [2] rows processed,
                                      [4] the failing position in the text (from 1) */
  char sqlwarn[8];                 /* 'W' or ' ': [0] any; [1] a value cut, or at
                                      connect a logged database; [2] at connect ANSI */
} mrvc_sqlca;

/* A host variable: 72 bytes. */
typedef struct mrvc_hostvar {
  int32_t type;   /* MRVC_HOST_CHAR or MRVC_HOST_INT */
  int32_t length; /* bytes of the data */
  void* data;
  uint8_t reserved[56]; /* zeros */
} mrvc_hostvar;

/* A diagnostic item list entry: 32 bytes; a list ends with an all-zero entry. */
typedef struct mrvc_diag_item {
  void* data;
  int16_t item;   /* MRVC_DIAG_* */
  int16_t type;   /* MRVC_HOST_CHAR or MRVC_HOST_INT */
  int32_t length; /* bytes of the data */
  uint8_t reserved[16]; /* zeros */
} mrvc_diag_item;

/* The statement records of fixed statements: zeroed storage the caller
 * keeps for the client, one per statement. */
#define MRVC_SELECT_RECORD_SIZE 176
#define MRVC_STATIC_RECORD_SIZE 8

typedef struct mrvc_userinfo mrvc_userinfo;

/* Set-up and settings. */
int16_t* Mrvc_ClientSettingAddr(void);
/* Copies "name=value" into the client's environment; 0, or -1 for a text
 * without "=". */
int32_t Mrvc_PutEnv(const char* setting);
/* A user and password for a connect (both may be empty); null when no
 * memory. Freed and wiped by Mrvc_UserInfoFree, which nulls the variable. */
mrvc_userinfo* Mrvc_UserInfoAlloc(const char* user, const char* password);
void Mrvc_UserInfoFree(mrvc_userinfo** info);

/* Connections. */
void Mrvc_Connect(int32_t version, int32_t reserved, const char* target, const char* name,
                  mrvc_userinfo* info, int32_t with_user);
void Mrvc_Disconnect(int32_t scope, const char* name, int32_t reserved1, int32_t reserved2);
void Mrvc_SetConnection(int32_t scope, const char* name, int32_t request);
/* The current connection's name (the calling thread's copy), or null. */
const char* Mrvc_CurrentConnName(void);
int32_t Mrvc_SetOption(int32_t version, int32_t reserved, int32_t option);

/* Fixed statements. A text list is an array of texts ended by null; it
 * holds one text. */
void Mrvc_SelectInto(int32_t version, void* record, const char* const* texts, int32_t in_count,
                     mrvc_hostvar* in, int32_t out_count, mrvc_hostvar* out, int32_t reserved1,
                     int32_t reserved2, int32_t reserved3, int32_t reserved4);
void Mrvc_ExecStatic(int32_t version, void* record, const char* const* texts, int32_t in_count,
                     mrvc_hostvar* in, int32_t out_count, mrvc_hostvar* out, int32_t reserved1,
                     int32_t reserved2, int32_t kind, int32_t reserved3, int32_t reserved4);
void Mrvc_ExecuteImmediate(const char* text);
/* Copies `length` characters of `source` (up to a NUL, trailing blanks
 * dropped) into `target`, which holds length + 1 bytes, and terminates it. */
void Mrvc_CopyFixed(const char* source, int32_t length, char* target);

/* Transactions. */
void Mrvc_BeginWork(int32_t version);
void Mrvc_CommitWork(void);
void Mrvc_RollbackWork(void);

/* Answers and diagnostics of the calling thread's last call. */
int32_t* Mrvc_SqlcodeAddr(void);
char* Mrvc_SqlstateAddr(void);
mrvc_sqlca* Mrvc_SqlcaAddr(void);
/* The message template of `sqlcode` (at most one "%s") into `buffer`,
 * terminated and cut to `size`; its length into `*length`. 0, or -1 for a
 * code the client does not know or a bad argument. */
int32_t Mrvc_ErrText(int32_t sqlcode, char* buffer, int32_t size, int32_t* length);
void Mrvc_GetDiagnostics(int32_t version, mrvc_diag_item* items, int32_t selector);

#ifdef __cplusplus
}
#endif

#endif /* KYO_NDS_STANDIN_MRVC_H */

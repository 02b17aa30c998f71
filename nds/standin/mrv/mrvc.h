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

/* Host type codes of host variables, diagnostic items and descriptor
 * entries. */
#define MRVC_HOST_CHAR 100       /* a string of the given length, terminator included,
                                    blank-padded when fetched */
#define MRVC_HOST_SMALLINT 101   /* a 16-bit integer */
#define MRVC_HOST_INT 102        /* a 32-bit integer */
#define MRVC_HOST_INTEGER 103    /* a 32-bit integer */
#define MRVC_HOST_SMALLFLOAT 104 /* a float */
#define MRVC_HOST_FLOAT 105      /* a double */
#define MRVC_HOST_DECIMAL 107    /* length: precision x 256 + scale */
#define MRVC_HOST_DATE 110
#define MRVC_HOST_MONEY 111      /* length: precision x 256 + scale */
#define MRVC_HOST_DATETIME 112   /* length: the qualifier */
#define MRVC_HOST_LOCATOR 113    /* a mrvc_user_locator: TEXT and BYTE values */
#define MRVC_HOST_VARCHAR 114    /* a terminated string, not padded */
#define MRVC_HOST_INTERVAL 115   /* length: the qualifier */
#define MRVC_HOST_INT8 117       /* a mrvc_int8 image */
#define MRVC_HOST_LVARCHAR 119   /* as MRVC_HOST_VARCHAR */
#define MRVC_HOST_FIXBINARY 120  /* the length's bytes */
#define MRVC_HOST_VARBINARY 121  /* up to the length's bytes; Mrvc_VarLength says how many */
#define MRVC_HOST_BOOLEAN 122    /* one byte, 0 or 1 */
#define MRVC_HOST_SMART_LOB 41   /* a mrvc_smart_locator: CLOB and BLOB values */

/* Extended type ids of smart-LOB descriptor entries. */
#define MRVC_XID_BLOB 10
#define MRVC_XID_CLOB 11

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

/* An 8-byte integer as the client exchanges it: 12 bytes (16 with the
 * filler). A sign of 0 is the null form. */
typedef struct mrvc_int8 {
  uint32_t low;
  uint32_t high;
  int16_t sign; /* 1 zero or above, -1 below zero, 0 null */
  int16_t filler;
} mrvc_int8;

/* A descriptor entry: where one parameter's or one fetched column's value
 * and null indicator lie. */
typedef struct mrvc_sqlvar {
  int16_t type; /* MRVC_HOST_* */
  int16_t reserved0;
  int32_t length; /* bytes of the data, or the host type's length code */
  void* data;
  int16_t* indicator; /* -1 null, 0 not null, above 0 the full length of a cut value */
  uint8_t reserved1[16];
  int32_t xid; /* MRVC_XID_* for MRVC_HOST_SMART_LOB, else 0 */
  uint8_t reserved2[32];
} mrvc_sqlvar;

/* A descriptor: a header and `count` entries that follow it in one block. */
#define MRVC_SQLDA_NAME_SIZE 20
typedef struct mrvc_sqlda {
  int16_t count;
  int16_t reserved0;
  mrvc_sqlvar* entries;
  char name[MRVC_SQLDA_NAME_SIZE];
  int16_t size; /* bytes of the whole block */
  uint8_t reserved1[10];
} mrvc_sqlda;

/* A locator of the user-defined kind (MRVC_HOST_LOCATOR): the client
 * streams the value through the caller's functions. A parameter's value is
 * read with open (flags MRVC_LOC_READ), reads up to `size` bytes, close; a
 * fetched value is written with open (flags MRVC_LOC_WRITE), writes of the
 * value in pieces, close. A function answering -1 fails the call. */
#define MRVC_LOC_USER 4
#define MRVC_LOC_READ 1
#define MRVC_LOC_WRITE 2
#define MRVC_LOC_BINARY 11
#define MRVC_LOC_CHARACTER 12
typedef struct mrvc_user_locator mrvc_user_locator;
struct mrvc_user_locator {
  int16_t kind; /* MRVC_LOC_USER */
  int16_t reserved0;
  int32_t reserved1[4];
  int32_t indicator; /* -1 null */
  int32_t type;      /* MRVC_LOC_BINARY or MRVC_LOC_CHARACTER */
  int32_t size;      /* a parameter's bytes; for a fetch the most it may take */
  int32_t status;
  void* user; /* the caller's word */
  int32_t transferred;
  int32_t reserved2;
  int32_t (*open)(mrvc_user_locator* locator, int16_t flags, ...);
  int32_t (*close)(mrvc_user_locator* locator);
  int32_t (*read)(mrvc_user_locator* locator, char* buffer, int32_t size);
  int32_t (*write)(mrvc_user_locator* locator, char* buffer, int32_t size);
  int32_t open_flags; /* as the client opened it */
  int32_t reserved3;
};

/* A smart-LOB locator (MRVC_HOST_SMART_LOB): 72 bytes the client fills. */
#define MRVC_SMART_LOCATOR_SIZE 72
typedef struct mrvc_smart_locator {
  uint8_t bytes[MRVC_SMART_LOCATOR_SIZE];
} mrvc_smart_locator;

/* Mrvc_LocateName's kinds: the name of a cursor being declared, of the
 * statement a cursor is declared on, of a cursor to open, fetch or close,
 * of a statement to execute, of something to free. */
#define MRVC_NAME_DECLARE 0
#define MRVC_NAME_CURSOR_SOURCE 1
#define MRVC_NAME_CURSOR 0x100
#define MRVC_NAME_EXECUTE 0x101
#define MRVC_NAME_FREE 0x102

/* What Mrvc_Fetch is asked for; the client fetches the next row only:
 * {0, 1, 0}. */
typedef struct mrvc_fetch_request {
  int32_t scroll;
  int32_t direction;
  int32_t position;
} mrvc_fetch_request;

/* lo_open's mode: read. lo_create's flags: the new LOB is open for writing. */
#define MRVC_LO_READ 4
#define MRVC_LO_WRITE 2

typedef struct mrvc_lo_create_options mrvc_lo_create_options;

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

/* Prepared statements and cursors, by name on the current connection. An
 * identifier names a prepared statement or cursor until it is freed; 0 is
 * none (with the client's SQLCODE). */
void Mrvc_Prepare(int32_t version, const char* name, const char* text, int32_t reserved1,
                  int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5);
int32_t Mrvc_LocateName(int32_t version, const char* name, int32_t kind);
/* Runs a prepared statement with the values `in` points to (null: none).
 * The values are read in place, each within its entry's length. */
void Mrvc_Execute(int32_t version, int32_t statement, mrvc_sqlda* in, int32_t reserved1,
                  int32_t reserved2, int32_t reserved3, int32_t reserved4, int32_t reserved5,
                  int32_t reserved6);
/* Declares `cursor_name` on a prepared SELECT; option MRVC_CURSOR_HOLD
 * keeps it open across COMMIT WORK and ROLLBACK WORK. */
void Mrvc_DeclareCursor(int32_t version, int32_t cursor, const char* cursor_name,
                        int32_t statement, int32_t option, int32_t reserved);
void Mrvc_OpenCursor(int32_t version, int32_t cursor, mrvc_sqlda* in, int32_t reserved1,
                     int32_t reserved2, int32_t with_descriptor, int32_t reserved3);
/* Writes the next row into the places `row` points to, each within its
 * entry's length; SQLCODE 100 past the last row. */
void Mrvc_Fetch(int32_t version, int32_t cursor, int32_t reserved1, mrvc_sqlda* row,
                int32_t reserved2, const mrvc_fetch_request* fetch);
void Mrvc_CloseCursor(int32_t version, int32_t cursor);
void Mrvc_Free(int32_t version, int32_t identifier);
/* The bytes the last fetch on this thread wrote into the varying binary
 * value at *value; -1 for a place it did not write. */
int32_t Mrvc_VarLength(void* const* value);

/* Smart LOBs on the current connection. Each answers -1 (and its error
 * word) on failure. */
int32_t lo_def_create_spec(mrvc_lo_create_options** createOptions);
int32_t lo_spec_free(mrvc_lo_create_options* createOptions);
/* A new empty smart LOB, open for writing: fills `locator`, answers its
 * descriptor. */
int32_t lo_create(mrvc_lo_create_options* createOptions, int32_t flags, mrvc_smart_locator* locator, int32_t* error);
int32_t lo_open(mrvc_smart_locator* locator, int32_t mode, int32_t* error);
/* The next bytes, up to `size`; 0 at the end. */
int32_t lo_read(int32_t descriptor, char* buffer, int32_t size, int32_t* error);
int32_t lo_write(int32_t descriptor, const char* buffer, int32_t size, int32_t* error);
int32_t lo_close(int32_t descriptor);

#ifdef __cplusplus
}
#endif

#endif /* KYO_NDS_STANDIN_MRVC_H */

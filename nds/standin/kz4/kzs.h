/* The C surface of the KZ4 CLI stand-in client (libkzs.so): the client's
 * call-level functions under the prefix "kzs_", its communication area and
 * the constants its callers use. Its types have the widths of unixODBC's
 * on 64-bit Linux, so that one import table of ODBC signatures serves it.
 *
 * Every function answers KZS_SUCCESS, KZS_SUCCESS_WITH_INFO, KZS_ERROR
 * (records on the handle), KZS_INVALID_HANDLE, KZS_NO_DATA or
 * KZS_NEED_DATA; no C++ exception leaves the library. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t KZSSMALLINT;
typedef uint16_t KZSUSMALLINT;
typedef int32_t KZSINTEGER;
typedef uint32_t KZSUINTEGER;
typedef int64_t KZSLEN;
typedef uint64_t KZSULEN;
typedef KZSSMALLINT KZSRETURN;
typedef void* KZSHANDLE;
typedef void* KZSPOINTER;
typedef unsigned char KZSCHAR;

#define KZS_SUCCESS 0
#define KZS_SUCCESS_WITH_INFO 1
#define KZS_NO_DATA 100
#define KZS_NEED_DATA 99
#define KZS_ERROR (-1)
#define KZS_INVALID_HANDLE (-2)
#define KZS_NTS (-3)

#define KZS_HANDLE_ENV 1
#define KZS_HANDLE_DBC 2
#define KZS_HANDLE_STMT 3

/* C types of bound columns and SQLGetData. */
#define KZS_C_CHAR 1
#define KZS_C_LONG 4
#define KZS_C_SHORT 5
#define KZS_C_FLOAT 7
#define KZS_C_DOUBLE 8
#define KZS_C_DATE 9            /* KZS_DATE_STRUCT */
#define KZS_C_TYPE_TIME 92      /* KZS_TIME_STRUCT */
#define KZS_C_TYPE_TIMESTAMP 93 /* KZS_TIMESTAMP_STRUCT, fraction in nanoseconds */
#define KZS_C_BINARY (-2)
#define KZS_C_SLONG (-16)
#define KZS_C_SBIGINT (-25)
#define KZS_C_DBCHAR (-350) /* double-byte characters: UTF-16 in host order */
/* LOB locators: a 32-bit number naming a LOB of the connection. */
#define KZS_C_BLOB_LOCATOR 31
#define KZS_C_CLOB_LOCATOR 41
#define KZS_C_DBCLOB_LOCATOR (-351)
#define KZS_NULL_DATA (-1)

/* Calendar values: stored as ISO texts ("2024-02-29", "13:45:01",
 * "2024-02-29 13:45:01.500000"); years 1 to 9999. */
typedef struct {
  KZSSMALLINT year;
  KZSUSMALLINT month;
  KZSUSMALLINT day;
} KZS_DATE_STRUCT;
typedef struct {
  KZSUSMALLINT hour;
  KZSUSMALLINT minute;
  KZSUSMALLINT second;
} KZS_TIME_STRUCT;
typedef struct {
  KZSSMALLINT year;
  KZSUSMALLINT month;
  KZSUSMALLINT day;
  KZSUSMALLINT hour;
  KZSUSMALLINT minute;
  KZSUSMALLINT second;
  KZSUINTEGER fraction;
} KZS_TIMESTAMP_STRUCT;
#define KZS_DATA_AT_EXEC (-2)
#define KZS_PARAM_INPUT 1

/* SQL types of parameters: the exact numbers, whose column size and
 * decimal digits the client converts a value to, and those beside the
 * standard ones; a GRAPHIC's column size counts double-byte characters. */
#define KZS_NUMERIC 2
#define KZS_DECIMAL 3
#define KZS_GRAPHIC (-95)
#define KZS_BLOB (-98)
#define KZS_CLOB (-99)
#define KZS_DBCLOB (-350)
#define KZS_XML (-370)

/* Statement attributes. */
#define KZS_ATTR_NOSCAN 2
#define KZS_ATTR_BIND_TYPE 5 /* only 0, column-wise */
#define KZS_ATTR_CONCURRENCY 7 /* 1 read only, 2 updatable */
#define KZS_ATTR_DEFERRED_PREPARE 1277
#define KZS_CONCUR_READ_ONLY 1
#define KZS_CONCUR_LOCK 2
#define KZS_CURSOR_NAME_MAX 18

/* SQLFreeStmt options. */
#define KZS_CLOSE 0
#define KZS_UNBIND 2
#define KZS_RESET_PARAMS 3

/* Environment attributes. */
#define KZS_ATTR_ODBC_VERSION 200 /* only 3 is taken */
#define KZS_ATTR_OUTPUT_NTS 10001 /* 0: output strings carry no NUL */

/* Connection attributes. */
#define KZS_ATTR_AUTOCOMMIT 102
#define KZS_ATTR_TXN_ISOLATION 108 /* only 2, read committed */
#define KZS_ATTR_FETCH_BUFFER_SIZE 3001
#define KZS_ATTR_CLIENT_CODEPAGE 3002
#define KZS_FETCH_BUFFER_MIN 32768
#define KZS_FETCH_BUFFER_MAX 1048576

/* SQLGetInfo: the client's version text, "VV.RR.MMMM". */
#define KZS_INFO_CLIENT_VERSION 2550

/* SQLEndTran. */
#define KZS_COMMIT 0
#define KZS_ROLLBACK 1

/* SQLGetDiagField: header field 2 is the number of records; record
 * fields 4, 5 and 6 are the SQLSTATE, the native SQLCODE and the text. */
#define KZS_DIAG_NUMBER 2
#define KZS_DIAG_SQLSTATE 4
#define KZS_DIAG_NATIVE 5
#define KZS_DIAG_MESSAGE_TEXT 6

/* The process variable that sets the client code page of a client at
 * level 9.7.2 or older, read when an environment is allocated. */
#define KZS_CODEPAGE_VARIABLE "KZ4CODEPAGE"
/* The variable that names the stand-in's directory file. */
#define KZS_DIRECTORY_VARIABLE "KZS_DIRECTORY"

/* The SQL communication area, in its published 136-byte layout. */
#define KZS_SQLERRMC_SIZE 70
#define KZS_SQLCODE_NOT_FOUND 100
#define KZS_SQLERRMC_SEPARATOR 0xFF
struct kzs_sqlca {
  char sqlcaid[8]; /* "SQLCA   " */
  int32_t sqlcabc; /* 136 */
  int32_t sqlcode; /* 0, +100 or the failure's negative code */
  int16_t sqlerrml;
  char sqlerrmc[KZS_SQLERRMC_SIZE];
  char sqlerrp[8];
  int32_t sqlerrd[6]; /* [2]: rows affected */
  char sqlwarn[11];   /* [0]: any warning; [1]: a value was cut */
  char sqlstate[5];
};

#define KZS_FUNCTIONS(P)                                                                        \
  P(SQLAllocHandle, (KZSSMALLINT type, KZSHANDLE input, KZSHANDLE * output))                   \
  P(SQLFreeHandle, (KZSSMALLINT type, KZSHANDLE handle))                                       \
  P(SQLSetEnvAttr, (KZSHANDLE env, KZSINTEGER attribute, KZSPOINTER value, KZSINTEGER length)) \
  P(SQLSetConnectAttr,                                                                         \
    (KZSHANDLE dbc, KZSINTEGER attribute, KZSPOINTER value, KZSINTEGER length))                \
  P(SQLGetInfo, (KZSHANDLE dbc, KZSUSMALLINT type, KZSPOINTER value, KZSSMALLINT size,         \
                 KZSSMALLINT * length))                                                         \
  P(SQLConnect, (KZSHANDLE dbc, KZSCHAR * alias, KZSSMALLINT alias_length, KZSCHAR * user,     \
                 KZSSMALLINT user_length, KZSCHAR * password, KZSSMALLINT password_length))     \
  P(SQLDisconnect, (KZSHANDLE dbc))                                                             \
  P(SQLEndTran, (KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT completion))                  \
  P(SQLGetDiagField, (KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT record,                  \
                      KZSSMALLINT field, KZSPOINTER value, KZSSMALLINT size,                    \
                      KZSSMALLINT * length))                                                    \
  P(SQLGetDiagRec, (KZSSMALLINT type, KZSHANDLE handle, KZSSMALLINT record, KZSCHAR * state,   \
                    KZSINTEGER * native, KZSCHAR * message, KZSSMALLINT size,                   \
                    KZSSMALLINT * length))                                                      \
  P(SQLExecDirect, (KZSHANDLE stmt, KZSCHAR * text, KZSINTEGER length))                         \
  P(SQLPrepare, (KZSHANDLE stmt, KZSCHAR * text, KZSINTEGER length))                            \
  P(SQLExecute, (KZSHANDLE stmt))                                                               \
  P(SQLRowCount, (KZSHANDLE stmt, KZSLEN * count))                                              \
  P(SQLFreeStmt, (KZSHANDLE stmt, KZSUSMALLINT option))                                        \
  P(SQLBindCol, (KZSHANDLE stmt, KZSUSMALLINT column, KZSSMALLINT c_type, KZSPOINTER buffer,    \
                 KZSLEN size, KZSLEN * indicator))                                               \
  P(SQLFetch, (KZSHANDLE stmt))                                                                 \
  P(SQLGetData, (KZSHANDLE stmt, KZSUSMALLINT column, KZSSMALLINT c_type, KZSPOINTER buffer,    \
                 KZSLEN size, KZSLEN * indicator))                                               \
  P(SQLBindParameter,                                                                           \
    (KZSHANDLE stmt, KZSUSMALLINT number, KZSSMALLINT io_type, KZSSMALLINT c_type,              \
     KZSSMALLINT sql_type, KZSULEN column_size, KZSSMALLINT digits, KZSPOINTER buffer,          \
     KZSLEN size, KZSLEN * indicator))                                                         \
  P(SQLSetStmtAttr, (KZSHANDLE stmt, KZSINTEGER attribute, KZSPOINTER value, KZSINTEGER length)) \
  P(SQLGetCursorName, (KZSHANDLE stmt, KZSCHAR * name, KZSSMALLINT size, KZSSMALLINT * length))  \
  P(SQLCancel, (KZSHANDLE stmt))                                                                \
  P(SQLParamData, (KZSHANDLE stmt, KZSPOINTER * value))                                         \
  P(SQLPutData, (KZSHANDLE stmt, KZSPOINTER data, KZSLEN length))

#define KZS_DECLARE(name, args) KZSRETURN kzs_##name args;
KZS_FUNCTIONS(KZS_DECLARE)
#undef KZS_DECLARE

/* A LOB's length through its locator: bytes for a binary or character
 * LOB, double-byte characters for a double-byte one. */
KZSRETURN kzs_SQLGetLength(KZSHANDLE stmt, KZSSMALLINT locator_type, KZSINTEGER locator,
                           KZSINTEGER* length, KZSINTEGER* indicator);
/* Up to `for_length` units of the LOB from the 1-based `from_position`, in
 * the locator's units, as the LOB's data type (`target_type`: 1, -2 or
 * -350, by the locator's type); `length` says how many bytes came. */
KZSRETURN kzs_SQLGetSubString(KZSHANDLE stmt, KZSSMALLINT locator_type, KZSINTEGER locator,
                              KZSUINTEGER from_position, KZSUINTEGER for_length,
                              KZSSMALLINT target_type, KZSPOINTER value, KZSINTEGER size,
                              KZSINTEGER* length, KZSINTEGER* indicator);

/* The communication area of the last call on `stmt` (when given), else on
 * `dbc`. */
KZSRETURN kzs_Cli_GetSqlca(KZSHANDLE env, KZSHANDLE dbc, KZSHANDLE stmt, struct kzs_sqlca* sqlca);

#ifdef __cplusplus
}
#endif

// The Open Client stand-in, libcts.so: the Client-Library (ct_*) and
// CS-Library (cs_*) calls the Sybase back end makes, under the prefix
// "cts_", over the stand-ins' SQLite core. Its values are the ones the back
// end is written against; nothing here is taken from another client's
// headers.
//
// The client directory is the file that CTS_DIRECTORY_VARIABLE names (the
// core's format): servers, their databases, users and "setting version".
//
// Handles: a context holds locales and connections, a connection holds
// commands. A null, freed or foreign handle answers CS_FAIL and is never
// read. Every failure of a call is delivered inside that call, on the
// caller's thread, to the message callback installed for it: a server
// message (CS_SERVERMSG) for what the database refused, a client message
// (CS_CLIENTMSG) for what the client itself refused. A client callback
// answering CS_FAIL gives the connection up: every later call on it fails,
// except ct_close and ct_con_drop.
#ifndef KYO_NDS_STANDIN_CT_CTS_H
#define KYO_NDS_STANDIN_CT_CTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CS_INT;
typedef int32_t CS_RETCODE;
typedef int32_t CS_BOOL;
typedef int32_t CS_MSGNUM;
typedef int16_t CS_SMALLINT;
typedef uint16_t CS_USMALLINT;
typedef uint32_t CS_UINT;
typedef uint8_t CS_TINYINT;
typedef uint8_t CS_BYTE;
typedef char CS_CHAR;
typedef void CS_VOID;

typedef struct cts_context CS_CONTEXT;
typedef struct cts_connection CS_CONNECTION;
typedef struct cts_command CS_COMMAND;
typedef struct cts_locale CS_LOCALE;

#define CTS_DIRECTORY_VARIABLE "CTS_DIRECTORY"

/* Answers. */
#define CS_SUCCEED 1
#define CS_FAIL 0
#define CS_ROW_FAIL (-203)
#define CS_END_DATA (-204)
#define CS_END_RESULTS (-205)
#define CS_END_ITEM (-206)

/* Argument conventions. */
#define CS_NULLTERM (-9)
#define CS_UNUSED (-99999)
#define CS_GET 33
#define CS_SET 34
#define CS_TRUE 1
#define CS_FALSE 0

/* Versions, exits and callbacks. */
#define CS_VERSION_150 15001
#define CS_FORCE_EXIT 300
#define CS_SERVERMSG_CB 2
#define CS_CLIENTMSG_CB 3

/* Properties. */
#define CS_USERNAME 9100
#define CS_PASSWORD 9101
#define CS_USERDATA 9108
#define CS_ANSI_BINDS 9123
#define CS_VER_STRING 9144
#define CS_STICKY_BINDS 9151
#define CS_HAVE_BINDS 9153
#define CS_SYB_CHARSET 9 /* cs_locale item: the character set's name */

/* Capabilities. */
#define CS_CAP_REQUEST 1
#define CS_CAP_RESPONSE 2
#define CS_RES_NOEED 2

/* Options (ct_options). */
#define CS_OPT_TEXTSIZE 5002
#define CS_OPT_TRUNCIGNORE 5016
#define CS_OPT_ARITHABORT 5017
#define CS_OPT_CHAINXACTS 5025
#define CS_OPT_CURCLOSEONXACT 5026
#define CS_OPT_ANSINULL 5034
#define CS_OPT_QUOTED_IDENT 5035
#define CS_OPT_STR_RTRUNC 5037

/* Commands. */
#define CS_LANG_CMD 148
#define CS_SEND_DATA_CMD 151
#define CS_COLUMN_DATA 193
#define CS_CANCEL_CURRENT 6000
#define CS_CANCEL_ALL 6001
#define CS_ROW_COUNT 800
#define CS_NO_COUNT (-1)

/* Result types. CS_CMD_FAIL is this client's own: a statement the server
   rejected, its server messages delivered; the later statements of the
   text are not run. */
#define CS_ROW_RESULT 4040
#define CS_CURSOR_RESULT 4041
#define CS_PARAM_RESULT 4042
#define CS_STATUS_RESULT 4043
#define CS_MSG_RESULT 4044
#define CS_COMPUTE_RESULT 4045
#define CS_CMD_SUCCEED 4046
#define CS_CMD_DONE 4047
#define CS_DESCRIBE_RESULT 4048
#define CS_CMD_FAIL 4049

/* Dynamic statements and cursors (with the data exchange). */
#define CS_CURSOR_DECLARE 700
#define CS_CURSOR_OPEN 701
#define CS_CURSOR_CLOSE 706
#define CS_CURSOR_DEALLOC 707
#define CS_DEALLOC 711
#define CS_PREPARE 717
#define CS_EXECUTE 718
#define CS_CURSOR_OPTION 725
/* Cursor options: at declare and with CS_CURSOR_OPTION, CS_FOR_UPDATE or
   CS_READ_ONLY; at open, CS_RESTORE_OPEN reopens a closed cursor; at
   close, CS_DEALLOC also drops it. */
#define CS_FOR_UPDATE 1
#define CS_READ_ONLY 2
#define CS_RESTORE_OPEN 8

/* Datatypes and formats (with the data exchange). */
#define CS_CHAR_TYPE 0
#define CS_BINARY_TYPE 1
#define CS_TEXT_TYPE 4
#define CS_IMAGE_TYPE 5
#define CS_TINYINT_TYPE 6
#define CS_SMALLINT_TYPE 7
#define CS_INT_TYPE 8
#define CS_REAL_TYPE 9
#define CS_FLOAT_TYPE 10
#define CS_BIT_TYPE 11
#define CS_DATETIME_TYPE 12
#define CS_DATETIME4_TYPE 13
#define CS_MONEY_TYPE 14
#define CS_MONEY4_TYPE 15
#define CS_DECIMAL_TYPE 17
#define CS_UNICHAR_TYPE 25
#define CS_DATE_TYPE 27
#define CS_TIME_TYPE 28
#define CS_USMALLINT_TYPE 31
#define CS_UINT_TYPE 32
#define CS_FMT_UNUSED 0
#define CS_FMT_NULLTERM 1
#define CS_FMT_PADBLANK 2
#define CS_FMT_PADNULL 4
#define CS_INPUTVALUE 256
#define CS_IODATA 1600

/* Message severities. */
#define CS_SV_INFORM 0
#define CS_SV_API_FAIL 1
#define CS_SV_RETRY_FAIL 2
#define CS_SV_RESOURCE_FAIL 3
#define CS_SV_CONFIG_FAIL 4
#define CS_SV_COMM_FAIL 5
#define CS_SV_INTERNAL_FAIL 6
#define CS_SV_FATAL 7

/* A client message number packs layer, origin, severity and number, the
   number in the low byte. */
#define CS_LAYER(n) ((CS_INT)(((n) >> 24) & 0xFF))
#define CS_ORIGIN(n) ((CS_INT)(((n) >> 16) & 0xFF))
#define CS_SEVERITY(n) ((CS_INT)(((n) >> 8) & 0xFF))
#define CS_NUMBER(n) ((CS_INT)((n) & 0xFF))

#define CS_MAX_MSG 1024
#define CS_MAX_NAME 256
#define CS_SQLSTATE_SIZE 8
#define CS_TS_SIZE 8
#define CS_TP_SIZE 16

typedef struct CS_CLIENTMSG {
  CS_INT severity;
  CS_MSGNUM msgnumber;
  CS_CHAR msgstring[CS_MAX_MSG];
  CS_INT msgstringlen;
  CS_INT osnumber;
  CS_CHAR osstring[CS_MAX_MSG];
  CS_INT osstringlen;
  CS_INT status;
  CS_BYTE sqlstate[CS_SQLSTATE_SIZE];
  CS_INT sqlstatelen;
} CS_CLIENTMSG;

typedef struct CS_SERVERMSG {
  CS_MSGNUM msgnumber;
  CS_INT state;
  CS_INT severity;
  CS_CHAR text[CS_MAX_MSG];
  CS_INT textlen;
  CS_CHAR svrname[CS_MAX_NAME];
  CS_INT svrnlen;
  CS_CHAR proc[CS_MAX_NAME];
  CS_INT proclen;
  CS_INT line;
  CS_INT status;
  CS_BYTE sqlstate[CS_SQLSTATE_SIZE];
  CS_INT sqlstatelen;
} CS_SERVERMSG;

typedef struct CS_DATAFMT {
  CS_CHAR name[CS_MAX_NAME];
  CS_INT namelen;
  CS_INT datatype;
  CS_INT format;
  CS_INT maxlength;
  CS_INT scale;
  CS_INT precision;
  CS_INT status;
  CS_INT count;
  CS_INT usertype;
  CS_LOCALE* locale;
} CS_DATAFMT;

typedef struct CS_IODESC {
  CS_INT iotype;
  CS_INT datatype;
  CS_LOCALE* locale;
  CS_INT usertype;
  CS_INT total_txtlen;
  CS_INT offset;
  CS_BOOL log_on_update;
  CS_CHAR name[CS_MAX_NAME];
  CS_INT namelen;
  CS_BYTE timestamp[CS_TS_SIZE];
  CS_INT timestamplen;
  CS_BYTE textptr[CS_TP_SIZE];
  CS_INT textptrlen;
} CS_IODESC;

typedef CS_RETCODE (*CS_CLIENTMSG_FUNC)(CS_CONTEXT*, CS_CONNECTION*, CS_CLIENTMSG*);
typedef CS_RETCODE (*CS_SERVERMSG_FUNC)(CS_CONTEXT*, CS_CONNECTION*, CS_SERVERMSG*);

/* Context and locale. */
CS_RETCODE cts_cs_ctx_alloc(CS_INT version, CS_CONTEXT** context);
CS_RETCODE cts_cs_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID* buffer,
                         CS_INT buflen, CS_INT* outlen);
CS_RETCODE cts_ct_init(CS_CONTEXT* context, CS_INT version);
CS_RETCODE cts_ct_exit(CS_CONTEXT* context, CS_INT option);
CS_RETCODE cts_cs_ctx_drop(CS_CONTEXT* context);
CS_RETCODE cts_cs_loc_alloc(CS_CONTEXT* context, CS_LOCALE** locale);
CS_RETCODE cts_cs_loc_drop(CS_CONTEXT* context, CS_LOCALE* locale);
CS_RETCODE cts_cs_locale(CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale, CS_INT type,
                         CS_CHAR* buffer, CS_INT buflen, CS_INT* outlen);
CS_RETCODE cts_ct_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID* buffer,
                         CS_INT buflen, CS_INT* outlen);
/* CS_SET installs `func` (null removes); CS_GET stores the installed one
   into *(void**)func. With a connection, for that connection only; a
   connection takes its context's callbacks when it is allocated. */
CS_RETCODE cts_ct_callback(CS_CONTEXT* context, CS_CONNECTION* connection, CS_INT action,
                           CS_INT type, CS_VOID* func);

/* Connections. */
CS_RETCODE cts_ct_con_alloc(CS_CONTEXT* context, CS_CONNECTION** connection);
CS_RETCODE cts_ct_con_props(CS_CONNECTION* connection, CS_INT action, CS_INT property,
                            CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
CS_RETCODE cts_ct_capability(CS_CONNECTION* connection, CS_INT action, CS_INT type,
                             CS_INT capability, CS_VOID* value);
CS_RETCODE cts_ct_connect(CS_CONNECTION* connection, CS_CHAR* server, CS_INT length);
CS_RETCODE cts_ct_close(CS_CONNECTION* connection, CS_INT option);
CS_RETCODE cts_ct_con_drop(CS_CONNECTION* connection);
CS_RETCODE cts_ct_options(CS_CONNECTION* connection, CS_INT action, CS_INT option,
                          CS_VOID* param, CS_INT paramlen, CS_INT* outlen);

/* Commands. */
CS_RETCODE cts_ct_cmd_alloc(CS_CONNECTION* connection, CS_COMMAND** command);
CS_RETCODE cts_ct_cmd_props(CS_COMMAND* command, CS_INT action, CS_INT property,
                            CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
CS_RETCODE cts_ct_cmd_drop(CS_COMMAND* command);
/* CS_LANG_CMD: a language text (option CS_UNUSED). CS_SEND_DATA_CMD
   (text null, length CS_UNUSED, option CS_COLUMN_DATA): a TEXT or IMAGE
   value replaced through ct_data_info and ct_send_data. */
CS_RETCODE cts_ct_command(CS_COMMAND* command, CS_INT type, CS_CHAR* text, CS_INT length,
                          CS_INT option);
CS_RETCODE cts_ct_send(CS_COMMAND* command);
CS_RETCODE cts_ct_results(CS_COMMAND* command, CS_INT* result_type);
CS_RETCODE cts_ct_res_info(CS_COMMAND* command, CS_INT type, CS_VOID* buffer, CS_INT buflen,
                           CS_INT* outlen);
/* CS_CANCEL_CURRENT discards the current result; CS_CANCEL_ALL every
   result of the command (or, given a connection, of all its commands). */
CS_RETCODE cts_ct_cancel(CS_CONNECTION* connection, CS_COMMAND* command, CS_INT type);

/* Dynamic statements. CS_PREPARE names a text by `id` (a name in use
   is refused); CS_EXECUTE runs it with the parameters set on the
   command; CS_DEALLOC drops it. Each is sent with ct_send and answers
   through ct_results like a language command; an id that names no
   prepared statement answers CS_CMD_FAIL with the server's message. */
CS_RETCODE cts_ct_dynamic(CS_COMMAND* command, CS_INT type, CS_CHAR* id, CS_INT idlen,
                          CS_CHAR* buffer, CS_INT buflen);
/* Cursors. CS_CURSOR_DECLARE names a cursor over `text` (or, through
   ct_dynamic with CS_CURSOR_DECLARE, over a prepared statement: `id` the
   statement, `buffer` the cursor's name); later calls on the command act
   on its cursor. Declare, option and open may be sent together; each
   answers through ct_results, an open with CS_CURSOR_RESULT, whose rows
   are fetched while other commands of the connection run. Without
   CS_OPT_CURCLOSEONXACT an open cursor outlives COMMIT and ROLLBACK; with
   it, its next fetch answers CS_FAIL. A name in use, and an open of an
   open cursor, are refused. */
CS_RETCODE cts_ct_cursor(CS_COMMAND* command, CS_INT type, CS_CHAR* name, CS_INT namelen,
                         CS_CHAR* text, CS_INT textlen, CS_INT option);
/* A parameter of the next CS_EXECUTE or language command by name when `format->namelen` is
   above 0 (with or without its '@'), else by position in the order set.
   The pointers are kept and read at each ct_send; without CS_STICKY_BINDS
   the send forgets them. A null `data` or an indicator of -1 is NULL;
   `*datalen` CS_NULLTERM reads a character value to its NUL. */
CS_RETCODE cts_ct_setparam(CS_COMMAND* command, CS_DATAFMT* format, CS_VOID* data,
                           CS_INT* datalen, CS_SMALLINT* indicator);
/* Binds column `item` (1-based) of the open row result to `buffer`,
   which holds `format->maxlength` bytes for CS_CHAR_TYPE, CS_BINARY_TYPE
   and CS_UNICHAR_TYPE (UTF-16, host order) and the type's size
   otherwise. */
CS_RETCODE cts_ct_bind(CS_COMMAND* command, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer,
                       CS_INT* copied, CS_SMALLINT* indicator);
/* Fetches the next row into the bound buffers: CS_SUCCEED; CS_ROW_FAIL
   when a value was cut or could not be converted (the row is read, the
   client's message delivered, the indicator holds the whole length of a
   cut value); CS_END_DATA after the last row. */
CS_RETCODE cts_ct_fetch(CS_COMMAND* command, CS_INT type, CS_INT offset, CS_INT option,
                        CS_INT* rows_read);

/* Reads column `item` of the current row in pieces of up to `buflen`
   bytes (text as UTF-8): CS_SUCCEED while more remains, CS_END_ITEM at
   the column's end, CS_END_DATA at the last column's end. Only the
   columns after the last bound one, in order. */
CS_RETCODE cts_ct_get_data(CS_COMMAND* command, CS_INT item, CS_VOID* buffer, CS_INT buflen,
                           CS_INT* outlen);

/* The I/O descriptor of a TEXT or IMAGE value. CS_GET, after ct_get_data
   read column `item` of the current row (a 0-byte read will do): its
   table and column as "table.column", its datatype (CS_TEXT_TYPE or
   CS_IMAGE_TYPE), its whole length, and a text pointer naming its row;
   a NULL value, and a row its cursor cannot name, have none
   (textptrlen 0). CS_SET, on a command initiated with CS_SEND_DATA_CMD
   (`item` CS_UNUSED): the value to replace and its new total length. */
CS_RETCODE cts_ct_data_info(CS_COMMAND* command, CS_INT action, CS_INT item, CS_IODESC* iodesc);
/* A piece of the value a CS_SEND_DATA_CMD replaces; the pieces together
   must make the descriptor's total length, no more. They land in the
   row at ct_send, whole or not at all; a cancel drops them. */
CS_RETCODE cts_ct_send_data(CS_COMMAND* command, CS_VOID* buffer, CS_INT buflen);

/* Test only: breaks the connection under its user; its next call gets a
   client message of severity CS_SV_COMM_FAIL. */
CS_RETCODE cts_test_break_connection(CS_CONNECTION* connection);

#ifdef __cplusplus
}
#endif

#endif

/* The C surface of the test stand-ins: the smallest client that the core
 * serves, built twice under two prefixes (libkyosta.so with "sta_",
 * libkyostb.so with "stb_") to show that two stand-ins load into one
 * process beside other client libraries without a clash. Tests only.
 *
 * Every call answers 0 (success), 1 (success with information), -1
 * (failure, records on the handle) or -2 (invalid handle). */
#pragma once

#include <stdint.h>

#define KYO_TEST_STANDIN_SUCCESS 0
#define KYO_TEST_STANDIN_INFO 1
#define KYO_TEST_STANDIN_ERROR (-1)
#define KYO_TEST_STANDIN_INVALID_HANDLE (-2)
#define KYO_TEST_STANDIN_NTS (-3)

/* The kinds `free` takes. */
#define KYO_TEST_STANDIN_ENV 1
#define KYO_TEST_STANDIN_CONNECTION 2

#define KYO_TEST_STANDIN_FUNCTIONS(P)                                                  \
  P(alloc_env, int32_t, (void** env))                                                  \
  P(alloc_connection, int32_t, (void* env, void** connection))                         \
  P(connect, int32_t,                                                                  \
    (void* connection, const char* target, int32_t target_length, const char* user,     \
     int32_t user_length, const char* password, int32_t password_length))               \
  P(run, int32_t, (void* connection, const char* sql, int32_t length))                 \
  P(native, int32_t, (void* handle, int32_t kind, int32_t record))                     \
  P(free, int32_t, (void* handle, int32_t kind))

// The fixed operating-system queries and the current directory, offered in
// the last slots of the services vector (92, 93, 95) beside the timestamp.
//
// Callers: MDS_Spi_Bind (Eos_Query2 at every bind) and any library through
// the vector. They take no vector. Safe from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/mds_feedback.h"

extern "C" {

// Always 1.
int32_t Eos_Query1(void);
// Always 0.
int32_t Eos_Query2(void);

// Copies the current directory, NUL-terminated, into `buffer` of `length`
// bytes. 10 before the process clock exists; 802 ("W32 GetCwd=<errno>")
// when the system cannot tell; 803 ("W32 GetCwd ReqSize=<bytes>", the
// terminator counted) when it does not fit, the buffer then left alone. The
// record is neither checked nor cleared: the code goes into RCode, with the
// message lines when it is not 0; a null fb receives nothing.
int32_t Eos_GetCwd(char* buffer, int32_t length, MDS_FEEDBACK* fb, uint32_t ignored);

}  // extern "C"

namespace spi {

// The system call behind Eos_GetCwd, with getcwd's contract; called with a
// null buffer and size 0, it returns a malloc'd text or null with errno set.
// For tests: installs `fn` and returns the one it replaces.
using GetcwdFn = char* (*)(char* buffer, std::size_t size);
GetcwdFn SetGetcwdForTesting(GetcwdFn fn);

}  // namespace spi

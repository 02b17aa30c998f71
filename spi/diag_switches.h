// Diagnostics switches: a library names itself and its diagnostic options
// in a static descriptor; Spi_Diag_Setup reads the process environment and
// turns the options named there for that library into bits of the library's
// own flag word, and stops in the debugger when the environment asks for it.
//
//   QUENBY_KYOVUM_FE_DBRK  component ids separated by commas: KMDS,KJMR
//   QUENBY_KYOVUM_FE_DIAG  groups back to back, each a component id and a
//                          bracketed list of option names: KMDS[JTXN,JLCL]KJMR[JBRK]
//
// Names are compared on their first four characters, case included. A
// syntax error anywhere in the DIAG text sets no bit at all. The flag word
// only ever gains bits.
//
// Callers: slots 5 and 6 of the services vector, at a library's start-up
// (instance initialisation, bridge load, driver attach). The environment is
// read anew at each call; safe from any number of threads, on one vector
// too (the vector's descriptor field is written and read atomically).
#pragma once

#include <cstdint>
#include <string_view>

#include "spi/block_ids.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

constexpr char SPI_DIAG_ENV_BREAK[] = "QUENBY_KYOVUM_FE_DBRK";
constexpr char SPI_DIAG_ENV_OPTIONS[] = "QUENBY_KYOVUM_FE_DIAG";
constexpr int16_t SPI_DIAG_MAXOPT = 32;

extern "C" {

typedef struct SPI_DIAG_OPT {
  const char* pName;  // NUL-terminated four-letter option name; null never matches
  uint32_t Mask;      // bits the option sets in the flag word
} SPI_DIAG_OPT;

// Static data of each library, never changed at run time.
typedef struct SPI_DIAG_DSC {
  uint32_t FMTID;         // 0x060A0114
  uint32_t Reserved1[2];  // 0
  const char* pCompId;    // NUL-terminated four-letter component id
  int16_t OptCount;       // 1 to 32: the entries of Opts in use
  int16_t Reserved2;      // 0
  SPI_DIAG_OPT Opts[SPI_DIAG_MAXOPT];
} SPI_DIAG_DSC;

// ORs the masks of the options the environment names for `diag`'s
// component into *flags, keeps `diag` in the vector's pDiagDsc, and breaks
// (kind 1) when the break list names the component. Does nothing unless the
// record, the vector and the descriptor are valid and `flags` is not null.
// Always 0; the record is only checked, never written.
int32_t Spi_Diag_Setup(MDS_SPI_DSC* dsc, SPI_DIAG_DSC* diag, uint32_t* flags, MDS_FEEDBACK* fb);

// For kind 1, with a valid record and a vector of format version 1: raises
// SIGTRAP when a debugger is attached, else writes one line to standard
// error and goes on. Always 0.
int32_t Spi_Diag_Break(MDS_SPI_DSC* dsc, int32_t kind, uint32_t ignored1, MDS_FEEDBACK* fb,
                       uint32_t ignored2);

}  // extern "C"

namespace spi {

// True when the DBRK text names `component` (four characters).
bool BreakRequested(std::string_view list, std::string_view component);

// The mask the DIAG text collects for `diag`'s component; 0 on any syntax
// error.
uint32_t OptionMask(std::string_view text, const SPI_DIAG_DSC& diag);

// True when a /proc/<pid>/status text shows a tracer (TracerPid not 0).
bool TracerAttached(std::string_view status);

// The operating system's debug break: SIGTRAP when a debugger is attached,
// else one line naming `who` on standard error, and the caller goes on.
void DebugBreak(std::string_view who);

// For tests: replaces the check for an attached debugger; returns the old.
using DebuggerCheckFn = bool (*)();
DebuggerCheckFn SetDebuggerCheckForTesting(DebuggerCheckFn fn);

}  // namespace spi

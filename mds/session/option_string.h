// The session option string: "key:value;" entries that name the session's
// container (wqlmds:) and set eleven switches that the libraries holding the
// session read (s01: .. s08:, jdiag:, d01:, d02:).
//
// Mds_SesOptParse reads the caller's text in place, within its length and
// never past it, and stores the container name and the switches into the
// session block, clearing them first. A failure names only the failing key
// (or the entry count) in MdsWrn, never a value.
//
// Caller: session open, after its own check of the string's length.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct SES_DSC;

// The lengths session open accepts for an option string, in bytes.
constexpr uint16_t MDS_SES_OPTIONS_MIN = 1;
constexpr uint16_t MDS_SES_OPTIONS_MAX = 640;
// Entries an option string may hold: one per key.
constexpr int MDS_SES_OPTION_ENTRIES = 12;

// 0; 14 no entry; 15 wqlmds: missing; 16 a bad value, or more entries than
// keys ("Entries=<n>"); 17 d01: or d02: without jdiag:. The failing key is
// the detail.
int32_t Mds_SesOptParse(SES_DSC* ses, uint16_t length, const char* text, MDS_FEEDBACK* fb);

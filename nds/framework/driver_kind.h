// The driver kind: the one constant that differs between driver libraries.
//
// Each driver library links one generated source file that defines it
// (1 kyoc1103 to 6 kyoc1603); the framework reads it for the requester id
// it binds with and the kind byte of every diagnostic record it stores.
// Nothing is compiled differently by kind.
#pragma once

#include <cstdint>

extern "C" const uint8_t NdsDriverKind;

// The progress library stand-in (libzelkbg.so / ZELKBG.dll). ZELK calls its two progress
// functions during transfers; the stand-in records every call for tests and draws a progress line
// on stderr for people.
//
// Recording: every call is kept in the library (read with ZelkBgStandIn_CallCount and
// ZelkBgStandIn_Call) and, when the environment variable ZELKBG_RECORD names a file, appended to
// it as one line "<function> <count> <active> <version>". The progress line is drawn only when
// stderr is a terminal; ZELKBG_QUIET (any value) stops it there too.
#pragma once

#include <stdint.h>

#include "platform/types.h"

extern "C" {

// The progress functions (cdecl): f(count, active, version text); the result is 0.
ZELK_EXPORT int32_t ZELK_CDECL SetProgBarDLL(int32_t count, int32_t active, const char* version);
ZELK_EXPORT int32_t ZELK_CDECL SetProgBarDLL_A(int32_t count, int32_t active, const char* version);

// One recorded call. function: 1 SetProgBarDLL, 2 SetProgBarDLL_A.
struct ZelkBgCall {
  int32_t function;
  int32_t count;
  int32_t active;
  char version[16];  // the text received, cut to 15 characters
};

ZELK_EXPORT int32_t ZELK_CDECL ZelkBgStandIn_CallCount(void);
// Copies call number index (from 0) to *call; 0 when there is no such call.
ZELK_EXPORT int32_t ZELK_CDECL ZelkBgStandIn_Call(int32_t index, ZelkBgCall* call);
// Forgets the calls recorded so far.
ZELK_EXPORT void ZELK_CDECL ZelkBgStandIn_Clear(void);
}

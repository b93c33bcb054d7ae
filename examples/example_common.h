/* What the examples share: opening a Modbus/TCP connection and printing the library's error. */
#ifndef EXAMPLE_COMMON_H
#define EXAMPLE_COMMON_H

#include <orvan.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#define example_last_error() ((uint32_t)GetLastError())
#else
#define example_last_error() OrvanGetLastError()
#endif

/* Prints "PROGRAM: WHAT failed: 0xCODE TEXT" for the calling thread's last error. */
static void example_fail(const char* program, const char* what) {
  uint32_t code = example_last_error();
  fprintf(stderr, "%s: %s failed: 0x%08lX %s\n", program, what, (unsigned long)code,
          OrvanGetErrorString(code));
}

/* Opens the Modbus/TCP server host (a baud rate of 0 means TCP) with a 2 s answer time-out. */
static ComHandle example_open(const char* program, const char* host) {
  ComHandle handle = OrvanOpenCom(host, 0, 'N', 8, 1);
  if (handle == ORVAN_INVALID_HANDLE) {
    example_fail(program, "OrvanOpenCom");
    return handle;
  }
  OrvanSetTimeout(handle, 2000);
  return handle;
}

/* A station address 1..255 from text, or 0. */
static uint32_t example_station(const char* text) {
  char* end = NULL;
  long value = strtol(text, &end, 0);
  return (*end == '\0' && value >= 1 && value <= 255) ? (uint32_t)value : 0;
}

#endif

/* Orvan: the Zelk RTU communication library, C interface.
 *
 * Every service takes a ComHandle first and reports failure through its result (0 for a boolean,
 * -1 for a handle unless said otherwise); the reason is left in the calling thread's last-error
 * value: an ORVAN_E_* code below, or the error of the failing system call. A success does not
 * clear it. OrvanGetErrorString turns any such value into text. On Windows the value is read with
 * GetLastError(); elsewhere with OrvanGetLastError().
 *
 * Calling convention: every export and every function of an AlternateCommApiSet uses the
 * standard (stdcall) convention on 32-bit Windows (ORVAN_API); elsewhere the platform's default.
 * Wide strings are UTF-16 on every platform (OrvanWChar).
 */
#ifndef ORVAN_H
#define ORVAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ORVAN_API __stdcall
#else
#define ORVAN_API
#endif

#if defined(_WIN32)
typedef wchar_t OrvanWChar;
#elif defined(__cplusplus)
typedef char16_t OrvanWChar;
#else
#include <uchar.h>
typedef char16_t OrvanWChar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ----------------------------------------------------------------------------------
 */

/* A serial port handle, a TCP handle (ORVAN_TCP_HANDLE_BASE plus a slot number 0..1023), or, while
 * an AlternateCommApiSet is installed, any value of the caller's that is passed on unchanged. */
typedef uint32_t ComHandle;
#define ORVAN_INVALID_HANDLE ((ComHandle)0xFFFFFFFFu)
#define ORVAN_TCP_HANDLE_BASE ((ComHandle)0x74F54D00u)

/* A 32-bit boolean: nonzero success, 0 failure. */
typedef int32_t OrvanBool;

/* ---- Error codes (thread's last-error value) --------------------------------------------------
 */

#define ORVAN_E_INVALID_DEVICE_TYPE 0x10000100u
#define ORVAN_E_INVALID_TABLE 0x10000101u
#define ORVAN_E_INVALID_ARGUMENT 0x10000102u
#define ORVAN_E_OUT_OF_MEMORY 0x10000103u
#define ORVAN_E_NOT_IMPLEMENTED 0x10000104u
#define ORVAN_E_UNKNOWN_ANSWER_VERSION 0x10000105u
#define ORVAN_E_REQUEST_NOT_COMPLETED 0x10000106u
#define ORVAN_E_NOT_FOUND 0x10000107u
#define ORVAN_E_MEMORY_CORRUPTED 0x10000108u
#define ORVAN_E_COMM 0x10000000u
#define ORVAN_E_DISCONNECTED 0x100000FFu
/* An exception answer n of a device gives ORVAN_E_COMM + n. */
#define ORVAN_E_ILLEGAL_FUNCTION 0x10000001u
#define ORVAN_E_ILLEGAL_DATA_ADDRESS 0x10000002u
#define ORVAN_E_ILLEGAL_DATA_VALUE 0x10000003u
#define ORVAN_E_SLAVE_DEVICE_FAILURE 0x10000004u
#define ORVAN_E_ACKNOWLEDGE 0x10000005u
#define ORVAN_E_SLAVE_DEVICE_BUSY 0x10000006u
#define ORVAN_E_NEGATIVE_ACKNOWLEDGE 0x10000007u
#define ORVAN_E_MEMORY_PARITY_ERROR 0x10000008u
#define ORVAN_E_ILLEGAL_BLOCK_LENGTH 0x10000080u
#define ORVAN_E_ILLEGAL_FRAME_LENGTH 0x10000081u
#define ORVAN_E_ILLEGAL_BYTE_COUNT 0x10000082u
#define ORVAN_E_TEMPORARY_ERROR 0x10000083u
#define ORVAN_E_ACCESS_DENIED 0x10000084u
/* No text of its own: a progress callback stopped a transfer. */
#define ORVAN_E_ABORTED 0x10000180u

/* ---- Lent channel -----------------------------------------------------------------------------
 */

/* The OVERLAPPED record of the system (same layout), as handed to a lent channel's functions. */
typedef struct OrvanOverlapped {
  uintptr_t Internal;
  uintptr_t InternalHigh;
  uint32_t Offset;
  uint32_t OffsetHigh;
  void* hEvent;
} OrvanOverlapped;

/* Shaped like ReadFile, WriteFile, PurgeComm and GetCommModemStatus; the first argument is the
 * ComHandle the caller gave to the Orvan service. */
typedef OrvanBool(ORVAN_API* OrvanReadFileFn)(ComHandle handle, void* buffer, uint32_t count,
                                              uint32_t* bytesRead, OrvanOverlapped* overlapped);
typedef OrvanBool(ORVAN_API* OrvanWriteFileFn)(ComHandle handle, const void* buffer, uint32_t count,
                                               uint32_t* bytesWritten, OrvanOverlapped* overlapped);
typedef OrvanBool(ORVAN_API* OrvanPurgeCommFn)(ComHandle handle, uint32_t flags);
typedef OrvanBool(ORVAN_API* OrvanGetCommModemStatusFn)(ComHandle handle, uint32_t* status);

/* The record through which a caller lends Orvan its channel. dwSize must be at least
 * ORVAN_ALTERNATE_COMM_API_SET_MIN_SIZE (only its lowest byte is examined); Orvan keeps a private
 * copy of that many bytes. 32-bit builds: 20 bytes (size and four pointers at 4, 8, 12, 16).
 * 64-bit builds: 40 bytes (32-bit size, then four pointers at 8, 16, 24, 32). */
typedef struct AlternateCommApiSet {
  uint32_t dwSize;
  OrvanReadFileFn pfnReadFile;
  OrvanWriteFileFn pfnWriteFile;
  OrvanPurgeCommFn pfnPurgeComm;                   /* may be null */
  OrvanGetCommModemStatusFn pfnGetCommModemStatus; /* may be null */
} AlternateCommApiSet;
#define ORVAN_ALTERNATE_COMM_API_SET_MIN_SIZE ((uint32_t)sizeof(AlternateCommApiSet))

/* ---- Ports and settings -----------------------------------------------------------------------
 */

/* Opens a serial port (baudRate nonzero) or a Modbus/TCP connection to port 502 of the server
 * given as name (baudRate 0). parity: a Win32 parity code 0..4, or one of the letters
 * 'N','O','E','M','S' (either case). stopBits 1 gives one stop bit, any other value two.
 * Result: the ComHandle, or ORVAN_INVALID_HANDLE. OrvanOpenCom is OrvanOpenComA. */
ComHandle ORVAN_API OrvanOpenCom(const char* name, uint32_t baudRate, int32_t parity,
                                 uint32_t dataBits, int32_t stopBits);
ComHandle ORVAN_API OrvanOpenComA(const char* name, uint32_t baudRate, int32_t parity,
                                  uint32_t dataBits, int32_t stopBits);
/* As OrvanOpenComA with the name converted to the ANSI code page; 0 when it cannot be. */
ComHandle ORVAN_API OrvanOpenComW(const OrvanWChar* name, uint32_t baudRate, int32_t parity,
                                  uint32_t dataBits, int32_t stopBits);
OrvanBool ORVAN_API OrvanCloseCom(ComHandle handle);
/* Sets the port's read time-outs (interval and total constant) to milliseconds. */
OrvanBool ORVAN_API OrvanSetTimeout(ComHandle handle, uint32_t milliseconds);
/* Attempts per serial request, 1..15 (6 after loading). Returns the previous count, or -1 when
 * count is out of range. */
int32_t ORVAN_API OrvanSetNumberOfRetries(int32_t count);
int32_t ORVAN_API OrvanGetNumberOfRetries(void);
/* Minimum pause between the end of one exchange and the next transmission. Returns the previous
 * gap. */
uint32_t ORVAN_API OrvanSetInterFrameGap(uint32_t milliseconds);
uint32_t ORVAN_API OrvanGetInterFrameGap(void);
/* Registers a handle the caller opened for overlapped I/O (30 registrations at most). */
OrvanBool ORVAN_API OrvanSetOverlappedFile(ComHandle handle);
OrvanBool ORVAN_API OrvanCloseOverlappedFile(ComHandle handle);
/* Installs (a copy of) a lent channel, or uninstalls it with NULL. Process-wide. */
OrvanBool ORVAN_API OrvanSetAlternateCommAPISet(const AlternateCommApiSet* set);
/* Releases a block that an Orvan service allocated for the caller. NULL is accepted. */
OrvanBool ORVAN_API OrvanFree(void* block);
/* The library's file version: 1, 4 and 60 for version 1.4.0.60. */
OrvanBool ORVAN_API OrvanGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build);

/* ---- Error texts and diagnostic log -----------------------------------------------------------
 */

/* Text of an Orvan code or of a system error number. The buffer is the library's and is
 * overwritten by the next call of the same export. OrvanGetErrorString is OrvanGetErrorStringA. */
const char* ORVAN_API OrvanGetErrorString(uint32_t code);
const char* ORVAN_API OrvanGetErrorStringA(uint32_t code);
const OrvanWChar* ORVAN_API OrvanGetErrorStringW(uint32_t code);
/* Path of the diagnostic log shared by every process (1..259 characters). */
OrvanBool ORVAN_API OrvanSetDiagnosticFilename(const char* path);
/* 0 nothing, 1 errors and warnings, 2 debug messages; can only be raised within a process. */
OrvanBool ORVAN_API OrvanSetDiagnosticMode(int32_t mode);

#if !defined(_WIN32)
/* The calling thread's last-error value (what GetLastError() gives on Windows). */
uint32_t OrvanGetLastError(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ORVAN_H */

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

/* Opens a serial port (baudRate nonzero) or a Modbus/TCP connection (baudRate 0) to the server
 * given as name: "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT" (an IPv6 address without a port
 * may also stand alone), port 502 when none is given. A name that cannot be split (empty host, a
 * port that is not a number 1..65535) fails with ORVAN_E_INVALID_ARGUMENT. parity: a Win32
 * parity code 0..4, or one of the letters 'N','O','E','M','S' (either case). stopBits 1 gives one
 * stop bit, any other value two. Result: the ComHandle, or ORVAN_INVALID_HANDLE. With 1024
 * Modbus/TCP connections open, a further one fails with ORVAN_INVALID_HANDLE and the last error
 * WSAEMFILE (10024), and no socket is opened. OrvanOpenCom is OrvanOpenComA. */
ComHandle ORVAN_API OrvanOpenCom(const char* name, uint32_t baudRate, int32_t parity,
                                 uint32_t dataBits, int32_t stopBits);
ComHandle ORVAN_API OrvanOpenComA(const char* name, uint32_t baudRate, int32_t parity,
                                  uint32_t dataBits, int32_t stopBits);
/* As OrvanOpenComA with the name converted to the ANSI code page. A null name or one that cannot
 * be converted gives 0 (not ORVAN_INVALID_HANDLE), with the conversion's error as last error; a
 * caller tests for both values. */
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

/* ---- Request engine ----------------------------------------------------------------------------
 */

/* One exchange with an RTU on any kind of handle. request: station, function, data and 2 spare
 * bytes (requestLength counts them, 4..256); on a serial line or lent channel the check bytes are
 * written into the spare bytes. answer: at least 260 bytes; receives the answer in Modbus RTU
 * layout, and *answerLength its length with the 2 check bytes counted (also on TCP). checkCarrier
 * nonzero: the modem carrier is checked before each attempt and after each failed read (serial
 * lines and lent channels). Result 1 for an accepted answer; 0 with ORVAN_E_COMM (no acceptable
 * answer), ORVAN_E_COMM + n (exception answer n), ORVAN_E_DISCONNECTED (carrier lost),
 * ORVAN_E_INVALID_ARGUMENT (bad length or null pointer) or the socket error of a failed send. */
OrvanBool ORVAN_API OrvanJBusRequest(ComHandle handle, uint8_t* request, int32_t requestLength,
                                     uint8_t* answer, uint32_t* answerLength,
                                     OrvanBool checkCarrier);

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

/* ---- Variables, string variables and memory ---------------------------------------------------
 *
 * A variable is named by its absolute Modbus address, or by a variable type code and an index that
 * OrvanValidateAddress checks against the device type (-1: open) and turns into an address. Values
 * travel as one 32-bit integer each: a bit is 0 or 1 (any nonzero value sets it), a word 0..65535
 * (written from the low 16 bits), a double word (two registers, the high one first) all 32 bits.
 * One call is one request; a count that does not fit one frame fails with
 * ORVAN_E_INVALID_ARGUMENT, an answer that does not hold every value asked for with ORVAN_E_COMM
 * (the values are then left as they were).
 */
#define ORVAN_KIND_BIT 0
#define ORVAN_KIND_WORD 1
#define ORVAN_KIND_DOUBLE_WORD 2

/* Absolute address and kind of count elements from index of variableType. A count of 0 counts as
 * 1. ORVAN_E_NOT_IMPLEMENTED for a device type without variable types. */
OrvanBool ORVAN_API OrvanValidateAddress(int32_t deviceType, int32_t variableType, int32_t index,
                                         int32_t count, uint32_t* absoluteAddress, uint32_t* kind);
/* Validate, then read or write at the absolute address; any failed validation is
 * ORVAN_E_INVALID_ARGUMENT. */
OrvanBool ORVAN_API OrvanRead(ComHandle handle, int32_t deviceType, uint32_t station,
                              int32_t variableType, int32_t index, int32_t count, int32_t* values,
                              OrvanBool checkCarrier);
OrvanBool ORVAN_API OrvanWrite(ComHandle handle, int32_t deviceType, uint32_t station,
                               int32_t variableType, int32_t index, int32_t count,
                               const int32_t* values, OrvanBool checkCarrier);
/* kind: ORVAN_KIND_*; address 0..65535. Bits use function 1, words and double words function 4. */
OrvanBool ORVAN_API OrvanReadAbsolute(ComHandle handle, uint32_t station, int32_t kind,
                                      uint32_t address, int32_t count, int32_t* values,
                                      OrvanBool checkCarrier);
/* One unit (bit or word): function 5 or 6; otherwise function 15 or 16 (at most 247 data bytes:
 * 1976 bits, 123 words, 61 double words). Never sent to station 0. */
OrvanBool ORVAN_API OrvanWriteAbsolute(ComHandle handle, uint32_t station, int32_t kind,
                                       uint32_t address, int32_t count, const int32_t* values,
                                       OrvanBool checkCarrier);
/* The string variable at an absolute address, in the ANSI code page (the RTU's OEM text
 * converted), cut to bufferSize - 1 characters (bufferSize at least 1), trailing spaces removed; a
 * text of dots only reads as empty. */
OrvanBool ORVAN_API OrvanReadStringAbsoluteA(ComHandle handle, uint32_t station, uint32_t address,
                                             char* buffer, int32_t bufferSize,
                                             OrvanBool checkCarrier);
/* bufferSize in wide characters, terminator included. */
OrvanBool ORVAN_API OrvanReadStringAbsoluteW(ComHandle handle, uint32_t station, uint32_t address,
                                             OrvanWChar* buffer, int32_t bufferSize,
                                             OrvanBool checkCarrier);
/* Sends the first 63 characters of text (zero-padded), as they are. */
OrvanBool ORVAN_API OrvanWriteStringAbsoluteA(ComHandle handle, uint32_t station, uint32_t address,
                                              const char* text, OrvanBool checkCarrier);
/* The text is converted to the ANSI code page first (fewer than 256 characters). */
OrvanBool ORVAN_API OrvanWriteStringAbsoluteW(ComHandle handle, uint32_t station, uint32_t address,
                                              const OrvanWChar* text, OrvanBool checkCarrier);
/* count bytes of the RTU's memory at address in bank into buffer (function 0x63). */
OrvanBool ORVAN_API OrvanReadMemory(ComHandle handle, uint32_t station, uint16_t address,
                                    uint8_t bank, uint8_t count, uint8_t* buffer,
                                    OrvanBool checkCarrier);

/* ---- Alerts -----------------------------------------------------------------------------------
 *
 * An RTU keeps its alerts in a circular stack of 256 slots (codes 0..255). deviceType: -1 or a
 * value whose bits 8 to 15 are zero; any other is refused with ORVAN_E_INVALID_DEVICE_TYPE.
 */

/* One alert, 132 bytes, little-endian (the transfer bridge reads it by these offsets). */
typedef struct AlertRecord {
  int32_t code;       /* 0: the slot, 0..255 */
  int32_t attribute;  /* 4 */
  int32_t statusBit7; /* 8: bit 7 of the status byte */
  int32_t statusBit6; /* 12: bit 6 of the status byte */
  uint32_t time;      /* 16: seconds since 1970-01-01 00:00 UTC of the text's date (local time;
                         two-digit years 90..99 are 1990..1999, 00..89 2000..2089); 0xFFFFFFFF
                         when it cannot be represented */
  char message[32];   /* 20: the text from its character 28, at most 30 characters */
  char text[80];      /* 52: the text as sent, at most 58 characters */
} AlertRecord;

/* The alert in slot code & 0xFF. ORVAN_E_ILLEGAL_DATA_VALUE when the slot is empty. */
OrvanBool ORVAN_API OrvanReadAlertByAbsoluteCode(ComHandle handle, int32_t deviceType,
                                                 uint8_t station, uint32_t code,
                                                 AlertRecord* record, OrvanBool checkCarrier);
/* The stored alerts with codes first..last (upwards, through 255 to 0). first, last: 0..255 a code;
 * -1000 the oldest (first) or newest (last) stored alert; -n the n alerts that end at last (first)
 * or start at first (last). Empty slots are skipped. On success *records is an array to release
 * with OrvanFree (also when *count is 0); on failure NULL and 0. */
OrvanBool ORVAN_API OrvanReadMultipleAlerts(ComHandle handle, int32_t deviceType, uint8_t station,
                                            int32_t first, int32_t last, AlertRecord** records,
                                            int32_t* count, OrvanBool checkCarrier);
/* As OrvanReadMultipleAlerts, and *formats receives an array of the layouts the RTU answered in,
 * one per record (formats[i] is the format of records[i]): 0 the older layout, 1 the marked one
 * (data byte 2 0xFF, byte 3 the format). Both arrays are released with OrvanFree; on failure both
 * are NULL and *count 0. A NULL formats fails with ORVAN_E_INVALID_ARGUMENT, nothing sent. */
OrvanBool ORVAN_API OrvanReadMultipleAlertsWithFormat(ComHandle handle, int32_t deviceType,
                                                      uint8_t station, int32_t first, int32_t last,
                                                      AlertRecord** records, int32_t** formats,
                                                      int32_t* count, OrvanBool checkCarrier);

/* ---- Device session and identity --------------------------------------------------------------
 */

/* What an RTU reports at log-on (64 bytes). Texts are NUL-terminated with trailing blanks removed
 * (the first character is always kept). Bytes 58-59 and the bytes of a text behind its NUL are
 * left as the caller had them. */
typedef struct LogonInfo {
  uint16_t deviceType; /* 0, 1, 2, 256, 257 or 512 */
  uint8_t station;     /* the answering station */
  uint8_t rtuByte;
  uint8_t statusBits;
  char textA[13];
  uint16_t osVersion;
  uint16_t wordA;
  uint16_t wordB;
  char modelName[13];
  uint8_t rawInfo[6];
  char textB[13];
  uint16_t wordC;
  uint8_t reserved[2];
  uint32_t time; /* calendar time, seconds since 1970-01-01 00:00 UTC */
} LogonInfo;

/* Log-on modes: 1 also remembers the credentials for later re-identification (in every process
 * on the machine); 3 finds the station on the line (only info->station is written). */
#define ORVAN_LOGON_MODE_REMEMBER 1
#define ORVAN_LOGON_MODE_IDENTIFY 2
#define ORVAN_LOGON_MODE_FIND_STATION 3

/* Opens a session: password (at most 8 characters are sent, upper-cased; NULL is empty), the low
 * 16 bits of logonCode, the low byte of mode. info must not be NULL. */
OrvanBool ORVAN_API OrvanLogon(ComHandle handle, uint32_t station, const char* password,
                               uint32_t logonCode, uint32_t mode, LogonInfo* info,
                               OrvanBool checkCarrier);
/* The raw identification answer. info[0] holds the buffer's capacity on entry (3..255); on return
 * info[1] is the answering station, info[2] 0 with the answer's bytes 3 onward at the same offsets
 * and info[0] the count of bytes filled, or info[2] 0xFF (and info[0] unchanged) for an RTU that
 * gives the older answer. */
OrvanBool ORVAN_API OrvanGetZelkInfo(ComHandle handle, uint32_t station, uint8_t* info,
                                     OrvanBool checkCarrier);

/* ---- Loader, operating system and program control ---------------------------------------------
 *
 * deviceType: -1 when open; a device type with any of its bits 8 to 15 set is refused with
 * ORVAN_E_INVALID_DEVICE_TYPE and nothing is sent.
 */

/* The loader's state: state 1..6 (0 when the RTU reports none or several), then 7 bytes of the
 * answer unchanged. */
typedef struct LoaderStatus {
  uint8_t state;
  uint8_t bytes[7];
} LoaderStatus;

OrvanBool ORVAN_API OrvanStopOS(ComHandle handle, int32_t deviceType, uint32_t station,
                                OrvanBool checkCarrier);
OrvanBool ORVAN_API OrvanStartOS(ComHandle handle, int32_t deviceType, uint32_t station,
                                 OrvanBool checkCarrier);
OrvanBool ORVAN_API OrvanStartModules(ComHandle handle, int32_t deviceType, uint32_t station,
                                      OrvanBool checkCarrier);
OrvanBool ORVAN_API OrvanStopModules(ComHandle handle, int32_t deviceType, uint32_t station,
                                     OrvanBool checkCarrier);
/* status may be NULL. */
OrvanBool ORVAN_API OrvanGetLoaderStatus(ComHandle handle, int32_t deviceType, uint32_t station,
                                         LoaderStatus* status, OrvanBool checkCarrier);
/* baudRate at least 300; parity 0 or 'N'/'n' (none), 2 or 'E'/'e' (even). */
OrvanBool ORVAN_API OrvanSetLoaderDefaultCommParameters(ComHandle handle, int32_t deviceType,
                                                        uint32_t station, uint32_t channel,
                                                        uint32_t baudRate, int32_t parity,
                                                        uint32_t lineOption,
                                                        OrvanBool checkCarrier);
/* Sent once; the RTU leaves Modbus on that channel when it obeys. */
OrvanBool ORVAN_API OrvanSwitchToTerminalMode(ComHandle handle, int32_t deviceType,
                                              uint32_t station, uint32_t channel,
                                              OrvanBool checkCarrier);
/* The three texts of the RTU's PC card, each cut to its buffer (size in characters, NUL
 * included); a NULL buffer or a size of 0 receives nothing. */
OrvanBool ORVAN_API OrvanIdentifyPCMCIACard(ComHandle handle, int32_t deviceType, uint32_t station,
                                            char* text1, int32_t size1, char* text2, int32_t size2,
                                            char* text3, int32_t size3, OrvanBool checkCarrier);
/* Stops the application program (about 5 s at most). */
OrvanBool ORVAN_API OrvanStopProgram(ComHandle handle, int32_t deviceType, uint32_t station,
                                     OrvanBool checkCarrier);
/* Starts the application program through the loader at loaderStation and waits for it to run at
 * programStation. lineParameters: 0, or the program's line (bits 0-30 baud rate, bit 31 even
 * parity). options: bit 0 checks the carrier, bits 1-8 are the start option byte. Leaves the
 * number of attempts at 3. */
OrvanBool ORVAN_API OrvanStartProgram(ComHandle handle, int32_t deviceType, uint32_t programStation,
                                      uint32_t loaderStation, uint32_t lineParameters,
                                      uint32_t options);

/* ---- Flash, program download and the flash file store ------------------------------------------
 *
 * Flash is written in blocks of 128 bytes, one exchange per block, at most 3 sends per block; a
 * block at a sector start (an address that is a multiple of 0x4000) is given 3000 ms for its
 * answer, on every kind of handle. A final block that the data does not fill is padded with 0xFF
 * (erased flash). deviceType: -1 when open; a device type with any of its bits 8 to 15 set is
 * refused with ORVAN_E_INVALID_DEVICE_TYPE and nothing is sent (flash codes, flash writes).
 */

/* Progress of a flash write or a program download; a zero result stops it with ORVAN_E_ABORTED
 * (events 2 to 5; the result of events 0 and 1 is ignored).
 *   2 (0, 0)                 the download starts
 *   3 (0, 0)                 program stopped, clock set, loader status read; flash comes next
 *   4 (block, length / 128)  before each block (block = offset / 128)
 *   5 (loader state 0..3, address of a uint32_t line-parameters word, 0 on entry, that the callback
 *     may fill: bits 0-30 baud rate, bit 31 even parity)   the image is written, start comes next
 *   1 (0, 0)                 the download ended with success
 *   0 (0, 0)                 the download failed (not sent when the callback stopped it) */
#define ORVAN_FLASH_EVENT_FAILED 0
#define ORVAN_FLASH_EVENT_DONE 1
#define ORVAN_FLASH_EVENT_START 2
#define ORVAN_FLASH_EVENT_WRITING 3
#define ORVAN_FLASH_EVENT_BLOCK 4
#define ORVAN_FLASH_EVENT_WRITTEN 5
typedef OrvanBool(ORVAN_API* ProgressCallback)(int32_t event, uint32_t value1, uintptr_t value2);

/* Bit 31 of a flash address: bits 16-23 are a page, bits 0-15 the address in the page. */
#define ORVAN_FLASH_PAGED 0x80000000u
/* Options of OrvanSendProgram: bit 0 modem link (carrier check on every request, no loader status
 * read, no line change at the start), bits 1-8 the start option byte, bit 27 load only. */
#define ORVAN_PROGRAM_MODEM 0x00000001u
#define ORVAN_PROGRAM_LOAD_ONLY 0x08000000u

/* Sends the flash command codes that prepare the RTU's flash for writing. */
OrvanBool ORVAN_API OrvanSendFlashCodes(ComHandle handle, int32_t deviceType, uint32_t station,
                                        OrvanBool checkCarrier);
/* Writes length bytes of data from address (plain, or ORVAN_FLASH_PAGED with a page). A length
 * of 0 or below sends nothing and succeeds. progress may be NULL. */
OrvanBool ORVAN_API OrvanWriteToFlash(ComHandle handle, int32_t deviceType, uint32_t station,
                                      uint32_t address, const uint8_t* data, int32_t length,
                                      ProgressCallback progress, OrvanBool checkCarrier);
/* Downloads an application program: stops the program at station, sets the RTU's clock, writes
 * the image from flash address 0 and starts the program (it then answers at programStation),
 * unless options has ORVAN_PROGRAM_LOAD_ONLY. Works on serial ports, Modbus/TCP handles and lent
 * channels. */
OrvanBool ORVAN_API OrvanSendProgram(ComHandle handle, int32_t deviceType, uint32_t programStation,
                                     uint32_t station, const uint8_t* data, int32_t length,
                                     ProgressCallback progress, uint32_t options);
/* Replaces the RTU's flash file store with one file: name (first 8 characters) and length bytes
 * of data (1 to 32000). */
OrvanBool ORVAN_API OrvanCreateFile(ComHandle handle, uint32_t station, const char* name,
                                    const uint8_t* data, uint16_t length, OrvanBool checkCarrier);
/* Reads the file name of the RTU's flash file store: at most bufferSize bytes into buffer (NULL
 * allowed with a bufferSize of 0, which only asks for the length and time). *length receives the
 * file's length, then the number of bytes read (length must not be NULL); *time (may be NULL) the
 * time the file was written. ORVAN_E_NOT_FOUND when the store has no such file;
 * ORVAN_E_MEMORY_CORRUPTED when its entry points outside the store. */
OrvanBool ORVAN_API OrvanReadFile(ComHandle handle, uint32_t station, const char* name,
                                  uint8_t* buffer, int32_t bufferSize, uint32_t* time,
                                  uint32_t* length, OrvanBool checkCarrier);

/* ---- History download --------------------------------------------------------------------------
 *
 * Tables: 1 the digital chronology, 2 the analog chronology, 3 and up the sampling tables.
 */

/* One history value (12 bytes, little-endian). ident: bits 0-14 the RTU variable address, bit 15
 * set for analog chronology and sampling records, bits 16-31 the value type code. */
typedef struct HistoryRecord {
  uint32_t time; /* seconds since 1970-01-01 00:00 UTC */
  uint32_t ident;
  int32_t value;
} HistoryRecord;

#define ORVAN_DB_INCREMENTAL 3u
#define ORVAN_DB_ASYNC 4u
#define ORVAN_DB_ALL_TABLES 8u
#define ORVAN_DB_NOTIFY_BUFFER 0x40u

#define ORVAN_DB_EVENT_TABLES_DONE 1
#define ORVAN_DB_EVENT_END 2
#define ORVAN_DB_EVENT_TABLE_BEGIN 3
#define ORVAN_DB_EVENT_TABLE_END 4
#define ORVAN_DB_EVENT_PROGRESS 5
#define ORVAN_DB_EVENT_TABLE_SIZE 6
#define ORVAN_DB_EVENT_TABLE_BUFFER 64

/* Progress of a download; the result is ignored. */
typedef int32_t(ORVAN_API* DownloadCallback)(uint32_t station, uint32_t rtuByte, int32_t event,
                                             int32_t table, uint32_t p1, uint32_t p2);

/* Downloads the tables firstTable.. (one, or every table up to the RTU's last with
 * ORVAN_DB_ALL_TABLES) merged into one array sorted by time, released with OrvanFree. A table that
 * cannot be read fails the whole download: result 0 with the table's error, *records null and
 * *count 0, no resume time stored. */
OrvanBool ORVAN_API OrvanDownloadDB(ComHandle handle, int32_t deviceType, uint32_t station,
                                    uint32_t rtuByte, int32_t firstTable, uint32_t osVersion,
                                    uint32_t mode, uint32_t since, DownloadCallback callback,
                                    HistoryRecord** records, int32_t* count,
                                    OrvanBool checkCarrier);

/* The file that keeps, per RTU and table, where the last incremental download stopped. */
OrvanBool ORVAN_API OrvanSetTimeStampFilenameA(const char* path);
OrvanBool ORVAN_API OrvanSetTimeStampFilenameW(const OrvanWChar* path);
OrvanBool ORVAN_API OrvanSetTimeStampFilename(const char* path);

/* ---- Slave detection and lists of choices -----------------------------------------------------
 */

/* Finds the RTU at *station (low byte) on a serial line; options bit 0 also tries the other line
 * speeds. On success *station is the answering address and *baudRate, *parity (either may be NULL)
 * the line's settings, which stay in force. */
OrvanBool ORVAN_API OrvanDetectSlave(ComHandle handle, uint32_t options, uint32_t* station,
                                     uint32_t* baudRate, uint32_t* parity, OrvanBool checkCarrier);
/* Reads list listNumber into one block of *count items of *itemSize bytes, each a NUL-terminated
 * text; release it with OrvanFree. *count is 0 after any failure; firstDataByte may be NULL. */
OrvanBool ORVAN_API OrvanGetListOfChoicesA(ComHandle handle, uint32_t station, uint32_t listNumber,
                                           uint8_t* firstDataByte, uint32_t* count,
                                           uint32_t* itemSize, char** items,
                                           OrvanBool checkCarrier);

#if !defined(_WIN32)
/* The calling thread's last-error value (what GetLastError() gives on Windows). */
uint32_t OrvanGetLastError(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ORVAN_H */

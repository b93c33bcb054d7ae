// The interface between the ZELK driver and the I/O server that loads it: the records both sides
// share, the callback types, the host's service entry and the CTRegion function table.
//
// Layout rules (see docs/zelk.md for the full offset tables):
// - Records that hold pointers (CommandRecord, PortOpenBlock, UnitOpenBlock, StatisticsRecord) are
//   packed on 32-bit builds and keep the host's documented byte offsets there (checked by
//   static_assert below). On 64-bit builds they use native pointer widths with the compiler's
//   natural alignment; the resulting offsets are checked below as well, so both sides of a 64-bit
//   build agree.
// - Records without pointers (UnitRecord, DriverInfoBlock) are packed on every build.
// - PortState has no fixed offsets: it is the driver's own layout in an area of `portStateSize`
//   bytes (DriverInfoBlock) that the host allocates cleared and never interprets, except for the
//   two queue objects that only the host's queue functions touch.
//
// Calling convention: every function pointer exchanged with the host is cdecl (ZELK_CDECL).
//
// Keep this header stable: host and driver are built from it separately. Changes are additive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace zelk {

struct CommandRecord;
struct PortState;

// ---------------------------------------------------------------------------------------------
// Callback types

// Called by the driver when it completes a record (cdecl).
using CompletionFunction = void(ZELK_CDECL*)(CommandRecord* record);
// Frame trace: title text, bytes, length (cdecl).
using TraceFunction = void(ZELK_CDECL*)(const char* title, const std::uint8_t* bytes,
                                        std::int16_t length);
// A timer expiry or a receive notification for a channel (cdecl).
using ChannelFunction = void(ZELK_CDECL*)(std::int16_t channel);

// The host's service entry, handed over with command 0 (cdecl, service number first). The further
// arguments are passed with C's default argument promotions:
//   service 0: (int channel, ChannelFunction f)  -> 16-bit timer handle, -1 on failure
//   service 1: (int handle, int duration)        -> arms the timer to expire once (result unused)
//   service 2: (int handle)                      -> disarms it
//   service 3: (int handle)                      -> deletes it
//   service 4: ()                                -> the current time, 32 bits
//   service 5: (int 0, int32_t time)             -> the value stored in the record's `timing`
// The driver's durations are in milliseconds.
using HostServiceEntry = std::int32_t(ZELK_CDECL*)(std::int32_t service, ...);

enum HostService : std::int32_t {
  kServiceCreateTimer = 0,
  kServiceArmTimer = 1,
  kServiceDisarmTimer = 2,
  kServiceDeleteTimer = 3,
  kServiceTime = 4,
  kServiceElapsed = 5,
};

// ---------------------------------------------------------------------------------------------
// Records

#if UINTPTR_MAX == 0xFFFFFFFFu
#define ZELK_HOST_RECORDS_PACKED 1
#pragma pack(push, 1)
#else
#define ZELK_HOST_RECORDS_PACKED 0
#endif

// The host's request record. Every command of `Driver` takes one.
struct CommandRecord {
  void* hostLink[3];     // the host's (queue linkage); never touched by the driver
  std::uint8_t busy;     // 1 while the driver holds the record
  std::uint8_t command;  // command code 0..22 (100 between the frames of a bit write)
  std::int16_t channel;  // ChannelTable index; written by the driver at command 1
  std::uint8_t reserved1[6];
  void* data;             // value buffer, or the block a control command works on
  std::int16_t unit;      // unit-table index; command 14: reset flag; command 15: TraceMode
  std::uint8_t dataType;  // value type 0..7
  std::int16_t unitBits;  // bits per address unit: 1 (bit spaces) or 16 (register spaces)
  std::int32_t space;     // address space in the low 4 bits
  std::int32_t address;   // first address, in address units, 0-based
  std::int16_t count;     // number of address units
  std::int16_t status;    // status word for the host, 0 = success
  std::int16_t status2;   // cleared with `status`
  std::int32_t error;     // DriverError, 0 = none
  std::int32_t timing;    // host time (service 4), then service 5 of it at completion
  std::uint8_t reserved2[4];
  union {
    CompletionFunction completion;   // called at completion, or none
    TraceFunction newTraceFunction;  // command 15: the channel's new TraceFunction
  };
};

// Command 0: `data` points to this block; only its first pointer is used.
struct HostServicesBlock {
  HostServiceEntry serviceEntry;
};

// One unit (RTU) of a channel, in the host's unit table (19 bytes, packed on every build).
#pragma pack(push, 1)
struct UnitRecord {
  std::uint32_t flags;          // bit 0: online
  std::int16_t channel;         // channel of the unit
  std::uint8_t unitAddress[5];  // parsed address text; byte 0 is the Modbus slave address
  std::int16_t errorCount;      // consecutive failed exchanges
  std::int32_t readLimit;       // largest ReadBlock in bytes
  std::int16_t addressBase;     // 0 or 1, added to every address in a frame
};
#pragma pack(pop)

constexpr std::uint32_t kUnitOnline = 1u;

constexpr std::size_t kPortNameSize = 64;

// Command 1: `data` points to this block.
struct PortOpenBlock {
  std::int16_t unitCapacity;     // number of UnitRecords in the unit table
  PortState* portState;          // the channel's PortState area (portStateSize bytes, cleared)
  UnitRecord* unitTable;         // unitCapacity x 19 bytes
  std::int16_t portParameter;    // its address is handed to CTRegion ordinal 33
  char portName[kPortNameSize];  // NUL-terminated; the driver never reads past this array
};

// Command 3: `data` points to this block.
struct UnitOpenBlock {
  std::uint8_t hostReserved[10];
  const char* optionText;   // the unit's option text (NUL-terminated)
  const char* addressText;  // the unit's address text (NUL-terminated)
};

constexpr int kCounterCount = 24;
constexpr int kCounterNameCount = 9;

// A channel's counters; command 14 copies the whole record to `data`.
struct StatisticsRecord {
  std::uint32_t counters[kCounterCount];
  const char* names[kCounterNameCount];  // names of counters 4..12, written at command 3
  std::uint8_t reserved[44];             // stays zero
};

#if ZELK_HOST_RECORDS_PACKED
#pragma pack(pop)
#endif

// The `command` byte of a queued record is the one field that both sides may write while the
// record waits in a channel's queues: the host writes 7 into it to cancel the request (and then
// calls Driver with the record), and the driver switches a bit write to 100 and back. Both sides
// therefore read and write that byte only through these functions, as one indivisible access.
constexpr std::uint8_t kCommandCancel = 7;

inline std::uint8_t loadCommand(const CommandRecord& r) {
  return __atomic_load_n(&r.command, __ATOMIC_ACQUIRE);
}
inline void storeCommand(CommandRecord& r, std::uint8_t command) {
  __atomic_store_n(&r.command, command, __ATOMIC_RELEASE);
}
// Changes the command from `from` to `to`; false (and nothing changed) when it reads otherwise.
inline bool replaceCommand(CommandRecord& r, std::uint8_t from, std::uint8_t to) {
  return __atomic_compare_exchange_n(&r.command, &from, to, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

// A host queue object inside PortState. Only the host's CTRegion queue functions touch it; the
// driver never initialises it (the PortState area arrives cleared). The fields are a suggestion
// for the host (head, tail, count); on 32-bit builds the object is 10 bytes.
#if ZELK_HOST_RECORDS_PACKED
#pragma pack(push, 1)
#endif
struct HostQueue {
  void* head;
  void* tail;
  std::uint16_t count;
};
#if ZELK_HOST_RECORDS_PACKED
#pragma pack(pop)
#endif

constexpr std::size_t kFrameBufferSize = 512;

// The driver's per-channel state, in the area the host allocates (portStateSize bytes, cleared).
// Driver-owned layout (natural alignment on every build); the host touches only the two queues.
struct PortState {
  std::uint8_t traceMode;
  TraceFunction traceFunction;
  StatisticsRecord statistics;
  std::int32_t phase;  // 0 idle, 1 send scheduled, 2 awaiting a response
  std::int16_t unitCapacity;
  std::int16_t portHandle;
  std::int16_t channelIndex;
  UnitRecord* unitTable;
  HostQueue pendingQueue;
  HostQueue activeQueue;
  std::int8_t retriesLeft;
  std::uint8_t expectSlave;
  std::uint8_t expectFunction;
  std::int16_t responseTimer;
  std::int16_t sendTimer;
  std::int32_t portError;
  std::int32_t blockOffset;
  std::int32_t blockLength;
  std::int16_t txLength;
  std::int16_t rxLength;
  std::uint8_t txFrame[kFrameBufferSize];
  std::uint8_t rxFrame[kFrameBufferSize];
  void* lock;  // the channel's critical section (owned by the driver, one per ChannelTable slot)
  // Driver-private bookkeeping follows; the host never interprets it.
  std::int32_t driverPrivate[8];
};

// The driver's information block; command 16 hands its address to the host. The host may change
// the timing fields (packGap .. pollReceive); the driver rereads them each time it needs them.
#pragma pack(push, 1)
struct DriverInfoBlock {
  std::int16_t hostDefined0;     // 2
  std::int16_t portStateSize;    // sizeof(PortState)
  std::int16_t hostDefined4;     // 0
  std::int16_t unitRecordSize;   // 19
  std::int16_t hostDefined8;     // 0
  std::int16_t hostDefined10;    // 256
  std::int16_t hostDefined12;    // 2
  std::int16_t packGap;          // read packing gap limit in units of 4 bytes
  std::int16_t keepWriteStatus;  // 1: a command-5 record keeps error/status/status2 on entry
  std::int16_t retries;          // retransmissions per frame, error tolerance per unit
  std::int16_t sendDelay;        // delay before each send, 0 = none
  std::int16_t responseTimeout;  // ResponseTimer duration
  std::int32_t pollReceive;      // 0: receive notifications; other: the host polls (command 8)
  std::int32_t hostDefined28;    // 30000
  char banner[64];               // description text
  char protocolName[32];         // "ZELK", also the ini section name
};
#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// CTRegion: the host's functions, taken by ordinal from the module named "CTRegion" on Windows
// and by the fixed C symbol names below from the shared library the loader finds under the name
// "CTRegion" (libCTRegion.so) on POSIX. All cdecl.

namespace ctregion {

// 13: reports a completed record whose DriverError has no StatusMap entry.
using ReportErrorFn = void(ZELK_CDECL*)(CommandRecord* record);
// 15: CRC of the bytes; the driver passes method 3 and initial value 0xFFFF (Modbus CRC-16).
using Crc16Fn = std::uint16_t(ZELK_CDECL*)(std::int16_t method, std::uint16_t initial,
                                           const std::uint8_t* bytes, std::int16_t length);
// 20: appends the record.
using QueueAppendFn = void(ZELK_CDECL*)(HostQueue* queue, CommandRecord* record);
// 21: removes and returns the head, or nullptr.
using QueueTakeHeadFn = CommandRecord*(ZELK_CDECL*)(HostQueue* queue);
// 22: removes that record; non-zero when it was found.
using QueueRemoveFn = std::uint8_t(ZELK_CDECL*)(HostQueue* queue, CommandRecord* record);
// 23: non-zero when the queue is not empty.
using QueueNotEmptyFn = std::int16_t(ZELK_CDECL*)(HostQueue* queue);
// 24: the head, left in place, or nullptr.
using QueueHeadFn = CommandRecord*(ZELK_CDECL*)(HostQueue* queue);
// 25: the record after this one in its queue, or nullptr.
using QueueNextFn = CommandRecord*(ZELK_CDECL*)(CommandRecord* record);
// 33: opens the port; writes the port handle; 0 when opened, else a code.
using PortOpenFn = std::int16_t(ZELK_CDECL*)(const char* portName, std::int16_t* portHandle,
                                             std::int16_t* portParameter);
// 34: calls f(channel) when bytes arrive (mode is 1); f == nullptr unregisters. 0 when done.
using PortNotifyFn = std::int16_t(ZELK_CDECL*)(std::int16_t portHandle, ChannelFunction f,
                                               std::int16_t channel, std::int16_t mode);
// 35: discards buffered input and output; 0 when done.
using PortPurgeFn = std::int16_t(ZELK_CDECL*)(std::int16_t portHandle);
// 37: reads at most *count bytes without waiting; *count becomes the number read. Result code:
// 0 and 3 mean no error.
using PortReadFn = std::int16_t(ZELK_CDECL*)(std::int16_t portHandle, std::uint8_t* buffer,
                                             std::int16_t* count);
// 38: sends the bytes; returns the number written.
using PortWriteFn = std::int16_t(ZELK_CDECL*)(std::int16_t portHandle, const std::uint8_t* bytes,
                                              std::int16_t length);
// 48: the host's handling of command 2 (completion included); its result is returned by Driver.
using Command2Fn = std::int32_t(ZELK_CDECL*)(std::int16_t* portHandle, CommandRecord* record);
// 61: an ini text; the result stays valid until the next call of 61 on the same thread.
using IniTextFn = const char*(ZELK_CDECL*)(const char* section, const char* key,
                                           const char* defaultText);
// 62: an ini number.
using IniNumberFn = std::int32_t(ZELK_CDECL*)(const char* section, const char* key,
                                              std::int32_t defaultNumber);

// The table the driver binds at run time (and tests replace).
struct Api {
  ReportErrorFn reportError;
  Crc16Fn crc16;
  QueueAppendFn queueAppend;
  QueueTakeHeadFn queueTakeHead;
  QueueRemoveFn queueRemove;
  QueueNotEmptyFn queueNotEmpty;
  QueueHeadFn queueHead;
  QueueNextFn queueNext;
  PortOpenFn portOpen;
  PortNotifyFn portNotify;
  PortPurgeFn portPurge;
  PortReadFn portRead;
  PortWriteFn portWrite;
  Command2Fn command2;
  IniTextFn iniText;
  IniNumberFn iniNumber;
};

constexpr const char* kModuleName = "CTRegion";

// Ordinal (Windows) and C symbol name (POSIX) of each function, in the order of Api.
struct Export {
  std::uint16_t ordinal;
  const char* posixName;
};
constexpr Export kExports[] = {
    {13, "CTRegion_ReportError"},   {15, "CTRegion_Crc16"},       {20, "CTRegion_QueueAppend"},
    {21, "CTRegion_QueueTakeHead"}, {22, "CTRegion_QueueRemove"}, {23, "CTRegion_QueueNotEmpty"},
    {24, "CTRegion_QueueHead"},     {25, "CTRegion_QueueNext"},   {33, "CTRegion_PortOpen"},
    {34, "CTRegion_PortNotify"},    {35, "CTRegion_PortPurge"},   {37, "CTRegion_PortRead"},
    {38, "CTRegion_PortWrite"},     {48, "CTRegion_Command2"},    {61, "CTRegion_IniText"},
    {62, "CTRegion_IniNumber"},
};
static_assert(sizeof(kExports) / sizeof(kExports[0]) == sizeof(Api) / sizeof(void*),
              "one export per table entry");

// CRC method and initial value the driver passes to ordinal 15.
constexpr std::int16_t kCrcMethodModbus = 3;
constexpr std::uint16_t kCrcInitial = 0xFFFF;
// Ordinal 37 result code that means "no error" besides 0.
constexpr std::int16_t kReadCodeNoData = 3;

}  // namespace ctregion

// ---------------------------------------------------------------------------------------------
// The driver export: `Driver` (ordinal 1), cdecl. Returns what CTRegion 48 returned for
// command 2, 0 otherwise.
using DriverFunction = std::int32_t(ZELK_CDECL*)(CommandRecord* record);
constexpr const char* kDriverExportName = "Driver";
constexpr std::uint16_t kDriverExportOrdinal = 1;

// ---------------------------------------------------------------------------------------------
// Layout checks

static_assert(sizeof(UnitRecord) == 19, "UnitRecord is 19 bytes");
static_assert(offsetof(UnitRecord, unitAddress) == 6 && offsetof(UnitRecord, errorCount) == 11 &&
                  offsetof(UnitRecord, readLimit) == 13 && offsetof(UnitRecord, addressBase) == 17,
              "UnitRecord offsets");
static_assert(sizeof(DriverInfoBlock) == 128, "DriverInfoBlock is 128 bytes");
static_assert(offsetof(DriverInfoBlock, packGap) == 14 &&
                  offsetof(DriverInfoBlock, pollReceive) == 24 &&
                  offsetof(DriverInfoBlock, banner) == 32 &&
                  offsetof(DriverInfoBlock, protocolName) == 96,
              "DriverInfoBlock offsets");

#if ZELK_HOST_RECORDS_PACKED
static_assert(offsetof(CommandRecord, busy) == 12 && offsetof(CommandRecord, command) == 13 &&
                  offsetof(CommandRecord, channel) == 14 && offsetof(CommandRecord, data) == 22 &&
                  offsetof(CommandRecord, unit) == 26 && offsetof(CommandRecord, dataType) == 28 &&
                  offsetof(CommandRecord, unitBits) == 29 && offsetof(CommandRecord, space) == 31 &&
                  offsetof(CommandRecord, address) == 35 && offsetof(CommandRecord, count) == 39 &&
                  offsetof(CommandRecord, status) == 41 && offsetof(CommandRecord, status2) == 43 &&
                  offsetof(CommandRecord, error) == 45 && offsetof(CommandRecord, timing) == 49 &&
                  offsetof(CommandRecord, completion) == 57 && sizeof(CommandRecord) == 61,
              "CommandRecord keeps the host's offsets on 32-bit builds");
static_assert(offsetof(PortOpenBlock, portState) == 2 && offsetof(PortOpenBlock, unitTable) == 6 &&
                  offsetof(PortOpenBlock, portParameter) == 10 &&
                  offsetof(PortOpenBlock, portName) == 12,
              "PortOpenBlock offsets on 32-bit builds");
static_assert(offsetof(UnitOpenBlock, optionText) == 10 &&
                  offsetof(UnitOpenBlock, addressText) == 14,
              "UnitOpenBlock offsets on 32-bit builds");
static_assert(sizeof(StatisticsRecord) == 176, "StatisticsRecord is 176 bytes on 32-bit builds");
static_assert(sizeof(HostQueue) == 10, "a queue object is 10 bytes on 32-bit builds");
#else
static_assert(offsetof(CommandRecord, busy) == 24 && offsetof(CommandRecord, command) == 25 &&
                  offsetof(CommandRecord, channel) == 26 && offsetof(CommandRecord, data) == 40 &&
                  offsetof(CommandRecord, unit) == 48 && offsetof(CommandRecord, dataType) == 50 &&
                  offsetof(CommandRecord, unitBits) == 52 && offsetof(CommandRecord, space) == 56 &&
                  offsetof(CommandRecord, address) == 60 && offsetof(CommandRecord, count) == 64 &&
                  offsetof(CommandRecord, status) == 66 && offsetof(CommandRecord, status2) == 68 &&
                  offsetof(CommandRecord, error) == 72 && offsetof(CommandRecord, timing) == 76 &&
                  offsetof(CommandRecord, completion) == 88 && sizeof(CommandRecord) == 96,
              "CommandRecord layout of 64-bit builds (docs/zelk.md)");
static_assert(offsetof(PortOpenBlock, portState) == 8 && offsetof(PortOpenBlock, unitTable) == 16 &&
                  offsetof(PortOpenBlock, portParameter) == 24 &&
                  offsetof(PortOpenBlock, portName) == 26,
              "PortOpenBlock layout of 64-bit builds");
static_assert(offsetof(UnitOpenBlock, optionText) == 16 &&
                  offsetof(UnitOpenBlock, addressText) == 24,
              "UnitOpenBlock layout of 64-bit builds");
static_assert(sizeof(StatisticsRecord) == 216, "StatisticsRecord is 216 bytes on 64-bit builds");
static_assert(sizeof(HostQueue) == 24, "a queue object is 24 bytes on 64-bit builds");
#endif

}  // namespace zelk

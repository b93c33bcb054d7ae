// The progress library stand-in: records every call and draws a progress line on stderr.
#include "zelkbg/zelkbg.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// Both progress functions end in record, which stores the call, appends it to the record file if
// one is named and draws the progress line. The time shown runs from the latest call with count 0
// and active not 0. One mutex guards the stored calls and the start tick, and the functions that
// count, copy and clear the calls take it too.
constexpr std::int32_t kHistory = 1;
constexpr std::int32_t kAlarms = 2;

struct Recorder {
  std::mutex mutex;
  std::vector<ZelkBgCall> calls;
  std::uint32_t startTick = 0;
};

// Destroyed when the library is unloaded (a test may load and free it several times).
Recorder& recorder() {
  static Recorder instance;
  return instance;
}

const char* functionName(std::int32_t function) {
  return function == kHistory ? "SetProgBarDLL" : "SetProgBarDLL_A";
}

// The file is opened and closed for each call, so a line can be read as soon as the call returns.
// A file that does not open is passed over and the call still succeeds.
void appendToRecordFile(const ZelkBgCall& call) {
  std::string path;
  if (!plat::environmentVariable("ZELKBG_RECORD", &path) || path.empty()) return;
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s %d %d %s\n", functionName(call.function), call.count, call.active,
                 call.version);
    std::fclose(f);
  }
}

// "[ZELKBG] history: 12 reads, 3.6 s", rewritten in place; a line end when the transfer ends.
// Only on a terminal: in a log or a pipe the carriage returns would run the lines together.
void drawProgress(const ZelkBgCall& call, std::uint32_t elapsedMs) {
  std::string quiet;
  if (plat::environmentVariable("ZELKBG_QUIET", &quiet)) return;
  if (!plat::isTerminal(plat::StandardStream::kError)) return;
  const char* what = call.function == kHistory ? "history" : "alarms";
  std::fprintf(stderr, "\r[ZELKBG] %s: %d reads, %u.%u s%s", what, call.count,
               static_cast<unsigned>(elapsedMs / 1000),
               static_cast<unsigned>(elapsedMs % 1000 / 100),
               call.active == 0 ? " - done\n" : "   ");
  std::fflush(stderr);
}

std::int32_t record(std::int32_t function, std::int32_t count, std::int32_t active,
                    const char* version) {
  ZelkBgCall call{};
  call.function = function;
  call.count = count;
  call.active = active;
  // The zeroed record keeps its last byte 0, which strncpy would not ensure for a long text. A
  // null version leaves the text empty.
  if (version != nullptr) std::strncpy(call.version, version, sizeof call.version - 1);
  Recorder& r = recorder();
  std::uint32_t elapsed;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::uint32_t now = plat::tickCount();
    if (count == 0 && active != 0) r.startTick = now;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    elapsed = now - r.startTick;
    r.calls.push_back(call);
    // Written under the lock, so the file's lines keep the order of the stored calls.
    appendToRecordFile(call);
  }
  drawProgress(call, elapsed);
  return 0;
}

}  // namespace

extern "C" {

ZELK_EXPORT int32_t ZELK_CDECL SetProgBarDLL(int32_t count, int32_t active, const char* version) {
  return record(kHistory, count, active, version);
}

ZELK_EXPORT int32_t ZELK_CDECL SetProgBarDLL_A(int32_t count, int32_t active, const char* version) {
  return record(kAlarms, count, active, version);
}

ZELK_EXPORT int32_t ZELK_CDECL ZelkBgStandIn_CallCount(void) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<int32_t>(r.calls.size());
}

ZELK_EXPORT int32_t ZELK_CDECL ZelkBgStandIn_Call(int32_t index, ZelkBgCall* call) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (call == nullptr || index < 0 || static_cast<std::size_t>(index) >= r.calls.size()) return 0;
  *call = r.calls[static_cast<std::size_t>(index)];
  return 1;
}

ZELK_EXPORT void ZELK_CDECL ZelkBgStandIn_Clear(void) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The start tick stays, so a transfer under way keeps its elapsed time.
  r.calls.clear();
}

}  // extern "C"

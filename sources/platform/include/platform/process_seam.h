// One platform seam per process. Every module (the program and each library it loads) links its
// own copy of the seam; the program may offer its copy to the others through one exported C
// function, kProcessSeamSymbol. A library's copy looks for it in the main program on first use
// and from then on hands the clock, the UI sink, the lookup of in-process serial ports and the
// file fault hook to it, calling through on every use (a clock the program installs later is seen
// at once). A program that exports nothing leaves every module on its own copy: the real clock and
// the platform's UI.
//
// The table is passed between modules built together by this project (test programs, the I/O
// server stand-in, benchmarks and the libraries); Clock, UiSink and InProcessSerialPort objects
// stay in the program and are reached through the functions below.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/serial.h"
#include "platform/types.h"

namespace plat {

// The exported function: const ProcessSeam* ZELK_CDECL ZelkProcessSeam(void).
constexpr const char* kProcessSeamSymbol = "ZelkProcessSeam";
constexpr std::uint32_t kProcessSeamVersion = 2;

struct ProcessSeam {
  std::uint32_t size;     // sizeof(ProcessSeam) of the program's build
  std::uint32_t version;  // kProcessSeamVersion; later versions only add fields at the end
  const void* provider;   // identifies the copy that answers (a copy never delegates to itself)
  // The clock in force in the program.
  std::uint32_t(ZELK_CDECL* tickCount)();
  void(ZELK_CDECL* sleep)(std::uint32_t milliseconds);
  std::int64_t(ZELK_CDECL* now)();
  // Non-zero when the program runs on the real clock (no test clock installed).
  std::int32_t(ZELK_CDECL* realClockInForce)();
  // The UI sink in force in the program.
  std::int32_t(ZELK_CDECL* messageBox)(const char* text, const char* caption, std::uint32_t style);
  void(ZELK_CDECL* beep)(std::uint32_t frequency, std::uint32_t duration);
  void(ZELK_CDECL* debugOutput)(const char* text);
  // The in-process serial port registered under the name (registerInProcessSerialPort), copied
  // into *port; false when the program has none of that name.
  bool(ZELK_CDECL* findInProcessSerialPort)(const char* name,
                                            std::shared_ptr<InProcessSerialPort>* port);
  // Version 2: the program's file fault hook (platform/file_fault.h); non-zero when the file
  // operation (a FileOperation value) must fail.
  std::int32_t(ZELK_CDECL* fileFault)(std::int32_t operation);
};

// The table this module's copy of the seam answers with (what the program exports).
const ProcessSeam* ownProcessSeam();
// The program's table this copy delegates to, or nullptr (no program table, or this copy is the
// program's own).
const ProcessSeam* sharedProcessSeam();

}  // namespace plat

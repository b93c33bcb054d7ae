// The process seam table of this copy, and the program's table this copy delegates to.
#include "platform/process_seam.h"

#include <string>

#include "internal.h"
#include "platform/clock.h"
#include "platform/file_fault.h"
#include "platform/ui.h"

namespace plat {
namespace {

// The table wraps this copy's clock, UI, serial port and file fault calls in plain functions that
// another copy can call. In the other direction, sharedProcessSeam finds the table the main
// program exports, and the clock and the other seam parts fall back to it when nothing is
// installed locally. The address of g_identity, not its value, tells one copy from another.
const char g_identity = 0;

std::uint32_t ZELK_CDECL seamTickCount() {
  return clock().tickCount();
}
void ZELK_CDECL seamSleep(std::uint32_t milliseconds) {
  clock().sleep(milliseconds);
}
std::int64_t ZELK_CDECL seamNow() {
  return clock().now();
}
std::int32_t ZELK_CDECL seamRealClockInForce() {
  return detail::realClockInForce() ? 1 : 0;
}
std::int32_t ZELK_CDECL seamMessageBox(const char* text, const char* caption, std::uint32_t style) {
  return messageBox(text ? text : "", caption ? caption : "", style);
}
void ZELK_CDECL seamBeep(std::uint32_t frequency, std::uint32_t duration) {
  beep(frequency, duration);
}
void ZELK_CDECL seamDebugOutput(const char* text) {
  debugOutput(text ? text : "");
}
bool ZELK_CDECL seamFindInProcessSerialPort(const char* name,
                                            std::shared_ptr<InProcessSerialPort>* port) {
  if (name == nullptr || port == nullptr) return false;
  *port = detail::findInProcessSerialPort(name);
  return *port != nullptr;
}
std::int32_t ZELK_CDECL seamFileFault(std::int32_t operation) {
  // Asks this copy's hook only and leaves the last error alone; the copy that asked sets its own.
  return detail::ownFileFault(static_cast<FileOperation>(operation)) ? 1 : 0;
}

const ProcessSeam g_table = {
    sizeof(ProcessSeam),
    kProcessSeamVersion,
    &g_identity,
    seamTickCount,
    seamSleep,
    seamNow,
    seamRealClockInForce,
    seamMessageBox,
    seamBeep,
    seamDebugOutput,
    seamFindInProcessSerialPort,
    seamFileFault,
};

using SeamFunction = const ProcessSeam*(ZELK_CDECL*)();

const ProcessSeam* lookUpProgramSeam() {
  auto offer = reinterpret_cast<SeamFunction>(detail::mainProgramSymbol(kProcessSeamSymbol));
  if (offer == nullptr) return nullptr;
  const ProcessSeam* seam = offer();
  // The program's table may be this copy's own; accepting it would make the forwarding calls loop
  // back into themselves. A table smaller than this copy's struct is refused because its later
  // entries could not be read.
  if (seam == nullptr || seam->provider == &g_identity || seam->version < 2 ||
      seam->size < sizeof(ProcessSeam)) {
    return nullptr;
  }
  return seam;
}

}  // namespace

const ProcessSeam* ownProcessSeam() {
  return &g_table;
}

const ProcessSeam* sharedProcessSeam() {
  // Looked up once, on first use; a null result is kept too.
  static const ProcessSeam* const seam = lookUpProgramSeam();
  return seam;
}

}  // namespace plat

// orvan_test_helper: a second process for Orvan's tests. It runs the library's load sequence on a
// given shared section, as a program that loads the library would, and then writes log lines or
// sets the log path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "library/diagnostic_log.h"
#include "library_state.h"
#include "orvan.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/file_fault_countdown.h"
#include "platform/types.h"
#include "platform/ui.h"
#include "quiet_ui_sink.h"

namespace {

// Checks the command line, attaches the library state to the section named in argv[2], runs one
// command and detaches again. Both log commands go through Log and differ there in the write
// countdown, which ends the process in the middle of its output; set-filename goes through
// SetFilename. Number and names of the arguments are checked before ProcessAttach, so a mistyped
// command touches no shared section, while COUNT is checked inside Log, after it. Log and
// SetFilename return the exit status, and main passes it on once it has detached.
const char kUsage[] =
    "usage: orvan_test_helper log SECTION COUNT TAG [BARRIER]\n"
    "       orvan_test_helper log-and-die SECTION COUNT TAG BARRIER N\n"
    "       orvan_test_helper set-filename SECTION PATH\n"
    "\n"
    "Loads the library's state on the shared section SECTION, then:\n"
    "  log           raises the diagnostic mode to 1 and writes COUNT lines\n"
    "                \"<TAG> <n> <filler>\" (n = 0000 .. COUNT-1) to the shared log;\n"
    "                with BARRIER it first holds the named mutex BARRIER-ready-TAG and\n"
    "                waits for BARRIER-go, so that several writers start together\n"
    "  log-and-die   as log, but the process's N-th file write (the mode's banner is the\n"
    "                first) ends it at once with exit status 86, as a crash would\n"
    "  set-filename  sets the shared log path to PATH\n"
    "\n"
    "Exit status: 0 done, 1 the library refused, 2 bad arguments.\n";

// The debugger output of the log lines is not wanted on the terminal of a test run.
// The filler makes each line long, so that mixed writes would show.
const std::string kFiller(200, 'x');

int Log(const char* countText, const char* tag, const char* barrier, std::uint32_t dieAtWrite = 0) {
  // Declared outside the block that fills it, so that the countdown lasts through the write loop.
  std::unique_ptr<plat::FileFaultCountdown> death;
  if (dieAtWrite > 0) {
    death.reset(new plat::FileFaultCountdown(
        dieAtWrite, plat::fileOperationBit(plat::FileOperation::kWrite), true));
  }
  char* end = nullptr;
  const long count = std::strtol(countText, &end, 10);
  // No digits at all leave end at the start, and trailing text such as "40x" leaves it on the x. A
  // number too large for long comes back as LONG_MAX and fails the upper bound. A COUNT of 0
  // passes and writes no lines.
  if (end == countText || *end != '\0' || count < 0 || count > 100000) {
    std::fprintf(stderr, "orvan_test_helper: bad COUNT '%s'\n", countText);
    return 2;
  }
  if (!OrvanSetDiagnosticMode(1)) {
    std::fprintf(stderr, "orvan_test_helper: diagnostic mode refused: %s\n",
                 OrvanGetErrorStringA(plat::getLastError()));
    return 1;
  }
  // Lives at function level because the mutex has to stay held until the last line is written.
  std::unique_ptr<plat::NamedMutex> ready;
  if (barrier != nullptr) {
    // Holding "ready" tells the starter that this writer is waiting for "go".
    ready.reset(new plat::NamedMutex(std::string(barrier) + "-ready-" + tag));
    plat::NamedMutex go(std::string(barrier) + "-go");
    // The order of the two waits matters: the starter gives up "go" after it has seen "ready"
    // held, so a writer that waited for "go" first would never be noticed.
    if (!ready->wait(plat::kInfinite) || !go.wait(plat::kInfinite)) {
      std::fprintf(stderr, "orvan_test_helper: barrier %s not obtained\n", barrier);
      return 1;
    }
    // Passed on at once, so that the next waiting writer gets through while this one is already
    // logging.
    go.release();
  }
  for (long i = 0; i < count; ++i) {
    orvan::LogDiagnostic(orvan::kLogErrors, "%s %04ld %s", tag, i, kFiller.c_str());
  }
  if (ready) ready->release();
  return 0;
}

int SetFilename(const char* path) {
  if (!OrvanSetDiagnosticFilename(path)) {
    std::fprintf(stderr, "orvan_test_helper: log path refused\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool log = (argc == 5 || argc == 6) && std::strcmp(argv[1], "log") == 0;
  const bool logAndDie = argc == 7 && std::strcmp(argv[1], "log-and-die") == 0;
  const bool setFilename = argc == 4 && std::strcmp(argv[1], "set-filename") == 0;
  char* end = nullptr;
  // Stays 0 for the other commands. For log-and-die the check below refuses 0, since Log would
  // take it as "no countdown", and its upper limit keeps the later cast to 32 bits exact.
  const unsigned long dieAt = logAndDie ? std::strtoul(argv[6], &end, 10) : 0;
  if (logAndDie && (end == argv[6] || *end != '\0' || dieAt == 0 || dieAt > 1000000)) {
    std::fputs("orvan_test_helper: bad N (see --help)\n", stderr);
    return 2;
  }
  if (!log && !logAndDie && !setFilename) {
    std::fputs("orvan_test_helper: bad arguments (see --help)\n", stderr);
    return 2;
  }
  // The sink is a local object, so the pointer to it is taken back before main returns. It is set
  // before ProcessAttach so that it also covers the load sequence.
  test_support::QuietUiSink quiet;
  plat::setUiSink(&quiet);
  // The helper has no library module to name, so the address of main stands for the module that
  // holds the code.
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&main)), argv[2]);
  const int status = log         ? Log(argv[3], argv[4], argc == 6 ? argv[5] : nullptr)
                     : logAndDie ? Log(argv[3], argv[4], argv[5], static_cast<std::uint32_t>(dieAt))
                                 : SetFilename(argv[3]);
  orvan::ProcessDetach();
  plat::setUiSink(nullptr);
  return status;
}

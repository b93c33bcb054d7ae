// send-program (program download), program start|stop, loader status, clock set.
#include <ctime>
#include <memory>
#include <vector>

#include "commands.h"
#include "context.h"
#include "local_files.h"
#include "platform/clock.h"

namespace orvantool {
namespace {

// The RTU's clock: 7 words at register 0x5600 (second, minute, hour, day, month, year - 1900,
// day of week 1 Monday .. 7 Sunday), local time.
constexpr std::uint32_t kClockRegister = 0x5600;

// CLI11 fills these during the parse. The numbers stay as text that NumberIn has checked, and
// Number converts them when the command runs. Only send-program has options for image, loadOnly
// and modem.
struct ProgramArgs {
  std::string image;
  std::string programStation;  // empty: --station
  std::string startOption = "0";
  bool loadOnly = false;
  bool modem = false;
};

std::uint32_t ProgramStation(const Context& c, const ProgramArgs& a) {
  return a.programStation.empty() ? c.station()
                                  : static_cast<std::uint32_t>(Number(a.programStation));
}

// The library's callback has no parameter for caller data, so OnFlash finds its progress line
// here. It is set only while OrvanSendProgram runs, which allows one download at a time.
Progress* g_flashProgress = nullptr;

// A block event carries the blocks done in value1 and the total in value2. Other events are
// ignored, and the answer is 1 for every event.
OrvanBool ORVAN_API OnFlash(std::int32_t event, std::uint32_t value1, std::uintptr_t value2) {
  if (event == ORVAN_FLASH_EVENT_BLOCK && g_flashProgress != nullptr) {
    g_flashProgress->Update(value1, value2);
  }
  return 1;
}

int SendProgram(Context& c, const ProgramArgs& a) {
  std::vector<std::uint8_t> image;
  // An empty image is refused here, before anything is sent to the RTU.
  if (!ReadLocalFile(a.image, &image) || image.empty()) {
    return c.FailLocal("send-program: cannot read " + a.image + " (or it is empty)");
  }
  // The start option byte sits one bit up in the option word, in bits 1 to 8: 3 becomes 6 and 255
  // becomes 510. The flags are then added with OR.
  std::uint32_t options = (static_cast<std::uint32_t>(Number(a.startOption)) & 0xFF) << 1;
  if (a.loadOnly) options |= ORVAN_PROGRAM_LOAD_ONLY;
  if (a.modem) options |= ORVAN_PROGRAM_MODEM;
  Progress progress(c.err(), c.progressShown(), "send-program", "blocks");
  g_flashProgress = &progress;
  const OrvanBool ok =
      OrvanSendProgram(c.handle, c.deviceType(), ProgramStation(c, a), c.station(), image.data(),
                       static_cast<std::int32_t>(image.size()), OnFlash, options);
  // The error is fetched directly after the call, before the progress line is ended, so that no
  // later work can replace it.
  const std::uint32_t error = LastOrvanError();
  // Cleared before progress goes out of scope, so the global never points to a destroyed object.
  g_flashProgress = nullptr;
  // Ends the progress line first; otherwise the message below would be appended to it.
  progress.Finish();
  if (ok == 0) return c.Fail(FailureOf("send-program", error));
  c.err() << "program sent: " << image.size() << " bytes"
          << (a.loadOnly ? " (not started)" : ", started") << "\n";
  return kExitDone;
}

// Packs the start option as SendProgram does, but sets no flags. The request names two stations:
// the one where the program is to answer, and the one at --station that is addressed now.
int ProgramStart(Context& c, const ProgramArgs& a) {
  const std::uint32_t options = (static_cast<std::uint32_t>(Number(a.startOption)) & 0xFF) << 1;
  if (OrvanStartProgram(c.handle, c.deviceType(), ProgramStation(c, a), c.station(), 0, options) ==
      0) {
    return c.FailLast("program start");
  }
  c.err() << "program running\n";
  return kExitDone;
}

int ProgramStop(Context& c) {
  if (OrvanStopProgram(c.handle, c.deviceType(), c.station(), 0) == 0) {
    return c.FailLast("program stop");
  }
  c.err() << "program stopped\n";
  return kExitDone;
}

int LoaderState(Context& c) {
  LoaderStatus status = {};
  if (OrvanGetLoaderStatus(c.handle, c.deviceType(), c.station(), &status, 0) == 0) {
    return c.FailLast("loader status");
  }
  std::string bytes;
  // Room for a blank, two digits and the terminator.
  char hex[4];
  for (std::size_t i = 0; i < sizeof status.bytes; ++i) {
    // The blank goes before every byte but the first, so 01 and A0 give "01 A0" with nothing
    // trailing.
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", status.bytes[i]);
    bytes += hex;
  }
  c.output.Record({{"state", status.state}, {"status_bytes", bytes}});
  return kExitDone;
}

struct ClockArgs {
  std::string time;
};

int ClockSet(Context& c, const ClockArgs& a) {
  std::int64_t t = plat::timeNow();
  if (!a.time.empty() && !ParseTime(a.time, &t)) {
    c.err() << "orvan: clock set: bad time '" << a.time << "'\n";
    return kExitUsage;
  }
  std::tm local = {};
  if (!plat::localTime(t, &local)) return c.FailLocal("clock set: the time cannot be represented");
  const std::int32_t words[7] = {local.tm_sec,
                                 local.tm_min,
                                 local.tm_hour,
                                 local.tm_mday,
                                 local.tm_mon + 1,
                                 local.tm_year,
                                 local.tm_wday == 0 ? 7 : local.tm_wday};
  if (OrvanWriteAbsolute(c.handle, c.station(), ORVAN_KIND_WORD, kClockRegister, 7, words, 0) ==
      0) {
    return c.FailLast("clock set");
  }
  c.err() << "clock set to " << IsoTime(t, c.options.utc) << "\n";
  return kExitDone;
}

// Shared by send-program and program start. CLI11 keeps references into *a, so it must live until
// the parse is over.
void AddStartOptions(CLI::App* cmd, ProgramArgs* a) {
  cmd->add_option("--program-station", a->programStation,
                  "Station where the started program answers (default --station)")
      ->check(NumberIn(1, 255));
  cmd->add_option("--start-option", a->startOption, "The start option byte (default 0)")
      ->check(NumberIn(0, 255));
}

}  // namespace

void AddProgramCommands(CLI::App& app, CommandTable& table) {
  // The parse fills these arguments after this function has returned. The lambda stored in the
  // table holds a share of them, so the table must be kept through both the parse and the run.
  auto send = std::make_shared<ProgramArgs>();
  CLI::App* cmd = app.add_subcommand(
      "send-program", "Download an application program: stop, set the clock, write, start");
  cmd->add_option("IMAGE", send->image, "The program image (binary, from flash address 0)")
      ->required();
  AddStartOptions(cmd, send.get());
  cmd->add_flag("--load-only", send->loadOnly, "Write the program but do not start it");
  cmd->add_flag("--modem", send->modem, "Modem link: carrier checked, no loader status read");
  cmd->footer("Example: orvan --serial /dev/ttyUSB0 send-program app.bin --program-station 2");
  table.Add(cmd, [send](Context& c) { return SendProgram(c, *send); });

  CLI::App* program = app.add_subcommand("program", "Start or stop the application program");
  // The parent has no entry in the table, so "program" alone would leave Parsed with nothing to
  // return. Requiring one subcommand makes CLI11 refuse it first; loader and clock do the same.
  program->require_subcommand(1);
  auto start = std::make_shared<ProgramArgs>();
  cmd = program->add_subcommand("start", "Start the program through the loader at --station");
  AddStartOptions(cmd, start.get());
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 program start");
  table.Add(cmd, [start](Context& c) { return ProgramStart(c, *start); });
  cmd = program->add_subcommand("stop", "Stop the program");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 program stop");
  table.Add(cmd, [](Context& c) { return ProgramStop(c); });

  CLI::App* loader = app.add_subcommand("loader", "The RTU's loader");
  loader->require_subcommand(1);
  cmd = loader->add_subcommand("status", "The loader's state and status bytes");
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 loader status");
  table.Add(cmd, [](Context& c) { return LoaderState(c); });

  CLI::App* clock = app.add_subcommand("clock", "The RTU's clock");
  clock->require_subcommand(1);
  auto clockArgs = std::make_shared<ClockArgs>();
  cmd = clock->add_subcommand("set", "Set the RTU's clock to TIME (default: now), local time");
  // Not required: without it the text stays empty, which ClockSet takes as now.
  cmd->add_option("TIME", clockArgs->time, "YYYY-MM-DD[THH:MM[:SS]] or @SECONDS")
      ->check(TimeText());
  cmd->footer("Example: orvan --tcp 127.0.0.1:1502 clock set 2024-03-01T08:00:00");
  table.Add(cmd, [clockArgs](Context& c) { return ClockSet(c, *clockArgs); });
}

}  // namespace orvantool

// The loader's functions: loader commands and program stop (0x16), program start (0x15).
#include <algorithm>

#include "platform/clock.h"
#include "rtu_sim/loader_state.h"
#include "rtu_sim/zelk_functions.h"

// Functions of the simulated RTUs for loader commands, program stop and start: function 0x16
// (loader commands; command 0 stops the program), 0x15 (program start) and, over the read of
// bits, the program's running coil coming up after a start.

namespace rtusim {
namespace {

constexpr std::uint8_t kLoaderFunction = 0x16;
constexpr std::uint8_t kStartFunction = 0x15;
constexpr std::uint8_t kReadBitsFunction = 1;
constexpr std::size_t kShortStopData = 1;  // [0x00]
constexpr std::size_t kCommandData = 7;    // command, channel, clock, divisor, option, parity, 0x80
constexpr std::uint8_t kStoppedMark = 0xFF;

Pdu answer(std::uint8_t function, const std::string& data) {
  Pdu pdu(2 + data.size());
  pdu[0] = function;
  pdu[1] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), pdu.begin() + 2);
  return pdu;
}

std::uint8_t reportedState(const LoaderState& s) {
  if (s.stateByte) return *s.stateByte;
  if (!s.osRunning) return 0x01;
  return s.modulesRunning ? 0x04 : 0x02;
}

std::uint8_t programStationOf(const Station& loader, const ProgramConfig& config) {
  return config.programStation.value_or(loader.address);
}

// Command 0: one more stop request; the program stops at the configured one.
Pdu stopProgram(RtuModel& model, Station& st) {
  ProgramConfig& config = st.state<ProgramConfig>();
  ++config.stopRequests;
  if (config.stopAfter == 0 || config.stopRequests < config.stopAfter) {
    return answer(kLoaderFunction, std::string(1, '\0'));
  }
  config.stopRequests = 0;
  Station& program = model.addStation(programStationOf(st, config));
  program.bits[kProgramRunningCoil] = 0;
  program.state<ProgramRun>().pending = false;
  if (config.lineBeforeStart) {
    model.setRequiredLine(config.lineBeforeStart->first, config.lineBeforeStart->second);
    config.lineBeforeStart.reset();
  }
  return answer(kLoaderFunction, std::string(1, static_cast<char>(kStoppedMark)));
}

Pdu loaderCommand(RtuModel& model, Station& st, const Request& r) {
  LoaderState& s = st.state<LoaderState>();
  s.requests.emplace_back(r.data, r.data + r.size);
  if (r.size == kShortStopData && r.data[0] == 0) return stopProgram(model, st);
  if (r.size != kCommandData || r.data[6] != 0x80) {
    return exceptionPdu(r.function, kIllegalDataValue);
  }
  const std::uint8_t command = r.data[0];
  const std::string done(1, static_cast<char>(command));
  switch (command) {
    case 0:
      return stopProgram(model, st);
    case 1:
    case 2:
      s.osRunning = command == 2;
      return answer(r.function, done);
    case 3:
      s.defaultLines[r.data[1]] = LoaderState::Line{r.data[2], r.data[3], r.data[4], r.data[5]};
      return answer(r.function, done);
    case 4:
      return answer(r.function, done);
    case 5:
      s.terminalChannel = r.data[1];
      return answer(r.function, done);
    case 7:
    case 8:
      s.modulesRunning = command == 7;
      return answer(r.function, done);
    case 9:
      return answer(r.function, s.card.substr(0, 250));
    case 0xFF: {
      std::string data(1, static_cast<char>(reportedState(s)));
      data.append(s.status.begin(), s.status.end());
      data.resize(s.statusLength, '\0');
      return answer(r.function, data);
    }
    default:
      return exceptionPdu(r.function, kIllegalDataValue);
  }
}

Pdu startProgram(RtuModel& model, Station& st, const Request& r) {
  if (r.size != 1) return exceptionPdu(r.function, kIllegalDataValue);
  ProgramConfig& config = st.state<ProgramConfig>();
  ++config.starts;
  config.lastStartOption = r.data[0];
  config.stopRequests = 0;
  if (config.startRuns) {
    Station& program = model.addStation(programStationOf(st, config));
    ProgramRun& run = program.state<ProgramRun>();
    program.bits[kProgramRunningCoil] = config.startAfterMs == 0 ? 1 : 0;
    run.pending = config.startAfterMs != 0;
    run.runAtTick = plat::tickCount() + config.startAfterMs;
  }
  if (config.programLine) {
    if (!config.lineBeforeStart) config.lineBeforeStart = model.requiredLine();
    model.setRequiredLine(config.programLine->first, config.programLine->second);
  }
  return answer(r.function, std::string(1, static_cast<char>(r.data[0])));
}

// A started program's running coil comes up once its time has come.
void updateRunningCoil(Station& st) {
  ProgramRun& run = st.state<ProgramRun>();
  if (!run.pending) return;
  if (static_cast<std::int32_t>(plat::tickCount() - run.runAtTick) < 0) return;
  run.pending = false;
  st.bits[kProgramRunningCoil] = 1;
}

}  // namespace

void installLoaderFunctions(RtuModel& model) {
  RtuModel* m = &model;
  // Short stop frames and full commands share the function code: the frame ends where its check
  // bytes match.
  model.setHandler(kLoaderFunction,
                   {[m](Station& st, const Request& r) { return loaderCommand(*m, st, r); }, {}});
  model.setHandler(kStartFunction,
                   {[m](Station& st, const Request& r) { return startProgram(*m, st, r); },
                    [](const std::uint8_t*, std::size_t) -> std::size_t { return 5; }});
  FunctionHandler readBits = model.handler(kReadBitsFunction);
  model.setHandler(kReadBitsFunction, {[readBits](Station& st, const Request& r) {
                                         updateRunningCoil(st);
                                         return readBits.handle(st, r);
                                       },
                                       readBits.requestSize});
}

}  // namespace rtusim

// The program's setup from its options: the model, the configuration files, the frame log lines.
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "rtu_sim/config_file.h"
#include "rtu_sim/options.h"

namespace rtusim {

void configureValue(const InitialValue& v, RtuModel& model) {
  model.withStation(v.station, [&](Station& st) {
    if (v.bit) {
      st.bits[v.address] = static_cast<std::uint8_t>(v.value);
    } else {
      st.registers[v.address] = v.value;
    }
  });
}

void configureModel(const Options& o, RtuModel& model) {
  for (std::uint8_t s : o.stations) model.addStation(s);
  for (const InitialValue& v : o.values) configureValue(v, model);
  for (const QueuedFault& f : o.faults) model.injectFault(f.fault, f.times);
  model.setAnswerAnyStation(o.answerAnyStation);
  if (o.requireBaud) model.setRequiredLine(o.requireBaud, -1);
}

bool loadConfigFiles(const Options& o, RtuModel& model, std::string* error) {
  for (const std::string& file : o.configFiles) {
    // Files load in command-line order, and the first refused one ends the loop. Nothing here
    // undoes what earlier files put into the model.
    if (!loadConfigFile(file, model, error)) return false;
  }
  return true;
}

std::string configUsage() {
  return "A configuration file (--config FILE) holds sections of KEY = VALUE lines:\n"
         "  [KIND STATION]   header; STATION is 1..255, default 1\n"
         "  KEY = VALUE      an entry of the section above\n"
         "  # or ;           a comment line\n"
         "Section kinds:\n" +
         configRegistry().help() + "See docs/rtu-sim-config.md for every key.\n";
}

LogStamp::LogStamp() : baseMs_(plat::timeNow() * 1000), baseTick_(plat::tickCount()) {}

std::string LogStamp::text() {
  const std::int64_t ms = baseMs_ + static_cast<std::uint32_t>(plat::tickCount() - baseTick_);
  std::tm local{};
  if (!plat::localTime(ms / 1000, &local)) return "-";
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms % 1000));
  return out;
}

std::string frameLine(const std::string& frontEnd, const char* direction, const std::uint8_t* bytes,
                      std::size_t size) {
  std::string line = std::string(direction) + " " + frontEnd;
  // Room for a space, two digits and the terminator: the byte 0x0A adds " 0A".
  char hex[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  return line;
}

}  // namespace rtusim

// The program's setup from its options: the model, the configuration files, the frame log lines.
#include <cstdio>

#include "rtu_sim/config_file.h"
#include "rtu_sim/options.h"

namespace rtusim {

void configureModel(const Options& o, RtuModel& model) {
  // The stations are added first because the initial values below are written into them.
  for (std::uint8_t s : o.stations) model.addStation(s);
  for (const InitialValue& v : o.values) {
    model.withStation(v.station, [&](Station& st) {
      // The flag picks the space, so bit 7 and register 7 are separate cells. Of two values for
      // one cell the later one stays.
      if (v.bit) {
        st.bits[v.address] = static_cast<std::uint8_t>(v.value);
      } else {
        st.registers[v.address] = v.value;
      }
    });
  }
  for (const QueuedFault& f : o.faults) model.injectFault(f.fault, f.times);
  model.setAnswerAnyStation(o.answerAnyStation);
  // 0 means that --require-baud was not given, so no speed is demanded.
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

// The simulator's configuration file: the text parser and every section parser.
#include <cstdint>
#include <string>

#include "rtu_sim/config_file.h"
#include "rtu_sim/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rtusim::RtuModel model;
  std::string error;
  rtusim::loadConfigText(text, model, &error);
  return 0;
}
